// ADM Tracker Suite: the mouse event handed to an item's track routine.
#pragma once

#include "hostapi/adm_types.h"

extern "C" {

inline constexpr const char* kADMTrackerSuite = "ADM Tracker Suite";
inline constexpr int32 kADMTrackerSuiteVersion = 1;

struct ADMTrackerSuite1 {
    // One of the kADM...Action values.
    ADMAction(VELUM_HOSTCALL* GetAction)(ADMTrackerRef tracker);
    // The mouse position in item coordinates.
    void(VELUM_HOSTCALL* GetPoint)(ADMTrackerRef tracker, ADMPoint* point);
    // Non-zero when every key of the kADM...Modifier mask is held.
    ADMBoolean(VELUM_HOSTCALL* TestModifier)(ADMTrackerRef tracker, ADMModifiers modifier);
    ADMModifiers(VELUM_HOSTCALL* GetModifiers)(ADMTrackerRef tracker);
};

}  // extern "C"
