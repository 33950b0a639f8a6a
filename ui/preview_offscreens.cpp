// The picture's offscreen views: made in the host's image suite or in the
// module's memory, and filled from the document's colour and from the chosen
// distance source through the host's scaled read (or the filter area's input,
// or a source the module holds).
#include "ui/preview_offscreens.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/allocation.h"
#include "entry/distance_sources.h"
#include "entry/host_services.h"
#include "entry/parameter_block.h"
#include "entry/record_geometry.h"
#include "ui/adm_access.h"

namespace velum {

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

void* make_memory_image(int width, int height) {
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

void* make_offscreen(int width, int height) {
    if (gStore == OffscreenStore::Memory) return make_memory_image(width, height);
    const ADMImageSuite2* im = adm_image();
    return im ? im->Create(width, height, 0) : nullptr;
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

bool offscreen_too_small(void* ref) {
    const ParameterBlock& pb = params();
    if (!ref) return true;
    return offscreen_width(ref) < pb.previewSourceWidth || offscreen_height(ref) < pb.previewSourceHeight;
}

// The offscreens can be used: the host's image suite, or the module's memory.
bool offscreens_usable() { return gStore == OffscreenStore::Memory || adm_image(); }

// A temporary buffer of the module's allocator.
struct ReleaseBytes {
    void operator()(uint8_t* p) const noexcept { release(p); }
};
using OwnedBytes = std::unique_ptr<uint8_t, ReleaseBytes>;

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
OwnedBytes alloc_read_buffer(const ScaledRead& r) {
    const std::size_t bytes = std::max<std::size_t>(static_cast<std::size_t>(r.SW) * (r.SH + 1), 1);
    OwnedBytes buf(try_alloc<uint8_t>(bytes));
    if (buf) std::memset(buf.get(), 0, bytes);
    return buf;
}

// The scaled read of a port into the buffer; nonzero is the host's error.
int read_scaled(const PSChannelPortsSuite1* cp, PIChannelPort port, const ScaledRead& plan, uint8_t* buf) {
    const PixelMemoryDesc dest{buf, 8 * plan.SW, 8, 0, 8};
    VRect readRect = plan.readRect;
    return cp->ReadScaledPixels(port, &readRect, &plan.scaling, &dest);
}

// The view's pixels from a grey plane whose view origin is first and whose
// rows are stride bytes apart: the grey in all three colours, opaque.
void write_grey_view(void* offscreen, const uint8_t* first, std::size_t stride) {
    const ParameterBlock& pb = params();
    OffscreenPixels view(offscreen);
    if (!view) return;
    for (int y = 0; y < pb.previewSourceHeight; ++y) {
        const uint8_t* src = first + static_cast<std::size_t>(y) * stride;
        uint8_t* dst = view.row(y);
        for (int x = 0; x < pb.previewSourceWidth; ++x) {
            dst[4 * x] = dst[4 * x + 1] = dst[4 * x + 2] = src[x];
            dst[4 * x + 3] = 255;
        }
    }
}

// ---- the colour view ----

// One view pixel from an input pixel of the given planes (grey gives all
// three) and sample size (16-bit samples run 0..32768).
void put_input_pixel(uint8_t* dst, const uint8_t* p, int planes, int sampleBytes) {
    for (int c = 0; c < 3; ++c) {
        const int plane = std::min(c, planes - 1);
        int v = p[plane * sampleBytes];
        if (sampleBytes == 2) {
            uint16_t wide = 0;
            std::memcpy(&wide, p + plane * 2, 2);
            v = std::min(255, wide >> 7);
        }
        dst[2 - c] = static_cast<uint8_t>(v);
    }
    dst[3] = 255;
}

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
    OffscreenPixels view(pb.imageOffscreen);
    if (!view) return 0;
    const auto* in = static_cast<const uint8_t*>(fr.inData);
    for (int y = 0; y < pb.previewSourceHeight; ++y) {
        const int sy = std::min(VH - 1, static_cast<int>(y / pb.previewScale));
        const uint8_t* row = in + static_cast<std::size_t>(sy) * fr.inRowBytes;
        uint8_t* dst = view.row(y);
        for (int x = 0; x < pb.previewSourceWidth; ++x) {
            const int sx = std::min(VW - 1, static_cast<int>(x / pb.previewScale));
            put_input_pixel(dst + 4 * x, row + static_cast<std::size_t>(sx) * planes * sampleBytes, planes,
                            sampleBytes);
        }
    }
    return 1;
}

// Red, green and blue of the document's composite, each read scaled into the
// buffer and copied into its byte of the view; stops at the first that does
// not fit or cannot be read.
void read_colour_planes(const PSChannelPortsSuite1* cp, const ReadChannelDesc* channel, const ScaledRead& plan,
                        uint8_t* buf, const OffscreenPixels& view) {
    const ParameterBlock& pb = params();
    for (int i = 0; i < 3 && channel; ++i, channel = channel->next) {
        if (!view_fits(plan)) return;
        if (read_scaled(cp, channel->port, plan, buf) != 0) {
            alert("Error reading scaled pixels (image2Ofscr)");
            return;
        }
        for (int y = 0; y < pb.previewSourceHeight; ++y) {
            const uint8_t* src = buf + static_cast<std::size_t>(plan.oy + y) * plan.SW + plan.ox;
            uint8_t* dst = view.row(y) + (2 - i);
            for (int x = 0; x < pb.previewSourceWidth; ++x) dst[4 * x] = src[x];
        }
    }
}

void make_view_opaque(const OffscreenPixels& view) {
    const ParameterBlock& pb = params();
    for (int y = 0; y < pb.previewSourceHeight; ++y) {
        uint8_t* dst = view.row(y) + 3;
        for (int x = 0; x < pb.previewSourceWidth; ++x) dst[4 * x] = 255;
    }
}

// ---- the distance view ----

// The chosen distance source; nullptr for "none" or an index beyond the table.
const ReadLayerDesc* chosen_distance_layer() {
    const ParameterBlock& pb = params();
    const int index = pb.distanceLayerIndex;
    if (index <= 0 || index >= kLayerListEntries || index >= pb.layerListCount) return nullptr;
    return pb.layerList[index];
}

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
    write_grey_view(pb.distanceOffscreen, grey.data(), static_cast<std::size_t>(VWs));
}

// The layer's composite port when it can be read at 8 bits or more.
PIChannelPort readable_port(const PSChannelPortsSuite1* cp, const ReadLayerDesc* layer) {
    const ReadChannelDesc* channel = layer->compositeChannelsList;
    PIChannelPort port = channel ? channel->port : nullptr;
    if (!port) return nullptr;
    Boolean canRead = 0;
    if (cp->CanRead(port, &canRead) != 0 || !canRead) return nullptr;
    int32 depth = 0;
    cp->GetDepth(port, 0, &depth);
    return depth < 8 ? nullptr : port;
}

// A layer of the document into the distance view through the scaled read.
void layer_port_to_offscreen(const ReadLayerDesc* layer, const FilterRecord& fr) {
    ParameterBlock& pb = params();
    const PSChannelPortsSuite1* cp = find<PSChannelPortsSuite1>(Suite::ChannelPorts);
    if (!offscreens_usable() || !cp) return;
    if (offscreen_too_small(pb.distanceOffscreen) && !create_distance_offscreen()) return;
    const PIChannelPort port = readable_port(cp, layer);
    if (!port) return;
    const ScaledRead plan = plan_scaled_read(cp, port, &fr);
    const OwnedBytes buf = alloc_read_buffer(plan);
    if (!buf) {
        alert("Error allocating temp memory, distance-port into offscreen");
        return;
    }
    if (!view_fits(plan)) return;
    if (read_scaled(cp, port, plan, buf.get()) != 0) {
        alert("Error copying distance-port into offscreen");
        return;
    }
    const uint8_t* first = buf.get() + static_cast<std::size_t>(plan.oy) * plan.SW + plan.ox;
    write_grey_view(pb.distanceOffscreen, first, static_cast<std::size_t>(plan.SW));
}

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

int image2Ofscr() {
    ParameterBlock& pb = params();
    FilterRecord* fr = record();
    if (!pb.imageOffscreen || !fr) return 0;
    const PSChannelPortsSuite1* cp = find<PSChannelPortsSuite1>(Suite::ChannelPorts);
    if (!offscreens_usable()) return 0;
    if (!cp || !fr->documentInfo) return view_from_input(*fr);
    if (offscreen_too_small(pb.imageOffscreen) && !create_image_offscreen()) return 0;
    OffscreenPixels view(pb.imageOffscreen);
    const ReadChannelDesc* channel = fr->documentInfo->targetCompositeChannels;
    if (!view || !channel) return 0;
    const ScaledRead plan = plan_scaled_read(cp, channel->port, fr);
    const OwnedBytes buf = alloc_read_buffer(plan);
    if (!buf) {
        view.end();
        alert("Error allocating temp memory, image-port into offscreen");
        return 0;
    }
    read_colour_planes(cp, channel, plan, buf.get(), view);
    make_view_opaque(view);
    return 1;
}

void distance2Ofscr() {
    FilterRecord* fr = record();
    const ReadLayerDesc* layer = chosen_distance_layer();
    if (!layer || !fr) return;
    if (module_source_image(layer, fr))
        module_source_to_offscreen(layer, *fr);
    else
        layer_port_to_offscreen(layer, *fr);
}

}  // namespace velum
