#include "engine/scatter_kernels.h"

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELUM_HAVE_AVX2_BUILD 1
#endif

namespace velum {

namespace {

// Where the pattern lies over the image for the pixel (curX, curY).
struct Window {
    int i0 = 0, i1 = 0;    // pattern rows over the image: [i0, i1)
    int d = 0, m = 0;      // pattern columns over the image: [d, m)
    int colBase = 0;       // image column under pattern column 0
    int rowBase = 0;       // image row under pattern row 0
};

Window window_of(const QVEngine& e) {
    Window w;
    w.colBase = e.curX - e.patternHalfW;
    w.rowBase = e.curY - e.patternHalfH;
    w.d = std::max(0, -w.colBase);
    w.m = std::min(e.patternWidth, e.width - w.colBase);
    w.i0 = std::max(0, -w.rowBase);
    w.i1 = std::min(std::min(e.patternHeight, kPatternRows), e.height - w.rowBase);
    return w;
}

// The sums of st can be carried over to (curX, curY).
bool can_update(const QVEngine& e, const GatherState& st, bool first) {
    return !first && e.curX != 0 && e.coreNotFlat == 0 && st.x == e.curX - 1 && st.y == e.curY;
}

// Columns j whose difference term P(j) - P(j + 1) may be non-zero when moving one
// pixel right: from just left of the span to its last column, minus the flat core
// interior. Returns the number of ranges written to lo/hi (inclusive bounds),
// clipped to the columns whose source pixel lies in the image.
int edge_ranges(const QVEngine& e, int i, const Window& w, int lo[2], int hi[2]) {
    const int s = e.rowStart[i], end = e.rowEnd[i];
    const int cs = e.coreStart[i], ce = e.coreEnd[i];
    int a[2], b[2], n = 0;
    if (cs >= 0 && cs < ce) {
        a[0] = s - 1; b[0] = cs - 1;
        a[1] = ce - 1; b[1] = end - 1;
        n = 2;
    } else {
        a[0] = s - 1; b[0] = end - 1;
        n = 1;
    }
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

GatherKernel gather_kernel_for(const QVEngine& e) {
    if (e.planes > 2) return &QVEngine::gather_colour;
    if (e.useSimd) return &QVEngine::gather_grey_simd;
    return &QVEngine::gather_grey;
}

void QVEngine::gather_grey(GatherState& st, bool first, float r[5]) {
    const Window w = window_of(*this);
    const bool update = can_update(*this, st, first);
    if (!update) clear(st);
    double s0 = st.sum[0], s1 = st.sum[1], s2 = st.sum[2], s3 = st.sum[3], s4 = st.sum[4];
    int64_t inside = st.inside[0];
    const uint8_t* plane = planeSlot[0];
    const uint16_t* atm = alphaToMid;

    for (int i = w.i0; i < w.i1; ++i) {
        const int s = rowStart[i];
        if (s < 0) continue;
        const int end = rowEnd[i];
        const uint8_t* row = plane + static_cast<long>(i) * patternWidth;
        const uint16_t* srow = Src_Data_sh + static_cast<long>(w.rowBase + i) * srcStride;
        if (!update) {
            const int lo = std::max(s, w.d), hi = std::min(end, w.m);
            const uint16_t* px = srow + 4L * (w.colBase + lo);
            for (int j = lo; j < hi; ++j, px += 4) {
                const int p = row[j];
                const float* t = run_of(*this, p);
                s0 += t[px[0]];
                s1 += t[px[1]];
                s2 += t[px[2]];
                s3 += t[px[3]];
                s4 += t[atm[px[0]]];
                inside += p;
            }
        } else {
            int lo[2], hi[2];
            const int n = edge_ranges(*this, i, w, lo, hi);
            for (int q = 0; q < n; ++q) {
                const uint16_t* px = srow + 4L * (w.colBase + lo[q]);
                for (int j = lo[q]; j <= hi[q]; ++j, px += 4) {
                    const int p = pat(row, s, end, j), pn = pat(row, s, end, j + 1);
                    if (p == pn) continue;
                    const float* t = run_diff(*this, p, pn);
                    s0 += t[px[0]];
                    s1 += t[px[1]];
                    s2 += t[px[2]];
                    s3 += t[px[3]];
                    s4 += t[atm[px[0]]];
                    inside += p - pn;
                }
            }
        }
    }
    st.sum[0] = s0; st.sum[1] = s1; st.sum[2] = s2; st.sum[3] = s3; st.sum[4] = s4;
    st.inside[0] = inside;
    st.x = curX;
    st.y = curY;
    normalise_grey(st, r);
}

void QVEngine::gather_colour(GatherState& st, bool first, float r[5]) {
    const Window w = window_of(*this);
    const bool update = can_update(*this, st, first);
    if (!update) clear(st);
    double s0 = st.sum[0], s1 = st.sum[1], s2 = st.sum[2], s3 = st.sum[3], s4 = st.sum[4];
    int64_t in1 = st.inside[0], in2 = st.inside[1], in3 = st.inside[2];
    const uint16_t* atm = alphaToMid;

    for (int i = w.i0; i < w.i1; ++i) {
        const int s = rowStart[i];
        if (s < 0) continue;
        const int end = rowEnd[i];
        const long off = static_cast<long>(i) * patternWidth;
        const uint8_t* r1 = planeSlot[1] + off;
        const uint8_t* r2 = planeSlot[2] + off;
        const uint8_t* r3 = planeSlot[3] + off;
        const uint16_t* srow = Src_Data_sh + static_cast<long>(w.rowBase + i) * srcStride;
        if (!update) {
            const int lo = std::max(s, w.d), hi = std::min(end, w.m);
            const uint16_t* px = srow + 4L * (w.colBase + lo);
            for (int j = lo; j < hi; ++j, px += 4) {
                const int p1 = r1[j], p2 = r2[j], p3 = r3[j];
                const float* t1 = run_of(*this, p1);
                s0 += t1[px[0]];
                s1 += t1[px[1]];
                s4 += t1[atm[px[0]]];
                s2 += run_of(*this, p2)[px[2]];
                s3 += run_of(*this, p3)[px[3]];
                in1 += p1;
                in2 += p2;
                in3 += p3;
            }
        } else {
            int lo[2], hi[2];
            const int n = edge_ranges(*this, i, w, lo, hi);
            for (int q = 0; q < n; ++q) {
                const uint16_t* px = srow + 4L * (w.colBase + lo[q]);
                for (int j = lo[q]; j <= hi[q]; ++j, px += 4) {
                    const int p1 = pat(r1, s, end, j), n1 = pat(r1, s, end, j + 1);
                    const int p2 = pat(r2, s, end, j), n2 = pat(r2, s, end, j + 1);
                    const int p3 = pat(r3, s, end, j), n3 = pat(r3, s, end, j + 1);
                    if (p1 != n1) {
                        const float* t1 = run_diff(*this, p1, n1);
                        s0 += t1[px[0]];
                        s1 += t1[px[1]];
                        s4 += t1[atm[px[0]]];
                        in1 += p1 - n1;
                    }
                    if (p2 != n2) {
                        s2 += run_diff(*this, p2, n2)[px[2]];
                        in2 += p2 - n2;
                    }
                    if (p3 != n3) {
                        s3 += run_diff(*this, p3, n3)[px[3]];
                        in3 += p3 - n3;
                    }
                }
            }
        }
    }
    st.sum[0] = s0; st.sum[1] = s1; st.sum[2] = s2; st.sum[3] = s3; st.sum[4] = s4;
    st.inside[0] = in1;
    st.inside[1] = in2;
    st.inside[2] = in3;
    st.x = curX;
    st.y = curY;
    r[0] = ratio(s0, in1);
    r[1] = ratio(s1, in1);
    r[4] = ratio(s4, in1);
    r[2] = ratio(s2, in2);
    r[3] = ratio(s3, in3);
}

#ifdef VELUM_HAVE_AVX2_BUILD

namespace {

// Vector accumulators: channels 0..3 of even and odd cells, weights apart.
struct VecSums {
    __m256d a, b;
    double w0, w1;
};

// Adds the runs runAt(j) for the consecutive cells j = lo..hi (inclusive) at the
// source pixels starting at px, two cells per gather. The byte difference of each
// cell is summed into inside.
template <class RunAt>
__attribute__((target("avx2"))) inline void add_cells_avx2(VecSums& v, const uint16_t* px, int lo,
                                                           int hi, const uint16_t* atm, RunAt runAt,
                                                           int64_t& inside) {
    int j = lo;
    for (; j + 1 <= hi; j += 2, px += 8) {
        int da = 0, db = 0;
        const float* ta = runAt(j, da);
        const float* tb = runAt(j + 1, db);
        inside += da + db;
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
        __m256i idx = _mm256_cvtepu16_epi32(raw);
        const int off = static_cast<int>(tb - ta);
        idx = _mm256_add_epi32(idx, _mm256_setr_epi32(0, 0, 0, 0, off, off, off, off));
        const __m256 g = _mm256_i32gather_ps(ta, idx, 4);
        v.a = _mm256_add_pd(v.a, _mm256_cvtps_pd(_mm256_castps256_ps128(g)));
        v.b = _mm256_add_pd(v.b, _mm256_cvtps_pd(_mm256_extractf128_ps(g, 1)));
        v.w0 += ta[atm[px[0]]];
        v.w1 += tb[atm[px[4]]];
    }
    if (j <= hi) {
        int da = 0;
        const float* ta = runAt(j, da);
        inside += da;
        const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(px));
        const __m128i idx = _mm_cvtepu16_epi32(raw);
        const __m128 g = _mm_i32gather_ps(ta, idx, 4);
        v.a = _mm256_add_pd(v.a, _mm256_cvtps_pd(g));
        v.w0 += ta[atm[px[0]]];
    }
}

}  // namespace

__attribute__((target("avx2"))) static void gather_grey_avx2(QVEngine& e, GatherState& st, bool first,
                                                             float r[5]) {
    const Window w = window_of(e);
    const bool update = can_update(e, st, first);
    if (!update) clear(st);
    VecSums v;
    v.a = _mm256_setr_pd(st.sum[0], st.sum[1], st.sum[2], st.sum[3]);
    v.b = _mm256_setzero_pd();
    v.w0 = st.sum[4];
    v.w1 = 0.0;
    int64_t inside = st.inside[0];
    const uint8_t* plane = e.planeSlot[0];
    const uint16_t* atm = e.alphaToMid;

    for (int i = w.i0; i < w.i1; ++i) {
        const int s = e.rowStart[i];
        if (s < 0) continue;
        const int end = e.rowEnd[i];
        const uint8_t* row = plane + static_cast<long>(i) * e.patternWidth;
        const uint16_t* srow = e.Src_Data_sh + static_cast<long>(w.rowBase + i) * e.srcStride;
        if (!update) {
            const int lo = std::max(s, w.d), hi = std::min(end, w.m) - 1;
            if (lo > hi) continue;
            add_cells_avx2(v, srow + 4L * (w.colBase + lo), lo, hi, atm,
                           [&](int j, int& dw) {
                               dw = row[j];
                               return run_of(e, row[j]);
                           },
                           inside);
        } else {
            int lo[2], hi[2];
            const int n = edge_ranges(e, i, w, lo, hi);
            for (int q = 0; q < n; ++q) {
                add_cells_avx2(v, srow + 4L * (w.colBase + lo[q]), lo[q], hi[q], atm,
                               [&](int j, int& dw) {
                                   const int p = pat(row, s, end, j), pn = pat(row, s, end, j + 1);
                                   dw = p - pn;
                                   return run_diff(e, p, pn);
                               },
                               inside);
            }
        }
    }
    alignas(32) double out[4];
    _mm256_store_pd(out, _mm256_add_pd(v.a, v.b));
    for (int k = 0; k < 4; ++k) st.sum[k] = out[k];
    st.sum[4] = v.w0 + v.w1;
    st.inside[0] = inside;
    st.x = e.curX;
    st.y = e.curY;
    normalise_grey(st, r);
}

void QVEngine::gather_grey_simd(GatherState& st, bool first, float r[5]) {
    if (!cpu_has_vector_kernel()) {
        gather_grey(st, first, r);
        return;
    }
    gather_grey_avx2(*this, st, first, r);
}

#else

void QVEngine::gather_grey_simd(GatherState& st, bool first, float r[5]) { gather_grey(st, first, r); }

#endif

}  // namespace velum
