// Light tables of one pass: the photon curve times every pattern-level difference.
//
// QVEngine::make_photon(a, b), a the Hardness, b the Brightness: fills the
// module-wide photon curve photon(k) = b * (L(t) - L(0)), t = k * 256 / toneLevels
// (photon(0) is exactly 0), allocates Diff_Photon with levelCount x levelCount runs
// of toneLevels floats, run (i, j) entry k = photon(k) * (levelValue[i] -
// levelValue[j]), points photonTable[i * 256 + j] at run (i, j), sets refWeight =
// photon(midTone) and alphaToMid (0 -> 0, 1..toneLevels-1 -> midTone).
// Returns 1, also when levelCount is 0 or less (nothing done). Fails with 13 when
// Diff_Photon is still held and with 12 when it cannot be allocated, or when
// toneLevels or levelCount lie outside what the tables hold (1..32769, 1..256).
#pragma once

#include <cstddef>

#include "engine/qv_engine.h"

namespace velum {

// Entries of the module-wide photon curve: enough for a 16-bit pass.
constexpr std::size_t kPhotonCurveSize = 32769;

// The photon curve of the last make_photon (toneLevels entries of it are valid).
const double* photon_curve();

}  // namespace velum
