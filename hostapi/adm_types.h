// Types shared by the dialog manager's suites: references to dialogs, items,
// lists and entries, geometry, and the routines a plug-in attaches to items.
//
// Both sides are ours (the plug-in's dialogs in ui/, the command-line host's
// dialog manager in host/), so the layout only has to agree between them.
#pragma once

#include "hostapi/plugin_api.h"

extern "C" {

struct ADMDialogOpaque;
using ADMDialogRef = ADMDialogOpaque*;
struct ADMItemOpaque;
using ADMItemRef = ADMItemOpaque*;
struct ADMListOpaque;
using ADMListRef = ADMListOpaque*;
struct ADMEntryOpaque;
using ADMEntryRef = ADMEntryOpaque*;
struct ADMNotifierOpaque;
using ADMNotifierRef = ADMNotifierOpaque*;
struct ADMTrackerOpaque;
using ADMTrackerRef = ADMTrackerOpaque*;
struct ADMDrawerOpaque;
using ADMDrawerRef = ADMDrawerOpaque*;
struct ADMImageOpaque;
using ADMImageRef = ADMImageOpaque*;

using ADMBoolean = int32;
using ADMUserData = void*;
using ADMActionMask = uint32;
using ADMAction = int32;
using ADMModifiers = uint32;

// Dialog coordinates: pixels, origin at the top-left of the dialog's client
// area (or of the item, for the item-local rectangles of drawers); right and
// bottom are exclusive.
struct ADMRect {
    int32 left, top, right, bottom;
};
struct ADMPoint {
    int32 h, v;
};

// The dialog's initialisation routine: 0 when built; anything else closes the
// dialog before it is shown (the modal call then returns -1).
using ADMDialogInitProc = int32(VELUM_HOSTCALL*)(ADMDialogRef dialog);
// Called once right after an item is created; may be null.
using ADMItemInitProc = ADMBoolean(VELUM_HOSTCALL*)(ADMItemRef item);
// Called when the user changes or presses an item.
using ADMItemNotifyProc = void(VELUM_HOSTCALL*)(ADMItemRef item, ADMNotifierRef notifier);
// Paints the item; the drawer's origin is the item's top-left corner.
using ADMItemDrawProc = void(VELUM_HOSTCALL*)(ADMItemRef item, ADMDrawerRef drawer);
// Receives the item's mouse events; returns non-zero when it handled the event
// itself (the host then skips its default tracking, e.g. a button's press).
using ADMItemTrackProc = ADMBoolean(VELUM_HOSTCALL*)(ADMItemRef item, ADMTrackerRef tracker);

// Item kinds, named by text.
inline constexpr const char* kADMTextPushButtonType = "ADM Text Push Button Type";
inline constexpr const char* kADMTextCheckBoxType = "ADM Text Check Box Type";
inline constexpr const char* kADMTextStaticType = "ADM Text Static Type";
inline constexpr const char* kADMTextEditType = "ADM Text Edit Type";
inline constexpr const char* kADMTextEditPopupType = "ADM Text Edit Popup Type";
inline constexpr const char* kADMPictureStaticType = "ADM Picture Static Type";

// Dialog styles.
inline constexpr int32 kADMModalDialogStyle = 0;

// Tracker actions.
inline constexpr ADMAction kADMMouseMovedAction = 0;       // button up
inline constexpr ADMAction kADMMouseMovedDownAction = 1;   // button held
inline constexpr ADMAction kADMButtonDownAction = 2;
inline constexpr ADMAction kADMButtonUpAction = -2;

// Modifier keys, for the tracker's TestModifier.
inline constexpr ADMModifiers kADMShiftKeyModifier = 0x00000020;

// Action mask bits. Plain presses, moves with the button held and releases
// always reach an item's track routine; presses and releases made while a
// modifier key is held reach it only when the item asks for them.
inline constexpr ADMActionMask kADMButtonDownWithModifiersMask = 0x00000020;
inline constexpr ADMActionMask kADMButtonUpWithModifiersMask = 0x00200000;

// Standard cursors.
inline constexpr int32 kADMArrowCursorID = -1;
inline constexpr int32 kADMCrossCursorID = -2;
inline constexpr int32 kADMGrabHandCursorID = -7;

// Text justification.
inline constexpr int32 kADMLeftJustify = 0;
inline constexpr int32 kADMCenterJustify = 1;
inline constexpr int32 kADMRightJustify = 2;

// Units of numeric items.
inline constexpr int32 kADMNoUnits = 0;

}  // extern "C"
