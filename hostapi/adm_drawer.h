// ADM Drawer Suite: painting an item. Coordinates are the item's own, with
// (0, 0) at its top-left corner; everything is clipped to the item.
#pragma once

#include "hostapi/adm_types.h"

extern "C" {

inline constexpr const char* kADMDrawerSuite = "ADM Drawer Suite";
inline constexpr int32 kADMDrawerSuiteVersion = 3;

struct ADMDrawerSuite3 {
    // The area being painted: (0, 0, item width, item height).
    void(VELUM_HOSTCALL* GetBoundsRect)(ADMDrawerRef drawer, ADMRect* bounds);
    // The drawing colour as red << 24 | green << 16 | blue << 8 | 0xFF.
    void(VELUM_HOSTCALL* SetRGBColor)(ADMDrawerRef drawer, uint32 packedColor);
    // A one-pixel line from a up to (not including) b.
    void(VELUM_HOSTCALL* DrawLine)(ADMDrawerRef drawer, const ADMPoint* a, const ADMPoint* b);
    void(VELUM_HOSTCALL* FillRect)(ADMDrawerRef drawer, const ADMRect* rect);
    // Copies the image with its top-left corner at the point. The image's
    // fourth byte is not used: images are drawn opaque.
    void(VELUM_HOSTCALL* DrawADMImage)(ADMDrawerRef drawer, ADMImageRef image,
                                       const ADMPoint* topLeft);
};

}  // extern "C"
