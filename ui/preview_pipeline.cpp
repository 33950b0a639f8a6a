#include "ui/preview_pipeline.h"

#include <algorithm>
#include <cstring>

#include "engine/allocation.h"
#include "entry/filtering_pass.h"
#include "entry/host_services.h"
#include "entry/parameter_block.h"
#include "entry/paths.h"
#include "entry/plugin_entry.h"
#include "entry/shape_calls.h"
#include "ui/main_dialog.h"

namespace velum {

void release_preview() {
    ParameterBlock& pb = params();
    release(pb.Inbuffer);
    release(pb.Outbuffer);
    release(pb.distanceBuffer);
    destroy_preview_offscreens();
}

namespace {

// Releases the preview at every exit of the dialog run, a raised failure included.
struct PreviewRelease {
    ~PreviewRelease() { release_preview(); }
};

}  // namespace

void run_dialog(FilterRun& run) {
    ParameterBlock& pb = params();
    PreviewRelease releaseAtExit;
    pb.filterRecord = run.filterRecord;
    if (std::strcmp(pb.pluginFolder, "none") == 0) beginRun();

    if (!run.skipDialog) {
        scan_shapes();
        if (pb.shapeCount < 1) {
            alert("Shape files not found: please check directory [pattern]");
            // Nothing was done: the run ends as cancelled, whatever an earlier pass left.
            run.runStatus = 1;
            return;
        }
    }

    const int PW = pb.previewWidth, PH = pb.previewHeight;
    if (pb.Inbuffer) {
        alert("Inbuffer is not NULL before allocation");
        run.runStatus = 3;
        return;
    }
    pb.previewRowBytes = 4 * PW;
    pb.Inbuffer = try_alloc<uint8_t>(static_cast<std::size_t>(std::max(PH, 0)) * std::max(pb.previewRowBytes, 0));
    if (!pb.Inbuffer) {
        run.runStatus = 4;
        copy_text(run.statusText, "Can not allocate preview input buffer", sizeof run.statusText);
        return;
    }
    if (pb.Outbuffer) {
        alert("Outbuffer is not NULL before allocation");
        run.runStatus = 7;
        return;
    }
    pb.Outbuffer = try_alloc<uint8_t>(static_cast<std::size_t>(std::max(PH, 0)) * std::max(pb.previewRowBytes, 0));
    if (!pb.Outbuffer) {
        run.runStatus = 8;
        copy_text(run.statusText, "Can not allocate preview output buffer", sizeof run.statusText);
        return;
    }
    if (pb.imageOffscreen) {
        alert("Offscreen buffer is not NULL before allocation");
        run.runStatus = 1;
        return;
    }

    const int VW = pb.visibleWidth, VH = pb.visibleHeight;
    pb.previewScale = 1.0;
    pb.previewSourceWidth = VW;
    pb.previewSourceHeight = VH;
    pb.previewOffsetX = -((PW - VW) / 2);
    pb.previewOffsetY = -((PH - VH) / 2);
    pb.previewRendered = 0;
    pb.showDistanceMap = 0;

    if (run.skipDialog) {
        renderFullImage();
        copy_text(run.statusText, pb.engineErrorText, sizeof run.statusText);
    } else {
        pb.distanceLayerIndex = 0;
        pb.modalResult = run_main_dialog();
    }
    run.runStatus = pb.runStatus;
}

}  // namespace velum
