// The dialog's picture: the zoom rule over the two offscreen views, and the
// picture as the dialog manager's draw routine paints it or as a front end
// that paints it itself receives it.
#pragma once

#include <cstdint>

#include "hostapi/adm_types.h"
#include "ui/preview_offscreens.h"

namespace velum {

// Applies the zoom factor s (at most 1.0; a factor that would leave the view
// smaller than the window both ways fits the window instead), keeping the
// window's centre and the scrolling limits; re-creates the offscreens (empty)
// when the view size changes. 1, or 0 when an offscreen cannot be created (the
// caller then asks again for the previous factor).
int set_preview_scale(double s);

// The picture item's draw routine: the rendered window after Preview, else the
// colour or distance view at the current offsets.
void VELUM_HOSTCALL draw_preview(ADMItemRef item, ADMDrawerRef drawer);

// What the picture shows, as PW x PH pixels of blue, green, red, alpha for a
// front end that paints it itself: the rendered window after Preview, else
// the colour or distance view at the current offsets, on mid grey.
void compose_preview(uint8_t* pixels, int rowBytes);

}  // namespace velum
