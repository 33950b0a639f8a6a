// The modal main dialog of a filter pass.
#pragma once

#include <string>
#include <vector>

#include "hostapi/adm_types.h"
#include "hostapi/filter_dialog_items.h"

namespace velum {

// Sets the covering zoom (creating and filling the offscreens), opens the
// dialog modally and returns its result; OK renders the whole image, Cancel
// sets runStatus 1, and a dialog that closes any other way also leaves 1
// (nothing rendered). Called by run_dialog once the preview buffers exist.
int run_main_dialog();

// What every front end does before its dialog opens: the covering zoom (which
// creates the offscreens), the colour view read, the picture flags, and
// runStatus 1 until OK renders.
void prepare_main_dialog();

// A popup's entries in list order: text and entry id.
struct PopupEntry {
    std::string text;
    int32 id;
};
std::vector<PopupEntry> popup_entries(ItemSetting setting);
// The shape shown when the stored one is not in the list.
inline constexpr const char* kFallbackShape = "06";
// For a front end that keeps its own lists: the index of the entry a popup
// opens with (the stored setting's entry, else the fallback: shape "06" or the
// first entry, "none", "Auto(Speed)"), storing that entry's id in the setting.
// -1 for an empty list.
int open_with_entry(ItemSetting setting, const std::vector<PopupEntry>& entries);

// The dialog's initialisation routine: builds every item from the settings
// record. 0 when built; 1 when the dialog or item suite is missing (the dialog
// is then not shown).
int32 VELUM_HOSTCALL build_main_dialog(ADMDialogRef dialog);

}  // namespace velum
