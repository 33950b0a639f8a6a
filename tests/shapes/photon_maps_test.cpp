// Photon tables: runs, reference weight, the curve cache.
#include "shapes/photon_maps.h"

#include <cmath>

#include "engine/response_curves.h"

#include "tests/shapes/pattern_test_support.h"

namespace velum::testing {
namespace {

// The curve straight from its definition, in extended precision.
long double reference_photon(int k, int levels, double a, double b) {
    // Light for a tone t on the 0 to 256 scale; k * 256 / levels below brings both pass depths
    // onto it. The value at tone 0 is subtracted so that black weighs nothing.
    auto L = [a](long double t) {
        return 20.0L * std::pow(10.0L, std::tan((t - 135.0L) / 150.0L) * a / 0.65L - 1.4L);
    };
    if (k == 0) return 0.0L;
    return b * (L(k * 256.0L / levels) - L(0.0L));
}

class PhotonMaps : public EngineTest {
protected:
    // Starts from an empty list on each call, so a test can set new levels repeatedly. The mid
    // tone follows from the range: 127 for 256 tones, 16384 for 32769.
    void levels(std::initializer_list<int> values, int toneLevels) {
        e->levelCount = 0;
        for (int v : values) e->levelValue[e->levelCount++] = v;
        e->toneLevels = toneLevels;
        e->midTone = static_cast<int16_t>((toneLevels - 1) / 2);
    }
    // The pointer table has a fixed stride of 256 per level i, however many levels are in use.
    const float* run(int i, int j) const { return e->photonTable[i * 256 + j]; }
};

// An empty level list counts as success, not as an error, and must not cost an allocation.
TEST_F(PhotonMaps, NoLevelsNothingToDo) {
    e->levelCount = 0;
    const long calls = alloc_calls();
    EXPECT_EQ(e->make_photon(1.0, 1.0), 1);
    EXPECT_EQ(alloc_calls(), calls);
    EXPECT_EQ(e->Diff_Photon, nullptr);
    EXPECT_EQ(e->status, 0);
}

TEST_F(PhotonMaps, QuotedValuesForHardnessOneBrightnessOne) {
    levels({0, 255}, 256);
    ASSERT_EQ(e->make_photon(1.0, 1.0), 1);
    const double* photon = photon_curve();
    EXPECT_EQ(photon[0], 0.0);
    // At k = 135 the tangent is 0, so L is exactly 20 * 10^-1.4 = 0.796214. What the curve lacks
    // to that value is the subtracted L(0).
    EXPECT_NEAR(20.0 * std::pow(10.0, -1.4) - photon[135], 0.0091691, 1e-7);  // L(0)
    EXPECT_NEAR(photon[135], 0.787045, 1e-6);
    EXPECT_NEAR(photon[127], 0.649854, 1e-6);
    EXPECT_NEAR(photon[255], 30.5463, 1e-4);
    // The reference weight is the curve at midTone, here 127, narrowed to float.
    EXPECT_FLOAT_EQ(e->refWeight, static_cast<float>(photon[127]));
    EXPECT_NEAR(e->refWeight, 0.649854, 1e-6);
    // Low quality: four runs, two of them zero.
    for (int k = 0; k < 256; ++k) {
        // The expected value is rounded to float once, after the multiplication. A table built
        // from an already rounded curve could miss it in the last bit.
        EXPECT_EQ(run(1, 0)[k], static_cast<float>(255.0L * photon[k]));
        EXPECT_EQ(run(0, 1)[k], -run(1, 0)[k]);
        EXPECT_EQ(run(0, 0)[k], 0.0f);
        EXPECT_EQ(run(1, 1)[k], 0.0f);
    }
}

// The curve against its definition for both pass depths and several settings.
TEST_F(PhotonMaps, CurveFollowsItsDefinition) {
    struct Case {
        int toneLevels;
        double a, b;
    };
    // The case with b = 0 must give a curve that is zero throughout, which is checked exactly
    // below.
    const Case cases[] = {{256, 1.0, 1.0}, {256, 1.5, 1.0}, {256, 0.8, 2.0}, {256, 1.2, 0.0},
                          {32769, 1.0, 1.0}, {32769, 1.5, 0.5}};
    for (const Case& c : cases) {
        levels({0, 8}, c.toneLevels);
        ASSERT_EQ(e->make_photon(c.a, c.b), 1);
        const double* photon = photon_curve();
        EXPECT_EQ(photon[0], 0.0);
        for (int k = 1; k < c.toneLevels; ++k) {
            const long double want = reference_photon(k, c.toneLevels, c.a, c.b);
            // The tolerance is absolute near zero and relative for large values, so both the dark
            // and the bright end of the curve are held to a sensible accuracy.
            ASSERT_NEAR(photon[k], static_cast<double>(want), 1e-12 * (1 + std::fabs(static_cast<double>(want))))
                << "k " << k << " a " << c.a << " b " << c.b;
            if (c.b == 0.0) { ASSERT_EQ(photon[k], 0.0); }
        }
        EXPECT_FLOAT_EQ(e->refWeight, static_cast<float>(photon[e->midTone]));
        // Needed between cases: make_photon refuses with status 13 while Diff_Photon is still
        // held.
        e->release_all();
    }
    // 16-bit mid tone sits just below 128 on the 8-bit scale.
    levels({0, 8}, 32769);
    ASSERT_EQ(e->make_photon(1.0, 1.0), 1);
    // The mid tone 16384 maps to 16384 * 256 / 32769 = 127.996.
    EXPECT_NEAR(e->refWeight, static_cast<double>(reference_photon(16384, 32769, 1.0, 1.0)), 1e-6);
    // The last tone maps to 255.992, beyond the 255 at which the 8-bit table ends, so its light
    // must exceed the 8-bit maximum.
    EXPECT_GT(photon_curve()[32768], 30.5463);
}

// The gather kernels weight light by these tables and the copy path by the curve
// evaluators; both must agree or blurred and unblurred pixels differ in brightness.
TEST_F(PhotonMaps, AgreesWithTheCurveEvaluators) {
    for (double a : {1.0, 1.5}) {
        levels({0, 255}, 256);
        ASSERT_EQ(e->make_photon(a, 2.0), 1);
        for (unsigned k = 0; k < 256; ++k)
            ASSERT_NEAR(photon_curve()[k], photon8(k, a, 2.0, 1.0), 2e-6 * (1 + photon_curve()[k])) << k;
        e->release_all();
        levels({0, 255}, 32769);
        ASSERT_EQ(e->make_photon(a, 2.0), 1);
        // Samples every 97th tone, which spreads 338 checks over the range.
        for (int k = 0; k <= 32768; k += 97)
            ASSERT_NEAR(photon_curve()[k], photon16(static_cast<uint16_t>(k), a, 2.0, 1.0),
                        2e-6 * (1 + photon_curve()[k]))
                << k;
        e->release_all();
    }
}

TEST_F(PhotonMaps, RunsHoldEveryLevelDifferenceWithItsSign) {
    levels({0, 8, 136, 255}, 256);
    ASSERT_EQ(e->make_photon(1.5, 1.0), 1);
    const double* photon = photon_curve();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // The runs themselves are packed by the number of levels, unlike the pointers to them:
            // run (1, 0) starts at float 4 * 256 = 1024, while its pointer is entry 256.
            ASSERT_EQ(run(i, j), e->Diff_Photon + (i * 4 + j) * 256);
            // The sign belongs to the pair: levels 2 and 1 give 136 - 8 = 128, and levels 1 and 2
            // give -128.
            const long double diff = e->levelValue[i] - e->levelValue[j];
            for (int k = 0; k < 256; ++k) {
                ASSERT_EQ(run(i, j)[k], static_cast<float>(photon[k] * diff));
                ASSERT_EQ(run(j, i)[k], -run(i, j)[k]);
                if (i == j) { ASSERT_EQ(run(i, j)[k], 0.0f); }
            }
        }
    // Pointers outside the 4 x 4 levels in use stay null, both past the end of row 0 and at the
    // start of row 4.
    EXPECT_EQ(e->photonTable[4], nullptr);
    EXPECT_EQ(e->photonTable[4 * 256], nullptr);
}

TEST_F(PhotonMaps, AlphaToMidStopsAtTheToneRange) {
    // The filling of 7 shows afterwards which entries were written: only the first toneLevels of
    // them, 0 to 255 here.
    for (auto& v : e->alphaToMid) v = 7;
    levels({0, 255}, 256);
    ASSERT_EQ(e->make_photon(1.0, 1.0), 1);
    EXPECT_EQ(e->alphaToMid[0], 0);
    for (int k = 1; k < 256; ++k) ASSERT_EQ(e->alphaToMid[k], 127);
    EXPECT_EQ(e->alphaToMid[256], 7);
    EXPECT_EQ(e->alphaToMid[65535], 7);
}

TEST_F(PhotonMaps, SecondCallInAPassFailsWith13) {
    levels({0, 255}, 256);
    ASSERT_EQ(e->make_photon(1.0, 1.0), 1);
    // The refused call must neither free nor replace the tables of the first, which remain owned
    // by the engine and are released at tear-down.
    float* held = e->Diff_Photon;
    EXPECT_EQ(e->make_photon(1.0, 1.0), 0);
    EXPECT_EQ(e->status, 13);
    EXPECT_STREQ(e->message, "Diff_Photon is not NULL before allocation at make_photon()");
    EXPECT_EQ(e->Diff_Photon, held);
}

TEST_F(PhotonMaps, FailedAllocationGives12) {
    for (bool byException : {false, true}) {
        // There is no release_all between the rounds: tables left behind by the first failure
        // would turn the second status into 13.
        levels({0, 64, 255}, 32769);
        {
            ScopedAllocFailure guard(1, byException);
            EXPECT_EQ(e->make_photon(1.0, 1.0), 0);
        }
        EXPECT_EQ(e->status, 12);
        EXPECT_STREQ(e->message, "Can not allocate Diff_Photon at make_photon() (not enough memory)");
        EXPECT_EQ(e->Diff_Photon, nullptr);
        EXPECT_EQ(e->photonTable[0], nullptr);
    }
}

TEST_F(PhotonMaps, TablesBeyondTheirSizeAreRefused) {
    // 32769 tones are accepted in the tests above, so 32770 is the first count past the limit. The
    // refusal shares status 12 with a failed allocation but comes before anything is allocated.
    for (int tones : {0, 32770, 65536}) {
        levels({0, 255}, tones);
        const long calls = alloc_calls();
        EXPECT_EQ(e->make_photon(1.0, 1.0), 0);
        EXPECT_EQ(e->status, 12);
        EXPECT_EQ(alloc_calls(), calls);
    }
    levels({0, 255}, 256);
    // Set directly, because levels() would also have to write 257 values. One level more than the
    // stride of 256 would make the rows of photonTable overlap.
    e->levelCount = 257;
    EXPECT_EQ(e->make_photon(1.0, 1.0), 0);
    EXPECT_EQ(e->status, 12);
}

}  // namespace
}  // namespace velum::testing
