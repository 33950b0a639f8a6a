// The dialog stage of a filtering pass, as the pass asks for it. The dialog
// side (ui/, which sits above the entry) provides it, so the pass reaches the
// dialog without the entry including any of it.
#pragma once

namespace velum {

struct FilterRun;

// Shape scan, preview buffers and view geometry, then the modal dialog, or the
// direct render of a pass without dialog. Outcome in run.runStatus (0
// rendered, 1 cancelled or nothing done, otherwise the failure number). Every
// buffer and offscreen is released on every exit.
void run_dialog(FilterRun& run);

}  // namespace velum
