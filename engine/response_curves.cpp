// The tone response curve and its inverse, with their cached tables.
#include "engine/response_curves.h"

#include <cmath>

namespace velum {

namespace {

// No caller passes these, so the first call always builds.
constexpr double kSentinel = -999.0;

constexpr long double kInv150 = 0.006666666666666667L;
constexpr double k16To8 = 0.007812261588696634;  // 256 / 32769

long double curve(long double t, double a) {
    // The tangent's argument runs from -0.9 at t = 0 to 0.8 at t = 255, clear of its poles at
    // ±pi/2. At t = 135 it is 0, which leaves 20 * 10^-1.4, about 0.796, whatever a is.
    return 20.0L * std::pow(10.0L, std::tan((t - 135.0L) * kInv150) / (0.65L / a) - 1.4L);
}

struct Table8 {
    double a = kSentinel, b = kSentinel, g = kSentinel;
    float value[256] = {};
};

struct Table16 {
    double a = kSentinel, b = kSentinel, g = kSentinel;
    double scale = 0.0;
    float base = 0.0f;
    float value[65536] = {};
};

Table8 g_table8;
Table16 g_table16;

struct BaseCache {
    double a = kSentinel;
    float value = 0.0f;
} g_base;

struct ToneCache {
    double a = kSentinel, d = kSentinel;
    // -1 equals neither 0 nor 1, so it matches no depth.
    int depth16 = -1;
    long double scale = 1.0L;
    float base = 0.0f;
} g_tone;

}  // namespace

float photon8(unsigned index, double a, double b, double g) {
    Table8& t = g_table8;
    index &= 0xFFu;
    if (a == t.a && b == t.b && g == t.g) return t.value[index];
    // The key is stored before the entries are filled and nothing locks, so a rebuild has to
    // finish before other threads read.
    t.a = a;
    t.b = b;
    t.g = g;
    t.value[0] = 0.0f;
    // Entry 0 first receives b * L(0); every later entry has it subtracted.
    for (int i = 0; i < 256; ++i) {
        const long double light = curve(static_cast<long double>(g) * i, a) * b;
        t.value[i] = static_cast<float>(light - static_cast<long double>(t.value[0]));
    }
    // The offset has served its purpose; tone 0 must give exactly no light.
    t.value[0] = 0.0f;
    return t.value[index];
}

float photon16(uint16_t index, double a, double b, double g) {
    if (index == 0) return 0.0f;
    Table16& t = g_table16;
    if (a != t.a || b != t.b || g != t.g) {
        t.a = a;
        t.b = b;
        t.g = g;
        t.scale = g * k16To8;
        t.base = static_cast<float>(curve(0.0L, a) * b);
        // Zero marks an entry not yet computed, so values of the old key must go.
        for (float& v : t.value) v = 0.0f;
    }
    float& entry = t.value[index];
    // An entry whose light really is 0, as with b = 0, is computed again at each call, with the
    // same result.
    if (entry != 0.0f) return entry;
    const long double tone = static_cast<long double>(index) * t.scale;
    entry = static_cast<float>(curve(tone, a) * b - static_cast<long double>(t.base));
    return entry;
}

const float* photon8_table(double a, double b, double g) {
    (void)photon8(0, a, b, g);
    return g_table8.value;
}

const float* photon16_table(double a, double b, double g) {
    for (unsigned i = 1; i <= 32768; ++i) (void)photon16(static_cast<uint16_t>(i), a, b, g);
    return g_table16.value;
}

float baseLight(double a) {
    if (a == g_base.a) return g_base.value;
    g_base.a = a;
    g_base.value = static_cast<float>(curve(0.0L, a));
    return g_base.value;
}

long double toneFromLight(float x, bool depth16, double a, double d) {
    if (x == 0.0f) return 0.0L;
    ToneCache& c = g_tone;
    if (a != c.a || d != c.d || static_cast<int>(depth16) != c.depth16) {
        c.a = a;
        c.d = d;
        c.depth16 = depth16 ? 1 : 0;
        // 128.00390625 is 32769 / 256, the inverse of k16To8.
        c.scale = depth16 ? 128.00390625L / d : 1.0L / d;
        c.base = baseLight(a);
    }
    // The sum must stay above 0 for the logarithm.
    const long double light = static_cast<long double>(c.base) + x;
    // Undoes curve from the outside in: light 0.796 gives log10(0.0398) = -1.4, so tangent 0 and
    // tone 135, or about 17280.5 in 16-bit with d = 1.
    const long double tangent = (std::log10(light * 0.05L) + 1.4L) * (0.65L / a);
    return (std::atan(tangent) * 150.0L + 135.0L) * c.scale;
}

}  // namespace velum
