// Micro-pattern smearing of small discs.
#include "shapes/micro_smearing.h"

#include <cmath>

#include "tests/shapes/pattern_test_support.h"

namespace velum::testing {
namespace {

class MicroSmearing : public EngineTest {
protected:
    // A one-plane slot of edge pw with a single value at its centre.
    void centre_spot(double D, int pw, float v) {
        std::vector<float> values(static_cast<std::size_t>(pw) * pw, 0.0f);
        values[values.size() / 2] = v;
        put_slot(0, pw, pw, values);
        e->slotDiameter[0] = D;
        e->planes = 1;
    }
};

TEST_F(MicroSmearing, SizeSigmaAndPeakOfASpot) {
    struct Case {
        double D;
        int pw, n;
    };
    const Case cases[] = {{0.5, 1, 5}, {1.0, 1, 7}, {1.5, 3, 7}, {1.99, 3, 7},
                          {2.0, 3, 9}, {2.9, 3, 9}, {3.0, 3, 11}};
    e->useMicro = 1;
    for (const Case& c : cases) {
        centre_spot(c.D, c.pw, 100.0f);
        ASSERT_EQ(e->smear_micro_pattern(0), 1);
        ASSERT_EQ(e->slotWidth[0], c.n) << c.D;
        ASSERT_EQ(e->slotHeight[0], c.n);
        ASSERT_EQ(e->pattern_size(c.D), c.n);  // the mask reach agrees
        const auto plane = slot_plane(0, 0);
        const int mid = c.n / 2;
        auto at = [&](int x, int y) { return double(plane[static_cast<std::size_t>(y) * c.n + x]); };
        EXPECT_FLOAT_EQ(at(mid, mid), 100.0f) << "peak of the slot restored";
        EXPECT_EQ(*std::max_element(plane.begin(), plane.end()), plane[static_cast<std::size_t>(mid) * c.n + mid]);
        // A Gaussian of sigma s falls to exp(-1 / (2 s^2)) one cell away.
        const double sigma = std::sqrt(-1.0 / (2.0 * std::log(at(mid + 1, mid) / at(mid, mid))));
        EXPECT_NEAR(sigma, c.D * 0.11428571428571428 + 0.05, 1e-4) << c.D;
        EXPECT_FLOAT_EQ(at(mid - 1, mid), at(mid + 1, mid));
        EXPECT_FLOAT_EQ(at(mid, mid - 1), at(mid + 1, mid));
        e->release_all();
    }
    EXPECT_NEAR(1.5 * 0.11428571428571428 + 0.05, 0.2214, 1e-4);
}

TEST_F(MicroSmearing, EveryPlaneKeepsItsPeakAndADarkPlaneStaysDark) {
    // Three planes of a 3 x 3 slot: a spread-out plane, an empty one, a faint one.
    std::vector<float> values = {10, 0, 30, 0, 200, 0, 30, 0, 10,  //
                                 0,  0, 0,  0, 0,   0, 0,  0, 0,   //
                                 0,  5, 0,  5, 0,   5, 0,  5, 0};
    put_slot(0, 3, 3, values);
    e->planes = 3;
    e->slotDiameter[0] = 2.5;
    e->useMicro = 1;
    ASSERT_EQ(e->smear_micro_pattern(0), 1);
    ASSERT_EQ(e->slotWidth[0], 9);
    const float peaks[] = {200, 0, 5};
    for (int k = 0; k < 3; ++k) {
        const auto plane = slot_plane(0, k);
        EXPECT_FLOAT_EQ(*std::max_element(plane.begin(), plane.end()), peaks[k]) << k;
        EXPECT_GE(*std::min_element(plane.begin(), plane.end()), 0.0f);
    }
}

TEST_F(MicroSmearing, LeavesTheSlotAloneWhenNotApplicable) {
    struct Case {
        int useMicro;
        double D;
    };
    for (const Case c : {Case{0, 2.0}, Case{0, 3.0}, Case{1, 3.01}, Case{1, 7.0}}) {
        centre_spot(c.D, 3, 42.0f);
        float* before = e->m_mapzp[0];
        e->useMicro = c.useMicro;
        const long calls = alloc_calls();
        ASSERT_EQ(e->smear_micro_pattern(0), 1);
        EXPECT_EQ(alloc_calls(), calls);
        EXPECT_EQ(e->m_mapzp[0], before);
        EXPECT_EQ(e->slotWidth[0], 3);
        EXPECT_EQ(slot_plane(0, 0)[4], 42.0f);
        e->release_all();
    }
}

TEST_F(MicroSmearing, FailedAllocationKeepsTheOldSlot) {
    e->useMicro = 1;
    for (bool byException : {false, true}) {
        centre_spot(1.5, 3, 60.0f);
        float* before = e->m_mapzp[0];
        {
            ScopedAllocFailure guard(1, byException);
            EXPECT_EQ(e->smear_micro_pattern(0), 0);
        }
        EXPECT_EQ(e->status, 7);
        EXPECT_STREQ(e->message, "Can not allocate micromapp in smear_micro_pattern()");
        EXPECT_EQ(e->m_mapzp[0], before);
        EXPECT_EQ(e->slotWidth[0], 3);
        e->release_all();
    }
}

}  // namespace
}  // namespace velum::testing
