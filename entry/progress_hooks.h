// Progress hooks of a render: they forward the progress to the host's bar and
// poll the host's abort test during the whole-image render, and stay silent
// while the preview renders (muteProgress 1) or when no filter record is set.
#pragma once

namespace velum {

// Reports (done, total); nonzero when the host asks to stop.
int host_progress(int done, int total);
// The same for the layer passes' count, which the renderer maps onto the whole render.
int engine_progress(int done, int total);

// Installs both as the renderer's progress hooks.
void install_progress_hooks();

}  // namespace velum
