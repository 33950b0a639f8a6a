#include "engine/rendering_steps.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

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

void box_average_mask(uint8_t* mask, int V, int O, uint8_t* temp, int* colSum) {
    for (int y = 0; y < O; ++y) {
        const int y0 = std::max(y - 1, 0), y1 = std::min(y + 1, O - 1);
        const int rows = y1 - y0 + 1;
        for (int x = 0; x < V; ++x) {
            int s = 0;
            for (int k = y0; k <= y1; ++k) s += mask[static_cast<std::size_t>(k) * V + x];
            colSum[x] = s;
        }
        uint8_t* out = temp + static_cast<std::size_t>(y) * V;
        for (int x = 0; x < V; ++x) {
            const int x0 = std::max(x - 1, 0), x1 = std::min(x + 1, V - 1);
            int s = 0;
            for (int k = x0; k <= x1; ++k) s += colSum[k];
            out[x] = static_cast<uint8_t>(s / (rows * (x1 - x0 + 1)));
        }
    }
    std::memcpy(mask, temp, static_cast<std::size_t>(V) * O);
}

}  // namespace velum
