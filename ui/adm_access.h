// The dialog manager's suites as the dialogs use them, and the guard that keeps
// a failure raised inside a dialog callback from unwinding through the host.
#pragma once

#include "entry/host_services.h"
#include "hostapi/adm_dialog.h"
#include "hostapi/adm_drawer.h"
#include "hostapi/adm_image.h"
#include "hostapi/adm_item.h"
#include "hostapi/adm_list.h"
#include "hostapi/adm_tracker.h"
#include "hostapi/filter_dialog_items.h"

namespace velum {

// Acquired on first use; null when the host does not have the suite.
inline const ADMDialogSuite5* adm_dialog() { return find<ADMDialogSuite5>(Suite::ADMDialog); }
inline const ADMItemSuite4* adm_item() { return find<ADMItemSuite4>(Suite::ADMItem); }
inline const ADMListSuite3* adm_list() { return find<ADMListSuite3>(Suite::ADMList); }
inline const ADMEntrySuite2* adm_entry() { return find<ADMEntrySuite2>(Suite::ADMEntry); }
inline const ADMTrackerSuite1* adm_tracker() { return find<ADMTrackerSuite1>(Suite::ADMTracker); }
inline const ADMDrawerSuite3* adm_drawer() { return find<ADMDrawerSuite3>(Suite::ADMDrawer); }
inline const ADMImageSuite2* adm_image() { return find<ADMImageSuite2>(Suite::ADMImage); }

// The dialog manager's item type for an item of the table.
const char* adm_item_type(ItemKind kind);
// Creates an item of the table at its place in the layout.
ADMItemRef create_table_item(const ADMDialogSuite5& ds, ADMDialogRef dialog, const DialogItem& item,
                             const DialogLayout& layout);

// The host calls the dialogs' routines from inside its modal loop, so nothing
// may be raised through it. A callback runs its body through callback_guard: a
// raised failure is kept, the dialog (when known) is ended, and the failure is
// raised again by raise_kept_failure once the modal call has returned, where
// the selector dispatch's guard handles it.
template <class F>
void callback_guard(ADMDialogRef dialog, F&& body) noexcept;
void keep_failure(ADMDialogRef dialog) noexcept;  // inside a catch block
void raise_kept_failure();
bool failure_kept() noexcept;

template <class F>
void callback_guard(ADMDialogRef dialog, F&& body) noexcept {
    try {
        body();
    } catch (...) {
        keep_failure(dialog);
    }
}

}  // namespace velum
