// The rendering driver's building blocks: the distance-step table, the step
// input and layer mask, the hidden background and the final tone sampler.
#include "engine/rendering_steps.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/allocation.h"

namespace velum {

// ---------------------------------------------------------------- distance steps

namespace {

// Integer part of a value that may lie far outside int range.
int int_part(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::clamp(v, -1.0e9, 1.0e9));
}

double step_diameter(double centre, double onFocusDistance, double bokehAmount) {
    return std::fabs((centre - onFocusDistance) * bokehAmount * 0.00392156862745098) + 1.0;
}

}  // namespace

void build_distance_steps(const bool occurs[256], int precision, double onFocusDistance,
                          double bokehAmount, DistanceSteps& out) {
    int used = 0;
    for (int v = 0; v < 256; ++v) used += occurs[v] ? 1 : 0;
    // A negative precision would make the ratio zero, infinite or negative.
    precision = std::max(precision, 0);
    double ratio = static_cast<double>(used) / (1.0 + precision);
    if (ratio < 1.0) ratio += 1.0;
    const int coarse = std::max(static_cast<int>(ratio), 1);
    const int fine = std::max(static_cast<int>(ratio * 0.1 + 0.5), 1);
    const int nearLo = std::max(int_part(onFocusDistance - 10.0 * fine), 0);
    const int nearHi = std::min(int_part(onFocusDistance + 10.0 * fine), 255);
    out.coarse = coarse;
    out.fine = fine;
    out.nearLo = nearLo;
    out.nearHi = nearHi;

    int n = 0;
    int lo = 0;
    int hi = 0;
    do {
        while (lo < 256 && !occurs[lo]) ++lo;
        hi = (nearLo <= lo && lo < nearHi) ? lo + fine : lo + coarse;
        out.step[n].lo = lo;
        out.step[n].hi = hi;
        ++n;
        lo = hi;
    } while (hi < 255 && n < kMaxDistanceSteps);
    out.step[n - 1].hi = 256;
    out.count = n;

    out.maxDiameter = 1.0;
    for (int k = 0; k < n; ++k) {
        DistanceStep& s = out.step[k];
        while (s.hi > s.lo + 1 && !occurs[s.hi - 1]) --s.hi;
        if (s.hi <= s.lo) continue;
        s.centre = (s.lo + s.hi - 1) * 0.5;
        s.diameter = step_diameter(s.centre, onFocusDistance, bokehAmount);
        out.maxDiameter = std::max(out.maxDiameter, s.diameter);
    }
}

void single_distance_step(double bokehAmount, DistanceSteps& out) {
    out.count = 1;
    out.coarse = out.fine = 256;
    out.nearLo = out.nearHi = 0;
    out.step[0].lo = 0;
    out.step[0].hi = 256;
    out.step[0].centre = 128.0;
    out.step[0].diameter = std::fabs(bokehAmount) + 1.0;
    out.maxDiameter = out.step[0].diameter;
}

double step_nearness(const DistanceStep& s, bool blackNear) { return blackNear ? 255.0 - s.centre : s.centre; }

int front_reach(const DistanceSteps& steps, const int* stepReach, int k, bool blackNear, double hideFull,
                int16_t reach[256]) {
    std::fill(reach, reach + 256, int16_t{-1});
    const double nearness = step_nearness(steps.step[k], blackNear);
    int most = 0;
    for (int j = 0; j < steps.count; ++j) {
        const DistanceStep& o = steps.step[j];
        if (o.hi <= o.lo || step_nearness(o, blackNear) - nearness <= hideFull) continue;
        const int r = std::clamp(stepReach[j], 0, kMaxHiddenReach);
        std::fill(reach + std::max(o.lo, 0), reach + std::min(o.hi, 256), static_cast<int16_t>(r));
        most = std::max(most, r);
    }
    return most;
}

// ---------------------------------------------------------------- layer mask

void grow_layer_mask(uint8_t* mask, int V, int O, int half, int32_t* rowActive, int* colNear) {
    constexpr int kFar = INT_MIN / 4;
    half = std::max(half, 0);
    // Horizontal: half columns left of a lit run, half + 1 to its right.
    for (int y = 0; y < O; ++y) {
        uint8_t* row = mask + static_cast<std::size_t>(y) * V;
        int last = kFar;
        for (int x = 0; x < V; ++x) {
            colNear[x] = row[x] == 255;
            if (colNear[x]) last = x;
            row[x] = (x - last <= half + 1) ? 255 : 0;
        }
        int next = -kFar;
        for (int x = V - 1; x >= 0; --x) {
            if (colNear[x]) next = x;
            if (next - x <= half) row[x] = 255;
        }
    }
    // Vertical: a running distance to the nearest 255 of the horizontal result
    // above (downward sweep) and below (upward sweep). Cells marked here hold 1
    // until their row is finished, so they never count as a source.
    for (int x = 0; x < V; ++x) colNear[x] = kFar;
    for (int y = 0; y < O; ++y) {
        uint8_t* row = mask + static_cast<std::size_t>(y) * V;
        for (int x = 0; x < V; ++x) {
            if (row[x] == 255)
                colNear[x] = y;
            else if (y - colNear[x] <= half)
                row[x] = 1;
        }
    }
    for (int x = 0; x < V; ++x) colNear[x] = -kFar;
    for (int y = O - 1; y >= 0; --y) {
        uint8_t* row = mask + static_cast<std::size_t>(y) * V;
        int marked = 0;
        for (int x = 0; x < V; ++x) {
            if (row[x] == 255) {
                colNear[x] = y;
                continue;
            }
            if (row[x] == 0 && colNear[x] - y <= half) row[x] = 1;
            if (row[x] == 1) {
                row[x] = 255;
                ++marked;
            }
        }
        rowActive[y] += marked;
    }
}

namespace {
// One output row of the box average: the truncated mean of the row's neighbours
// inside the region, read from the unsmoothed mask.
void box_average_row(const uint8_t* mask, int V, int O, int y, uint8_t* out, int* colSum) {
    const int y0 = std::max(y - 1, 0), y1 = std::min(y + 1, O - 1);
    const int rows = y1 - y0 + 1;
    for (int x = 0; x < V; ++x) {
        int s = 0;
        for (int k = y0; k <= y1; ++k) s += mask[static_cast<std::size_t>(k) * V + x];
        colSum[x] = s;
    }
    for (int x = 0; x < V; ++x) {
        const int x0 = std::max(x - 1, 0), x1 = std::min(x + 1, V - 1);
        int s = 0;
        for (int k = x0; k <= x1; ++k) s += colSum[k];
        out[x] = static_cast<uint8_t>(s / (rows * (x1 - x0 + 1)));
    }
}
}  // namespace

void box_average_mask(uint8_t* mask, int V, int O, uint8_t* temp, int* colSum) {
    for (int y = 0; y < O; ++y) box_average_row(mask, V, O, y, temp + static_cast<std::size_t>(y) * V, colSum);
    std::memcpy(mask, temp, static_cast<std::size_t>(V) * O);
}

}  // namespace velum

// ---------------------------------------------------------------- parallel forms

#include "engine/response_curves.h"
#include "engine/thread_pool.h"

namespace velum {

namespace {

constexpr int kRowGrain = 8;       // rows per item of a row job
constexpr int kColumnGrain = 64;  // most columns per item of a column job: a cache line of mask bytes

// Columns per item of a column job: a cache line, or down to a quarter of one
// when that leaves too few items to keep every thread busy to the end (a
// stripe sweeps every row, so a few stripes left over cost the others a wait).
int column_grain(const ThreadPool& pool, int V) {
    constexpr int kItemsPerThread = 8;
    int grain = kColumnGrain;
    while (grain > kColumnGrain / 4 && chunk_count(V, grain) < kItemsPerThread * pool.size()) grain /= 2;
    return grain;
}

// Adds a column stripe's count to a row's: stripes run at once, so the add is atomic.
void add_to_row(int32_t* rowActive, int y, int32_t count) {
    if (count != 0) std::atomic_ref<int32_t>(rowActive[y]).fetch_add(count, std::memory_order_relaxed);
}

// Runs f(y) for y in [0, O) in chunks of rows over the pool.
template <class F>
void for_rows(ThreadPool& pool, int O, F&& f) {
    pool.for_each(chunk_count(O, kRowGrain), [&](int item, int) {
        const int y0 = item * kRowGrain, y1 = std::min(O, y0 + kRowGrain);
        for (int y = y0; y < y1; ++y) f(y);
    });
}

}  // namespace

void row_value_sets(ThreadPool& pool, const uint8_t* dist, std::size_t stride, int V, int O,
                    uint64_t* sets) {
    for_rows(pool, O, [&](int y) {
        uint64_t s[4] = {0, 0, 0, 0};
        const uint8_t* row = dist + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < V; ++x) s[row[x] >> 6] |= uint64_t{1} << (row[x] & 63);
        std::memcpy(sets + 4 * static_cast<std::size_t>(y), s, sizeof s);
    });
}

bool row_holds(const uint64_t* set, int lo, int hi) {
    lo = std::max(lo, 0);
    hi = std::min(hi, 256);
    for (int w = lo >> 6; w < 4 && w * 64 < hi; ++w) {
        const int from = std::max(lo - w * 64, 0), to = std::min(hi - w * 64, 64);
        if (from >= to) continue;
        const uint64_t upper = to == 64 ? ~uint64_t{0} : (uint64_t{1} << to) - 1;
        const uint64_t bits = upper & ~((uint64_t{1} << from) - 1);
        if (set[w] & bits) return true;
    }
    return false;
}

int32_t step_input_row(const uint8_t* s8, const uint16_t* s16, int sp, const uint8_t* dist, int lo,
                       int hi, int V, uint8_t* in8, uint16_t* in16, uint8_t* m) {
    int32_t members = 0;
    if (s16) {
        // Samples above 32768 are outside the tone scale.
        constexpr uint16_t full = 32768;
        const uint16_t* s = s16;
        uint16_t* d = in16;
        for (int x = 0; x < V; ++x, s += sp, d += 4) {
            if (!dist || (dist[x] >= lo && dist[x] < hi)) {
                d[0] = sp == 4 ? std::min(s[0], full) : full;
                d[1] = std::min(s[sp - 3], full);
                d[2] = std::min(s[sp - 2], full);
                d[3] = std::min(s[sp - 1], full);
                ++members;
            } else {
                d[0] = d[1] = d[2] = d[3] = 0;
            }
            m[x] = d[0] > 0 ? 255 : 0;
        }
    } else {
        const uint8_t* s = s8;
        uint8_t* d = in8;
        for (int x = 0; x < V; ++x, s += sp, d += 4) {
            if (!dist || (dist[x] >= lo && dist[x] < hi)) {
                d[0] = sp == 4 ? s[0] : 255;
                d[1] = s[sp - 3];
                d[2] = s[sp - 2];
                d[3] = s[sp - 1];
                ++members;
            } else {
                d[0] = d[1] = d[2] = d[3] = 0;
            }
            m[x] = d[0] > 0 ? 255 : 0;
        }
    }
    return members;
}

void grow_mask_row(uint8_t* row, int V, int half) {
    constexpr int kFar = INT_MIN / 4;
    half = std::max(half, 0);
    // New cells hold 1 until the row is done, so only the lit pixels (255)
    // count as sources in both sweeps.
    int last = kFar;
    for (int x = 0; x < V; ++x) {
        if (row[x] == 255)
            last = x;
        else if (x - last <= half + 1)
            row[x] = 1;
    }
    int next = -kFar;
    for (int x = V - 1; x >= 0; --x) {
        if (row[x] == 255)
            next = x;
        else if (next - x <= half)
            row[x] = 1;
    }
    for (int x = 0; x < V; ++x)
        if (row[x] == 1) row[x] = 255;
}

void grow_mask_columns(ThreadPool& pool, uint8_t* mask, int V, int O, int half, int32_t* rowActive,
                       int* colNear) {
    constexpr int kFar = INT_MIN / 4;
    half = std::max(half, 0);
    // In stripes of columns: a running distance to the nearest 255 of the
    // horizontal result above and below. The downward sweep's marks hold 1
    // so the upward sweep does not take them for sources; the upward sweep
    // leaves each row final behind it, so it marks with 255 and counts there.
    const int grain = column_grain(pool, V);
    pool.for_each(chunk_count(V, grain), [&](int item, int) {
        const int x0 = item * grain, x1 = std::min(V, x0 + grain);
        int* near = colNear;
        for (int x = x0; x < x1; ++x) near[x] = kFar;
        for (int y = 0; y < O; ++y) {
            uint8_t* row = mask + static_cast<std::size_t>(y) * V;
            for (int x = x0; x < x1; ++x) {
                if (row[x] == 255)
                    near[x] = y;
                else if (y - near[x] <= half)
                    row[x] = 1;
            }
        }
        for (int x = x0; x < x1; ++x) near[x] = -kFar;
        for (int y = O - 1; y >= 0; --y) {
            uint8_t* row = mask + static_cast<std::size_t>(y) * V;
            int32_t marked = 0;
            for (int x = x0; x < x1; ++x) {
                if (row[x] == 255) {
                    near[x] = y;
                } else if (row[x] == 1 || near[x] - y <= half) {
                    row[x] = 255;
                    ++marked;
                }
            }
            add_to_row(rowActive, y, marked);
        }
    });
}

void grow_layer_mask(ThreadPool& pool, uint8_t* mask, int V, int O, int half, int32_t* rowActive,
                     int* colNear) {
    for_rows(pool, O, [&](int y) { grow_mask_row(mask + static_cast<std::size_t>(y) * V, V, half); });
    grow_mask_columns(pool, mask, V, O, half, rowActive, colNear);
}

int box_average_items(int O) { return chunk_count(O, kRowGrain); }

void box_average_item(const uint8_t* mask, int V, int O, int item, uint8_t* out, int* colSum) {
    const int y0 = item * kRowGrain, y1 = std::min(O, y0 + kRowGrain);
    for (int y = y0; y < y1; ++y) box_average_row(mask, V, O, y, out + static_cast<std::size_t>(y) * V, colSum);
}

void box_average_mask_into(ThreadPool& pool, const uint8_t* mask, int V, int O, uint8_t* out, int* colSums) {
    pool.for_each(box_average_items(O), [&](int item, int worker) {
        box_average_item(mask, V, O, item, out, colSums + static_cast<std::size_t>(worker) * V);
    });
}

void box_average_mask(ThreadPool& pool, uint8_t* mask, int V, int O, uint8_t* temp, int* colSums) {
    box_average_mask_into(pool, mask, V, O, temp, colSums);
    for_rows(pool, O, [&](int y) {
        const std::size_t at = static_cast<std::size_t>(y) * V;
        std::memcpy(mask + at, temp + at, static_cast<std::size_t>(V));
    });
}

// ---------------------------------------------------------------- hidden background

namespace {

// Mask values while the fill runs: 1..kMaxHiddenReach the distance to a member
// outline on the first sweep of a line, kLit a lit pixel.
constexpr uint8_t kLit = 255;
static_assert(kMaxHiddenReach < kLit);

// The two sweeps along one line (a row or a column), one pixel at a time, so
// that the columns can be swept row by row through the cache. `edge` is the
// last member before the current run of pixels in front of the step (-1: none).
// Forward: the distance to the outline behind goes into the mask.
void fill_forward(const HiddenFill& f, int& edge, int i, int d, uint8_t& m) {
    if (d >= f.lo && d < f.hi) {
        edge = i;
    } else if (edge >= 0 && f.reach[d] >= 0 && i - edge <= kMaxHiddenReach) {
        if (m != kLit && i - edge <= f.reach[d]) m = static_cast<uint8_t>(i - edge);
    } else {
        edge = -1;
    }
}
// Backward (i falling): the nearer outline wins; returns the member to mirror
// into pixel i, or -1. The caller checks that it is a member and copies it.
int fill_backward(const HiddenFill& f, int& edge, int i, int d, uint8_t& m, int& depth) {
    if (d >= f.lo && d < f.hi) {
        edge = i;
        return -1;
    }
    if (f.reach[d] < 0) {
        edge = -1;
        return -1;
    }
    if (m == kLit) return -1;
    if (edge >= 0 && edge - i > kMaxHiddenReach) edge = -1;
    const int before = m;  // 0: no outline behind within reach
    const int after = (edge >= 0 && edge - i <= f.reach[d]) ? edge - i : 0;
    m = 0;
    if (after > 0 && (before == 0 || after < before)) {
        depth = after;
        return edge + (after - 1);
    }
    depth = before;
    if (before > 0) return (i - before) - (before - 1);
    return -1;
}

// The mirrored pixel `from` into `to`, its colour turning into the nearer
// pixel's own (`own`, R, G, B) the deeper it lies behind it (`depth` of the
// `reach` + 1 pixels), so that what shows through the nearer object's blur
// fades into it instead of ending in an edge. True when `to` is lit.
template <class T>
bool mirror_pixel(const T* from, T* to, const int own[3], int depth, int reach) {
    to[0] = from[0];
    const int span = reach + 1;
    for (int c = 1; c < 4; ++c)
        to[c] = static_cast<T>(from[c] + ((own[c - 1] - static_cast<int>(from[c])) * depth) / span);
    return to[0] > 0;
}

}  // namespace

namespace {

// Pixel (x, y) of the step's input: its own colour, and the mirror of the
// input's pixel `from` in it. True when it is lit.
bool mirror_into(const HiddenFill& f, int V, uint8_t* in8, uint16_t* in16, std::size_t from, int x, int y,
                 int depth) {
    const int reach = f.reach[f.dist[static_cast<std::size_t>(y) * f.stride + x]];
    const std::size_t to = static_cast<std::size_t>(y) * V + x;
    int own[3];
    if (in16) {
        const uint16_t* s =
            f.own16 + static_cast<std::size_t>(y) * f.ownRow + static_cast<std::size_t>(x) * f.ownPlanes;
        for (int c = 0; c < 3; ++c) own[c] = std::min<int>(s[f.ownPlanes - 3 + c], 32768);
        return mirror_pixel(in16 + 4 * from, in16 + 4 * to, own, depth, reach);
    }
    const uint8_t* s = f.own8 + static_cast<std::size_t>(y) * f.ownRow + static_cast<std::size_t>(x) * f.ownPlanes;
    for (int c = 0; c < 3; ++c) own[c] = s[f.ownPlanes - 3 + c];
    return mirror_pixel(in8 + 4 * from, in8 + 4 * to, own, depth, reach);
}

bool is_member(const HiddenFill& f, int d) { return d >= f.lo && d < f.hi; }

}  // namespace

int32_t fill_hidden_row(const HiddenFill& f, int V, int y, uint8_t* in8, uint16_t* in16, uint8_t* mask) {
    const uint8_t* d = f.dist + static_cast<std::size_t>(y) * f.stride;
    const std::size_t at = static_cast<std::size_t>(y) * V;
    uint8_t* m = mask + at;
    int edge = -1;
    for (int x = 0; x < V; ++x) fill_forward(f, edge, x, d[x], m[x]);
    edge = -1;
    int32_t added = 0;
    for (int x = V - 1; x >= 0; --x) {
        int depth = 0;
        const int from = fill_backward(f, edge, x, d[x], m[x], depth);
        if (from >= 0 && from < V && is_member(f, d[from]) && mirror_into(f, V, in8, in16, at + from, x, y, depth)) {
            m[x] = kLit;
            ++added;
        }
    }
    return added;
}

void fill_hidden_columns(ThreadPool& pool, const HiddenFill& f, int V, int O, uint8_t* in8, uint16_t* in16,
                         uint8_t* mask, int32_t* rowActive) {
    // Stripes swept row by row; a pixel the backward sweep fills is never
    // looked at again, so it is lit and counted at once.
    const int grain = column_grain(pool, V);
    pool.for_each(chunk_count(V, grain), [&](int item, int) {
        const int x0 = item * grain, x1 = std::min(V, x0 + grain);
        int edge[kColumnGrain];
        std::fill(edge, edge + kColumnGrain, -1);
        for (int y = 0; y < O; ++y) {
            const uint8_t* d = f.dist + static_cast<std::size_t>(y) * f.stride;
            uint8_t* m = mask + static_cast<std::size_t>(y) * V;
            for (int x = x0; x < x1; ++x) fill_forward(f, edge[x - x0], y, d[x], m[x]);
        }
        std::fill(edge, edge + kColumnGrain, -1);
        for (int y = O - 1; y >= 0; --y) {
            const uint8_t* d = f.dist + static_cast<std::size_t>(y) * f.stride;
            uint8_t* m = mask + static_cast<std::size_t>(y) * V;
            int32_t added = 0;
            for (int x = x0; x < x1; ++x) {
                int depth = 0;
                const int from = fill_backward(f, edge[x - x0], y, d[x], m[x], depth);
                if (from >= 0 && from < O && is_member(f, f.dist[static_cast<std::size_t>(from) * f.stride + x]) &&
                    mirror_into(f, V, in8, in16, static_cast<std::size_t>(from) * V + x, x, y, depth)) {
                    m[x] = kLit;
                    ++added;
                }
            }
            add_to_row(rowActive, y, added);
        }
    });
}

void fill_hidden_background(ThreadPool& pool, const HiddenFill& f, int V, int O, uint8_t* in8, uint16_t* in16,
                            uint8_t* mask, int32_t* rowActive) {
    // Rows first, each on its own, then the columns for what the rows left.
    for_rows(pool, O, [&](int y) { rowActive[y] += fill_hidden_row(f, V, y, in8, in16, mask); });
    fill_hidden_columns(pool, f, V, O, in8, in16, mask, rowActive);
}

// ---------------------------------------------------------------- tone sampler

namespace {

uint32_t float_bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float bits_float(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

constexpr uint32_t kTopBits = 0x7f7fffffu;  // the largest finite float
constexpr int kBuckets16 = 65536;

}  // namespace

ToneSampler::ToneSampler(bool depth16, double a, int full, float gain, ThreadPool* pool)
    : depth16_(depth16), a_(a), full_(full), gain_(gain),
      base_(baseLight(a)), spread_(0.65 / a), scale_(depth16 ? 128.00390625 : 1.0) {
    // Fills the parameter cache for (a, 1, depth16) now, on the calling thread.
    (void)toneFromLight(1.0f, depth16, a, 1.0);
    if (full == 255)
        build_steps8();
    else if (full == 32768)
        stepped_ = build_steps16(pool);
}

ToneSampler::~ToneSampler() {
    release(stepBits16_);
    release(below16_);
}

void ToneSampler::build_steps8() {
    // The result never falls as the light grows: bisect the positive floats (in
    // the order of their bit patterns, which is their order) for each step.
    uint32_t from = 1;  // smallest positive float
    for (int k = 1; k <= 255; ++k) {
        from = step_bits(k, from);
        stepBits8_[k - 1] = from;
    }
    stepBits8_[255] = kInfinityBits;
    int k = 0;
    for (uint32_t b = 0; b < 32768; ++b) {
        while (k < 255 && stepBits8_[k] < (b << 16)) ++k;
        below8_[b] = static_cast<uint8_t>(k);
    }
    stepBits_ = stepBits8_;
    stepped_ = true;
}

uint32_t ToneSampler::step_bits(int k, uint32_t guess) const {
    if (exact(bits_float(kTopBits)) < k) return kInfinityBits;
    guess = std::clamp<uint32_t>(guess, 1, kTopBits);
    // Gallop from the guess to a bracket lo < hi, exact(lo) < k <= exact(hi), then bisect.
    uint32_t lo = 0, hi = kTopBits;  // pattern 0 is the light 0, whose result is 0
    if (exact(bits_float(guess)) >= k) {
        hi = guess;
        for (uint32_t d = 1; hi > 1; d *= 2) {
            const uint32_t at = hi > d ? hi - d : 1;
            if (exact(bits_float(at)) < k) {
                lo = at;
                break;
            }
            hi = at;
            if (at == 1) break;  // even the smallest positive light reaches k
        }
    } else {
        lo = guess;
        for (uint32_t d = 1;; d *= 2) {
            const uint32_t at = kTopBits - lo > d ? lo + d : kTopBits;
            if (exact(bits_float(at)) >= k) {
                hi = at;
                break;
            }
            lo = at;
        }
    }
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        (exact(bits_float(mid)) >= k ? hi : lo) = mid;
    }
    return hi;
}

uint32_t ToneSampler::guess_bits(int k) const {
    // The double form's inverse at the rounding edge k - 1/2.
    const double angle = ((k - 0.5) / (scale_ * gain_) - 135.0) / 150.0;
    if (!(angle > -1.5707963267948966)) return 1;
    if (!(angle < 1.5707963267948966)) return kTopBits;
    const double light = 20.0 * std::pow(10.0, std::tan(angle) / spread_ - 1.4) - base_;
    if (!(light > 0.0)) return 1;
    if (!(light < static_cast<double>(std::numeric_limits<float>::max()))) return kTopBits;
    return float_bits(static_cast<float>(light));
}

bool ToneSampler::build_steps16(ThreadPool* pool) {
    stepBits16_ = try_alloc<uint32_t>(static_cast<std::size_t>(full_) + 1);
    below16_ = try_alloc<uint16_t>(kBuckets16 + 1);
    if (!stepBits16_ || !below16_) return false;
    // Each step is found on its own from the double form's guess, so the steps
    // can be found by several threads at once.
    constexpr int kGrain = 512;
    auto find = [&](int item, int) {
        const int k0 = 1 + item * kGrain, k1 = std::min(full_, k0 + kGrain - 1);
        for (int k = k0; k <= k1; ++k) stepBits16_[k - 1] = step_bits(k, guess_bits(k));
    };
    const int items = chunk_count(full_, kGrain);
    if (pool)
        pool->for_each(items, find);
    else
        for (int i = 0; i < items; ++i) find(i, 0);
    stepBits16_[full_] = kInfinityBits;
    // A curve that does not rise everywhere cannot be looked up this way.
    for (int k = 1; k < full_; ++k)
        if (stepBits16_[k] < stepBits16_[k - 1]) return false;
    // Buckets over the patterns from the first step to the last finite one.
    int last = full_ - 1;
    while (last > 0 && stepBits16_[last] == kInfinityBits) --last;
    bucketFrom_ = stepBits16_[0];
    const uint32_t span = stepBits16_[last] >= bucketFrom_ ? stepBits16_[last] - bucketFrom_ : 0;
    bucketShift_ = 0;
    while ((span >> bucketShift_) >= static_cast<uint32_t>(kBuckets16)) ++bucketShift_;
    buckets_ = static_cast<int>(span >> bucketShift_) + 1;
    int k = 0;
    for (int b = 0; b < buckets_; ++b) {
        const uint64_t start = bucketFrom_ + (static_cast<uint64_t>(b) << bucketShift_);
        while (k < full_ && stepBits16_[k] < start) ++k;
        below16_[b] = static_cast<uint16_t>(k);
    }
    stepBits_ = stepBits16_;
    return true;
}

int ToneSampler::exact(float x) const {
    const long double v = toneFromLight(x, depth16_, a_, 1.0) * gain_;
    if (!(v > 0.0L)) return 0;  // also NaN
    if (v >= static_cast<long double>(full_)) return full_;
    return std::min(static_cast<int>(v + 0.5L), full_);
}

int ToneSampler::from_double(float x) const {
    const double t = (std::log10((base_ + x) * 0.05) + 1.4) * spread_;
    const double v = (std::atan(t) * 150.0 + 135.0) * scale_ * gain_;
    // The double form lies within about 1e-11 of the long double one; only a
    // value that close to a rounding edge or to the ends can come out otherwise.
    constexpr double kMargin = 1e-6;
    if (!(std::fabs(v) < 1e6)) return exact(x);  // also NaN
    const double r = v + 0.5;
    const double frac = r - std::floor(r);
    if (frac < kMargin || frac > 1.0 - kMargin || std::fabs(v) < kMargin || std::fabs(v - full_) < kMargin)
        return exact(x);
    if (v <= 0.0) return 0;
    if (v >= full_) return full_;
    return std::min(static_cast<int>(r), full_);
}


}  // namespace velum
