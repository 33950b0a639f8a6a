// Pattern resampling: area weights, peaks, slot reuse.
#include "shapes/pattern_resampling.h"

#include <cmath>

#include "tests/shapes/pattern_test_support.h"

namespace velum::testing {
namespace {

// Brute force: every target cell collects each source pixel's value times the area
// of their intersection (the pixel being an s x s square placed at (x s + xoff,
// y s + yoff)); the plane is then scaled so that its peak is the source peak.
std::vector<double> reference_plane(const std::vector<uint8_t>& bytes, int W, int H, int planes,
                                    int k, double D, int pw, int ph) {
    // The width alone sets the scale for both axes, so the height follows at H * s cells and may
    // exceed the plane. A 10 x 20 shape at D 10 has s = 1 and is 20 cells tall.
    const double s = D / W;
    // Centres the scaled shape. An offset turns negative when the shape is larger than the plane:
    // 20 rows at s = 1 in 11 cells give yoff = -4.5, and whatever falls outside is clipped because
    // the loops below visit only cells of the plane.
    const double xoff = (pw - W * s) / 2, yoff = (ph - H * s) / 2;
    // Length shared by the pixel's span [p, p + s] and cell c. The clamp at 0 matters: without it,
    // a cell missed on both axes would have two negative lengths, whose product counts as positive
    // area.
    auto overlap = [s](double p, int c) { return std::max(0.0, std::min(p + s, c + 1.0) - std::max(p, double(c))); };
    std::vector<double> out(static_cast<std::size_t>(pw) * ph, 0.0);
    int srcMax = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int v = bytes[(static_cast<std::size_t>(y) * W + x) * planes + k];
            srcMax = std::max(srcMax, v);
            for (int r = 0; r < ph; ++r)
                for (int c = 0; c < pw; ++c)
                    out[static_cast<std::size_t>(r) * pw + c] +=
                        v * overlap(x * s + xoff, c) * overlap(y * s + yoff, r);
        }
    // The peak is taken after clipping and per plane, as is srcMax, so one plane's brightness has
    // no influence on another's.
    const double peak = *std::max_element(out.begin(), out.end());
    // An unlit plane has peak 0; the test on it keeps the result at 0 instead of the NaN that 0 /
    // 0 would give.
    for (double& d : out) d = peak > 0 ? d * srcMax / peak : 0.0;
    return out;
}

class PatternResampling : public EngineTest {
protected:
    // Sets only the wanted geometry of slot 0. It neither allocates nor touches slotCapacity, so a
    // buffer installed earlier by put_slot keeps its true capacity.
    void slot_for(double D, int pw, int ph) {
        e->slotDiameter[0] = D;
        e->slotWidth[0] = pw;
        e->slotHeight[0] = ph;
    }
};

// With D = W the scale is 1 and both offsets are 0, so each pixel lands on exactly one cell and
// the comparison can be exact.
TEST_F(PatternResampling, OddSquareAtItsOwnWidthIsCopied) {
    for (int W : {1, 5, 21}) {
        put_pattern(W, W, 2, std::vector<uint8_t>(static_cast<std::size_t>(W) * W * 2, 200));
        slot_for(W, W, W);
        ASSERT_EQ(e->resize_pattern(0), 1);
        for (int k = 0; k < 2; ++k)
            for (float v : slot_plane(0, k)) ASSERT_EQ(v, 200.0f) << "W " << W;
        e->release_all();
    }
}

// An even width needs W + 1 cells, which shifts the shape by half a cell: each pixel then gives a
// quarter of its value to four cells.
TEST_F(PatternResampling, EvenSquareSplitsEveryPixelOverFourCells) {
    for (int W : {2, 6, 20}) {
        put_pattern(W, W, 4, std::vector<uint8_t>(static_cast<std::size_t>(W) * W * 4, 200));
        const int pw = W + 1;
        slot_for(W, pw, pw);
        ASSERT_EQ(e->resize_pattern(0), 1);
        for (int k = 0; k < 4; ++k) {
            const auto plane = slot_plane(0, k);
            for (int y = 0; y < pw; ++y)
                for (int x = 0; x < pw; ++x) {
                    // Counts the axes on which the cell is at the border; each one halves the
                    // light. An inner cell collects 4 x 50 = 200, an edge cell 2 x 50 = 100 and a
                    // corner 50.
                    const int edges = (x == 0 || x == W) + (y == 0 || y == W);
                    const float want = edges == 0 ? 200.0f : edges == 1 ? 100.0f : 50.0f;
                    ASSERT_EQ(plane[static_cast<std::size_t>(y) * pw + x], want) << W << " " << x << "," << y;
                }
        }
        e->release_all();
    }
}

// Any shape against the brute-force reference: wider than the disc, taller than
// wide (rows outside the slot are clipped), narrower than the disc (one pixel over
// many cells) and wide shapes whose raw sums exceed 255.
TEST_F(PatternResampling, MatchesTheAreaReference) {
    struct Case {
        int W, H;
        double D;
        int planes;
        bool flat;
    };
    const Case cases[] = {
        {31, 31, 13.3, 4, false}, {16, 16, 7.0, 2, false}, {10, 20, 10.0, 2, true},
        {8, 40, 8.5, 4, false},   {5, 100, 5.0, 2, true},   {3, 3, 9.0, 2, true},
        {3, 3, 10.0, 4, false},   {4, 6, 10.5, 2, false},   {30, 12, 9.0, 4, false},
        {40, 10, 21.0, 2, true},  {7, 9, 2.5, 2, false},
    };
    for (const Case& c : cases) {
        const std::size_t n = static_cast<std::size_t>(c.W) * c.H * c.planes;
        // The seed depends on the shape's size, so the texture differs between shapes but repeats
        // from run to run.
        const auto bytes = c.flat ? std::vector<uint8_t>(n, 200) : noise_bytes(n, c.W * 131 + c.H);
        put_pattern(c.W, c.H, c.planes, bytes);
        const int edge = e->pattern_size(c.D);
        slot_for(c.D, edge, edge);
        ASSERT_EQ(e->resize_pattern(0), 1);
        for (int k = 0; k < c.planes; ++k) {
            const auto want = reference_plane(bytes, c.W, c.H, c.planes, k, c.D, edge, edge);
            const auto got = slot_plane(0, k);
            // The slot holds floats while the reference is computed in doubles, hence a small
            // absolute tolerance on a scale that ends at 255.
            for (std::size_t p = 0; p < want.size(); ++p)
                ASSERT_NEAR(got[p], want[p], 2e-3) << c.W << "x" << c.H << " D " << c.D << " plane " << k
                                                  << " cell " << p;
        }
        // Drops slot 0 as well, so that the next case does not start with a buffer left by this
        // one.
        e->release_all();
    }
}

// Here s = 9 / 3 = 3, so each pixel covers a block of 3 x 3 whole cells. Every cell therefore lies
// inside one pixel and keeps its 200.
TEST_F(PatternResampling, NarrowFlatShapeFillsEveryCellItCovers) {
    put_pattern(3, 3, 2, std::vector<uint8_t>(18, 200));
    slot_for(9.0, 9, 9);
    ASSERT_EQ(e->resize_pattern(0), 1);
    for (float v : slot_plane(0, 0)) EXPECT_FLOAT_EQ(v, 200.0f);
}

TEST_F(PatternResampling, DarkPlaneStaysDark) {
    std::vector<uint8_t> bytes(9 * 9 * 4, 0);
    // The bytes are interleaved, so plane 1 of pixel p sits at p * 4 + 1. Planes 0, 2 and 3 have a
    // peak of 0, and scaling them must not turn them into NaN.
    for (std::size_t p = 0; p < 81; ++p) bytes[p * 4 + 1] = 120;  // only plane 1 is lit
    put_pattern(9, 9, 4, bytes);
    slot_for(6.5, 7, 7);
    ASSERT_EQ(e->resize_pattern(0), 1);
    for (int k : {0, 2, 3})
        for (float v : slot_plane(0, k)) ASSERT_EQ(v, 0.0f);
    const auto lit = slot_plane(0, 1);
    EXPECT_FLOAT_EQ(*std::max_element(lit.begin(), lit.end()), 120.0f);
}

TEST_F(PatternResampling, ExistingSlotIsReusedWhenLargeEnough) {
    put_pattern(5, 5, 2, std::vector<uint8_t>(50, 100));
    // Room for 5 x 5 cells in 2 planes. The -1 filling cannot come from resampling, so a slot that
    // was left unwritten would show.
    put_slot(0, 5, 5, std::vector<float>(50, -1.0f));
    float* before = e->m_mapzp[0];
    slot_for(5.0, 5, 5);
    // Counted only after the helpers have run, because put_pattern and put_slot allocate too.
    const long calls = alloc_calls();
    ASSERT_EQ(e->resize_pattern(0), 1);
    EXPECT_EQ(alloc_calls() - calls, 1);  // the work buffer only
    EXPECT_EQ(e->m_mapzp[0], before);
    EXPECT_EQ(slot_plane(0, 1)[12], 100.0f);

    // slot_for then raises the size to 5 x 5, but slotCapacity still says 2 floats where 50 are
    // needed; only the capacity reveals that the buffer must be replaced.
    put_slot(0, 1, 1, std::vector<float>(2, 0.0f));  // too small for a 5 x 5 slot
    slot_for(5.0, 5, 5);
    ASSERT_EQ(e->resize_pattern(0), 1);
    EXPECT_EQ(slot_plane(0, 0)[24], 100.0f);
}

TEST_F(PatternResampling, FailedAllocations) {
    struct Case {
        long nth;
        bool existingSlot, micro;
        int status;
        const char* message;
    };
    // The allocations come in the order work buffer, slot, smear buffer. An existing slot of 18
    // floats is large enough for 3 x 3 x 2, so its allocation drops out and the smear buffer moves
    // from third to second place.
    const Case cases[] = {
        {1, false, false, 4, "Can not allocate dmapp[] at resize_pattern()"},
        {1, true, false, 4, "Can not allocate dmapp[] at resize_pattern()"},
        {2, false, false, 4, "Can not allocate m_mapzp[] at resize_pattern()"},
        {3, false, true, 7, "Can not allocate micromapp in smear_micro_pattern()"},
        {2, true, true, 7, "Can not allocate micromapp in smear_micro_pattern()"},
    };
    for (const Case& c : cases) {
        for (bool byException : {false, true}) {
            put_pattern(6, 6, 2, std::vector<uint8_t>(72, 150));
            if (c.existingSlot) put_slot(0, 3, 3, std::vector<float>(18, 7.0f));
            float* before = e->m_mapzp[0];
            e->useMicro = c.micro ? 1 : 0;
            slot_for(2.5, 3, 3);
            e->status = 0;
            int result;
            {
                // The guard starts after the helpers, so that nth counts from the first allocation
                // inside resize_pattern.
                ScopedAllocFailure guard(c.nth, byException);
                result = e->resize_pattern(0);
            }
            EXPECT_EQ(result, 0);
            EXPECT_EQ(e->status, c.status);
            EXPECT_STREQ(e->message, c.message);
            // Status 7 arises after the slot has been filled. The centre cell 4 is fully covered
            // by the 2.5 wide shape and so holds the flat peak of 150.
            if (c.status == 7) {  // the resampled slot stays in place
                ASSERT_NE(e->m_mapzp[0], nullptr);
                EXPECT_EQ(e->slotWidth[0], 3);
                EXPECT_FLOAT_EQ(slot_plane(0, 0)[4], 150.0f);
            } else {
                // A failure before the slot is replaced must leave the old buffer and its contents
                // alone, or a null pointer if there was none.
                EXPECT_EQ(e->m_mapzp[0], before);
                if (before) { EXPECT_EQ(slot_plane(0, 0)[0], 7.0f); }
            }
            e->release_all();
        }
    }
}

}  // namespace
}  // namespace velum::testing
