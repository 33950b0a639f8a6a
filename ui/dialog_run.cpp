// The dialog stage of a filtering pass: the shape scan, the preview buffers
// and the view's first geometry, then the front end the host can show (the
// dialog manager's dialog, or the native one), or the render of a pass
// without dialog.
#include "entry/filter_dialog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/allocation.h"
#include "engine/render_stats.h"
#include "entry/filtering_pass.h"
#include "entry/host_capabilities.h"
#include "entry/host_services.h"
#include "entry/parameter_block.h"
#include "entry/paths.h"
#include "entry/plugin_entry.h"
#include "entry/shape_table.h"
#include "ui/main_dialog.h"
#include "ui/native_dialog.h"
#include "ui/preview_pipeline.h"

namespace velum {

namespace {

// Owns the preview for the dialog run: Inbuffer, Outbuffer, distanceBuffer
// and both offscreens are released at every exit, a raised failure included.
struct PreviewRelease {
    ~PreviewRelease() {
        ParameterBlock& pb = params();
        release(pb.Inbuffer);
        release(pb.Outbuffer);
        release(pb.distanceBuffer);
        destroy_preview_offscreens();
        use_offscreen_store(OffscreenStore::Host);
    }
};

// False, after the alert, when no shape file was found: nothing was done, so
// the run ends as cancelled, whatever an earlier pass left.
bool scan_shape_files(FilterRun& run) {
    ParameterBlock& pb = params();
    const Stopwatch scan;
    scan_shapes();
    print_scan_stats_if_asked(scan.seconds(), pb.shapeCount);
    if (pb.shapeCount >= 1) return true;
    alert("Shape files not found: please check directory [pattern]");
    run.runStatus = 1;
    return false;
}

// One preview buffer's texts and run numbers: a buffer left from before, and
// one that cannot be had.
struct PreviewBuffer {
    uint8_t* ParameterBlock::*field;
    const char* leftOver;
    int32_t leftOverStatus;
    const char* noMemory;
    int32_t noMemoryStatus;
};
constexpr PreviewBuffer kPreviewBuffers[] = {
    {&ParameterBlock::Inbuffer, "Inbuffer is not NULL before allocation", 3,
     "Can not allocate preview input buffer", 4},
    {&ParameterBlock::Outbuffer, "Outbuffer is not NULL before allocation", 7,
     "Can not allocate preview output buffer", 8},
};

// The window's two four-byte buffers, in and out; false with the run's
// status (and text, for a failed allocation) set.
bool allocate_preview_buffers(FilterRun& run) {
    ParameterBlock& pb = params();
    pb.previewRowBytes = 4 * pb.previewWidth;
    const std::size_t bytes =
        static_cast<std::size_t>(std::max(pb.previewHeight, 0)) * std::max(pb.previewRowBytes, 0);
    for (const PreviewBuffer& b : kPreviewBuffers) {
        uint8_t*& buffer = pb.*b.field;
        if (buffer) {
            alert(b.leftOver);
            run.runStatus = b.leftOverStatus;
            return false;
        }
        buffer = try_alloc<uint8_t>(bytes);
        if (!buffer) {
            run.runStatus = b.noMemoryStatus;
            copy_text(run.statusText, b.noMemory, sizeof run.statusText);
            alert_or_raise(run.statusText);
            return false;
        }
    }
    if (pb.imageOffscreen) {
        alert("Offscreen buffer is not NULL before allocation");
        run.runStatus = 1;
        return false;
    }
    return true;
}

// The whole visible area at full size, centred in the window.
void centre_full_size_view() {
    ParameterBlock& pb = params();
    pb.previewScale = 1.0;
    pb.previewSourceWidth = pb.visibleWidth;
    pb.previewSourceHeight = pb.visibleHeight;
    pb.previewOffsetX = -((pb.previewWidth - pb.visibleWidth) / 2);
    pb.previewOffsetY = -((pb.previewHeight - pb.visibleHeight) / 2);
    pb.previewRendered = 0;
    pb.showDistanceMap = 0;
}

#if defined(_WIN32)
// Test hook: VELUMBRANT_NATIVE_DIALOG=1 shows the native dialog in any host.
bool native_dialog_forced() {
    const char* v = std::getenv("VELUMBRANT_NATIVE_DIALOG");
    return v && std::strcmp(v, "1") == 0;
}
#endif

enum class DialogChoice { none, dialogManager, native };

// The dialog manager's dialog where the host offers it; a host that offers only
// part of it gets that dialog too, which names the suite it lacks. Every other
// host gets the native dialog.
DialogChoice choose_dialog() {
#if defined(_WIN32)
    if (native_dialog_forced()) return DialogChoice::native;
#endif
    const HostCapabilities& caps = host_capabilities();
    return caps.has_dialog_manager() || caps.has_any_dialog_suite() ? DialogChoice::dialogManager
                                                                    : DialogChoice::native;
}

// What the dialog would have chosen on its first run, for a run that meant to
// show it but has none: the shape "06" (else the first) for an index that names
// no scanned shape, and Auto(Speed) for a quality that names none.
void take_dialog_defaults() {
    ParameterBlock& pb = params();
    if (pb.irisShapeIndex < 0 || pb.irisShapeIndex >= pb.shapeCount) {
        pb.irisShapeIndex = 0;
        for (int i = 0; i < pb.shapeCount; ++i)
            if (std::strcmp(pb.shapeNames[i], kFallbackShape) == 0) pb.irisShapeIndex = i;
    }
    if (pb.quality < 1 || pb.quality > 5) pb.quality = 1;
}

void render_without_dialog(FilterRun& run) {
    renderFullImage();
    copy_text(run.statusText, params().engineErrorText, sizeof run.statusText);
}

void run_dialog_manager_dialog() {
    ParameterBlock& pb = params();
    pb.distanceLayerIndex = 0;
    pb.modalResult = run_main_dialog();
}

// The native dialog; where no window can be made, the dialog manager's
// dialog if the host has part of it (the native one was asked for), else the
// recorded settings rendered as a run without dialog.
void run_native_dialog_or_fallback(FilterRun& run) {
    ParameterBlock& pb = params();
    // The dialog opens with "none", as the dialog manager's does.
    const int32_t recordedLayer = pb.distanceLayerIndex;
    pb.distanceLayerIndex = 0;
    const int outcome = run_native_dialog(reinterpret_cast<void*>(host_capabilities().parentWindow));
    if (outcome < 0 && host_capabilities().has_any_dialog_suite()) {
        pb.modalResult = run_main_dialog();
        return;
    }
    if (outcome < 0) {
        pb.distanceLayerIndex = recordedLayer;
        take_dialog_defaults();
        render_without_dialog(run);
        return;
    }
    pb.modalResult = outcome;
    if (outcome == kNativeDialogCancelled) pb.runStatus = 1;
}

}  // namespace

void run_dialog(FilterRun& run) {
    ParameterBlock& pb = params();
    PreviewRelease releaseAtExit;
    pb.filterRecord = run.filterRecord;
    if (std::strcmp(pb.pluginFolder, "none") == 0) beginRun();
    if (!run.skipDialog && !scan_shape_files(run)) return;
    if (!allocate_preview_buffers(run)) return;
    centre_full_size_view();
    switch (run.skipDialog ? DialogChoice::none : choose_dialog()) {
        case DialogChoice::none: render_without_dialog(run); break;
        case DialogChoice::dialogManager: run_dialog_manager_dialog(); break;
        case DialogChoice::native: run_native_dialog_or_fallback(run); break;
    }
    run.runStatus = pb.runStatus;
}

}  // namespace velum
