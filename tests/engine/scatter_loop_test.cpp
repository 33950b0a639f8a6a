// run_pix_loop: masks, rows, the copy pass and cancellation.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "engine/allocation.h"
#include "engine/qv_engine.h"
#include "engine/response_curves.h"
#include "scatter_fixture.h"

using namespace velum;
using namespace scatter_test;

namespace {

// Every progress call in order, start call included. A test clears it before each run it checks,
// or calls of an earlier run would spoil the comparison.
std::vector<std::pair<int, int>> g_calls;
int g_cancel_at = -1;  // first percent (> 0) at which the user cancels; -1 never

// A nonzero return asks the loop to stop. With g_cancel_at at 1 the start call (0) passes, since 0
// >= 1 is false, and the first real percentage cancels.
int record_progress(int done, int total) {
    g_calls.emplace_back(done, total);
    return (g_cancel_at >= 0 && done >= g_cancel_at) ? 1 : 0;
}

// Owns the memory that the engine gets as bare pointers, so it has to outlive the run. Fill mask
// and rows before attach, which takes their data() as it is then.
struct Buffers {
    std::vector<float> out, norm;
    std::vector<uint8_t> mask;
    std::vector<int32_t> rows;
    // Refills both sums, so each run starts from the same values. The sizes come from e.width and
    // e.height, which must be set first; outStride counts floats, four to a pixel.
    void attach(QVEngine& e, bool withMask, bool withRows) {
        out.assign(4 * e.width * e.height, 0.5f);  // the loop adds onto earlier passes
        norm.assign(e.width * e.height, 0.25f);
        e.outBuf = out.data();
        e.outStride = 4 * e.width;
        e.normBuf = norm.data();
        e.mask = withMask ? mask.data() : nullptr;
        e.maskStride = e.width;
        e.rowActive = withRows ? rows.data() : nullptr;
    }
};

// 255 counts as exactly 1, with no rounding from the product; 128 gives about 0.50196.
float mask_factor(int m) { return m >= 255 ? 1.0f : static_cast<float>(m) * 0.003921569f; }

}  // namespace

// Every reachable pixel receives the brute-force gather scaled by its mask byte;
// skipped rows and pixels receive nothing; incremental runs restart after a gap.
TEST(ScatterLoop, AddsMaskedGatherOfEveryReachedPixel) {
    const struct {
        const char* name;
        Shape shape;
        bool deep;
        int simd;
    } cases[] = {
        {"grey disc", disc(13), false, 0},
        {"grey disc, vector kernel", disc(13), false, 1},
        {"hexagon turned 15 degrees, 16-bit", hexagon(11, 15.0), true, 0},
        {"off-centre disc, vector kernel", disc(15, 3.5, 0.25), false, 1},
        {"noise pattern (core not flat)", noise(9, 4), false, 0},
        {"tinted disc", tinted(disc(11), 255, 180, 90), false, 0},
        {"tinted hexagon, white core", tinted(hexagon(13, 15.0), 255, 180, 90, true), false, 0},
    };
    // One seeded generator feeds both scenes and masks, so runs repeat. Adding or moving a case
    // changes the input of the cases after it.
    std::mt19937 rng(42);
    for (const auto& c : cases) {
        auto e = std::make_unique<QVEngine>();
        Scene sc = random_scene(26, 18, c.deep, rng());
        Installed inst(*e, c.shape, sc);
        // Without a vector kernel on the processor these cases still run, through the plain one.
        e->useSimd = c.simd && cpu_has_vector_kernel() ? 1 : 0;
        Buffers b;
        b.mask.resize(sc.W * sc.H);
        // Half of the draws give 255. Zeros break up the runs of neighbouring pixels, and 1 and
        // 254 sit just inside the ends of the scaled range.
        const uint8_t choices[] = {0, 255, 255, 255, 255, 128, 1, 254};
        for (auto& m : b.mask) m = choices[rng() % 8];
        b.rows.assign(sc.H, 1);
        // Row 3 leaves a gap between active rows, so the loop has to start afresh at row 4.
        b.rows[3] = b.rows[sc.H - 1] = 0;
        e->progressProc = nullptr;
        const long live = live_allocations();

        // Without memory for the edge table the loop updates row by row.
        for (bool starved : {false, true}) {
        // Resets the sums; otherwise the starved run would add onto the result of the first one.
        b.attach(*e, true, true);
        {
            // Failure 1 hits the loop's first allocation, while 1000000 lies far beyond what it
            // should reach. The inner scope ends the failure mode before the checks.
            ScopedAllocFailure fail(starved ? 1 : 1000000);
            // A missing edge table is no error: the starved run must return 1 with status 0 and
            // the same sums.
            EXPECT_EQ(e->run_pix_loop(), 1);
        }
        EXPECT_EQ(e->status, 0);
        EXPECT_EQ(live_allocations(), live);
        // One absolute tolerance for all pixels, scaled to the light of the brightest level.
        const double tol = 1e-5 * photon_ref(sc.levels() - 1, sc.levels(), 1.5, 1.0);
        // The short circuit raises bad for each miss but prints just the first five, so a broken
        // kernel does not flood the log.
        int bad = 0;
        for (int y = 0; y < sc.H; ++y)
            for (int x = 0; x < sc.W; ++x) {
                const int i = y * sc.W + x;
                // An inactive row counts as mask 0, so its pixels must keep the starting 0.5 and
                // 0.25.
                const int m = b.rows[y] ? b.mask[i] : 0;
                const Ref ref = reference(c.shape, sc, x, y);
                const double f = m == 0 ? 0.0 : mask_factor(m);
                for (int ch = 0; ch < 4; ++ch)
                    if (std::abs(b.out[4 * i + ch] - (0.5 + f * ref.r[ch])) > tol && bad++ < 5)
                        ADD_FAILURE() << c.name << " x=" << x << " y=" << y << " ch=" << ch;
                // r[4] is the summed weight and takes the same mask factor as the four channels,
                // which keeps light / weight independent of the mask.
                if (std::abs(b.norm[i] - (0.25 + f * ref.r[4])) > tol && bad++ < 5)
                    ADD_FAILURE() << c.name << " weight x=" << x << " y=" << y;
            }
        EXPECT_EQ(bad, 0) << c.name << (starved ? " (no edge table)" : "");
        }
    }
}

TEST(ScatterLoop, ProgressSkipsInactiveRowsAndCancelStopsAtOnce) {
    auto e = std::make_unique<QVEngine>();
    // Ten rows make each row 10 %, so row y reports 10 * y.
    const Shape sh = disc(5);
    Scene sc = random_scene(6, 10, false, 3);
    Installed inst(*e, sh, sc);
    Buffers b;
    b.rows.assign(sc.H, 1);
    b.rows[2] = 0;
    b.attach(*e, false, true);
    e->progressProc = record_progress;

    g_calls.clear();
    g_cancel_at = -1;
    EXPECT_EQ(e->run_pix_loop(), 1);
    EXPECT_EQ(e->status, 0);
    // Start call, then rows 1..9 except the inactive row 2 (row 0 is 0 %).
    const std::vector<std::pair<int, int>> want = {{0, 100},  {10, 100}, {30, 100}, {40, 100}, {50, 100},
                                                   {60, 100}, {70, 100}, {80, 100}, {90, 100}};
    EXPECT_EQ(g_calls, want);
    // A copy, because the next attach overwrites b.out.
    const std::vector<float> complete = b.out;

    // Cancel at the first reported percentage: row 0 is added, nothing after it.
    b.attach(*e, false, true);
    g_calls.clear();
    g_cancel_at = 1;
    // A cancelled run also returns 1; the cancellation shows in status alone.
    EXPECT_EQ(e->run_pix_loop(), 1);
    EXPECT_EQ(e->status, 1);
    // The start call and the 10 % call, then none after the nonzero answer.
    EXPECT_EQ(g_calls.size(), 2u);
    // Exact equality holds because row 0 goes through the same sums in both runs.
    for (int x = 0; x < 4 * sc.W; ++x) EXPECT_EQ(b.out[x], complete[x]);
    for (size_t i = 4 * sc.W; i < b.out.size(); ++i) ASSERT_EQ(b.out[i], 0.5f);
    g_cancel_at = -1;
}

// Diameter 1: each covered pixel adds its own light, unscaled by the mask.
TEST(ScatterLoop, DiameterOneCopiesLightWhereItStands) {
    for (bool deep : {false, true}) {
        auto e = std::make_unique<QVEngine>();
        Scene sc = flat_scene(3, 2, deep, 0);
        // The first value is the coverage and adds its own light like a colour. The last is 0, and
        // ph(0) is still expected for it.
        const uint16_t px[4] = {77, 200, 100, 0};
        for (int k = 0; k < 4; ++k) {
            sc.px[k] = px[k];                // (0, 0): mask 128
            sc.px[4 + k] = px[k];            // (1, 0): mask 0
            // The colours stay, so coverage 0 alone must keep this pixel out.
            sc.px[8 + k] = k ? px[k] : 0;    // (2, 0): no coverage
            sc.px[12 + k] = px[k];           // (0, 1): mask 255
        }
        // The fields are set by hand because pre_process_RGB does not run here; the scene's pixels
        // stand in for the working copy.
        e->width = sc.W;
        e->height = sc.H;
        e->srcStride = 4 * sc.W;
        e->Src_Data_sh = sc.px.data();
        e->src16 = deep ? sc.px.data() : nullptr;  // presence tells the depth
        e->toneLevels = sc.levels();
        // Integer division: 256 levels give 127, 32769 give 16384.
        e->midTone = static_cast<int16_t>((e->toneLevels - 1) / 2);
        e->diameter = 1.0;
        e->curveHardness = 1.5;
        e->brightness = 1.0;
        Buffers b;
        b.mask = {128, 0, 255, 255, 255, 255};
        b.attach(*e, true, false);
        EXPECT_EQ(e->run_pix_loop(), 1);
        auto ph = [&](int k) { return deep ? photon16(k, 1.5, 1.0, 1.0) : photon8(k, 1.5, 1.0, 1.0); };
        // Masks 128 and 255 must add the same amount: here the mask decides whether a pixel is
        // copied, not how much.
        for (int pix : {0, 3}) {
            for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(b.out[4 * pix + k], 0.5f + ph(px[k])) << deep;
            // The weight is the light of the middle tone, whatever the pixel's coverage.
            EXPECT_FLOAT_EQ(b.norm[pix], 0.25f + ph(e->midTone));
        }
        for (int pix : {1, 2, 4, 5}) {
            for (int k = 0; k < 4; ++k) EXPECT_EQ(b.out[4 * pix + k], 0.5f);
            EXPECT_EQ(b.norm[pix], 0.25f);
        }
        // The scene owns these pixels and, declared after e, is destroyed before it, so the engine
        // must not keep the pointer.
        e->Src_Data_sh = nullptr;
    }
}
