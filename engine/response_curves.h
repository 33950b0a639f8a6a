// Tone response curves: tones to light and back.
//
// L(t) = 20 * 10^(tan((t - 135) / 150) / (0.65 / a) - 1.4) on the 8-bit tone scale,
// photon(t) = b * (L(t) - L(0)), so photon(0) is exactly 0. a is the Hardness
// (must be > 0), b the Brightness, g a tone scale applied to t (1.0 everywhere).
// 16-bit tones v (0..32768) sit on the 8-bit scale at t = v * 256 / 32769.
//
// The evaluators keep process-wide caches keyed by their last arguments; keep a
// and b fixed within a pass (alternating b rebuilds the 8-bit table every call).
#pragma once

#include <cstdint>

namespace velum {

// Light of 8-bit tone index (low 8 bits used).
float photon8(unsigned index, double a, double b, double g);
// Light of 16-bit tone index (0..32768; filled lazily, entry by entry).
float photon16(uint16_t index, double a, double b, double g);
// The whole table photon8 reads for (a, b, g), built if needed: 256 values.
// Unchanged until a call with other arguments, so several threads may read it.
const float* photon8_table(double a, double b, double g);
// Every entry of the 16-bit table for (a, b, g), each the value photon16 gives:
// 65536 values (0 beyond 32768 is never asked for). Filled on the calling thread;
// unchanged afterwards until photon16 or this is called with other arguments.
const float* photon16_table(double a, double b, double g);
// L(0) for hardness a, in single precision.
float baseLight(double a);
// Inverse of photon with b = 1: the 8-bit tone (times 32769/256 when depth16) of light x,
// divided by d. Returns 0 for x = 0 without touching the caches. Not clamped.
long double toneFromLight(float x, bool depth16, double a, double d);

}  // namespace velum
