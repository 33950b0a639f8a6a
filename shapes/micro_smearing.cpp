// Micro-pattern smearing: a pattern of a disc of three pixels or less spread
// by a small Gaussian, so that tiny discs keep some of their shape.
#include "shapes/micro_smearing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "engine/allocation.h"

namespace velum {

namespace {

// One plane of the old pw x ph slot smeared by a Gaussian of the disc's width
// into the n x n plane dst, then scaled back to the old plane's peak.
void smear_plane(const float* src, int pw, int ph, double D, int n, float* dst) {
    const double sigma = D * 0.11428571428571428 + 0.05;
    const double w2 = 2.0 * sigma * sigma;
    const double cx = (n - pw) / 2.0;  // where the old slot's origin sits in the new one
    const double cy = (n - ph) / 2.0;
    const std::size_t planeSize = static_cast<std::size_t>(n) * n;
    double srcMax = 0.0;
    double total = 0.0;
    for (int y = 0; y < ph; ++y) {
        for (int x = 0; x < pw; ++x) {
            const double v = src[static_cast<std::size_t>(y) * pw + x];
            if (v == 0.0) continue;
            srcMax = std::max(srcMax, v);
            for (int ty = 0; ty < n; ++ty) {
                const double dy = ty - y - cy;
                for (int tx = 0; tx < n; ++tx) {
                    const double dx = tx - x - cx;
                    const double g = std::exp(-(dx * dx + dy * dy) / w2) * (1.0 / std::numbers::pi) / w2 * v;
                    dst[static_cast<std::size_t>(ty) * n + tx] += static_cast<float>(g);
                    total += g;
                }
            }
        }
    }
    if (!(total > 0.0)) return;
    const double dstMax = *std::max_element(dst, dst + planeSize);
    if (!(dstMax > 0.0)) return;
    const double f = srcMax / dstMax;
    for (std::size_t p = 0; p < planeSize; ++p) dst[p] = static_cast<float>(dst[p] * f);
}

}  // namespace

int QVEngine::smear_micro_pattern(int i) {
    const double D = slotDiameter[i];
    // Same condition as pattern_size, so the widened slot matches the mask reach.
    if (useMicro != 1 || !(D > 0.0 && D <= 3.0) || !m_mapzp[i]) return 1;

    const int pw = slotWidth[i];
    const int ph = slotHeight[i];
    const int np = std::max(planes, 0);
    const int n = 2 * static_cast<int>(D + 2.0) + 1;
    const std::size_t planeSize = static_cast<std::size_t>(n) * n;
    const std::size_t count = planeSize * static_cast<std::size_t>(np);

    float* micromapp = try_alloc<float>(count);
    if (!micromapp) {
        fail(7, "Can not allocate micromapp in smear_micro_pattern()");
        return 0;
    }
    std::fill(micromapp, micromapp + count, 0.0f);
    const std::size_t oldPlane = static_cast<std::size_t>(pw) * ph;
    for (int k = 0; k < np; ++k)
        smear_plane(m_mapzp[i] + static_cast<std::size_t>(k) * oldPlane, pw, ph, D, n,
                    micromapp + static_cast<std::size_t>(k) * planeSize);

    // The smeared planes take the slot's place.
    release(m_mapzp[i]);
    m_mapzp[i] = micromapp;
    slotCapacity[i] = count;
    slotWidth[i] = n;
    slotHeight[i] = n;
    return 1;
}

}  // namespace velum
