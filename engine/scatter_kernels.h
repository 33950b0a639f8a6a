// Gather kernels: the light one destination pixel receives in a layer pass.
//
// A kernel (QVEngine::gather_grey, gather_grey_simd, gather_colour) gathers, for
// the pixel (curX, curY), every source pixel of Src_Data_sh under the prepared
// pattern newPattern, weighted through the photon runs of photonTable, and
// normalises each result by the pattern weight that lies over the image for that
// pixel (so a flat region keeps its level up to every image border):
//
//   r[k] = sum over inside cells of P(i, j) * photon(src channel k) / (inside weight of P)
//   r[4] = same with photon(midTone) for covered source pixels (channel 0 != 0)
//
// Grey patterns use plane 0 for everything. Colour patterns gather channels 0 and
// 1 and the weight through planeSlot[1], channel 2 through planeSlot[2] and
// channel 3 through planeSlot[3]; each result is divided by the inside weight of
// its own plane. A plane whose bytes are all 0 gives 0 (planeNorm is not read).
//
// Running sums live in the GatherState the row walker owns. first = true (or
// curX = 0, or a state that does not belong to (curX - 1, curY), or a pattern
// whose core is not flat) gathers the whole window; otherwise the sums of the
// pixel to the left are updated along each pattern row's edges only. Both modes
// give the same result up to float rounding, at every image edge and for any
// pattern shape (rows off the centre column included).
//
// gather_grey_simd is the AVX2 build of gather_grey (same results up to float
// rounding); it falls back to gather_grey on a processor without AVX2. It reads
// the light of a tone from the run of the largest pattern byte only and scales it
// by each cell's byte difference, so it needs make_photon's runs (run (i, j) =
// photon x (levelValue[i] - levelValue[j])).
#pragma once

#include "engine/qv_engine.h"

namespace velum {

// The cells where a pattern row changes value (P(j) != P(j + 1), with P taken as 0
// beside the row's span), row by row: what an incremental update adds. Built once
// per pass; with it an update away from the left and right image edges is one
// walk over a flat list instead of a walk per pattern row.
struct EdgeCell {
    int32_t offset;       // source words from the pixel under pattern cell (0, 0)
    int32_t dv[3];        // byte differences of the planes in use (grey: dv[0])
    const float* run[3];  // their photon runs
};

// The same cell for a grey pattern in the eight bytes the vector kernel reads
// with one load.
struct GreyEdgeCell {
    int32_t offset;
    int32_t dv;
};

struct EdgeTable {
    EdgeCell* cells = nullptr;
    GreyEdgeCell* grey = nullptr;  // grey patterns only: the cells' offsets and differences
    int32_t* rowFirst = nullptr;  // patternHeight + 1 entries: cells of row i are [rowFirst[i], rowFirst[i + 1])
};

// Builds the table for the engine's current pattern (grey or colour by planes).
// Returns false, leaving nothing allocated, when the pattern's core is not flat
// or the allocation fails; the kernels then update row by row.
bool build_edge_table(const QVEngine& e, EdgeTable& t);
void release_edge_table(EdgeTable& t);

using GatherKernel = void (QVEngine::*)(GatherState&, bool, float*);
// The same kernels taking the pixel (x, y) instead of curX/curY.
using GatherKernelAt = void (QVEngine::*)(int x, int y, GatherState&, bool, float*);

// The kernel a pass uses: colour when planes > 2, else the vector grey kernel when
// useSimd is set, else the plain grey kernel.
GatherKernel gather_kernel_for(const QVEngine& e);
GatherKernelAt gather_kernel_at_for(const QVEngine& e);

}  // namespace velum
