// A layer pass run with a thread pool adds the very floats of the same pass run
// on the calling thread alone, and a cancel stops it with every buffer released.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/allocation.h"
#include "engine/disc_pixels.h"
#include "engine/qv_engine.h"
#include "engine/thread_pool.h"

using namespace velum;

namespace {

constexpr int kW = 151, kH = 131;

struct Pass {
    bool deep;
    std::vector<uint8_t> in8;
    std::vector<uint16_t> in16;
    std::vector<uint8_t> mask = std::vector<uint8_t>(static_cast<std::size_t>(kW) * kH, 0);
    std::vector<int32_t> rows = std::vector<int32_t>(kH, 0);
    std::vector<float> out = std::vector<float>(static_cast<std::size_t>(4) * kW * kH, 0.0f);
    std::vector<float> norm = std::vector<float>(static_cast<std::size_t>(kW) * kH, 0.0f);

    // Step pixels in two bands of rows; the mask reaches a little beyond them.
    explicit Pass(bool deep_) : deep(deep_) {
        const std::size_t n = static_cast<std::size_t>(4) * kW * kH;
        if (deep) in16.assign(n, 0); else in8.assign(n, 0);
        uint32_t s = 99;
        for (int y = 0; y < kH; ++y) {
            const bool member = (y >= 20 && y < 45) || (y >= 100 && y < 104);
            const bool reached = (y >= 10 && y < 55) || (y >= 90 && y < 114);
            for (int x = 0; x < kW; ++x) {
                s = s * 1664525u + 1013904223u;
                const std::size_t i = static_cast<std::size_t>(y) * kW + x;
                if (member && (s >> 29) != 0) {
                    for (int c = 0; c < 4; ++c) {
                        const unsigned v = c == 0 ? 255u : (s >> (8 * c)) & 0xffu;
                        if (deep) in16[4 * i + c] = static_cast<uint16_t>(v * 128u);
                        else in8[4 * i + c] = static_cast<uint8_t>(v);
                    }
                }
                if (reached) mask[i] = static_cast<uint8_t>(x % 9 == 0 ? 128 : 255);
            }
            rows[y] = reached ? 1 : 0;
        }
    }
    void configure(QVEngine& e, double diameter, const std::vector<uint8_t>& shape, int shapeSize) {
        e.set_weights(0.3f, norm.data());
        e.set_options(1, 0);
        e.set_mask(mask.data(), kW, rows.data());
        e.set_layer(diameter, 1.3, 1.0);
        e.set_source(kW, kH, deep ? nullptr : in8.data(), 4 * kW, deep ? in16.data() : nullptr, 4 * kW,
                     deep ? 32769 : 256);
        e.set_shape(3, shapeSize, shapeSize, const_cast<uint8_t*>(shape.data()), 3 * shapeSize);
        e.set_output(out.data(), 4 * kW);
        e.progressProc = nullptr;
    }
};

int g_calls = 0;
// The first call opens the loop. Whether the second comes from a poll inside the
// loop or from the pass's final check depends on how fast the workers are; both
// must end the pass as cancelled.
int stop_at_second(int, int) { return ++g_calls >= 2 ? 1 : 0; }

}  // namespace

TEST(ParallelPass, ThreadsAddTheSameFloatsAsTheCallingThreadAlone) {
    struct Case {
        bool deep, colour;
        double diameter;
        int quality;
    };
    const Case cases[] = {{false, false, 21.0, 4}, {false, true, 21.0, 4}, {true, false, 17.0, 3},
                          {true, true, 17.0, 3},   {false, false, 1.0, 4}, {true, true, 1.0, 3},
                          {false, true, 2.5, 5}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> shape = engine_test::disc_pixels(41, c.colour);
        auto alone = std::make_unique<QVEngine>();
        Pass a(c.deep);
        a.configure(*alone, c.diameter, shape, 41);
        alone->layer_pass(1.3, 1.1, static_cast<int16_t>(c.quality));
        ASSERT_EQ(alone->status, 0) << alone->message;
        for (int threads : {1, 3, 8}) {
            ThreadPool pool(threads);
            auto shared = std::make_unique<QVEngine>();
            Pass b(c.deep);
            b.configure(*shared, c.diameter, shape, 41);
            shared->pool = &pool;
            shared->layer_pass(1.3, 1.1, static_cast<int16_t>(c.quality));
            ASSERT_EQ(shared->status, 0) << shared->message;
            EXPECT_EQ(shared->leak_check(), 0);
            EXPECT_EQ(shared->refWeight, alone->refWeight);
            EXPECT_EQ(0, std::memcmp(a.out.data(), b.out.data(), a.out.size() * sizeof(float)))
                << c.deep << c.colour << " d " << c.diameter << ", " << threads << " threads";
            EXPECT_EQ(0, std::memcmp(a.norm.data(), b.norm.data(), a.norm.size() * sizeof(float)))
                << c.deep << c.colour << " d " << c.diameter << ", " << threads << " threads";
        }
    }
}

TEST(ParallelPass, CancelStopsThePassAndReleasesItsBuffers) {
    const long before = live_allocations();
    const std::vector<uint8_t> shape = engine_test::disc_pixels(41, false);
    ThreadPool pool(4);
    auto e = std::make_unique<QVEngine>();
    Pass p(false);
    p.configure(*e, 21.0, shape, 41);
    e->pool = &pool;
    g_calls = 0;
    e->progressProc = stop_at_second;
    e->layer_pass(1.3, 1.0, 4);
    EXPECT_EQ(e->status, 1);
    EXPECT_EQ(e->leak_check(), 0);
    EXPECT_EQ(live_allocations(), before);
}
