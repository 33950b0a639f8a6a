// The Preview button's render: exactly the window the picture shows, at the
// picture's zoom, with the engine that renders the whole image.
#pragma once

namespace velum {

// Copies the visible window into Inbuffer (and its distances into
// distanceBuffer), renders it into Outbuffer with bokehAmount x previewScale
// and the progress hooks muted. 0, or 6 when the distance buffer cannot be had.
// Render failures are shown in an alert and still return 0.
int render_preview();

// Inbuffer = the window of imageOffscreen at the current offsets (alpha, red,
// green, blue; zero outside the view). 0 when either is missing, else 1.
int copy_view_to_input();
// distanceBuffer = byte 0 of the window of distanceOffscreen, rows of
// previewWidth bytes, 0 outside the view. 0 when either is missing, else 1.
int copy_view_to_distance();

}  // namespace velum
