// ADM Item Suite: texts, values and limits, the routines attached to an item,
// its cursor and its repainting.
#pragma once

#include "hostapi/adm_types.h"

extern "C" {

inline constexpr const char* kADMItemSuite = "ADM Item Suite";
inline constexpr int32 kADMItemSuiteVersion = 4;

struct ADMItemSuite4 {
    ADMDialogRef(VELUM_HOSTCALL* GetDialog)(ADMItemRef item);
    int32(VELUM_HOSTCALL* GetID)(ADMItemRef item);
    void(VELUM_HOSTCALL* GetBoundsRect)(ADMItemRef item, ADMRect* bounds);

    void(VELUM_HOSTCALL* SetText)(ADMItemRef item, const char* text);
    // Copies at most maxLength bytes including the terminating zero.
    void(VELUM_HOSTCALL* GetText)(ADMItemRef item, char* text, int32 maxLength);

    // The routines; the Default... calls run the host's own handling, which a
    // plug-in routine calls where it wants it.
    void(VELUM_HOSTCALL* SetNotifyProc)(ADMItemRef item, ADMItemNotifyProc proc);
    void(VELUM_HOSTCALL* DefaultNotify)(ADMItemRef item, ADMNotifierRef notifier);
    void(VELUM_HOSTCALL* SetDrawProc)(ADMItemRef item, ADMItemDrawProc proc);
    void(VELUM_HOSTCALL* DefaultDraw)(ADMItemRef item, ADMDrawerRef drawer);
    void(VELUM_HOSTCALL* SetTrackProc)(ADMItemRef item, ADMItemTrackProc proc);
    ADMBoolean(VELUM_HOSTCALL* DefaultTrack)(ADMItemRef item, ADMTrackerRef tracker);
    void(VELUM_HOSTCALL* SetMask)(ADMItemRef item, ADMActionMask mask);
    ADMActionMask(VELUM_HOSTCALL* GetMask)(ADMItemRef item);

    // cursorID: a kADM...CursorID; plugin names whose cursor resources are meant.
    void(VELUM_HOSTCALL* SetCursorID)(ADMItemRef item, SPPluginRef plugin, int32 cursorID);
    void(VELUM_HOSTCALL* SetJustify)(ADMItemRef item, int32 justify);
    void(VELUM_HOSTCALL* SetUnits)(ADMItemRef item, int32 units);

    // Numeric values. A value is kept within the item's minimum and maximum:
    // setting one outside them (or typing one) brings it to the limit. The
    // decimal places say how the value is shown and to what it is rounded
    // when typed.
    void(VELUM_HOSTCALL* SetFloatValue)(ADMItemRef item, float value);
    float(VELUM_HOSTCALL* GetFloatValue)(ADMItemRef item);
    void(VELUM_HOSTCALL* SetIntValue)(ADMItemRef item, int32 value);
    int32(VELUM_HOSTCALL* GetIntValue)(ADMItemRef item);
    void(VELUM_HOSTCALL* SetBooleanValue)(ADMItemRef item, ADMBoolean value);
    ADMBoolean(VELUM_HOSTCALL* GetBooleanValue)(ADMItemRef item);
    void(VELUM_HOSTCALL* SetMinFloatValue)(ADMItemRef item, float value);
    void(VELUM_HOSTCALL* SetMaxFloatValue)(ADMItemRef item, float value);
    void(VELUM_HOSTCALL* SetMinIntValue)(ADMItemRef item, int32 value);
    void(VELUM_HOSTCALL* SetMaxIntValue)(ADMItemRef item, int32 value);
    void(VELUM_HOSTCALL* SetPrecision)(ADMItemRef item, int32 decimalPlaces);

    // The entry list of a popup item; null for other kinds.
    ADMListRef(VELUM_HOSTCALL* GetList)(ADMItemRef item);

    // Update paints the item now; Invalidate asks for a paint when the host is
    // next idle.
    void(VELUM_HOSTCALL* Update)(ADMItemRef item);
    void(VELUM_HOSTCALL* Invalidate)(ADMItemRef item);
};

}  // extern "C"
