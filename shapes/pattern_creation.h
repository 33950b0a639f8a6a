// Turning the float slot into the byte pattern the gather kernels read.
//
// QVEngine::prepare_pattern(): slot 0 gets diameter's edge (the ceiling, made odd)
// and slotDiameter[0] = diameter; a diameter of exactly 1.0 makes no pattern (the
// scatter loop copies) and returns 1; otherwise resize_pattern(0) then
// new_pattern(0), 1 only when both succeed.
//
// QVEngine::new_pattern(i): newPattern = slot i mirrored through its centre, one
// byte plane after another, each value v quantised from u = v + 0.5 by the rule of
// `quality` (see quantise_pattern_value) and truncated. Then fills patternWidth/
// Height/HalfW/HalfH, planeNorm (1 / byte sum of a plane, left alone for an empty
// plane), planeSlot, the row tables rowStart/rowEnd/coreStart/coreEnd (first 1024
// rows), coreNotFlat and the level tables levelIndex/levelValue/levelCount.
// Fails with 11 when newPattern is still held, 10 when it cannot be allocated.
#pragma once

#include "engine/qv_engine.h"

namespace velum {

// One quantisation step: u is slot value + 0.5; quality the Quality id (1 Auto
// Speed, 2 Auto Quality, 3 Low, 4 Normal, 5 High, 6 and above as 1, 0 or below
// unchanged); d the pass's disc diameter; sixteenBit snaps the intermediate values
// to multiples of 8. Returns the byte value stored (u truncated, held to 0..255).
uint8_t quantise_pattern_value(double u, int quality, double d, bool sixteenBit);

}  // namespace velum
