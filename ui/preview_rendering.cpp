// The Preview button's render of the window the picture shows.
#include "ui/preview_rendering.h"

#include <algorithm>
#include <cstring>

#include "engine/qv_engine.h"
#include "engine/rendering.h"
#include "entry/distance_buffer.h"
#include "entry/host_services.h"
#include "entry/parameter_block.h"
#include "entry/paths.h"
#include "entry/render_job.h"
#include "entry/shape_table.h"
#include "ui/adm_access.h"
#include "ui/preview_pipeline.h"

namespace velum {

namespace {

// Calls copy(pixel, i, j) for every window pixel that the view covers.
template <class F>
int copy_window(void* offscreen, F&& copy) {
    const ParameterBlock& pb = params();
    const int ex = std::max(pb.previewOffsetX, 0), ey = std::max(pb.previewOffsetY, 0);
    const int n = std::min(pb.previewSourceHeight, pb.previewHeight);
    const int m = std::min(pb.previewSourceWidth, pb.previewWidth);
    int R = 0;
    if (const uint8_t* base = begin_offscreen(offscreen, R)) {
        for (int i = 0; i < n && ey + i < pb.previewSourceHeight; ++i)
            for (int j = 0; j < m && ex + j < pb.previewSourceWidth; ++j)
                copy(base + static_cast<std::size_t>(ey + i) * R + 4 * static_cast<std::size_t>(ex + j), i, j);
    }
    end_offscreen(offscreen);
    return 1;
}

void fill_output_grey() {
    const ParameterBlock& pb = params();
    std::memset(pb.Outbuffer, 0x80, static_cast<std::size_t>(pb.previewHeight) * pb.previewRowBytes);
}

// The driver leaves its target untouched when nothing in the window is out of
// focus, and overwrites the whole view otherwise: starting from the sharp
// window makes "nothing to blur" show the picture itself rather than grey.
// The window's margin beyond the view stays grey.
void show_source_in_output() {
    const ParameterBlock& pb = params();
    const int w = std::min(pb.previewWidth, pb.previewSourceWidth);
    const int h = std::min(pb.previewHeight, pb.previewSourceHeight);
    if (w <= 0 || h <= 0) return;
    for (int y = 0; y < h; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * pb.previewRowBytes;
        std::memcpy(pb.Outbuffer + row, pb.Inbuffer + row, 4 * static_cast<std::size_t>(w));
    }
}

}  // namespace

int copy_view_to_input() {
    ParameterBlock& pb = params();
    if (!pb.imageOffscreen || !pb.Inbuffer) return 0;
    std::memset(pb.Inbuffer, 0, static_cast<std::size_t>(pb.previewHeight) * pb.previewRowBytes);
    uint8_t* in = pb.Inbuffer;
    const int rowBytes = pb.previewRowBytes;
    return copy_window(pb.imageOffscreen, [&](const uint8_t* p, int i, int j) {
        uint8_t* d = in + static_cast<std::size_t>(i) * rowBytes + 4 * static_cast<std::size_t>(j);
        d[0] = p[3];
        d[1] = p[2];
        d[2] = p[1];
        d[3] = p[0];
    });
}

int copy_view_to_distance() {
    ParameterBlock& pb = params();
    if (!pb.distanceOffscreen || !pb.distanceBuffer) return 0;
    const int PW = pb.previewWidth;
    std::memset(pb.distanceBuffer, 0, static_cast<std::size_t>(PW) * pb.previewHeight);
    uint8_t* dist = pb.distanceBuffer;
    return copy_window(pb.distanceOffscreen, [&](const uint8_t* p, int i, int j) {
        dist[static_cast<std::size_t>(i) * PW + j] = p[0];
    });
}

int render_preview() {
    ParameterBlock& pb = params();
    const int PW = pb.previewWidth, PH = pb.previewHeight;
    copy_view_to_input();
    if (!pb.Inbuffer || !pb.Outbuffer) return 0;  // only inside a dialog run
    fill_output_grey();
    choose_shape_file();  // for the full amount: the engine resizes the shape to the scaled one

    if (pb.distanceLayerIndex != 0) {
        if (allocDistanceBuffer() != 0) {
            alert("Can not allocale distance buffer for Preview");
            return 6;
        }
        copy_view_to_distance();
    }

    VelumAE& ae = renderer();
    RenderJob job = record_render_job(static_cast<double>(pb.bokehAmount) * pb.previewScale, pb.distanceLayerIndex);
    const int w = std::min(PW, pb.previewSourceWidth), h = std::min(PH, pb.previewSourceHeight);
    SourceImageDesc& src = job.source;
    src.rowBytes = pb.previewRowBytes;
    src.width = w;
    src.height = h;
    src.data8 = pb.Inbuffer;
    src.data16 = nullptr;
    src.top = 0;
    src.bottom = h;
    src.left = 0;
    src.right = w;
    src.planes = 4;
    TargetImageDesc& tgt = job.target;
    tgt.data = pb.Outbuffer;
    tgt.rowBytes = pb.previewRowBytes;
    tgt.planes = 4;
    DistanceInput& view = job.distance;
    if (pb.distanceLayerIndex != 0 && pb.distanceBuffer) {
        view.rowBytes = PW;
        view.width = w;
        view.height = h;
        view.data8 = pb.distanceBuffer;
    }

    show_source_in_output();
    pb.muteProgress = 1;
    MessageHolder holder;
    const int result = ae.render(job, holder);
    if (result == 0) return 0;
    fill_output_grey();
    if (result == 2) return 0;
    char text[1200];
    format_text(text, sizeof text, "VlbEr=%d : %s", result, holder.text);
    ae.release();
    engine().release_all();
    alert(text);
    return 0;
}

}  // namespace velum
