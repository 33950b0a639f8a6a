// Photon and alpha maps: the light differences between every two pattern
// levels over the tone scale, which the gather kernels read.
#include "shapes/photon_maps.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/allocation.h"
#include "engine/thread_pool.h"

namespace velum {

namespace {
// One curve for the whole module, rebuilt by make_photon when its parameters
// change; static so that a pass never allocates it.
double g_photonCurve[kPhotonCurveSize];
// Parameters of the curve it holds; NaN never compares equal, so the first
// call always builds. The curve of a 16-bit pass costs 32769 power and tangent
// evaluations, which every pass of a render would otherwise repeat.
struct CurveKey {
    double a = std::nan(""), b = std::nan("");
    int levels = 0;
} g_curveKey;
// Rebuilds the module's curve unless it already holds these parameters.
// Entry 0 first holds b * L(0), which every later entry subtracts. The later
// entries are independent of each other: a 16-bit curve is made on the pool,
// where it would be a serial stretch of every render's first pass.
void refresh_photon_curve(double a, double b, int levels, ThreadPool* pool) {
    if (g_curveKey.a == a && g_curveKey.b == b && g_curveKey.levels == levels) return;
    const double step = 256.0 / levels;
    const long double inv150 = 0.006666666666666667;
    const long double spread = 0.65 / a;
    double* curve = g_photonCurve;
    auto light = [&](int k) {
        const long double t = k * step;
        return 20.0L * std::pow(10.0L, std::tan((t - 135.0L) * inv150) / spread - 1.4L);
    };
    curve[0] = 0.0;
    curve[0] = static_cast<double>(light(0) * b - curve[0]);
    const double first = curve[0];
    constexpr int kPiece = 1024;
    const int pieces = (levels - 1 + kPiece - 1) / kPiece;
    auto fill = [&](int item, int) {
        const int k0 = 1 + item * kPiece, k1 = std::min(levels, k0 + kPiece);
        for (int k = k0; k < k1; ++k) curve[k] = static_cast<double>(light(k) * b - first);
    };
    if (pool && pieces > 1)
        pool->for_each(pieces, fill);
    else
        for (int item = 0; item < pieces; ++item) fill(item, 0);
    curve[0] = 0.0;
    g_curveKey = CurveKey{a, b, levels};
}

}  // namespace

const double* photon_curve() { return g_photonCurve; }

int QVEngine::make_photon(double a, double b) {
    if (levelCount <= 0) return 1;
    if (Diff_Photon) {
        fail(13, "Diff_Photon is not NULL before allocation at make_photon()");
        return 0;
    }
    const int levels = toneLevels;
    const int count = levelCount;
    const bool fits = levels >= 1 && static_cast<std::size_t>(levels) <= kPhotonCurveSize &&
                      count <= 256;
    const std::size_t run = fits ? static_cast<std::size_t>(levels) : 0;
    const std::size_t pairs = static_cast<std::size_t>(count) * static_cast<std::size_t>(count);
    if (fits) Diff_Photon = try_alloc<float>(pairs * run);
    if (!Diff_Photon) {
        fail(12, "Can not allocate Diff_Photon at make_photon() (not enough memory)");
        return 0;
    }

    for (int i = 0; i < count; ++i)
        for (int j = 0; j < count; ++j)
            photonTable[i * 256 + j] = Diff_Photon + (static_cast<std::size_t>(i) * count + j) * run;

    refresh_photon_curve(a, b, levels, pool);
    const double* curve = g_photonCurve;

    // Entries are independent of each other: an item is a piece of one run, so
    // that the few long runs of a 16-bit pass still spread over every thread.
    constexpr std::size_t kPiece = 4096;
    const int pieces = static_cast<int>((run + kPiece - 1) / kPiece);
    auto fill = [&](int item, int) {
        const int pair = item / pieces, i = pair / count, j = pair % count;
        const std::size_t k0 = static_cast<std::size_t>(item % pieces) * kPiece, k1 = std::min(run, k0 + kPiece);
        float* out = photonTable[i * 256 + j];
        const long double diff = levelValue[i] - levelValue[j];
        for (std::size_t k = k0; k < k1; ++k) out[k] = static_cast<float>(static_cast<long double>(curve[k]) * diff);
    };
    const int items = count * count * pieces;
    // Waking the threads costs more than a few small runs.
    if (pool && static_cast<std::size_t>(count) * count * run >= (std::size_t{1} << 16))
        pool->for_each(items, fill);
    else
        for (int item = 0; item < items; ++item) fill(item, 0);

    const int mid = std::clamp<int>(midTone, 0, levels - 1);
    refWeight = static_cast<float>(curve[mid]);
    alphaToMid[0] = 0;
    for (int k = 1; k < levels; ++k) alphaToMid[k] = static_cast<uint16_t>(mid);
    return 1;
}

}  // namespace velum
