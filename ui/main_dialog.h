// The modal main dialog of a filter pass.
#pragma once

#include "hostapi/adm_types.h"

namespace velum {

// Sets the covering zoom (creating and filling the offscreens), opens the
// dialog modally and returns its result; OK renders the whole image, Cancel
// sets runStatus 1, and a dialog that closes any other way also leaves 1
// (nothing rendered). Called by run_dialog once the preview buffers exist.
int run_main_dialog();

// The dialog's initialisation routine: builds every item from the settings
// record. 0 when built; 1 when the dialog or item suite is missing (the dialog
// is then not shown).
int32 VELUM_HOSTCALL build_main_dialog(ADMDialogRef dialog);

// Destroys the two preview offscreens if they exist and clears their references.
void destroy_preview_offscreens();

}  // namespace velum
