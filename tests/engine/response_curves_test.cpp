// The tone response curves and their tables.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/response_curves.h"

using namespace velum;

namespace {
// The curve straight from its definition, in double precision.
double reference_light(double t, double a, double b) {
    // The tangent is 0 at x = 135, so a has no effect there: 20 x 10^-1.4 = 0.796214. Above 135 a
    // larger a raises L, below 135 it lowers it.
    auto L = [a](double x) {
        return 20.0 * std::pow(10.0, std::tan((x - 135.0) / 150.0) / (0.65 / a) - 1.4);
    };
    // Subtracting L(0) makes tone 0 give exactly no light. With a = 1 the offset is 0.0091691,
    // which turns 0.796214 at tone 135 into 0.787045.
    return b * (L(t) - L(0.0));
}
}  // namespace

TEST(ResponseCurves, QuotedValues) {
    struct Case {
        unsigned tone;
        double a, b, expected, tolerance;
    } cases[] = {
        {255, 1.0, 1.0, 30.546, 5e-3}, {135, 1.0, 1.0, 0.787, 5e-4}, {127, 1.0, 1.0, 0.650, 5e-4},
        {0, 1.0, 1.0, 0.0, 0.0},       {255, 1.5, 1.0, 189.285, 5e-3}, {127, 1.5, 1.0, 0.599, 5e-4},
    };
    // Tone 0 has tolerance 0, so its light has to be exactly 0.
    for (const Case& c : cases)
        EXPECT_NEAR(photon8(c.tone, c.a, c.b, 1.0), c.expected, c.tolerance) << c.tone << " a=" << c.a;
    EXPECT_NEAR(baseLight(1.0), 0.0091691, 1e-7);
    EXPECT_NEAR(photon8(135, 1.0, 1.0, 1.0), 0.787045, 1e-6);
    EXPECT_NEAR(photon8(127, 1.0, 1.0, 1.0), 0.649854, 1e-6);
    EXPECT_NEAR(photon8(255, 1.0, 1.0, 1.0), 30.5463, 1e-4);
}

TEST(ResponseCurves, Photon8MatchesDefinitionForEveryTone) {
    for (double a : {0.4, 1.0, 1.5, 2.0})
        for (double b : {0.4, 1.0, 6.0})
            for (unsigned t = 0; t < 256; ++t) {
                const double want = reference_light(t, a, b);
                // b * L(0) is subtracted in single precision, hence the absolute term.
                ASSERT_NEAR(photon8(t, a, b, 1.0), want, 1e-6 * std::abs(want) + 2e-8 * b)
                    << "t=" << t << " a=" << a << " b=" << b;
            }
    EXPECT_EQ(photon8(0x1FF, 1.0, 1.0, 1.0), photon8(0xFF, 1.0, 1.0, 1.0)) << "only the low byte counts";
}

TEST(ResponseCurves, BrightnessScalesLinearly) {
    for (unsigned t : {1u, 64u, 127u, 200u, 255u}) {
        // b multiplies the curve after L(0) is taken off, so doubling it doubles the whole result.
        const float one = photon8(t, 1.0, 1.0, 1.0);
        const float two = photon8(t, 1.0, 2.0, 1.0);
        EXPECT_NEAR(two, 2.0f * one, 2e-6f * two) << t;
    }
}

TEST(ResponseCurves, ToneScaleChangeRebuildsTheTable) {
    const float full = photon8(100, 1.0, 1.0, 1.0);
    // The last argument scales the tone before the curve is applied: 100 x 0.5 gives the light of
    // tone 50. As a and b stay the same, a table kept from the call before would give the wrong
    // value.
    const float halfScale = photon8(100, 1.0, 1.0, 0.5);
    EXPECT_NEAR(halfScale, photon8(50, 1.0, 1.0, 1.0), 1e-7f);
    EXPECT_NE(full, halfScale);
    EXPECT_EQ(photon8(100, 1.0, 1.0, 1.0), full);
}

TEST(ResponseCurves, Photon16) {
    EXPECT_EQ(photon16(0, 1.0, 1.0, 1.0), 0.0f);
    // 16-bit tones run from 0 to 32768 and are spread by 256 / 32769, so the top lands just above
    // 255 and gives more light than the 8-bit top.
    const double t_top = 32768 * 256.0 / 32769.0;  // about 255.992
    EXPECT_NEAR(t_top, 255.992, 1e-3);
    EXPECT_NEAR(photon16(32768, 1.0, 1.0, 1.0), reference_light(t_top, 1.0, 1.0), 1e-4);
    EXPECT_GT(photon16(32768, 1.0, 1.0, 1.0), photon8(255, 1.0, 1.0, 1.0));
    const double t_mid = 16384 * 256.0 / 32769.0;  // about 127.996
    EXPECT_NEAR(photon16(16384, 1.0, 1.0, 1.0), reference_light(t_mid, 1.0, 1.0), 1e-6);
    // Cached entries stay right after a key change and back.
    const float cached = photon16(1000, 1.5, 2.0, 1.0);
    // The result is dropped; the call is there to switch a and b between the two equal lookups
    // around it.
    photon16(1000, 1.0, 1.0, 1.0);
    EXPECT_EQ(photon16(1000, 1.5, 2.0, 1.0), cached);
    EXPECT_NEAR(cached, reference_light(1000 * 256.0 / 32769.0, 1.5, 2.0), 1e-6);
}

TEST(ResponseCurves, ToneFromLightInvertsTheCurve) {
    for (double a : {1.0, 1.5}) {
        for (int t = 1; t < 256; ++t) {
            const float light = photon8(static_cast<unsigned>(t), a, 1.0, 1.0);
            ASSERT_NEAR(static_cast<double>(toneFromLight(light, false, a, 1.0)), t, 1e-5)
                << "t=" << t << " a=" << a;
            // The 16-bit scale is 32769 / 256 = 128.00390625 times finer, and the tolerance is
            // stretched with it.
            ASSERT_NEAR(static_cast<double>(toneFromLight(light, true, a, 1.0)), t * 128.00390625,
                        1e-5 * 128.00390625)
                << "t=" << t << " a=" << a;
        }
    }
    EXPECT_EQ(toneFromLight(0.0f, false, 1.0, 1.0), 0.0L);
    EXPECT_EQ(toneFromLight(0.0f, true, 1.5, 1.0), 0.0L);
    // Unbounded light tends to the curve's pole, not beyond.
    EXPECT_LT(static_cast<double>(toneFromLight(1e30f, false, 1.0, 1.0)), 370.61);
    // The tangent's pole is at 135 + 150 x pi / 2 = 370.62. For 1e30 the inverse gives about 135 +
    // 150 x atan(0.65 x 30.1) = 363, between the two bounds.
    EXPECT_GT(static_cast<double>(toneFromLight(1e30f, false, 1.0, 1.0)), 360.0);
}
