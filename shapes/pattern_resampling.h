// Scaling the packed pattern to the disc diameter of a pass.
//
// QVEngine::resize_pattern(i) reads Pattern (shapeWidth W x shapeHeight H pixels,
// `planes` interleaved bytes) and writes slot i: m_mapzp[i], `planes` float planes
// of slotWidth[i] x slotHeight[i] values in 0..255, one plane after another. The
// scale s = slotDiameter[i] / W holds for both directions (aspect ratio kept) and
// the scaled shape is centred in the slot. Each source pixel is a square of side s
// on the target grid; every target cell it overlaps receives its value times the
// covered fraction, so a pixel may reach many cells when the shape is narrower than
// the disc (s > 1). Parts of the shape outside the slot (a shape taller than wide)
// are clipped away. Each plane is then scaled so that its peak equals the peak of
// the source plane; an all-zero plane stays zero. An existing slot is reused when
// it is large enough. Ends with smear_micro_pattern(i).
//
// Returns 1 on success; 0 with status 4 ("Can not allocate dmapp[] at
// resize_pattern()", slot unchanged, or "Can not allocate m_mapzp[] at
// resize_pattern()", slot null) or the smear's status 7.
#pragma once

#include "engine/qv_engine.h"
