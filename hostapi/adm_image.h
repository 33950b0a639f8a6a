// ADM Image Suite: offscreen images with direct access to their pixels.
// Pixels are 32 bits, bytes in memory order blue, green, red, fourth byte;
// rows are GetByteWidth bytes apart, top row first.
#pragma once

#include "hostapi/adm_types.h"

extern "C" {

inline constexpr const char* kADMImageSuite = "ADM Image Suite";
inline constexpr int32 kADMImageSuiteVersion = 2;

struct ADMImageSuite2 {
    // Null when the memory cannot be had or a size is not positive. The new
    // image's pixels are undefined.
    ADMImageRef(VELUM_HOSTCALL* Create)(int32 width, int32 height, int32 options);
    void(VELUM_HOSTCALL* Destroy)(ADMImageRef image);
    int32(VELUM_HOSTCALL* GetWidth)(ADMImageRef image);
    int32(VELUM_HOSTCALL* GetHeight)(ADMImageRef image);
    int32(VELUM_HOSTCALL* GetByteWidth)(ADMImageRef image);
    int32(VELUM_HOSTCALL* GetBitsPerPixel)(ADMImageRef image);
    // The address of the top row; valid until EndBaseAddressAccess.
    uint8*(VELUM_HOSTCALL* BeginBaseAddressAccess)(ADMImageRef image);
    void(VELUM_HOSTCALL* EndBaseAddressAccess)(ADMImageRef image);
};

}  // extern "C"
