// ADM Dialog Suite: modal dialogs built in code, their items, default and
// cancel items, and the end of the modal loop.
#pragma once

#include "hostapi/adm_types.h"

extern "C" {

inline constexpr const char* kADMDialogSuite = "ADM Dialog Suite";
inline constexpr int32 kADMDialogSuiteVersion = 5;

struct ADMDialogSuite5 {
    // Creates the dialog, calls initProc with it, then runs the modal loop
    // until a notifier calls EndModal; returns the result given to EndModal,
    // or -1 when the dialog could not be created or initProc returned non-zero.
    // dialogID 0 means that no dialog resource is used.
    int32(VELUM_HOSTCALL* Modal)(SPPluginRef plugin, const char* name, int32 dialogID,
                                 int32 style, ADMDialogInitProc initProc, ADMUserData userData,
                                 int32 options);
    // Ends the modal loop after the running notifier returns. cancelling is
    // informative only.
    void(VELUM_HOSTCALL* EndModal)(ADMDialogRef dialog, int32 modalResult, ADMBoolean cancelling);

    void(VELUM_HOSTCALL* Size)(ADMDialogRef dialog, int32 width, int32 height);
    void(VELUM_HOSTCALL* Move)(ADMDialogRef dialog, int32 h, int32 v);
    void(VELUM_HOSTCALL* SetText)(ADMDialogRef dialog, const char* text);
    ADMUserData(VELUM_HOSTCALL* GetUserData)(ADMDialogRef dialog);

    // Creates an item of the given kind (kADM...Type) at bounds; null on failure.
    ADMItemRef(VELUM_HOSTCALL* CreateItem)(ADMDialogRef dialog, int32 itemID, const char* itemType,
                                           const ADMRect* bounds, ADMItemInitProc initProc,
                                           ADMUserData userData, int32 options);
    // The item with this id, or null.
    ADMItemRef(VELUM_HOSTCALL* GetItem)(ADMDialogRef dialog, int32 itemID);

    // The default item is pressed by Return, the cancel item by Escape or by
    // closing the window.
    void(VELUM_HOSTCALL* SetDefaultItemID)(ADMDialogRef dialog, int32 itemID);
    int32(VELUM_HOSTCALL* GetDefaultItemID)(ADMDialogRef dialog);
    void(VELUM_HOSTCALL* SetCancelItemID)(ADMDialogRef dialog, int32 itemID);
    int32(VELUM_HOSTCALL* GetCancelItemID)(ADMDialogRef dialog);
};

}  // extern "C"
