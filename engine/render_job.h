// The input of one render: the image views, the distance view, the settings,
// the shape to load and the progress hooks, in one plain record. The plug-in
// builds it in one place, for the whole image and for the preview alike.
#pragma once

#include <cstdint>

#include "engine/depth_compositing.h"
#include "engine/render_stats.h"

namespace velum {

struct SourceImageDesc {
    int rowBytes = 0;            // bytes per source row
    int width = 0, height = 0;   // size of the source buffer
    const uint8_t* data8 = nullptr;    // 8-bit samples, or null
    const uint16_t* data16 = nullptr;  // 16-bit samples (0..32768), or null
    int top = 0, bottom = 0, left = 0, right = 0;  // region to render; bottom/right exclusive
    int planes = 3;  // 3 = R,G,B; 4 = leading coverage sample, then R,G,B
};

struct TargetImageDesc {
    void* data = nullptr;  // laid out like the source: same coordinates, same pixel
    int rowBytes = 0;
    int planes = 3;
};

struct DistanceInput {
    int rowBytes = 0;
    int width = 0, height = 0;
    const uint8_t* data8 = nullptr;
    const uint16_t* data16 = nullptr;  // 0..32768, mapped onto 0..255
};

// Progress hooks of a render; nonzero = stop. host_progress gets the driver's
// own checkpoints, engine_progress the layer passes' counts already mapped
// onto the whole render (0..100). A null hook is silent and never stops.
struct ProgressHooks {
    int (*host_progress)(int done, int total) = nullptr;
    int (*engine_progress)(int done, int total) = nullptr;
};

// The user's settings as one render sees them.
struct RenderSettings {
    double hardness = 1.0;
    double brightness = 1.0;
    double bokehAmount = 20.0;
    double onFocusDistance = 0.0;
    int32_t distancePrecision = 10;
    int32_t quality = 1;
    int32_t distanceLayerIndex = 0;  // 0: no distance layer, one step
    char pluginFolder[512] = {};
    char patternFolder[512] = {};
    char shapeFilePath[512] = {};  // the iris shape file the render loads
    int32_t useSimd = 1;
    int32_t alphaBokeh = 0;
    int32_t useMicro = 0;
    // How the distance steps meet (kEdgesClassic adds them, kEdgesDepthOrdered
    // composites them far to near) and which end of the distance scale is near.
    // Without a distance layer there is one step and both give the same image.
    int32_t edgeMode = kEdgesClassic;
    int32_t nearEnd = kNearWhite;
};

struct RenderJob {
    SourceImageDesc source;
    TargetImageDesc target;
    DistanceInput distance;  // read when settings.distanceLayerIndex != 0
    RenderSettings settings;
    ProgressHooks progress;
    RenderStats* stats = nullptr;  // filled with the stage timings when set (not owned)
};

}  // namespace velum
