// The filtering pass: the run's set-up (plug-in folder, sizes, layer table,
// feature flags), the dialog stage, and the whole-image render into the
// host's output buffer.
#include "entry/filtering_pass.h"

#include <cstdio>
#include <cstring>

#include "engine/allocation.h"
#include "engine/qv_engine.h"
#include "engine/rendering.h"
#include "entry/band_requests.h"
#include "entry/distance_buffer.h"
#include "entry/distance_sources.h"
#include "entry/filter_dialog.h"
#include "entry/host_capabilities.h"
#include "entry/host_file_list.h"
#include "entry/host_services.h"
#include "entry/parameter_block.h"
#include "entry/paths.h"
#include "entry/plugin_entry.h"
#include "entry/plugin_folder.h"
#include "entry/progress_hooks.h"
#include "entry/record_geometry.h"
#include "entry/render_job.h"
#include "entry/shape_table.h"

namespace velum {

namespace {

FilterRecord* record() { return static_cast<FilterRecord*>(params().filterRecord); }

void build_layer_table(ParameterBlock& pb, const FilterRecord* fr) {
    pb.layerListCount = 1;
    pb.layerList[0] = nullptr;
    // The layer list came with version 2 of the document description.
    const ReadImageDocumentDesc* doc = fr ? fr->documentInfo : nullptr;
    const ReadLayerDesc* layer = (doc && doc->maxVersion >= 2) ? doc->layersDescriptor : nullptr;
    // Layers beyond the table's last entry are not listed.
    for (; layer && pb.layerListCount < kLayerListEntries; layer = layer->next) {
        if (layer->isPixelBased) pb.layerList[pb.layerListCount++] = layer;
    }
    // Then what else this host gives to take the distance from.
    add_distance_sources(pb, fr);
    // Entries past the table come from an earlier pass (or another document):
    // cleared, so nothing can reach a descriptor the host no longer holds.
    for (int i = pb.layerListCount; i < kLayerListEntries; ++i) pb.layerList[i] = nullptr;
}

}  // namespace

void beginRun() {
    ParameterBlock& pb = params();
    FilterRecord* fr = filter_run().filterRecord;
    find_plugin_folder();
    if (fr) {
        const VRect in = in_rect(*fr);
        const VPoint whole = whole_size(*fr);
        pb.imageWidth = in.right - in.left;
        pb.imageHeight = in.bottom - in.top;
        if (pb.imageWidth > whole.h || pb.imageHeight > whole.v) {
            pb.visibleWidth = whole.h;
            pb.visibleHeight = whole.v;
        } else {
            pb.visibleWidth = pb.imageWidth;
            pb.visibleHeight = pb.imageHeight;
        }
    }
    diagnostic_self_test();
    build_layer_table(pb, fr);
    read_feature_flags();
}

int renderFullImage() {
    ParameterBlock& pb = params();
    FilterRecord* fr = record();
    VelumAE& ae = renderer();
    if (!fr) {
        pb.runStatus = 16;
        return 16;
    }
    choose_shape_file();

    const ReadChannelDesc* selection = fr->documentInfo ? fr->documentInfo->selection : nullptr;
    // Without a document description the filter rectangle is where the
    // selection lies in the document (the distance map's origin is the document's).
    const VRect filterArea = filter_rect(*fr);
    const bool placedByFilterRect = !fr->documentInfo;
    // A stored index that names no layer of this document counts as "none".
    const int layerIndex = selected_distance_layer() ? pb.distanceLayerIndex : 0;
    if (layerIndex != 0) {
        if (allocDistanceBuffer() != 0) {
            alert("Can not allocale distance buffer for Full filter");
            return 6;
        }
        readDistanceLayer();
        if (selection && (selection->bounds.left < 0 || selection->bounds.top < 0)) {
            alert("Selected area is beyond supported area");
            release(pb.distanceBuffer);
            pb.runStatus = 17;
            return 17;
        }
    }

    RenderJob job = record_render_job(pb.bokehAmount, layerIndex);
    const bool deep = fr->depth == 16;
    SourceImageDesc& src = job.source;
    src.rowBytes = fr->inRowBytes;
    src.width = pb.imageWidth;
    src.height = pb.imageHeight;
    src.data8 = fr->depth == 8 ? static_cast<const uint8_t*>(fr->inData) : nullptr;
    src.data16 = deep ? static_cast<const uint16_t*>(fr->inData) : nullptr;
    src.top = 0;
    src.bottom = src.height;
    src.left = 0;
    src.right = src.width;
    src.planes = 3;
    TargetImageDesc& tgt = job.target;
    tgt.data = fr->outData;
    tgt.rowBytes = fr->outRowBytes;
    tgt.planes = 3;

    // Where the render's source starts in the host's image.
    int originX = filterArea.left, originY = filterArea.top;
    DistanceInput& view = job.distance;
    if (layerIndex != 0 && pb.distanceRowBytes > 0) {
        int top = selection ? selection->bounds.top : (placedByFilterRect ? filterArea.top : 0);
        int left = selection ? selection->bounds.left : (placedByFilterRect ? filterArea.left : 0);
        if (top < 0) top = 0;
        if (left < 0) left = 0;
        view.rowBytes = pb.distanceRowBytes;
        view.width = src.width;
        view.height = src.height;
        if (pb.distanceSampleBytes == 1) {
            view.data8 = pb.distanceBuffer + static_cast<std::ptrdiff_t>(top) * pb.distanceRowBytes + left;
        } else {
            const std::ptrdiff_t samples =
                static_cast<std::ptrdiff_t>(top) * (pb.distanceRowBytes / 2) + left;
            view.data16 = reinterpret_cast<const uint16_t*>(pb.distanceBuffer) + samples;
        }

        // A layer larger than the document: line the image up with the distance
        // map, whose origin is the document's top-left corner.
        const VPoint whole = whole_size(*fr);
        if (whole.h < pb.imageWidth || whole.v < pb.imageHeight) {
            const VPoint origin = float_coord(*fr);
            const int dx = -origin.h;
            const int dy = -origin.v;
            std::ptrdiff_t srcOff, dstOff;
            if (!deep) {
                srcOff = static_cast<std::ptrdiff_t>(fr->inRowBytes) * dy + 3 * dx;
                dstOff = static_cast<std::ptrdiff_t>(fr->outRowBytes) * dy + 3 * dx;
            } else {
                srcOff = static_cast<std::ptrdiff_t>(fr->inRowBytes / 2) * dy + 3 * dx;
                dstOff = static_cast<std::ptrdiff_t>(fr->outRowBytes / 2) * dy + 3 * dx;
            }
            if (srcOff >= 0 && dstOff >= 0) {
                if (!deep) {
                    src.data8 += srcOff;
                    tgt.data = static_cast<uint8_t*>(tgt.data) + dstOff;
                } else {
                    src.data16 += srcOff;
                    tgt.data = static_cast<uint16_t*>(tgt.data) + dstOff;
                }
                originX += dx;
                originY += dy;
            }
            if (whole.h < pb.imageWidth) src.width = whole.h;
            if (whole.v < pb.imageHeight) src.height = whole.v;
            src.right = src.width;
            src.bottom = src.height;
            view.width = src.width;
            view.height = src.height;
        }

        // The view must lie inside the samples that were read; otherwise the
        // driver gets no distance view and refuses the render.
        const int layerW = pb.distanceRowBytes / (pb.distanceSampleBytes > 0 ? pb.distanceSampleBytes : 1);
        const int layerH = pb.distanceBounds[2] - pb.distanceBounds[0];
        if (left + view.width > layerW || top + view.height > layerH) view = DistanceInput{};
        // The render copies the values it needs; the layer's buffer need not
        // stay beside its band buffers.
        view.copied = [](void*) { release(params().distanceBuffer); };
    }

    // A host that delivers bands gets asked for them one by one, so that the
    // render holds buffers for a band only.
    BandRequests bands{fr, originY, originX, src.width};
    if (host_delivers_bands(*fr)) feed_bands_from_host(job, bands);

    pb.muteProgress = 0;
    MessageHolder holder;
    const int result = ae.render(job, holder);
    release(pb.distanceBuffer);
    if (result == 0) {
        pb.runStatus = 0;
        return 0;
    }
    // Stopped through the host's abort: a cancel. The bands written before it
    // are dropped with the rest of the output, as the host drops a cancelled filter's.
    if (result == 2) {
        pb.runStatus = 1;
        return 1;
    }
    pb.runStatus = 16;
    format_text(pb.engineErrorText, sizeof pb.engineErrorText, "VlbEr=%d : %s", result, holder.text);
    ae.release();
    engine().release_all();
    alert(pb.engineErrorText);
    return 16;
}

void run_filter_pass(FilterRun& run) {
    install_progress_hooks();
    // Without the host's file services the shapes are listed from the disk.
    const HostCapabilities& caps = host_capabilities();
    if (caps.has(Suite::SPFiles) && caps.has(Suite::GetPath)) use_host_file_listing();
    else set_file_lister(nullptr);
    // The record restored by prepare still holds the pointer of an earlier call.
    params().filterRecord = run.filterRecord;
    beginRun();
    run_dialog(run);
}

}  // namespace velum
