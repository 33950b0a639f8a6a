// Pattern creation: the resampled shape of one disc diameter quantised into
// byte planes, with the row, core and level tables the kernels walk.
#include "shapes/pattern_creation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/allocation.h"

namespace velum {

namespace {

// Slot edge for a disc of diameter d: the ceiling, plus one when even. Held within
// the row tables so that no diameter can make an edge the tables cannot describe.
int slot_edge(double d) {
    if (!(d > 0.0)) return 1;
    if (d >= kPatternRows - 1) return kPatternRows - 1;
    int n = static_cast<int>(std::ceil(d));
    if (n % 2 == 0) ++n;
    return n;
}

double snap(double u, bool sixteenBit) { return sixteenBit ? std::floor(u / 8.0) * 8.0 : u; }

double rule_high(double u, bool sb) {
    u = std::clamp(u, 0.0, 255.0);
    return u < 255.0 ? snap(u, sb) : u;
}

double rule_normal(double u, bool sb) {
    if (u > 191.0) return 255.0;
    if (u < 64.0) return 0.0;
    return snap(u, sb);
}

double rule_low(double u) { return u > 127.0 ? 255.0 : 0.0; }

double rule_auto_speed(double u, double d, bool sb) {
    if (d < 10.0) return rule_high(u, sb);
    if (d < 50.0) return rule_normal(u, sb);
    return rule_low(u);
}

}  // namespace

uint8_t quantise_pattern_value(double u, int quality, double d, bool sixteenBit) {
    switch (quality) {
        case 5: u = rule_high(u, sixteenBit); break;
        case 4: u = rule_normal(u, sixteenBit); break;
        case 3: u = rule_low(u); break;
        case 2:
            if (d < 10.0) u = rule_high(u, sixteenBit);
            else if (d < 50.0) u = u > 240.0 ? 255.0 : u < 15.0 ? 0.0 : snap(u, sixteenBit);
            else u = rule_normal(u, sixteenBit);
            break;
        default:
            if (quality >= 1) u = rule_auto_speed(u, d, sixteenBit);
            break;
    }
    // Held to the byte range before the conversion, which is undefined outside it.
    if (!(u > 0.0)) return 0;
    if (u >= 255.0) return 255;
    return static_cast<uint8_t>(u);
}

int QVEngine::prepare_pattern() {
    slotDiameter[0] = diameter;
    slotWidth[0] = slotHeight[0] = slot_edge(diameter);
    if (diameter == 1.0) return 1;
    if (!resize_pattern(0)) return 0;
    return new_pattern(0);
}

namespace {

// Slot i into newPattern, one byte plane per channel, mirrored through the
// centre: the first slot value becomes the last byte.
void quantise_planes(QVEngine& e, int i, std::size_t planeSize, int np) {
    const bool sixteenBit = e.toneLevels > 256;
    const float* slot = e.m_mapzp[i];
    for (int k = 0; k < np; ++k) {
        uint8_t* plane = e.newPattern + static_cast<std::size_t>(k) * planeSize;
        for (std::size_t p = 0; p < planeSize; ++p) {
            const double v = slot ? slot[static_cast<std::size_t>(k) * planeSize + p] : 0.0;
            plane[planeSize - 1 - p] = quantise_pattern_value(v + 0.5, e.quality, e.diameter, sixteenBit);
        }
    }
}

// planeNorm: one over each plane's byte sum; a grey pattern's one for all four.
void plane_norms(QVEngine& e, std::size_t planeSize, int np) {
    for (int k = 0; k < std::min(np, 4); ++k) {
        const uint8_t* plane = e.newPattern + static_cast<std::size_t>(k) * planeSize;
        long long sum = 0;
        for (std::size_t p = 0; p < planeSize; ++p) sum += plane[p];
        if (sum > 0) e.planeNorm[k] = static_cast<float>(1.0 / static_cast<double>(sum));
    }
    if (np <= 2) e.planeNorm[1] = e.planeNorm[2] = e.planeNorm[3] = e.planeNorm[0];
}

void assign_plane_slots(QVEngine& e, std::size_t planeSize, int np) {
    auto plane_at = [&](int k) { return e.newPattern + static_cast<std::size_t>(k) * planeSize; };
    if (np <= 2) {
        for (auto& s : e.planeSlot) s = plane_at(0);
    } else if (np == 3) {
        e.planeSlot[0] = plane_at(0);
        e.planeSlot[1] = plane_at(0);
        e.planeSlot[2] = plane_at(1);
        e.planeSlot[3] = plane_at(2);
    } else {
        for (int c = 0; c < 4; ++c) e.planeSlot[c] = plane_at(c);
    }
}

// Row tables: where a row is lit at all, and where it is full in every channel.
void row_tables(QVEngine& e, int pw, int rows, int looked, int np) {
    for (int y = 0; y < rows; ++y) {
        int first = -1, last = -1, coreFirst = -999, coreLast = 999;
        for (int x = 0; x < pw; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * pw + x;
            bool lit = false, full = looked > 0 && np > 0;
            for (int c = 0; c < looked; ++c) {
                const uint8_t b = e.planeSlot[c][at];
                lit = lit || b != 0;
                full = full && b == 255;
            }
            if (lit) {
                if (first < 0) first = x;
                last = x + 1;
            }
            if (full) {
                if (coreFirst == -999) coreFirst = x;
                coreLast = x + 1;
            }
        }
        e.rowStart[y] = first;
        e.rowEnd[y] = last;
        e.coreStart[y] = coreFirst;
        e.coreEnd[y] = coreLast;
    }
}

// 1 when some pixel inside a row's core is not full in every looked-at channel.
int core_not_flat(const QVEngine& e, int pw, int rows, int looked) {
    for (int y = 0; y < rows; ++y) {
        if (e.coreStart[y] < 0) continue;
        for (int x = e.coreStart[y]; x < e.coreEnd[y]; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * pw + x;
            for (int c = 0; c < looked; ++c)
                if (e.planeSlot[c][at] != 255) return 1;
        }
    }
    return 0;
}

// The byte values the pattern holds (0 always), in order: levelValue, and
// levelIndex from value to position (-1 for an absent value).
void level_table(QVEngine& e, std::size_t bytes) {
    bool present[256] = {};
    present[0] = true;
    for (std::size_t p = 0; p < bytes; ++p) present[e.newPattern[p]] = true;
    e.levelCount = 0;
    for (int v = 0; v < 256; ++v) {
        if (present[v]) {
            e.levelIndex[v] = e.levelCount;
            e.levelValue[e.levelCount++] = v;
        } else {
            e.levelIndex[v] = -1;
        }
    }
}

}  // namespace

int QVEngine::new_pattern(int i) {
    if (newPattern) {
        fail(11, "newPattern is not NULL before allocation at new_pattern()");
        return 0;
    }
    const int pw = std::max(slotWidth[i], 0);
    const int ph = std::max(slotHeight[i], 0);
    const int np = std::max(planes, 0);
    const std::size_t planeSize = static_cast<std::size_t>(pw) * ph;
    newPattern = try_alloc<uint8_t>(planeSize * np);
    if (!newPattern) {
        fail(10, "Can not allocate newPattern at new_pattern()");
        return 0;
    }
    quantise_planes(*this, i, planeSize, np);
    patternWidth = pw;
    patternHeight = ph;
    patternHalfW = pw / 2;
    patternHalfH = ph / 2;
    plane_norms(*this, planeSize, np);
    assign_plane_slots(*this, planeSize, np);
    const int looked = np > 2 ? 4 : np > 0 ? 1 : 0;
    const int rows = std::min(ph, kPatternRows);
    row_tables(*this, pw, rows, looked, np);
    coreNotFlat = core_not_flat(*this, pw, rows, looked);
    level_table(*this, planeSize * np);
    return 1;
}

}  // namespace velum
