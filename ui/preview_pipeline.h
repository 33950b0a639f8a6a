// The dialog run of a filter pass: shape scan, preview buffers and geometry,
// then the modal dialog, or the direct render of a pass without dialog.
#pragma once

namespace velum {

struct FilterRun;

// Outcome in run.runStatus (0 rendered, 1 cancelled or nothing done, otherwise
// the failure number). Every buffer and offscreen is released on every exit.
void run_dialog(FilterRun& run);

// Frees Inbuffer, Outbuffer and distanceBuffer and destroys both offscreens;
// safe when any of them is already gone.
void release_preview();

}  // namespace velum
