// The gather kernels: one destination pixel's light and weight from the
// pattern's rows, with running sums carried along a row.
#include "engine/scatter_kernels.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/allocation.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELUM_HAVE_AVX2_BUILD 1
#endif

namespace velum {

namespace {

// Where the pattern lies over the image for the pixel (x, y).
struct Window {
    int i0 = 0, i1 = 0;    // pattern rows over the image: [i0, i1)
    int d = 0, m = 0;      // pattern columns over the image: [d, m)
    int colBase = 0;       // image column under pattern column 0
    int rowBase = 0;       // image row under pattern row 0
};

inline __attribute__((always_inline)) Window window_of(const QVEngine& e, int x, int y) {
    Window w;
    w.colBase = x - e.patternHalfW;
    w.rowBase = y - e.patternHalfH;
    w.d = std::max(0, -w.colBase);
    w.m = std::min(e.patternWidth, e.width - w.colBase);
    w.i0 = std::max(0, -w.rowBase);
    w.i1 = std::min(std::min(e.patternHeight, kPatternRows), e.height - w.rowBase);
    return w;
}

// The sums of st can be carried over to (x, y).
bool can_update(const QVEngine& e, int x, int y, const GatherState& st, bool first) {
    return !first && x != 0 && e.coreNotFlat == 0 && st.x == x - 1 && st.y == y;
}

// Columns j whose difference term P(j) - P(j + 1) may be non-zero when moving one
// pixel right: from just left of the span to its last column, minus the flat core
// interior. Writes inclusive bounds, returns how many ranges (1 or 2).
inline __attribute__((always_inline)) int row_ranges(const QVEngine& e, int i, int a[2], int b[2]) {
    const int s = e.rowStart[i], end = e.rowEnd[i];
    const int cs = e.coreStart[i], ce = e.coreEnd[i];
    if (cs >= 0 && cs < ce) {
        a[0] = s - 1; b[0] = cs - 1;
        a[1] = ce - 1; b[1] = end - 1;
        return 2;
    }
    a[0] = s - 1; b[0] = end - 1;
    return 1;
}

// The same ranges clipped to the columns whose source pixel lies in the image.
inline __attribute__((always_inline)) int edge_ranges(const QVEngine& e, int i, const Window& w, int lo[2],
                                                    int hi[2]) {
    int a[2], b[2];
    const int n = row_ranges(e, i, a, b);
    int out = 0;
    for (int r = 0; r < n; ++r) {
        // j = -1 (just left of a span starting at column 0) lies over the image
        // whenever column colBase - 1 does, so clip by image column, not pattern column.
        const int l = std::max(a[r], -w.colBase), h = std::min(b[r], w.m - 1);
        if (l <= h) {
            lo[out] = l;
            hi[out] = h;
            ++out;
        }
    }
    return out;
}

// An update may walk the edge table: every edge cell of x - 1 and x lies over the
// image horizontally (the rows over the image are picked by rowFirst).
inline bool table_applies(const QVEngine& e, const GatherState& st, const Window& w) {
    return st.edges != nullptr && w.colBase >= 1 && w.colBase + e.patternWidth <= e.width;
}

// Byte of a pattern row, 0 outside the row's non-zero span.
inline int pat(const uint8_t* row, int s, int end, int j) { return (j >= s && j < end) ? row[j] : 0; }

inline const float* run_of(const QVEngine& e, int p) { return e.photonTable[e.levelIndex[p] << 8]; }
inline const float* run_diff(const QVEngine& e, int p, int q) {
    return e.photonTable[(e.levelIndex[p] << 8) + e.levelIndex[q]];
}

inline float ratio(double sum, int64_t inside) {
    return inside > 0 ? static_cast<float>(sum / static_cast<double>(inside)) : 0.0f;
}

void normalise_grey(const GatherState& st, float r[5]) {
    for (int k = 0; k < 5; ++k) r[k] = ratio(st.sum[k], st.inside[0]);
}

void clear(GatherState& st) {
    for (double& s : st.sum) s = 0.0;
    for (int64_t& v : st.inside) v = 0;
}

}  // namespace

namespace {

// The planes an edge cell reads: the grey plane, or the planes of channels 1 to 3.
struct EdgePlanes {
    const uint8_t* plane[3] = {nullptr, nullptr, nullptr};
    int count = 0;
};

// Calls f(i, j, p, q) for every cell of row i with a non-zero difference in
// some plane (p its bytes, q its right neighbour's), after f(i, 0, null, null)
// at the start of each row.
template <class F>
void visit_edge_cells(const QVEngine& e, const EdgePlanes& ep, F&& f) {
    const int pw = e.patternWidth;
    for (int i = 0; i < e.patternHeight; ++i) {
        f(i, 0, nullptr, nullptr);
        const int s = e.rowStart[i], end = e.rowEnd[i];
        if (s < 0) continue;
        int a[2], b[2];
        const int n = row_ranges(e, i, a, b);
        for (int r = 0; r < n; ++r)
            for (int j = a[r]; j <= b[r]; ++j) {
                int p[3] = {0, 0, 0}, q[3] = {0, 0, 0};
                bool any = false;
                for (int k = 0; k < ep.count; ++k) {
                    const uint8_t* row = ep.plane[k] + static_cast<std::ptrdiff_t>(i) * pw;
                    p[k] = pat(row, s, end, j);
                    q[k] = pat(row, s, end, j + 1);
                    any = any || p[k] != q[k];
                }
                if (any) f(i, j, p, q);
            }
    }
}

// An upper bound of the cells visit_edge_cells can give.
std::size_t edge_cell_bound(const QVEngine& e) {
    std::size_t count = 0;
    for (int i = 0; i < e.patternHeight; ++i) {
        if (e.rowStart[i] < 0) continue;
        int a[2], b[2];
        const int n = row_ranges(e, i, a, b);
        for (int r = 0; r < n; ++r) count += static_cast<std::size_t>(b[r] - a[r] + 1);
    }
    return count;
}

}  // namespace

bool build_edge_table(const QVEngine& e, EdgeTable& t) {
    t = EdgeTable{};
    const int ph = e.patternHeight;
    if (e.coreNotFlat != 0 || ph <= 0 || ph > kPatternRows || e.patternWidth <= 0) return false;
    const bool colour = e.planes > 2;
    EdgePlanes ep;
    ep.count = colour ? 3 : 1;
    ep.plane[0] = colour ? e.planeSlot[1] : e.planeSlot[0];
    ep.plane[1] = colour ? e.planeSlot[2] : nullptr;
    ep.plane[2] = colour ? e.planeSlot[3] : nullptr;
    for (int k = 0; k < ep.count; ++k)
        if (!ep.plane[k]) return false;

    t.cells = try_alloc<EdgeCell>(std::max<std::size_t>(edge_cell_bound(e), 1));
    t.rowFirst = try_alloc<int32_t>(static_cast<std::size_t>(ph) + 1);
    if (!colour) t.grey = try_alloc<GreyEdgeCell>(std::max<std::size_t>(edge_cell_bound(e), 1));
    if (!t.cells || !t.rowFirst || (!colour && !t.grey)) {
        release_edge_table(t);
        return false;
    }
    int32_t used = 0;
    visit_edge_cells(e, ep, [&](int i, int j, const int* p, const int* q) {
        if (!p) {
            t.rowFirst[i] = used;
            return;
        }
        EdgeCell& c = t.cells[used++];
        c.offset = i * e.srcStride + 4 * j;
        for (int k = 0; k < 3; ++k) {
            c.dv[k] = k < ep.count ? p[k] - q[k] : 0;
            c.run[k] = k < ep.count ? run_diff(e, p[k], q[k]) : nullptr;
        }
        if (t.grey) t.grey[used - 1] = GreyEdgeCell{c.offset, c.dv[0]};
    });
    t.rowFirst[ph] = used;
    return true;
}

void release_edge_table(EdgeTable& t) {
    release(t.cells);
    release(t.grey);
    release(t.rowFirst);
}

GatherKernel gather_kernel_for(const QVEngine& e) {
    if (e.planes > 2) return &QVEngine::gather_colour;
    if (e.useSimd) return &QVEngine::gather_grey_simd;
    return &QVEngine::gather_grey;
}

GatherKernelAt gather_kernel_at_for(const QVEngine& e) {
    if (e.planes > 2) return &QVEngine::gather_colour_at;
    if (e.useSimd) return &QVEngine::gather_grey_simd_at;
    return &QVEngine::gather_grey_at;
}

void QVEngine::gather_grey(GatherState& st, bool first, float r[5]) { gather_grey_at(curX, curY, st, first, r); }

namespace {

// A grey gather's running sums: channels 0..3, the weight, the pattern inside.
struct GreySums {
    double s0, s1, s2, s3, s4;
    int64_t inside;
};

inline __attribute__((always_inline)) void add_grey(GreySums& a, const float* t, const uint16_t* px, const uint16_t* atm, int64_t dv) {
    a.s0 += t[px[0]];
    a.s1 += t[px[1]];
    a.s2 += t[px[2]];
    a.s3 += t[px[3]];
    a.s4 += t[atm[px[0]]];
    a.inside += dv;
}

// An update from (x - 1, y) through the pass's edge cells.
inline __attribute__((always_inline)) void grey_from_table(const QVEngine& e, const GatherState& st, const Window& w, GreySums& a) {
    const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(w.rowBase) * e.srcStride + 4L * w.colBase;
    const EdgeCell* c = st.edges->cells + st.edges->rowFirst[w.i0];
    const EdgeCell* cend = st.edges->cells + st.edges->rowFirst[w.i1];
    for (; c < cend; ++c) add_grey(a, c->run[0], e.Src_Data_sh + (base + c->offset), e.alphaToMid, c->dv[0]);
}

// Pattern row i summed in full.
inline __attribute__((always_inline)) void grey_full_row(const QVEngine& e, const Window& w, int i, GreySums& a) {
    const int s = e.rowStart[i], end = e.rowEnd[i];
    const uint8_t* row = e.planeSlot[0] + static_cast<std::ptrdiff_t>(i) * e.patternWidth;
    const uint16_t* srow = e.Src_Data_sh + static_cast<std::ptrdiff_t>(w.rowBase + i) * e.srcStride;
    const int lo = std::max(s, w.d), hi = std::min(end, w.m);
    const uint16_t* px = srow + 4L * (w.colBase + lo);
    for (int j = lo; j < hi; ++j, px += 4) {
        const int p = row[j];
        add_grey(a, run_of(e, p), px, e.alphaToMid, p);
    }
}

// Pattern row i as an update from (x - 1, y): the differences of its edges.
inline __attribute__((always_inline)) void grey_edge_row(const QVEngine& e, const Window& w, int i, GreySums& a) {
    const int s = e.rowStart[i], end = e.rowEnd[i];
    const uint8_t* row = e.planeSlot[0] + static_cast<std::ptrdiff_t>(i) * e.patternWidth;
    const uint16_t* srow = e.Src_Data_sh + static_cast<std::ptrdiff_t>(w.rowBase + i) * e.srcStride;
    int lo[2], hi[2];
    const int n = edge_ranges(e, i, w, lo, hi);
    for (int q = 0; q < n; ++q) {
        const uint16_t* px = srow + 4L * (w.colBase + lo[q]);
        for (int j = lo[q]; j <= hi[q]; ++j, px += 4) {
            const int p = pat(row, s, end, j), pn = pat(row, s, end, j + 1);
            if (p != pn) add_grey(a, run_diff(e, p, pn), px, e.alphaToMid, p - pn);
        }
    }
}

// A colour gather's running sums: channels 0..3, the weight, and the pattern
// inside of the planes of channels 1, 2 and 3.
struct ColourSums {
    double s0, s1, s2, s3, s4;
    int64_t in1, in2, in3;
};

// Channels 0, 1 and the weight go through the plane of channel 1.
inline __attribute__((always_inline)) void add_colour1(ColourSums& a, const float* t1, const uint16_t* px, const uint16_t* atm, int64_t dv) {
    a.s0 += t1[px[0]];
    a.s1 += t1[px[1]];
    a.s4 += t1[atm[px[0]]];
    a.in1 += dv;
}

inline __attribute__((always_inline)) void colour_from_table(const QVEngine& e, const GatherState& st, const Window& w, ColourSums& a) {
    const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(w.rowBase) * e.srcStride + 4L * w.colBase;
    const EdgeCell* c = st.edges->cells + st.edges->rowFirst[w.i0];
    const EdgeCell* cend = st.edges->cells + st.edges->rowFirst[w.i1];
    for (; c < cend; ++c) {
        const uint16_t* px = e.Src_Data_sh + (base + c->offset);
        add_colour1(a, c->run[0], px, e.alphaToMid, c->dv[0]);  // equal bytes have the all-zero run
        a.s2 += c->run[1][px[2]];
        a.s3 += c->run[2][px[3]];
        a.in2 += c->dv[1];
        a.in3 += c->dv[2];
    }
}

struct ColourRows {
    const uint8_t *r1, *r2, *r3;
    const uint16_t* srow;
};

inline __attribute__((always_inline)) ColourRows colour_rows(const QVEngine& e, const Window& w, int i) {
    const std::ptrdiff_t off = static_cast<std::ptrdiff_t>(i) * e.patternWidth;
    return ColourRows{e.planeSlot[1] + off, e.planeSlot[2] + off, e.planeSlot[3] + off,
                      e.Src_Data_sh + static_cast<std::ptrdiff_t>(w.rowBase + i) * e.srcStride};
}

inline __attribute__((always_inline)) void colour_full_row(const QVEngine& e, const Window& w, int i, ColourSums& a) {
    const ColourRows rows = colour_rows(e, w, i);
    const int lo = std::max(e.rowStart[i], w.d), hi = std::min(e.rowEnd[i], w.m);
    const uint16_t* px = rows.srow + 4L * (w.colBase + lo);
    for (int j = lo; j < hi; ++j, px += 4) {
        const int p1 = rows.r1[j], p2 = rows.r2[j], p3 = rows.r3[j];
        add_colour1(a, run_of(e, p1), px, e.alphaToMid, 0);
        a.s2 += run_of(e, p2)[px[2]];
        a.s3 += run_of(e, p3)[px[3]];
        a.in1 += p1;
        a.in2 += p2;
        a.in3 += p3;
    }
}

inline __attribute__((always_inline)) void colour_edge_row(const QVEngine& e, const Window& w, int i, ColourSums& a) {
    const ColourRows rows = colour_rows(e, w, i);
    const int s = e.rowStart[i], end = e.rowEnd[i];
    int lo[2], hi[2];
    const int n = edge_ranges(e, i, w, lo, hi);
    for (int q = 0; q < n; ++q) {
        const uint16_t* px = rows.srow + 4L * (w.colBase + lo[q]);
        for (int j = lo[q]; j <= hi[q]; ++j, px += 4) {
            const int p1 = pat(rows.r1, s, end, j), n1 = pat(rows.r1, s, end, j + 1);
            const int p2 = pat(rows.r2, s, end, j), n2 = pat(rows.r2, s, end, j + 1);
            const int p3 = pat(rows.r3, s, end, j), n3 = pat(rows.r3, s, end, j + 1);
            if (p1 != n1) add_colour1(a, run_diff(e, p1, n1), px, e.alphaToMid, p1 - n1);
            if (p2 != n2) {
                a.s2 += run_diff(e, p2, n2)[px[2]];
                a.in2 += p2 - n2;
            }
            if (p3 != n3) {
                a.s3 += run_diff(e, p3, n3)[px[3]];
                a.in3 += p3 - n3;
            }
        }
    }
}

}  // namespace

void QVEngine::gather_grey_at(int x, int y, GatherState& st, bool first, float r[5]) {
    const Window w = window_of(*this, x, y);
    const bool update = can_update(*this, x, y, st, first);
    if (!update) clear(st);
    GreySums a{st.sum[0], st.sum[1], st.sum[2], st.sum[3], st.sum[4], st.inside[0]};
    if (update && table_applies(*this, st, w)) {
        grey_from_table(*this, st, w, a);
    } else {
        for (int i = w.i0; i < w.i1; ++i) {
            if (rowStart[i] < 0) continue;
            if (update)
                grey_edge_row(*this, w, i, a);
            else
                grey_full_row(*this, w, i, a);
        }
    }
    st.sum[0] = a.s0; st.sum[1] = a.s1; st.sum[2] = a.s2; st.sum[3] = a.s3; st.sum[4] = a.s4;
    st.inside[0] = a.inside;
    st.x = x;
    st.y = y;
    normalise_grey(st, r);
}

void QVEngine::gather_colour(GatherState& st, bool first, float r[5]) { gather_colour_at(curX, curY, st, first, r); }

void QVEngine::gather_colour_at(int x, int y, GatherState& st, bool first, float r[5]) {
    const Window w = window_of(*this, x, y);
    const bool update = can_update(*this, x, y, st, first);
    if (!update) clear(st);
    ColourSums a{st.sum[0], st.sum[1], st.sum[2], st.sum[3], st.sum[4], st.inside[0], st.inside[1], st.inside[2]};
    if (update && table_applies(*this, st, w)) {
        colour_from_table(*this, st, w, a);
    } else {
        for (int i = w.i0; i < w.i1; ++i) {
            if (rowStart[i] < 0) continue;
            if (update)
                colour_edge_row(*this, w, i, a);
            else
                colour_full_row(*this, w, i, a);
        }
    }
    st.sum[0] = a.s0; st.sum[1] = a.s1; st.sum[2] = a.s2; st.sum[3] = a.s3; st.sum[4] = a.s4;
    st.inside[0] = a.in1;
    st.inside[1] = a.in2;
    st.inside[2] = a.in3;
    st.x = x;
    st.y = y;
    r[0] = ratio(a.s0, a.in1);
    r[1] = ratio(a.s1, a.in1);
    r[4] = ratio(a.s4, a.in1);
    r[2] = ratio(a.s2, a.in2);
    r[3] = ratio(a.s3, a.in3);
}

#ifdef VELUM_HAVE_AVX2_BUILD

namespace {

// The vector kernel reads the light of a tone from one run only, the run of the
// largest pattern byte against 0 (one small table that stays in the first-level
// cache), and multiplies it by each cell's byte difference over that byte: the
// plain kernel's product up to float rounding, without a table per level pair.
// Weights need no light at all per cell: covered cells are counted with their
// byte differences (an exact integer) and scaled once at the end.
struct VecRow {
    __m256d acc0, acc1;   // channels 0..3, two chains to hide the add latency
    int64_t covered;      // sum of byte differences of cells whose channel 0 is set
    int64_t inside;       // sum of byte differences of all cells
};

// A pixel's four channels in one load: the compiler would otherwise load
// each word on its own, and loads are what this kernel waits on.
inline uint64_t pixel_words(const uint16_t* px) {
    uint64_t v;
    std::memcpy(&v, px, sizeof v);
    return v;
}

__attribute__((target("avx2"))) inline __m256d light4(const float* top, uint64_t v) {
    return _mm256_cvtps_pd(_mm_setr_ps(top[v & 0xffffu], top[(v >> 16) & 0xffffu], top[(v >> 32) & 0xffffu],
                                       top[v >> 48]));
}

// Whether the pixel is covered (channel 0 set).
inline bool covered(uint64_t v) { return (v & 0xffffu) != 0; }

// Where the kernel reads a source pixel's light, by its word offset into the
// working copy: looked up through the pass's run from the copy's words, or
// read from the lights the pass made of them (the same floats, one load).
struct WordPixels {
    const uint16_t* src;
    const float* top;
    __attribute__((target("avx2"))) __m256d light(std::ptrdiff_t at, bool& lit) const {
        const uint64_t v = pixel_words(src + at);
        lit = covered(v);
        return light4(top, v);
    }
};

struct LightPixels {
    const float* src;
    __attribute__((target("avx2"))) __m256d light(std::ptrdiff_t at, bool& lit) const {
        // A covered pixel's light is above 0 (checked when the lights are made).
        uint32_t bits;
        std::memcpy(&bits, src + at, sizeof bits);
        lit = bits != 0;
        return _mm256_cvtps_pd(_mm_loadu_ps(src + at));
    }
};

// Two cells, one on each chain: lights xa and xb (covered la, lb), byte
// differences da and db.
__attribute__((target("avx2"))) inline void add_two(VecRow& v, __m256d xa, bool la, int da, __m256d xb, bool lb,
                                                    int db) {
    v.inside += da + db;
    v.covered += (la ? da : 0) + (lb ? db : 0);
    v.acc0 = _mm256_add_pd(v.acc0, _mm256_mul_pd(_mm256_set1_pd(da), xa));
    v.acc1 = _mm256_add_pd(v.acc1, _mm256_mul_pd(_mm256_set1_pd(db), xb));
}

// An odd last cell, on the first chain.
__attribute__((target("avx2"))) inline void add_one(VecRow& v, __m256d xa, bool la, int da) {
    v.inside += da;
    v.covered += la ? da : 0;
    v.acc0 = _mm256_add_pd(v.acc0, _mm256_mul_pd(_mm256_set1_pd(da), xa));
}

// Cells j = lo..hi (inclusive) at source word offsets at.., byte differences dv(j).
template <class Pixels, class Diff>
__attribute__((target("avx2"))) inline void add_cells_avx2(VecRow& v, const Pixels& pix, std::ptrdiff_t at, int lo,
                                                           int hi, Diff dv) {
    int j = lo;
    for (; j + 1 <= hi; j += 2, at += 8) {
        bool la, lb;
        const __m256d xa = pix.light(at, la), xb = pix.light(at + 4, lb);
        add_two(v, xa, la, dv(j), xb, lb, dv(j + 1));
    }
    if (j <= hi) {
        bool la;
        const __m256d xa = pix.light(at, la);
        add_one(v, xa, la, dv(j));
    }
}

}  // namespace

template <class Pixels>
__attribute__((target("avx2"))) static void gather_grey_avx2(QVEngine& e, const Pixels& pix, int x, int y,
                                                             GatherState& st, bool first, float r[5]) {
    const Window w = window_of(e, x, y);
    const bool update = can_update(e, x, y, st, first);
    if (!update) clear(st);
    const int topLevel = e.levelCount - 1;
    if (topLevel < 1) {  // an all-zero pattern gathers nothing
        clear(st);
        st.x = x;
        st.y = y;
        for (int k = 0; k < 5; ++k) r[k] = 0.0f;
        return;
    }
    const float* top = e.photonTable[topLevel << 8];
    const double unit = 1.0 / e.levelValue[topLevel];
    const double weightUnit = top[e.alphaToMid[1]] * unit;

    // The kept sums are in light units; carry them in the units of this kernel.
    VecRow v;
    const double vmax = e.levelValue[topLevel];
    v.acc0 = _mm256_setr_pd(st.sum[0] * vmax, st.sum[1] * vmax, st.sum[2] * vmax, st.sum[3] * vmax);
    v.acc1 = _mm256_setzero_pd();
    v.covered = 0;
    v.inside = st.inside[0];
    const uint8_t* plane = e.planeSlot[0];

    const bool walkTable = update && table_applies(e, st, w);
    if (walkTable) {
        const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(w.rowBase) * e.srcStride + 4L * w.colBase;
        const GreyEdgeCell* c = st.edges->grey + st.edges->rowFirst[w.i0];
        const GreyEdgeCell* cend = st.edges->grey + st.edges->rowFirst[w.i1];
        for (; c + 1 < cend; c += 2) {
            bool la, lb;
            const __m256d xa = pix.light(base + c[0].offset, la), xb = pix.light(base + c[1].offset, lb);
            add_two(v, xa, la, c[0].dv, xb, lb, c[1].dv);
        }
        if (c < cend) {
            bool la;
            const __m256d xa = pix.light(base + c->offset, la);
            add_one(v, xa, la, c->dv);
        }
    }
    for (int i = w.i0; i < w.i1 && !walkTable; ++i) {
        const int s = e.rowStart[i];
        if (s < 0) continue;
        const int end = e.rowEnd[i];
        const uint8_t* row = plane + static_cast<std::ptrdiff_t>(i) * e.patternWidth;
        const std::ptrdiff_t srow = static_cast<std::ptrdiff_t>(w.rowBase + i) * e.srcStride;
        if (!update) {
            const int lo = std::max(s, w.d), hi = std::min(end, w.m) - 1;
            if (lo > hi) continue;
            add_cells_avx2(v, pix, srow + 4L * (w.colBase + lo), lo, hi, [row](int j) { return int(row[j]); });
        } else {
            int lo[2], hi[2];
            const int n = edge_ranges(e, i, w, lo, hi);
            for (int q = 0; q < n; ++q)
                add_cells_avx2(v, pix, srow + 4L * (w.colBase + lo[q]), lo[q], hi[q], [=](int j) {
                    return pat(row, s, end, j) - pat(row, s, end, j + 1);
                });
        }
    }
    alignas(32) double out[4];
    _mm256_store_pd(out, _mm256_add_pd(v.acc0, v.acc1));
    for (int k = 0; k < 4; ++k) st.sum[k] = out[k] * unit;
    st.sum[4] += static_cast<double>(v.covered) * weightUnit;
    st.inside[0] = v.inside;
    st.x = x;
    st.y = y;
    normalise_grey(st, r);
}

void QVEngine::gather_grey_simd_at(int x, int y, GatherState& st, bool first, float r[5]) {
    if (!cpu_has_vector_kernel()) {
        gather_grey_at(x, y, st, first, r);
        return;
    }
    if (Src_Light_sh) {
        gather_grey_avx2(*this, LightPixels{Src_Light_sh}, x, y, st, first, r);
        return;
    }
    const int topLevel = levelCount - 1;
    gather_grey_avx2(*this, WordPixels{Src_Data_sh, topLevel >= 1 ? photonTable[topLevel << 8] : nullptr}, x, y, st,
                     first, r);
}

#else

void QVEngine::gather_grey_simd_at(int x, int y, GatherState& st, bool first, float r[5]) {
    gather_grey_at(x, y, st, first, r);
}

#endif

void QVEngine::gather_grey_simd(GatherState& st, bool first, float r[5]) {
    gather_grey_simd_at(curX, curY, st, first, r);
}

}  // namespace velum
