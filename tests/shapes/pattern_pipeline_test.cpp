// The pattern steps of a layer pass in sequence, with each of its allocations
// failing in turn: every failure must name its buffer and leave nothing behind.
#include "shapes/pattern_creation.h"
#include "shapes/pattern_packing.h"
#include "shapes/photon_maps.h"
#include "tests/shapes/pattern_test_support.h"

namespace velum::testing {
namespace {

class PatternPipeline : public EngineTest {
protected:
    std::vector<uint8_t> image;
    static constexpr int kEdge = 24;

    void SetUp() override {
        // A coloured disc on black.
        image.assign(kEdge * kEdge * 3, 0);
        for (int y = 0; y < kEdge; ++y)
            for (int x = 0; x < kEdge; ++x) {
                const double dx = x - 11.5, dy = y - 11.5;
                if (dx * dx + dy * dy > 100) continue;
                uint8_t* p = &image[(y * kEdge + x) * 3];
                p[0] = 180, p[1] = 220, p[2] = 255;
            }
    }

    // Runs the steps like the pass does, stopping at the first failure.
    bool run(double diameter, int micro) {
        e->status = 0;
        e->set_shape(3, kEdge, kEdge, image.data(), kEdge * 3);
        e->set_options(0, micro);
        e->diameter = diameter;
        e->quality = 4;
        e->midTone = 127;
        e->pack_pattern_alpha();
        if (!e->Pattern || !e->patternRowFirst || !e->patternRowLast) return false;
        e->pattern_bounds();
        if (!e->prepare_pattern()) return false;
        return e->make_photon(1.5, 1.0) == 1;
    }
};

TEST_F(PatternPipeline, EveryAllocationFailureIsReportedAndReleased) {
    const long calls = alloc_calls();
    ASSERT_TRUE(run(2.5, 1));
    ASSERT_EQ(alloc_calls() - calls, 8);
    EXPECT_EQ(e->planes, 4);
    EXPECT_EQ(e->patternWidth, 9);
    EXPECT_EQ(e->levelValue[e->levelCount - 1], 255);
    e->release_all();

    const int expected[] = {2, 2, 2, 4, 4, 7, 10, 12};  // Pattern, rows x2, dmapp, slot, smear, newPattern, photons
    for (long nth = 1; nth <= 8; ++nth) {
        for (bool byException : {false, true}) {
            {
                ScopedAllocFailure guard(nth, byException);
                EXPECT_FALSE(run(2.5, 1));
            }
            EXPECT_EQ(e->status, expected[nth - 1]) << "allocation " << nth;
            e->release_all();
            EXPECT_EQ(e->leak_check(), 0);
            EXPECT_EQ(live_allocations(), liveBefore);
        }
    }
}

TEST_F(PatternPipeline, LargeDiscWithoutMicroMode) {
    ASSERT_TRUE(run(21.2, 0));
    EXPECT_EQ(e->patternWidth, 23);
    EXPECT_EQ(e->patternHalfH, 11);
    // The disc is centred: the middle row is lit symmetrically.
    EXPECT_EQ(e->rowStart[11] + e->rowEnd[11], 23);
    EXPECT_EQ(e->rowStart[0], -1);
}

}  // namespace
}  // namespace velum::testing
