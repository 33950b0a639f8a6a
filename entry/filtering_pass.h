// The filtering pass: everything the first continue after a successful start
// does — run initialisation, the dialog or the direct render, and the render of
// the whole filter rectangle straight into the host's output buffer (band by
// band where the host delivers bands).
#pragma once

namespace velum {

struct FilterRun;

// The whole pass: beginRun, then run_dialog. Outcome in run.runStatus.
void run_filter_pass(FilterRun& run);

// Plug-in folder, image sizes, diagnostic test, layer table, feature flags.
void beginRun();

// Renders the whole filter rectangle with the current settings. Returns and
// leaves in runStatus: 0 success, 1 stopped through the host's abort (nothing
// written), 6 no distance buffer, 16 render failed, 17 selection beyond the
// supported area.
int renderFullImage();

}  // namespace velum
