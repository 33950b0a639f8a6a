#include "ui/preview_pipeline.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/allocation.h"
#include "engine/render_stats.h"
#include "entry/distance_sources.h"
#include "entry/filtering_pass.h"
#include "entry/host_capabilities.h"
#include "entry/host_services.h"
#include "entry/parameter_block.h"
#include "entry/paths.h"
#include "entry/plugin_entry.h"
#include "entry/record_geometry.h"
#include "entry/shape_table.h"
#include "ui/adm_access.h"
#include "ui/main_dialog.h"
#include "ui/native_dialog.h"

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
    ~PreviewRelease() {
        release_preview();
        use_offscreen_store(OffscreenStore::Host);
    }
};

#if defined(_WIN32)
// Test hook: VELUMBRANT_NATIVE_DIALOG=1 shows the native dialog in any host.
bool native_dialog_forced() {
    const char* v = std::getenv("VELUMBRANT_NATIVE_DIALOG");
    return v && std::strcmp(v, "1") == 0;
}

#endif

}  // namespace

namespace {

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
            if (std::strcmp(pb.shapeNames[i], "06") == 0) pb.irisShapeIndex = i;
    }
    if (pb.quality < 1 || pb.quality > 5) pb.quality = 1;
}

void render_without_dialog(FilterRun& run) {
    ParameterBlock& pb = params();
    renderFullImage();
    copy_text(run.statusText, pb.engineErrorText, sizeof run.statusText);
}

}  // namespace

void run_dialog(FilterRun& run) {
    ParameterBlock& pb = params();
    PreviewRelease releaseAtExit;
    pb.filterRecord = run.filterRecord;
    if (std::strcmp(pb.pluginFolder, "none") == 0) beginRun();

    if (!run.skipDialog) {
        const Stopwatch scan;
        scan_shapes();
        print_scan_stats_if_asked(scan.seconds(), pb.shapeCount);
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
        alert_or_raise(run.statusText);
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
        alert_or_raise(run.statusText);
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

    switch (run.skipDialog ? DialogChoice::none : choose_dialog()) {
        case DialogChoice::none:
            render_without_dialog(run);
            break;
        case DialogChoice::dialogManager:
            pb.distanceLayerIndex = 0;
            pb.modalResult = run_main_dialog();
            break;
        case DialogChoice::native: {
            // The dialog opens with "none", as the dialog manager's does.
            const int32_t recordedLayer = pb.distanceLayerIndex;
            pb.distanceLayerIndex = 0;
            const int outcome = run_native_dialog(reinterpret_cast<void*>(host_capabilities().parentWindow));
            if (outcome < 0 && host_capabilities().has_any_dialog_suite()) {
                // No window could be made where the dialog manager is there (the
                // native one was asked for): that dialog instead.
                pb.modalResult = run_main_dialog();
                break;
            }
            if (outcome < 0) {
                // No window could be made: the recorded settings, as a run without dialog.
                pb.distanceLayerIndex = recordedLayer;
                take_dialog_defaults();
                render_without_dialog(run);
                break;
            }
            pb.modalResult = outcome;
            if (outcome == kNativeDialogCancelled) pb.runStatus = 1;
            break;
        }
    }
    run.runStatus = pb.runStatus;
}

// ---- offscreen views ----

namespace {

FilterRecord* record() { return static_cast<FilterRecord*>(params().filterRecord); }

// The module's own offscreen image.
struct MemoryImage {
    int width = 0, height = 0;
    std::unique_ptr<uint8_t[]> pixels;
};

OffscreenStore gStore = OffscreenStore::Host;

MemoryImage* memory_image(void* ref) { return static_cast<MemoryImage*>(ref); }

void destroy_offscreen(void* ref) {
    if (!ref) return;
    if (gStore == OffscreenStore::Memory) {
        delete memory_image(ref);
    } else if (const ADMImageSuite2* im = adm_image()) {
        im->Destroy(static_cast<ADMImageRef>(ref));
    }
}

void* make_offscreen(int width, int height) {
    if (gStore == OffscreenStore::Host) {
        const ADMImageSuite2* im = adm_image();
        return im ? im->Create(width, height, 0) : nullptr;
    }
    if (width < 0 || height < 0) return nullptr;
    auto image = std::unique_ptr<MemoryImage>(new (std::nothrow) MemoryImage);
    const std::size_t bytes = std::max<std::size_t>(4 * static_cast<std::size_t>(width) * height, 1);
    if (!image) return nullptr;
    image->pixels.reset(new (std::nothrow) uint8_t[bytes]());
    if (!image->pixels) return nullptr;
    image->width = width;
    image->height = height;
    return image.release();
}

int create_offscreen(void*& ref, const char* failure) {
    ParameterBlock& pb = params();
    destroy_offscreen(ref);
    ref = nullptr;
    void* made = make_offscreen(pb.previewSourceWidth, pb.previewSourceHeight);
    if (!made) {
        alert(failure);
        return 0;
    }
    ref = made;
    return 1;
}

// Where the scaled read of a port lands and which part of it the view shows.
struct ScaledRead {
    VRect readRect{};
    PSScaling scaling{};
    int SW = 0, SH = 0;  // destination size
    int ox = 0, oy = 0;  // the view's origin in the scaled document
};

ScaledRead plan_scaled_read(const PSChannelPortsSuite1* cp, PIChannelPort port, const FilterRecord* fr) {
    const ParameterBlock& pb = params();
    ScaledRead r;
    VRect bounds{};
    cp->GetDataBounds(port, 0, &bounds);
    const int w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
    r.readRect = VRect{0, 0, h, w};
    r.scaling.sourceRect = VRect{0, 0, h, w};
    r.scaling.destinationRect = VRect{0, 0, static_cast<int32>(h * pb.previewScale),
                                      static_cast<int32>(w * pb.previewScale)};
    r.SW = std::max(0, r.scaling.destinationRect.right);
    r.SH = std::max(0, r.scaling.destinationRect.bottom);
    const ReadChannelDesc* sel = fr->documentInfo ? fr->documentInfo->selection : nullptr;
    if (sel) {
        r.ox = std::max(0, static_cast<int>(sel->bounds.left * pb.previewScale));
        r.oy = std::max(0, static_cast<int>(sel->bounds.top * pb.previewScale));
    }
    return r;
}

// The view fits in the scaled read (one spare row allowed, as the buffer has it).
bool view_fits(const ScaledRead& r) {
    const ParameterBlock& pb = params();
    return pb.previewSourceWidth <= pb.visibleWidth && pb.previewSourceHeight <= pb.visibleHeight &&
           r.ox + pb.previewSourceWidth <= r.SW && r.oy + pb.previewSourceHeight <= r.SH + 1;
}

// SW bytes per row and SH + 1 rows, cleared: the spare row is never written by
// the host, and a view that reaches it shows black rather than stale memory.
uint8_t* alloc_read_buffer(const ScaledRead& r) {
    const std::size_t bytes = static_cast<std::size_t>(r.SW) * static_cast<std::size_t>(r.SH + 1);
    uint8_t* buf = try_alloc<uint8_t>(std::max<std::size_t>(bytes, 1));
    if (buf) std::memset(buf, 0, std::max<std::size_t>(bytes, 1));
    return buf;
}

bool offscreen_too_small(void* ref) {
    const ParameterBlock& pb = params();
    if (!ref) return true;
    return offscreen_width(ref) < pb.previewSourceWidth || offscreen_height(ref) < pb.previewSourceHeight;
}

// The offscreens can be used: the host's image suite, or the module's memory.
bool offscreens_usable() { return gStore == OffscreenStore::Memory || adm_image(); }

}  // namespace

void use_offscreen_store(OffscreenStore store) { gStore = store; }
OffscreenStore offscreen_store() { return gStore; }

int offscreen_width(void* ref) {
    if (!ref) return 0;
    if (gStore == OffscreenStore::Memory) return memory_image(ref)->width;
    const ADMImageSuite2* im = adm_image();
    return im ? im->GetWidth(static_cast<ADMImageRef>(ref)) : 0;
}

int offscreen_height(void* ref) {
    if (!ref) return 0;
    if (gStore == OffscreenStore::Memory) return memory_image(ref)->height;
    const ADMImageSuite2* im = adm_image();
    return im ? im->GetHeight(static_cast<ADMImageRef>(ref)) : 0;
}

uint8_t* begin_offscreen(void* ref, int& rowBytes) {
    rowBytes = 0;
    if (!ref) return nullptr;
    if (gStore == OffscreenStore::Memory) {
        rowBytes = 4 * memory_image(ref)->width;
        return memory_image(ref)->pixels.get();
    }
    const ADMImageSuite2* im = adm_image();
    if (!im) return nullptr;
    auto img = static_cast<ADMImageRef>(ref);
    uint8_t* base = im->BeginBaseAddressAccess(img);
    if (base) rowBytes = im->GetByteWidth(img);
    return base;
}

void end_offscreen(void* ref) {
    if (!ref || gStore == OffscreenStore::Memory) return;
    if (const ADMImageSuite2* im = adm_image()) im->EndBaseAddressAccess(static_cast<ADMImageRef>(ref));
}

void destroy_preview_offscreens() {
    ParameterBlock& pb = params();
    destroy_offscreen(pb.imageOffscreen);
    destroy_offscreen(pb.distanceOffscreen);
    pb.imageOffscreen = nullptr;
    pb.distanceOffscreen = nullptr;
}

int create_image_offscreen() {
    return create_offscreen(params().imageOffscreen, "Error creating new offscreen area (not enough memory)");
}

int create_distance_offscreen() {
    return create_offscreen(params().distanceOffscreen,
                            "Error creating new offscreen distance area (not enough memory)");
}

namespace {

// The colour view from the filter area's own input, for a host without the
// scaled read of the document's channels: each view pixel samples the input
// pixel it covers at the current scale.
int view_from_input(const FilterRecord& fr) {
    ParameterBlock& pb = params();
    const int planes = fr.inHiPlane - fr.inLoPlane + 1;
    const int sampleBytes = fr.depth == 16 ? 2 : 1;
    const int VW = pb.visibleWidth, VH = pb.visibleHeight;
    if (!fr.inData || planes < 1 || VW < 1 || VH < 1 || pb.previewScale <= 0.0 ||
        fr.inRowBytes < VW * planes * sampleBytes)
        return 0;
    if (offscreen_too_small(pb.imageOffscreen) && !create_image_offscreen()) return 0;
    int R = 0;
    uint8_t* base = begin_offscreen(pb.imageOffscreen, R);
    if (base) {
        const auto* in = static_cast<const uint8_t*>(fr.inData);
        for (int y = 0; y < pb.previewSourceHeight; ++y) {
            const int sy = std::min(VH - 1, static_cast<int>(y / pb.previewScale));
            const uint8_t* row = in + static_cast<std::size_t>(sy) * fr.inRowBytes;
            uint8_t* dst = base + static_cast<std::size_t>(y) * R;
            for (int x = 0; x < pb.previewSourceWidth; ++x) {
                const int sx = std::min(VW - 1, static_cast<int>(x / pb.previewScale));
                const uint8_t* p = row + static_cast<std::size_t>(sx) * planes * sampleBytes;
                for (int c = 0; c < 3; ++c) {
                    const int plane = std::min(c, planes - 1);  // grey gives all three
                    int v = p[plane * sampleBytes];
                    if (sampleBytes == 2) {  // 0..32768
                        uint16_t wide = 0;
                        std::memcpy(&wide, p + plane * 2, 2);
                        v = std::min(255, wide >> 7);
                    }
                    dst[4 * x + 2 - c] = static_cast<uint8_t>(v);
                }
                dst[4 * x + 3] = 255;
            }
        }
    }
    end_offscreen(pb.imageOffscreen);
    return base ? 1 : 0;
}

}  // namespace

int image2Ofscr() {
    ParameterBlock& pb = params();
    FilterRecord* fr = record();
    if (!pb.imageOffscreen || !fr) return 0;
    const PSChannelPortsSuite1* cp = find<PSChannelPortsSuite1>(Suite::ChannelPorts);
    if (!offscreens_usable()) return 0;
    if (!cp || !fr->documentInfo) return view_from_input(*fr);
    if (offscreen_too_small(pb.imageOffscreen) && !create_image_offscreen()) return 0;
    void* off = pb.imageOffscreen;

    int R = 0;
    uint8_t* base = begin_offscreen(off, R);
    if (!base) {
        end_offscreen(off);
        return 0;
    }
    const ReadChannelDesc* channel = fr->documentInfo ? fr->documentInfo->targetCompositeChannels : nullptr;
    if (!channel) {
        end_offscreen(off);
        return 0;
    }
    const ScaledRead plan = plan_scaled_read(cp, channel->port, fr);
    uint8_t* buf = alloc_read_buffer(plan);
    if (!buf) {
        end_offscreen(off);
        alert("Error allocating temp memory, image-port into offscreen");
        return 0;
    }
    const PixelMemoryDesc dest{buf, 8 * plan.SW, 8, 0, 8};
    const int VWs = pb.previewSourceWidth, VHs = pb.previewSourceHeight;
    for (int i = 0; i < 3 && channel; ++i, channel = channel->next) {
        if (!view_fits(plan)) break;
        VRect readRect = plan.readRect;
        if (cp->ReadScaledPixels(channel->port, &readRect, &plan.scaling, &dest) != 0) {
            alert("Error reading scaled pixels (image2Ofscr)");
            break;
        }
        for (int y = 0; y < VHs; ++y) {
            const uint8_t* src = buf + static_cast<std::size_t>(plan.oy + y) * plan.SW + plan.ox;
            uint8_t* dst = base + static_cast<std::size_t>(y) * R + (2 - i);
            for (int x = 0; x < VWs; ++x) dst[4 * x] = src[x];
        }
    }
    for (int y = 0; y < VHs; ++y) {
        uint8_t* dst = base + static_cast<std::size_t>(y) * R + 3;
        for (int x = 0; x < VWs; ++x) dst[4 * x] = 255;
    }
    release(buf);
    end_offscreen(off);
    return 1;
}

namespace {

// A source the module holds (a chosen file, the host's mask) into the
// distance view: the view's first pixel is the filter area's corner (the
// selection's, where the document describes one), as for the colour view.
void module_source_to_offscreen(const ReadLayerDesc* layer, const FilterRecord& fr) {
    ParameterBlock& pb = params();
    if (!offscreens_usable() || pb.previewScale <= 0.0) return;
    if (offscreen_too_small(pb.distanceOffscreen) && !create_distance_offscreen()) return;
    const ReadChannelDesc* sel = fr.documentInfo ? fr.documentInfo->selection : nullptr;
    const VRect area = sel ? sel->bounds : filter_rect(fr);
    const int ox = std::max(0, static_cast<int>(area.left * pb.previewScale));
    const int oy = std::max(0, static_cast<int>(area.top * pb.previewScale));
    const int VWs = pb.previewSourceWidth, VHs = pb.previewSourceHeight;
    if (VWs < 1 || VHs < 1) return;
    std::vector<uint8_t> grey(static_cast<std::size_t>(VWs) * VHs);
    if (!sample_module_source(layer, &fr, pb.previewScale, ox, oy, VWs, VHs, grey.data())) return;
    void* off = pb.distanceOffscreen;
    int R = 0;
    if (uint8_t* base = begin_offscreen(off, R)) {
        for (int y = 0; y < VHs; ++y) {
            const uint8_t* src = grey.data() + static_cast<std::size_t>(y) * VWs;
            uint8_t* dst = base + static_cast<std::size_t>(y) * R;
            for (int x = 0; x < VWs; ++x) {
                dst[4 * x] = dst[4 * x + 1] = dst[4 * x + 2] = src[x];
                dst[4 * x + 3] = 255;
            }
        }
    }
    end_offscreen(off);
}

}  // namespace

void distance2Ofscr() {
    ParameterBlock& pb = params();
    FilterRecord* fr = record();
    const int index = pb.distanceLayerIndex;
    if (index <= 0 || index >= kLayerListEntries || index >= pb.layerListCount) return;
    const ReadLayerDesc* layer = pb.layerList[index];
    if (!layer || !fr) return;
    if (module_source_image(layer, fr)) {
        module_source_to_offscreen(layer, *fr);
        return;
    }
    const PSChannelPortsSuite1* cp = find<PSChannelPortsSuite1>(Suite::ChannelPorts);
    if (!offscreens_usable() || !cp) return;
    if (offscreen_too_small(pb.distanceOffscreen) && !create_distance_offscreen()) return;

    const ReadChannelDesc* channel = layer->compositeChannelsList;
    PIChannelPort port = channel ? channel->port : nullptr;
    if (!port) return;
    Boolean canRead = 0;
    if (cp->CanRead(port, &canRead) != 0 || !canRead) return;
    int32 depth = 0;
    cp->GetDepth(port, 0, &depth);
    if (depth < 8) return;

    const ScaledRead plan = plan_scaled_read(cp, port, fr);
    uint8_t* buf = alloc_read_buffer(plan);
    if (!buf) {
        alert("Error allocating temp memory, distance-port into offscreen");
        return;
    }
    if (view_fits(plan)) {
        const PixelMemoryDesc dest{buf, 8 * plan.SW, 8, 0, 8};
        VRect readRect = plan.readRect;
        if (cp->ReadScaledPixels(port, &readRect, &plan.scaling, &dest) != 0) {
            alert("Error copying distance-port into offscreen");
            release(buf);
            return;
        }
        void* off = pb.distanceOffscreen;
        int R = 0;
        if (uint8_t* base = begin_offscreen(off, R)) {
            for (int y = 0; y < pb.previewSourceHeight; ++y) {
                const uint8_t* src = buf + static_cast<std::size_t>(plan.oy + y) * plan.SW + plan.ox;
                uint8_t* dst = base + static_cast<std::size_t>(y) * R;
                for (int x = 0; x < pb.previewSourceWidth; ++x) {
                    dst[4 * x] = dst[4 * x + 1] = dst[4 * x + 2] = src[x];
                    dst[4 * x + 3] = 255;
                }
            }
        }
        end_offscreen(off);
    }
    release(buf);
}

int set_preview_scale(double s) {
    ParameterBlock& pb = params();
    const int PW = pb.previewWidth, PH = pb.previewHeight;
    const int VW = pb.visibleWidth, VH = pb.visibleHeight;
    const double A = pb.previewScale;
    const int X = pb.previewOffsetX, Y = pb.previewOffsetY;
    const int oldW = pb.previewSourceWidth, oldH = pb.previewSourceHeight;

    const int sw = static_cast<int>(VW * s), sh = static_cast<int>(VH * s);
    double scale = A;
    int w = oldW, h = oldH, nx = X, ny = Y;
    if (VW < PW && VH < PH) {
        scale = 1.0;
        w = VW;
        h = VH;
        nx = -((PW - VW) / 2);
        ny = -((PH - VH) / 2);
    } else if (!(s < 1.0) || sw > VW || sh > VH) {
        scale = 1.0;  // never beyond 100%
        w = VW;
        h = VH;
    } else if (sw < PW && sh < PH) {
        // too small both ways: fit the window, following the width first
        if (PW < VW) {
            scale = static_cast<double>(PW) / VW;
            w = PW;
            h = static_cast<int>(VH * scale);
            nx = 0;
        } else if (PH < VH) {
            scale = static_cast<double>(PH) / VH;
            h = PH;
            w = static_cast<int>(VW * scale);
            ny = 0;
        }
    } else {
        scale = s;
        w = sw;
        h = sh;
    }
    if (scale != A) {
        // keep the window's centre where it was
        const double r = scale / A;
        nx = static_cast<int>((PW / 2 + X) * r) - PW / 2;
        ny = static_cast<int>((PH / 2 + Y) * r) - PH / 2;
    }
    if (nx > w - PW) nx = w - PW;
    if (nx < 0) nx = 0;
    if (ny > h - PH) ny = h - PH;
    if (ny < 0) ny = 0;
    if (w < PW) nx = -((PW - w) / 2);
    if (h < PH) ny = -((PH - h) / 2);

    pb.previewScale = scale;
    pb.previewSourceWidth = w;
    pb.previewSourceHeight = h;
    pb.previewOffsetX = nx;
    pb.previewOffsetY = ny;
    if (w == oldW && h == oldH && pb.imageOffscreen) return 1;
    if (!create_image_offscreen()) return 0;
    if (pb.distanceLayerIndex != 0 && !create_distance_offscreen()) return 0;
    pb.firstPreviewDraw = 1;
    return 1;
}

void VELUM_HOSTCALL draw_preview(ADMItemRef item, ADMDrawerRef drawer) {
    callback_guard(nullptr, [&] {
        ParameterBlock& pb = params();
        const ADMItemSuite4* is = adm_item();
        const ADMDrawerSuite3* dr = adm_drawer();
        const ADMImageSuite2* im = adm_image();
        if (!is || !dr || !im) return;
        is->DefaultDraw(item, drawer);
        const int PW = pb.previewWidth, PH = pb.previewHeight;
        const int X = pb.previewOffsetX, Y = pb.previewOffsetY;

        if (pb.previewRendered == 1) {
            ADMRect bounds{};
            dr->GetBoundsRect(drawer, &bounds);
            if (bounds.right - bounds.left < PW || bounds.bottom - bounds.top < PH) return;
            ADMImageRef shown = im->Create(PW, PH, 0);
            if (!shown) return;
            if (im->GetBitsPerPixel(shown) < 24) {
                im->Destroy(shown);
                return;
            }
            if (pb.Outbuffer) {
                if (uint8_t* base = im->BeginBaseAddressAccess(shown)) {
                    const int R = im->GetByteWidth(shown);
                    for (int y = 0; y < PH; ++y) {
                        const uint8_t* src = pb.Outbuffer + static_cast<std::size_t>(y) * pb.previewRowBytes;
                        uint8_t* dst = base + static_cast<std::size_t>(y) * R;
                        for (int x = 0; x < PW; ++x)  // alpha, red, green, blue -> blue, green, red, alpha
                            for (int k = 0; k < 4; ++k) dst[4 * x + k] = src[4 * x + 3 - k];
                    }
                }
                im->EndBaseAddressAccess(shown);
            }
            const ADMPoint at{std::max(0, -X), std::max(0, -Y)};
            dr->DrawADMImage(drawer, shown, &at);
            im->Destroy(shown);
            return;
        }

        if (pb.firstPreviewDraw == 1) {
            pb.firstPreviewDraw = 0;
            if (ADMImageRef grey = im->Create(PW, PH, 0)) {
                if (im->GetBitsPerPixel(grey) >= 24) {
                    if (uint8_t* base = im->BeginBaseAddressAccess(grey)) {
                        const int R = im->GetByteWidth(grey);
                        for (int y = 0; y < PH; ++y)
                            for (int x = 0; x < PW; ++x) {
                                uint8_t* p = base + static_cast<std::size_t>(y) * R + 4 * x;
                                p[0] = p[1] = p[2] = 0x80;
                                p[3] = 0x01;
                            }
                    }
                    im->EndBaseAddressAccess(grey);
                    const ADMPoint origin{0, 0};
                    dr->DrawADMImage(drawer, grey, &origin);
                }
                im->Destroy(grey);
            }
        }

        void* view = (pb.showDistanceMap == 1 && pb.distanceLayerIndex != 0) ? pb.distanceOffscreen
                                                                             : pb.imageOffscreen;
        if (view) {
            const ADMPoint at{-X, -Y};
            dr->DrawADMImage(drawer, static_cast<ADMImageRef>(view), &at);
        }
    });
}

}  // namespace velum

namespace velum {

namespace {

// Copies a w x h block of four-byte pixels to (x, y) of a PW x PH frame,
// clipped to the frame; reverse turns alpha, red, green, blue into blue,
// green, red, alpha.
void blit(uint8_t* frame, int frameRowBytes, const uint8_t* src, int srcRowBytes, int w, int h, int x, int y,
          bool reverse) {
    const ParameterBlock& pb = params();
    for (int row = std::max(0, -y); row < h && y + row < pb.previewHeight; ++row) {
        const uint8_t* s = src + static_cast<std::size_t>(row) * srcRowBytes;
        uint8_t* d = frame + static_cast<std::size_t>(y + row) * frameRowBytes;
        for (int col = std::max(0, -x); col < w && x + col < pb.previewWidth; ++col)
            for (int k = 0; k < 4; ++k) d[4 * (x + col) + k] = s[4 * col + (reverse ? 3 - k : k)];
    }
}

}  // namespace

void compose_preview(uint8_t* pixels, int rowBytes) {
    const ParameterBlock& pb = params();
    const int PW = pb.previewWidth, PH = pb.previewHeight;
    const int X = pb.previewOffsetX, Y = pb.previewOffsetY;
    for (int y = 0; y < PH; ++y) {
        uint8_t* d = pixels + static_cast<std::size_t>(y) * rowBytes;
        for (int x = 0; x < PW; ++x) {
            d[4 * x] = d[4 * x + 1] = d[4 * x + 2] = 0x80;
            d[4 * x + 3] = 0xFF;
        }
    }
    if (pb.previewRendered == 1) {
        if (pb.Outbuffer)
            blit(pixels, rowBytes, pb.Outbuffer, pb.previewRowBytes, PW, PH, std::max(0, -X), std::max(0, -Y),
                 true);
        return;
    }
    void* view = (pb.showDistanceMap == 1 && pb.distanceLayerIndex != 0) ? pb.distanceOffscreen
                                                                         : pb.imageOffscreen;
    if (!view) return;
    int R = 0;
    if (const uint8_t* base = begin_offscreen(view, R))
        blit(pixels, rowBytes, base, R, offscreen_width(view), offscreen_height(view), -X, -Y, false);
    end_offscreen(view);
}

}  // namespace velum
