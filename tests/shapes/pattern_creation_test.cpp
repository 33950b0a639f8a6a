// Pattern creation: quantisation, row and level tables.
#include "shapes/pattern_creation.h"

#include <cmath>

#include "tests/shapes/pattern_test_support.h"

namespace velum::testing {
namespace {

class PatternCreation : public EngineTest {
protected:
    // Installs a one-plane-per-entry slot whose newPattern will read `pattern`
    // (newPattern is the slot mirrored through its centre).
    void slot_giving(int w, int h, int planes, std::vector<float> pattern) {
        const std::size_t n = static_cast<std::size_t>(w) * h;
        for (int k = 0; k < planes; ++k) std::reverse(pattern.begin() + k * n, pattern.begin() + (k + 1) * n);
        put_slot(0, w, h, pattern);
        e->planes = planes;
    }
    std::vector<int> pattern_plane(int k) const {
        const std::size_t n = static_cast<std::size_t>(e->patternWidth) * e->patternHeight;
        return {e->newPattern + k * n, e->newPattern + (k + 1) * n};
    }
};

TEST_F(PatternCreation, SlotEdgeFollowsTheDiameter) {
    struct Case {
        double d;
        int micro, edge, half;
    };
    const Case cases[] = {{20.0, 0, 21, 10}, {20.5, 0, 21, 10}, {21.0, 0, 21, 10}, {21.2, 0, 23, 11},
                          {4.0, 0, 5, 2},    {3.0, 1, 11, 5},   {3.01, 1, 5, 2},   {1.5, 1, 7, 3},
                          {0.5, 0, 1, 0}};
    std::vector<uint8_t> grey(31 * 31 * 2, 200);
    for (const Case& c : cases) {
        put_pattern(31, 31, 2, grey);
        e->useMicro = c.micro;
        e->diameter = c.d;
        e->quality = 5;
        ASSERT_EQ(e->prepare_pattern(), 1) << c.d;
        EXPECT_EQ(e->slotDiameter[0], c.d);
        EXPECT_EQ(e->patternWidth, c.edge) << c.d;
        EXPECT_EQ(e->patternHeight, c.edge) << c.d;
        EXPECT_EQ(e->patternHalfW, c.half);
        EXPECT_EQ(e->patternHalfH, c.half);
        EXPECT_EQ(e->slotWidth[0], c.edge);
        e->release_all();
    }
}

// Diameters no render produces must still give a bounded, well-formed pattern.
TEST_F(PatternCreation, OutlandishDiametersStayWithinTheTables) {
    for (double d : {0.0, -3.0, std::nan(""), 1500.0, 1e300}) {
        put_pattern(31, 31, 2, std::vector<uint8_t>(31 * 31 * 2, 200));
        e->diameter = d;
        e->quality = 5;
        e->useMicro = 1;
        ASSERT_EQ(e->prepare_pattern(), 1) << d;
        EXPECT_EQ(e->patternWidth % 2, 1);
        EXPECT_LE(e->patternHeight, kPatternRows);
        EXPECT_GE(e->levelCount, 1);
        e->release_all();
    }
}

TEST_F(PatternCreation, DiameterOneMakesNoPattern) {
    put_pattern(5, 5, 2, std::vector<uint8_t>(50, 200));
    e->diameter = 1.0;
    const long calls = alloc_calls();
    EXPECT_EQ(e->prepare_pattern(), 1);
    EXPECT_EQ(alloc_calls(), calls);
    EXPECT_EQ(e->m_mapzp[0], nullptr);
    EXPECT_EQ(e->newPattern, nullptr);
    EXPECT_EQ(e->slotWidth[0], 1);
}

TEST_F(PatternCreation, LowQualityThreeByThree) {
    put_slot(0, 3, 3, {0, 10, 20, 130, 140, 150, 250, 0, 0});
    e->planes = 1;
    e->quality = 3;
    ASSERT_EQ(e->new_pattern(0), 1);
    EXPECT_EQ(pattern_plane(0), (std::vector<int>{0, 0, 255, 255, 255, 255, 0, 0, 0}));
    EXPECT_EQ(e->levelCount, 2);
    EXPECT_EQ(e->levelValue[0], 0);
    EXPECT_EQ(e->levelValue[1], 255);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(e->levelIndex[v], v == 0 ? 0 : v == 255 ? 1 : -1) << v;
}

TEST_F(PatternCreation, LowQualityBelowHalfLeavesOnlyZero) {
    put_slot(0, 3, 3, {0, 10, 20, 126, 126.4f, 50, 0, 0, 1});
    e->planes = 1;
    e->quality = 3;
    ASSERT_EQ(e->new_pattern(0), 1);
    EXPECT_EQ(e->levelCount, 1);
    EXPECT_EQ(e->levelValue[0], 0);
}

// Quantisation of a single slot value v (u = v + 0.5) for every rule.
TEST_F(PatternCreation, QuantisationRules) {
    struct Case {
        int quality;
        double d;
        float v;
        int bits8, bits16;
    };
    const Case cases[] = {
        // High: clamp, then snap below 255
        {5, 20, 100.2f, 100, 96}, {5, 20, 254.4f, 254, 248}, {5, 20, 254.5f, 255, 255},
        {5, 20, 300.0f, 255, 255}, {5, 20, -9.0f, 0, 0},     {5, 20, 7.4f, 7, 0},
        // Normal: above 191 full, below 64 empty
        {4, 20, 100.2f, 100, 96}, {4, 20, 190.6f, 255, 255}, {4, 20, 190.4f, 190, 184},
        {4, 20, 63.4f, 0, 0},     {4, 20, 63.5f, 64, 64},
        // Low: a threshold
        {3, 20, 126.6f, 255, 255}, {3, 20, 126.4f, 0, 0}, {3, 20, 250.0f, 255, 255},
        // Auto(Quality): High below 10, a narrow band to 50, Normal from 50
        {2, 9.9, 250.2f, 250, 248}, {2, 9.9, 30.0f, 30, 24}, {2, 10, 240.0f, 255, 255},
        {2, 10, 239.4f, 239, 232},  {2, 10, 14.4f, 0, 0},    {2, 10, 15.0f, 15, 8},
        {2, 49.9, 30.0f, 30, 24},   {2, 50, 30.0f, 0, 0},    {2, 50, 191.0f, 255, 255},
        {2, 50, 100.2f, 100, 96},
        // Auto(Speed): High below 10, Normal to 50, Low from 50
        {1, 9.9, 30.0f, 30, 24},  {1, 10, 30.0f, 0, 0},   {1, 49.9, 100.2f, 100, 96},
        {1, 50, 100.2f, 0, 0},    {1, 50, 130.0f, 255, 255},
        // 6 and above as Auto(Speed); 0 and below untouched
        {6, 9.9, 30.0f, 30, 24},  {6, 50, 130.0f, 255, 255}, {9, 20, 63.0f, 0, 0},
        {0, 20, 100.2f, 100, 100}, {-1, 20, 7.4f, 7, 7},    {0, 60, 254.4f, 254, 254},
    };
    for (const Case& c : cases) {
        for (int levels : {256, 32769}) {
            put_slot(0, 1, 1, {c.v});
            e->planes = 1;
            e->quality = static_cast<int16_t>(c.quality);
            e->diameter = c.d;
            e->toneLevels = levels;
            ASSERT_EQ(e->new_pattern(0), 1);
            EXPECT_EQ(e->newPattern[0], levels == 256 ? c.bits8 : c.bits16)
                << "quality " << c.quality << " D " << c.d << " v " << c.v << " levels " << levels;
            EXPECT_EQ(quantise_pattern_value(c.v + 0.5, c.quality, c.d, levels > 256), e->newPattern[0]);
            e->release_all();
        }
    }
}

TEST_F(PatternCreation, SixteenBitHighQualityHasAtMost33Levels) {
    std::vector<float> ramp(17 * 17);
    for (std::size_t p = 0; p < ramp.size(); ++p) ramp[p] = static_cast<float>(p * 255.0 / (ramp.size() - 1));
    put_slot(0, 17, 17, ramp);
    e->planes = 1;
    e->quality = 5;
    e->toneLevels = 32769;
    ASSERT_EQ(e->new_pattern(0), 1);
    EXPECT_EQ(e->levelCount, 33);
    for (int i = 0; i < e->levelCount; ++i)
        EXPECT_TRUE(e->levelValue[i] == 255 || e->levelValue[i] % 8 == 0) << e->levelValue[i];
}

TEST_F(PatternCreation, MirrorsEveryPlaneThroughTheCentre) {
    std::vector<float> values(4 * 15);
    for (std::size_t p = 0; p < values.size(); ++p) values[p] = static_cast<float>(p * 3 + 1) + 0.2f;
    put_slot(0, 5, 3, values);
    e->planes = 4;
    e->quality = 0;
    ASSERT_EQ(e->new_pattern(0), 1);
    EXPECT_EQ(e->patternWidth, 5);
    EXPECT_EQ(e->patternHeight, 3);
    for (int k = 0; k < 4; ++k)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(e->newPattern[k * 15 + y * 5 + x], static_cast<int>(values[k * 15 + (2 - y) * 5 + (4 - x)]));
}

TEST_F(PatternCreation, PlaneNormsAndPlaneSlots) {
    struct Case {
        int planes;
        int slots[4];
    };
    const Case cases[] = {{1, {0, 0, 0, 0}}, {2, {0, 0, 0, 0}}, {3, {0, 0, 1, 2}}, {4, {0, 1, 2, 3}}};
    for (const Case& c : cases) {
        std::vector<float> values(9 * c.planes, 0.0f);
        for (int k = 0; k < c.planes; ++k)
            if (k != 2) values[k * 9 + 4] = 10.0f * (k + 1);  // plane 2 stays dark
        put_slot(0, 3, 3, values);
        e->planes = c.planes;
        e->quality = 0;
        for (float& n : e->planeNorm) n = 7.0f;
        ASSERT_EQ(e->new_pattern(0), 1);
        for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(e->planeSlot[ch], e->newPattern + 9 * c.slots[ch]) << c.planes;
        EXPECT_FLOAT_EQ(e->planeNorm[0], 1.0f / 10);
        if (c.planes <= 2) {
            for (int k = 1; k < 4; ++k) EXPECT_EQ(e->planeNorm[k], e->planeNorm[0]);
        } else {
            EXPECT_FLOAT_EQ(e->planeNorm[1], 1.0f / 20);
            EXPECT_EQ(e->planeNorm[2], 7.0f) << "a dark plane keeps its norm";
            EXPECT_FLOAT_EQ(e->planeNorm[3], c.planes == 4 ? 1.0f / 40 : 7.0f);
        }
        e->release_all();
        EXPECT_EQ(e->planeSlot[0], nullptr);
    }
}

TEST_F(PatternCreation, RowTablesOfAGreyPattern) {
    slot_giving(5, 5, 2,
                {0, 0, 0, 0, 0,        //
                 0, 100, 255, 255, 0,  //
                 0, 0, 255, 0, 0,      //
                 9, 0, 0, 0, 0,        //
                 255, 255, 255, 255, 255,
                 // plane 1 is not looked at for a grey pattern
                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    e->quality = 0;
    ASSERT_EQ(e->new_pattern(0), 1);
    const int start[] = {-1, 1, 2, 0, 0}, end[] = {-1, 4, 3, 1, 5};
    const int cs[] = {-999, 2, 2, -999, 0}, ce[] = {999, 4, 3, 999, 5};
    for (int y = 0; y < 5; ++y) {
        EXPECT_EQ(e->rowStart[y], start[y]) << y;
        EXPECT_EQ(e->rowEnd[y], end[y]) << y;
        EXPECT_EQ(e->coreStart[y], cs[y]) << y;
        EXPECT_EQ(e->coreEnd[y], ce[y]) << y;
    }
    EXPECT_EQ(e->coreNotFlat, 0);
}

TEST_F(PatternCreation, CoreWithAHoleIsNotFlat) {
    slot_giving(3, 3, 1, {0, 0, 0, 255, 0, 255, 0, 0, 0});
    e->quality = 0;
    ASSERT_EQ(e->new_pattern(0), 1);
    EXPECT_EQ(e->coreStart[1], 0);
    EXPECT_EQ(e->coreEnd[1], 3);
    EXPECT_EQ(e->coreNotFlat, 1);
}

TEST_F(PatternCreation, ColourColumnIsLitByAnyPlaneAndFullOnlyByAll) {
    // Row 0: column 0 lit only in plane 3, column 1 full in all planes, column 2
    // full in three planes.
    std::vector<float> p(4 * 3, 0.0f);
    p[0 * 3 + 1] = p[1 * 3 + 1] = p[2 * 3 + 1] = p[3 * 3 + 1] = 255;
    p[0 * 3 + 2] = p[1 * 3 + 2] = p[2 * 3 + 2] = 255;
    p[3 * 3 + 0] = 40;
    slot_giving(3, 1, 4, p);
    e->quality = 0;
    ASSERT_EQ(e->new_pattern(0), 1);
    EXPECT_EQ(e->rowStart[0], 0);
    EXPECT_EQ(e->rowEnd[0], 3);
    EXPECT_EQ(e->coreStart[0], 1);
    EXPECT_EQ(e->coreEnd[0], 2);
    EXPECT_EQ(e->coreNotFlat, 0);
    EXPECT_EQ(e->levelCount, 3);  // 0, 40, 255
    EXPECT_EQ(e->levelIndex[40], 1);
}

TEST_F(PatternCreation, HeldOrUnallocatablePatternFails) {
    put_slot(0, 3, 3, std::vector<float>(9, 50.0f));
    e->planes = 1;
    e->newPattern = try_alloc<uint8_t>(4);
    uint8_t* held = e->newPattern;
    EXPECT_EQ(e->new_pattern(0), 0);
    EXPECT_EQ(e->status, 11);
    EXPECT_STREQ(e->message, "newPattern is not NULL before allocation at new_pattern()");
    EXPECT_EQ(e->newPattern, held);
    release(e->newPattern);
    for (bool byException : {false, true}) {
        ScopedAllocFailure guard(1, byException);
        EXPECT_EQ(e->new_pattern(0), 0);
        EXPECT_EQ(e->status, 10);
        EXPECT_STREQ(e->message, "Can not allocate newPattern at new_pattern()");
        EXPECT_EQ(e->newPattern, nullptr);
    }
}

TEST_F(PatternCreation, FailedResamplingStopsBeforeNewPattern) {
    put_pattern(5, 5, 2, std::vector<uint8_t>(50, 200));
    e->diameter = 5.0;
    ScopedAllocFailure guard(1);
    EXPECT_EQ(e->prepare_pattern(), 0);
    EXPECT_EQ(e->status, 4);
    EXPECT_EQ(e->newPattern, nullptr);
}

}  // namespace
}  // namespace velum::testing
