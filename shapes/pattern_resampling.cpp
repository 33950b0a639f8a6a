// Pattern resampling: the packed shape brought to the size of one disc
// diameter by area weights, its peak kept.
#include "shapes/pattern_resampling.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/allocation.h"

namespace velum {

namespace {

// The target cells one source pixel covers along one axis. The pixel spans
// [p, e) with e - p = s; cell c spans [c, c + 1).
struct Cover {
    int first = 0;  // first covered cell (may lie outside the slot)
    int last = 0;   // last covered cell
    double s = 1.0;
    double wFirst = 1.0;  // fraction of the pixel in cell `first`
    double wLast = 0.0;   // fraction in cell `last` (when last > first)

    // Fraction of the pixel inside cell c, first <= c <= last.
    double weight(int c) const {
        if (first == last) return 1.0;
        if (c == first) return wFirst;
        if (c == last) return wLast;
        return 1.0 / s;
    }
};

// Returns false when the pixel lies wholly outside 0..limit-1. Floor rather than
// truncation, so that a pixel above or left of the slot lands in negative cells
// and is clipped, not folded into cell 0. For a pixel within the slot that spans at
// most two cells this is the plain two-cell split: (c1 - p) / s and its complement.
bool cover(double p, double e, double s, int limit, Cover& c) {
    const double fp = std::floor(p);
    const double fe = std::floor(e);
    if (!(fe >= 0.0) || !(fp < limit)) return false;
    // Cells before -1 and after `limit` are never written; holding the ends there
    // keeps the integer conversion defined for any scale.
    const double lo = std::max(fp, -1.0);
    c.first = static_cast<int>(lo);
    c.last = static_cast<int>(std::min(fe, static_cast<double>(limit)));
    c.s = s;
    if (c.first == c.last) {
        c.wFirst = 1.0;
        return true;
    }
    c.wFirst = (static_cast<double>(c.first + 1) - p) / s;
    c.wLast = lo == fp ? 1.0 - c.wFirst - static_cast<double>(c.last - c.first - 1) / s
                       : (e - c.last) / s;
    return true;
}

// The shape's plane k spread over the slot's cells (pw x ph) in dmapp, each
// source pixel by the fractions of it that fall in each cell.
void spread_plane(const QVEngine& e, int k, double D, int pw, int ph, double* plane) {
    const int W = e.shapeWidth, H = e.shapeHeight, np = e.planes;
    const double s = D / W;
    const double area = D * D / (static_cast<double>(W) * H);
    const double xoff = (pw - W * s) / 2.0;
    const double yoff = (ph - H * s) / 2.0;
    for (int y = 0; y < H; ++y) {
        Cover cy;
        if (!cover(y * s + yoff, (y + 1) * s + yoff, s, ph, cy)) continue;
        const int r0 = std::max(cy.first, 0);
        const int r1 = std::min(cy.last, ph - 1);
        const uint8_t* src = e.Pattern + static_cast<std::size_t>(y) * W * np + k;
        for (int x = 0; x < W; ++x) {
            const uint8_t v = src[static_cast<std::size_t>(x) * np];
            if (v == 0) continue;
            Cover cx;
            if (!cover(x * s + xoff, (x + 1) * s + xoff, s, pw, cx)) continue;
            const int c0 = std::max(cx.first, 0);
            const int c1 = std::min(cx.last, pw - 1);
            const double val = v * area;
            for (int r = r0; r <= r1; ++r) {
                const double wy = cy.weight(r);
                double* row = plane + static_cast<std::size_t>(r) * pw;
                for (int c = c0; c <= c1; ++c) row[c] += cx.weight(c) * wy * val;
            }
        }
    }
}

// out = plane d scaled so that its peak is the source plane's peak, then held
// to 255; only then is the range limited, so a wide or narrow shape keeps its
// relative values instead of flattening at 255. All zero without a source.
void restore_peak(const QVEngine& e, int k, bool haveSource, const double* d, std::size_t planeSize, float* out) {
    const int np = e.planes;
    const std::size_t pixels = static_cast<std::size_t>(std::max(e.shapeWidth, 0)) * std::max(e.shapeHeight, 0);
    int srcMax = 0;
    if (haveSource)
        for (std::size_t p = 0; p < pixels; ++p) srcMax = std::max<int>(srcMax, e.Pattern[p * np + k]);
    const double dstMax = planeSize ? *std::max_element(d, d + planeSize) : 0.0;
    if (!(dstMax > 0.0)) {
        std::fill(out, out + planeSize, 0.0f);
        return;
    }
    const long double factor = static_cast<long double>(srcMax) / dstMax;
    for (std::size_t p = 0; p < planeSize; ++p) {
        const long double scaled = factor * d[p];
        out[p] = scaled > 255.0L ? 255.0f : static_cast<float>(scaled);
    }
}

}  // namespace

// Slot i from the packed shape, through the double-precision scratch dmapp;
// 1 done, 0 with status 4 when a buffer could not be had.
int QVEngine::resample_into_slot(int i) {
    const int pw = slotWidth[i];
    const int ph = slotHeight[i];
    const int np = planes;
    const std::size_t planeSize = static_cast<std::size_t>(std::max(pw, 0)) *
                                  static_cast<std::size_t>(std::max(ph, 0));
    const std::size_t count = planeSize * static_cast<std::size_t>(std::max(np, 0));

    HeapBuffer<double> dmapp;
    if (!dmapp.allocate(count)) {
        fail(4, "Can not allocate dmapp[] at resize_pattern()");
        return 0;
    }
    if (m_mapzp[i] && slotCapacity[i] < count) release(m_mapzp[i]);  // too small to reuse
    if (!m_mapzp[i]) {
        m_mapzp[i] = try_alloc<float>(count);
        if (!m_mapzp[i]) {
            slotCapacity[i] = 0;
            fail(4, "Can not allocate m_mapzp[] at resize_pattern()");
            return 0;
        }
        slotCapacity[i] = count;
    }

    std::fill(dmapp.get(), dmapp + count, 0.0);
    const double D = slotDiameter[i];
    const double s = shapeWidth > 0 ? D / shapeWidth : 0.0;
    const bool haveSource = Pattern && shapeWidth > 0 && shapeHeight > 0 && pw > 0 && ph > 0 && s > 0.0 &&
                            std::isfinite(s);
    for (int k = 0; k < np; ++k) {
        const std::size_t at = static_cast<std::size_t>(k) * planeSize;
        if (haveSource) spread_plane(*this, k, D, pw, ph, dmapp + at);
    }
    for (int k = 0; k < np; ++k) {
        const std::size_t at = static_cast<std::size_t>(k) * planeSize;
        restore_peak(*this, k, haveSource, dmapp + at, planeSize, m_mapzp[i] + at);
    }
    return 1;
}

int QVEngine::resize_pattern(int i) {
    if (!resample_into_slot(i)) return 0;
    return smear_micro_pattern(i);
}

}  // namespace velum
