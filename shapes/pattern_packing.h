// Repacking the loaded iris shape into the engine's pattern layout.
//
// QVEngine::pack_pattern_alpha (members declared in engine/qv_engine.h):
//   reads shapePixels (shapeWidth x shapeHeight pixels, `planes` bytes each, rows
//   shapeRowBytes apart, the first three bytes blue, green, red) and writes
//   Pattern as interleaved [red, red, green, blue] pixels; planes becomes 4. With
//   1 or 2 bytes per pixel the last byte stands in for the missing ones; with 4 or
//   more only the first three are read. Allocates Pattern, patternRowFirst and
//   patternRowLast (a leftover buffer is released first). On failure, or when the
//   shape is missing or its geometry is unusable, status 2 and the message
//   "Can not allocate local Pattern[] in pack_pattern_alpha"; whatever was
//   allocated stays for the pass's release.
//
// QVEngine::pattern_bounds:
//   fills patternRowFirst/patternRowLast with the first and last lit column of each
//   row over all planes (999999 / -999999 for a dark row) and reduces a grey
//   pattern (all bytes of every pixel equal) in place to [grey, grey], planes 2.
//   Does nothing when Pattern or a row array is missing.
#pragma once

#include "engine/qv_engine.h"

namespace velum {

constexpr int32_t kRowUnlitFirst = 999999;
constexpr int32_t kRowUnlitLast = -999999;

}  // namespace velum
