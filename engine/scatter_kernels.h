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
// gather_grey_simd is the AVX2 build of gather_grey; it falls back to gather_grey
// on a processor without AVX2. The photon runs must all lie in one buffer
// (Diff_Photon), as make_photon lays them out.
#pragma once

#include "engine/qv_engine.h"

namespace velum {

using GatherKernel = void (QVEngine::*)(GatherState&, bool, float*);

// The kernel a pass uses: colour when planes > 2, else the vector grey kernel when
// useSimd is set, else the plain grey kernel.
GatherKernel gather_kernel_for(const QVEngine& e);

}  // namespace velum
