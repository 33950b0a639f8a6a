// The modal main dialog of a filter pass.
#pragma once

namespace velum {

// Sets the preview zoom (the offscreens and their fill), opens the dialog
// modally and returns its result; OK renders the whole image, Cancel sets
// runStatus 1. Called by run_dialog once the preview buffers exist.
int run_main_dialog();

// Destroys the two preview offscreens if they exist and clears their references.
void destroy_preview_offscreens();

}  // namespace velum
