// The dialog run of a filter pass: shape scan, preview buffers and geometry,
// then the modal dialog, or the direct render of a pass without dialog.
#pragma once

#include "hostapi/adm_types.h"

namespace velum {

struct FilterRun;

// Outcome in run.runStatus (0 rendered, 1 cancelled or nothing done, otherwise
// the failure number). Every buffer and offscreen is released on every exit.
void run_dialog(FilterRun& run);

// Frees Inbuffer, Outbuffer and distanceBuffer and destroys both offscreens;
// safe when any of them is already gone.
void release_preview();

// ---- the picture's views: two offscreen images of the whole filter area at
// previewScale (imageOffscreen with the colour, distanceOffscreen with the
// chosen distance layer as grey), previewSourceWidth x previewSourceHeight.

// Destroy the offscreen if it exists and create one of the view size; 1 on
// success, 0 after the failure alert.
int create_image_offscreen();
int create_distance_offscreen();

// Fills imageOffscreen from the document through the host's scaled read; 1 when
// filled, 0 without offscreen, filter record, pixel access or temporary memory.
int image2Ofscr();
// Fills distanceOffscreen from the chosen distance layer (nothing for "none" or
// a layer that cannot be read at 8 bits or more).
void distance2Ofscr();

// Applies the zoom factor s (at most 1.0; a factor that would leave the view
// smaller than the window both ways fits the window instead), keeping the
// window's centre and the scrolling limits; re-creates the offscreens (empty)
// when the view size changes. 1, or 0 when an offscreen cannot be created (the
// caller then asks again for the previous factor).
int set_preview_scale(double s);

// The picture item's draw routine: the rendered window after Preview, else the
// colour or distance view at the current offsets.
void VELUM_HOSTCALL draw_preview(ADMItemRef item, ADMDrawerRef drawer);

}  // namespace velum
