// Building blocks of the rendering driver: the distance-step table and the
// layer mask of one step. Exposed so they can be checked on their own.
#pragma once

#include <cstdint>

namespace velum {

constexpr int kMaxDistanceSteps = 512;

struct DistanceStep {
    int lo = 0, hi = 0;  // distance values lo <= d < hi; empty when hi <= lo
    double centre = 0.0;
    double diameter = 1.0;
};

struct DistanceSteps {
    int count = 0;  // steps, empty ones included
    int coarse = 0, fine = 0;
    int nearLo = 0, nearHi = 0;
    double maxDiameter = 1.0;  // largest diameter of a non-empty step
    DistanceStep step[kMaxDistanceSteps];
};

// Cuts the distance values 0..255 that occur into steps: `fine` values wide
// within ten fine steps of the focus, `coarse` elsewhere, each trimmed to end at
// a value that occurs. precision below 0 counts as 0; the caller refuses
// precisions above 260.
void build_distance_steps(const bool occurs[256], int precision, double onFocusDistance,
                          double bokehAmount, DistanceSteps& out);

// The single step [0, 256) used without a distance layer.
void single_distance_step(double bokehAmount, DistanceSteps& out);

// Layer mask of a step, region V x O, in place. On entry mask holds 255 at lit
// pixels and 0 elsewhere; afterwards 255 wherever a lit pixel p of the same row
// has p - half <= x <= p + half + 1, grown by half rows up and down.
// rowActive[y] is raised by the number of cells the vertical growth marked in
// row y; colNear (V entries) is scratch.
void grow_layer_mask(uint8_t* mask, int V, int O, int half, int32_t* rowActive, int* colNear);

// Replaces every value by the truncated mean of the values of its 3 x 3
// neighbourhood that lie inside the region (so 2 x 2 at a corner, a plain
// 1 x 3 mean in a one-column region, the value itself in a 1 x 1 region).
// temp holds V x O bytes; colSum holds V ints.
void box_average_mask(uint8_t* mask, int V, int O, uint8_t* temp, int* colSum);

}  // namespace velum
