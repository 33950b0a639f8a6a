// The input of one render: the image views, the distance view, the settings,
// the shape to load and the progress hooks, in one plain record. The plug-in
// builds it in one place, for the whole image and for the preview alike.
#pragma once

#include <cstddef>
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
    // Called once the render holds its own copy of the values, before it takes
    // its band buffers; the view is not read again. Lets the owner free the
    // values early (a camera-size layer is tens of megabytes). Null: kept.
    void (*copied)(void* context) = nullptr;
    void* context = nullptr;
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

// The source rows one band of a render reads and the rows it writes, each
// [top, bottom) in source coordinates; every band spans the region's columns.
struct BandRows {
    int inTop = 0, inBottom = 0;
    int outTop = 0, outBottom = 0;
};

// Where a band's pixels are: the source at column 0 of row inTop, the target
// at column 0 of row outTop, laid out as the job's source and target otherwise.
struct BandView {
    const uint8_t* data8 = nullptr;
    const uint16_t* data16 = nullptr;
    int rowBytes = 0;
    void* target = nullptr;
    int targetRowBytes = 0;
};

// A render in horizontal bands of output rows: each band reads its rows and
// the margin its blur needs, and has buffers for that band only. The result
// is the same for every band height.
constexpr int kChooseBandRows = -1;
constexpr int kBandCancelled = 2;
struct BandFeed {
    // Output rows per band: 0 renders the region in one piece, kChooseBandRows
    // lets the render choose (several times its margin, within spaceBytes).
    int rows = 0;
    // Bytes a band may take, the host's own band rows (hostRowBytes for each
    // row it delivers, in and out) included; 0: no limit.
    std::size_t spaceBytes = 0;
    std::size_t hostRowBytes = 0;
    // Hands the band over: points view at its rows and returns 0, or stops
    // the render: kBandCancelled when the user stopped it, else the host's error. Null: the bands are cut from the job's
    // source and target. With it the job's source and target give only the
    // geometry, row bytes and sample depth.
    int (*fetch)(void* context, const BandRows& rows, BandView& view) = nullptr;
    void* context = nullptr;
};

struct RenderJob {
    SourceImageDesc source;
    TargetImageDesc target;
    DistanceInput distance;  // read when settings.distanceLayerIndex != 0
    RenderSettings settings;
    ProgressHooks progress;
    RenderStats* stats = nullptr;  // filled with the stage timings when set (not owned)
    BandFeed bands;  // by default the region in one piece
};

}  // namespace velum
