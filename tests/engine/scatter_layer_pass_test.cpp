// The layer pass driver: a flat step, and nothing held after a failure,
// a cancellation or a leftover buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "engine/allocation.h"
#include "engine/qv_engine.h"
#include "engine/response_curves.h"

using namespace velum;

namespace {

// A small step: 8-bit pixels, every pixel covered, one flat colour.
struct Step {
    int W = 20, H = 14;
    std::vector<uint8_t> src;
    std::vector<uint16_t> src16;
    std::vector<float> out, norm;
    std::vector<uint8_t> shape;
    int shapeN = 31;
    bool deep = false;

    explicit Step(bool colourShape, bool deep_ = false) : deep(deep_) {
        src.assign(4 * W * H, 0);
        src16.assign(4 * W * H, 0);
        for (int i = 0; i < W * H; ++i) {
            const uint8_t px[4] = {255, 128, 64, 200};
            for (int k = 0; k < 4; ++k) {
                src[4 * i + k] = px[k];
                src16[4 * i + k] = static_cast<uint16_t>(px[k] * 128);
            }
        }
        out.assign(4 * W * H, 0.0f);
        norm.assign(W * H, 0.0f);
        // Blue, green, red disc with a flat core; a colour shape gets a tinted rim.
        shape.assign(3 * shapeN * shapeN, 0);
        const double c = (shapeN - 1) / 2.0;
        for (int y = 0; y < shapeN; ++y)
            for (int x = 0; x < shapeN; ++x) {
                const double d = c - 0.5 - std::hypot(x - c, y - c);
                const int v = d >= 2 ? 255 : d <= 0 ? 0 : static_cast<int>(d * 127);
                uint8_t* p = &shape[3 * (y * shapeN + x)];
                const bool rim = colourShape && d < 5;
                p[2] = static_cast<uint8_t>(v);
                p[1] = static_cast<uint8_t>(rim ? v * 180 / 255 : v);
                p[0] = static_cast<uint8_t>(rim ? v * 90 / 255 : v);
            }
    }

    void configure(QVEngine& e, double diameter, ProgressProc progress = nullptr) {
        e.set_weights(0.3f, norm.data());
        e.set_options(1, 0);
        e.set_mask(nullptr, 0, nullptr);
        e.set_layer(diameter, 1.5, 1.0);
        if (deep)
            e.set_source(W, H, nullptr, 0, src16.data(), 4 * W, 32769);
        else
            e.set_source(W, H, src.data(), 4 * W, nullptr, 4 * W, 256);
        e.set_shape(3, shapeN, shapeN, shape.data(), 3 * shapeN);
        e.set_output(out.data(), 4 * W);
        e.progressProc = progress;
    }
};

int g_zero_calls = 0;
int g_cancel_mode = 0;  // 0 never, 1 at the first percentage, 2 at the final call
int progress(int done, int) {
    if (done == 0) ++g_zero_calls;
    if (g_cancel_mode == 1 && done > 0) return 1;
    if (g_cancel_mode == 2 && done == 0 && g_zero_calls == 2) return 1;
    return 0;
}

}  // namespace

// The whole chain on a flat step: every pixel, border and corner included, ends
// with light / weight * refWeight equal to the light of its own colour.
TEST(LayerPass, FlatStepKeepsItsLevelEverywhere) {
    for (bool colour : {false, true}) {
        for (bool deep : {false, true}) {
            for (double d : {1.0, 2.5, 9.0, 17.3}) {
                auto e = std::make_unique<QVEngine>();
                Step s(colour, deep);
                s.configure(*e, d);
                e->layer_pass(1.5, 1.0, 5);
                ASSERT_EQ(e->status, 0) << e->message;
                EXPECT_EQ(e->leak_check(), 0);
                const float want_w = deep ? photon16(16384, 1.5, 1.0, 1.0) : photon8(127, 1.5, 1.0, 1.0);
                EXPECT_FLOAT_EQ(e->refWeight, want_w);
                for (int i = 0; i < s.W * s.H; ++i) {
                    ASSERT_GT(s.norm[i], 0.0f) << i;
                    for (int k = 1; k < 4; ++k) {
                        const uint16_t v = deep ? s.src16[4 * i + k] : s.src[4 * i + k];
                        const double want = deep ? photon16(v, 1.5, 1.0, 1.0) : photon8(v, 1.5, 1.0, 1.0);
                        ASSERT_NEAR(s.out[4 * i + k] / s.norm[i] * e->refWeight, want, 1e-4 * want)
                            << (colour ? "colour" : "grey") << (deep ? " 16-bit" : "") << " d=" << d
                            << " pixel " << i << " ch " << k;
                    }
                }
            }
        }
    }
}

// Every allocation of a pass may fail, by null or by exception: the pass stops with
// the failing step's status and gives back every buffer it took.
TEST(LayerPass, EveryFailingAllocationEndsWithNothingHeld) {
    const std::set<int> allocation_codes = {2, 4, 7, 10, 12, 16};
    for (bool colour : {false, true}) {
        for (bool by_exception : {false, true}) {
            for (double d : {2.5, 9.0}) {
                auto e = std::make_unique<QVEngine>();
                e->useMicro = 1;
                bool succeeded = false;
                std::set<int> seen;
                for (long n = 1; n < 40 && !succeeded; ++n) {
                    Step s(colour);
                    s.configure(*e, d);
                    e->set_options(1, 1);  // micro discs take one more buffer
                    const long live = live_allocations();
                    {
                        ScopedAllocFailure fail(n, by_exception);
                        e->layer_pass(1.5, 1.0, 5);
                    }
                    EXPECT_EQ(e->leak_check(), 0) << "allocation " << n;
                    EXPECT_EQ(live_allocations(), live) << "allocation " << n;
                    if (e->status == 0) {
                        succeeded = true;
                    } else {
                        EXPECT_TRUE(allocation_codes.count(e->status)) << e->status << " " << e->message;
                        EXPECT_NE(e->message[0], '\0');
                        seen.insert(e->status);
                    }
                }
                EXPECT_TRUE(succeeded);
                // Preprocessing, packing, resampling and the photon tables can each fail.
                for (int code : {16, 2, 4, 12}) EXPECT_TRUE(seen.count(code)) << code;
                if (d <= 3.0) {
                    EXPECT_TRUE(seen.count(7));
                }
                EXPECT_TRUE(seen.count(10));
            }
        }
    }
}

TEST(LayerPass, CancelInsideTheLoopOrAtTheEndReleasesEverything) {
    for (int mode : {1, 2}) {
        auto e = std::make_unique<QVEngine>();
        Step s(false);
        s.configure(*e, 9.0, progress);
        g_zero_calls = 0;
        g_cancel_mode = mode;
        e->layer_pass(1.5, 1.0, 5);
        g_cancel_mode = 0;
        EXPECT_EQ(e->status, 1) << mode;
        EXPECT_EQ(e->leak_check(), 0) << mode;
        EXPECT_EQ(g_zero_calls, 2);  // start of the loop and the final check
    }
}

TEST(LayerPass, LeftoverSourceBufferStopsThePassAtOnce) {
    auto e = std::make_unique<QVEngine>();
    Step s(false);
    s.configure(*e, 9.0);
    uint16_t* leftover = try_alloc<uint16_t>(8);
    e->Src_Data_sh = leftover;
    e->layer_pass(1.5, 1.0, 5);
    EXPECT_EQ(e->status, 17);
    EXPECT_EQ(e->Src_Data_sh, leftover);
    EXPECT_EQ(e->leak_check(), 1);
    e->release_all();
    EXPECT_EQ(e->leak_check(), 0);
}
