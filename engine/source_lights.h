// make_source_lights: the vector grey kernel's lights of the working copy.
//
// For every word k of a pixel of Src_Data_sh, float k of the same pixel in
// Src_Light_sh is the pass's top run's entry for that word (the light the
// kernel would look up), at the same offsets as the words. With them the
// kernel reads a pixel's four lights in one load instead of five dependent
// ones, and a 16-bit pass no longer reads a 128 KB run per cell.
//
// Made only where the driver lent room for them (lend_lights), for a pass of
// the vector grey kernel with a pattern, and when every light above tone 0 is
// above 0, so that a light of 0 tells an uncovered pixel as channel 0 does.
// Otherwise Src_Light_sh stays null and the kernel looks the words up itself,
// with the same results. Rows preprocessing left unwritten are left alone.
#pragma once

#include "engine/qv_engine.h"

namespace velum {

// Returns whether it made them (Src_Light_sh set, until release_pass_buffers).
bool make_source_lights(QVEngine& e);

}  // namespace velum
