/*
 * Offers distance sources beside the document's layers: transparency, the selection or mask, and
 * an image file the user picks. Each source has one static descriptor whose address goes into the
 * record's layer table, and that address later tells which source was selected. Transparency and
 * selection are listed with their channel when the host has ports for them; otherwise samples are
 * copied into document-sized images held here. take_transparency_plane must therefore run before
 * add_distance_sources for a delivered plane to be listed. module_source_image turns a selected
 * descriptor back into its image, and sample_module_source draws from that at any scale.
 */
#include "entry/distance_sources.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "entry/host_capabilities.h"
#include "entry/paths.h"
#include "entry/record_geometry.h"

namespace velum {

namespace {

// These must stay at fixed addresses: the layer table points at them and module_source_image
// compares against them.
ReadLayerDesc gTransparency{};
ReadLayerDesc gSelection{};
ReadLayerDesc gMask{};
ReadLayerDesc gFile{};
char gFileName[256] = {};
DistanceImage gFileImage;   // as read
DistanceImage gFileScaled;  // at the document's size
DistanceImage gMaskImage;

// Starts from an empty descriptor so nothing of an earlier listing remains. The name's text must
// outlive the entry, which is why the file's name sits in a static array.
ReadLayerDesc describe(ReadLayerDesc& d, const char* name, ReadChannelDesc* channel) {
    d = ReadLayerDesc{};
    d.name = name;
    d.compositeChannelsList = channel;
    d.isPixelBased = 1;
    return d;
}

// Returns false and changes nothing when the table is full. add_distance_sources ignores that, so
// a source that does not fit is simply not listed.
bool append(ParameterBlock& pb, const ReadLayerDesc* layer) {
    if (pb.layerListCount >= kLayerListEntries) return false;
    pb.layerList[pb.layerListCount++] = layer;
    return true;
}

ReadLayerDesc gPlane{};
DistanceImage gPlaneImage;

bool has_transparency_port(const ReadImageDocumentDesc* doc) {
    return doc && doc->targetTransparency && doc->targetTransparency->port;
}

// One plane the host delivered for the filter rectangle (8 or 16 bits), placed
// in a document-sized image; empty when it does not cover that rectangle.
DistanceImage place_plane(const FilterRecord& fr, const void* data, int32 rowBytes, const VRect& rect, int depth) {
    const VPoint whole = whole_size(fr);
    const VRect filter = filter_rect(fr);
    // The plane arrives for the rectangle start asked for: the filter rectangle.
    if (!data || rowBytes <= 0 || rect.top != filter.top || rect.left != filter.left ||
        rect.bottom != filter.bottom || rect.right != filter.right || whole.h <= 0 || whole.v <= 0 ||
        (depth != 8 && depth != 16))
        return {};
    DistanceImage img;
    img.width = whole.h;
    img.height = whole.v;
    img.depth = depth;
    try {
        // Pixels outside the filter rectangle keep this 0.
        img.samples.assign(size_t(whole.h) * size_t(whole.v), 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Clipped to the document, while the row offset still counts from rect.top: with top -5, y
    // starts at 0 and reads the plane's sixth row.
    for (int y = std::max(rect.top, 0); y < std::min(rect.bottom, whole.v); ++y) {
        const uint8_t* row = bytes + static_cast<std::ptrdiff_t>(y - rect.top) * rowBytes;
        for (int x = std::max(rect.left, 0); x < std::min(rect.right, whole.h); ++x) {
            uint16_t v = row[x - rect.left];
            // Copied bytewise because rowBytes need not keep 16-bit samples aligned.
            if (depth == 16) std::memcpy(&v, row + 2 * static_cast<std::ptrdiff_t>(x - rect.left), sizeof v);
            img.samples[size_t(y) * whole.h + x] = v;
        }
    }
    return img;
}

// The host's mask for the filter rectangle, placed in a document-sized image.
bool take_mask(const FilterRecord* fr) {
    // Cleared first, so a mask from an earlier call cannot pass for this one.
    gMaskImage = DistanceImage{};
    if (!fr || !fr->haveMask) return false;
    gMaskImage = place_plane(*fr, fr->maskData, fr->maskRowBytes, to_vrect(fr->maskRect), 8);
    return !gMaskImage.samples.empty();
}

}  // namespace

// Appends in a fixed order, transparency, selection or mask, then file, after whatever
// layerListCount already covers; it never resets the count.
void add_distance_sources(ParameterBlock& pb, const FilterRecord* fr) {
    if (!fr) return;
    const HostCapabilities& caps = host_capabilities();
    const ReadImageDocumentDesc* doc = fr->documentInfo;
    // Channel ports are read through the host's suite: offered only with it.
    const bool ports = caps.has(Suite::ChannelPorts);
    if (ports && has_transparency_port(doc)) {
        describe(gTransparency, kTransparencySourceName, doc->targetTransparency);
        append(pb, &gTransparency);
    } else if (!gPlaneImage.samples.empty()) {
        describe(gPlane, kTransparencySourceName, nullptr);
        append(pb, &gPlane);
    }
    if (ports && doc && doc->selection && doc->selection->port) {
        describe(gSelection, kSelectionSourceName, doc->selection);
        append(pb, &gSelection);
    } else if (!doc && take_mask(fr)) {  // a description without a readable selection has none
        describe(gMask, kSelectionSourceName, nullptr);
        append(pb, &gMask);
    }
    if (!gFileImage.samples.empty()) {
        describe(gFile, gFileName, nullptr);
        append(pb, &gFile);
    }
}

bool wants_transparency_plane(const FilterRecord* fr) {
    return fr && fr->planes >= 4 && !has_transparency_port(fr->documentInfo);
}

// Keeps the input only when plane 3 alone was delivered, since place_plane steps one sample per
// pixel. The old plane is dropped even when nothing replaces it.
void take_transparency_plane(const FilterRecord* fr) {
    gPlaneImage = DistanceImage{};
    if (!fr || fr->inLoPlane != 3 || fr->inHiPlane != 3) return;
    gPlaneImage = place_plane(*fr, fr->inData, fr->inRowBytes, in_rect(*fr), fr->depth);
}

void forget_transparency_plane() { gPlaneImage = DistanceImage{}; }

// Loads into a local image first, so a file that cannot be read leaves the previous one and the
// selection as they were.
bool choose_distance_file(ParameterBlock& pb, const char* path, char* error, std::size_t errorSize) {
    DistanceImage img;
    if (!load_distance_image(path, img, error, errorSize)) return false;
    gFileImage = std::move(img);
    // module_source_image compares sizes only, so a scaled copy of the old file would otherwise be
    // returned for the new one.
    gFileScaled = DistanceImage{};
    const char* name = path;
    // Keeps what follows the last separator of either kind: "maps/depth.png" becomes "depth.png".
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    copy_text(gFileName, name, sizeof gFileName);
    if (pb.layerListCount < 1) pb.layerListCount = 1;  // entry 0 is "none"
    int index = -1;
    // A file chosen earlier already has its entry; reusing it avoids listing gFile twice, and the
    // new name shows through gFileName.
    for (int i = 1; i < pb.layerListCount && i < kLayerListEntries; ++i)
        if (pb.layerList[i] == &gFile) index = i;
    if (index < 0) {
        describe(gFile, gFileName, nullptr);
        if (!append(pb, &gFile)) {
            // Without an entry the file could not be selected, so it is not kept loaded.
            // distanceLayerIndex has not been changed yet.
            forget_distance_file();
            copy_text(error, "the distance list is full", errorSize);
            return false;
        }
        index = pb.layerListCount - 1;
    }
    pb.distanceLayerIndex = index;
    return true;
}

// The table entry, if there is one, stays; module_source_image answers null for it because the
// samples are empty.
void forget_distance_file() {
    gFileImage = DistanceImage{};
    gFileScaled = DistanceImage{};
    gFileName[0] = 0;
}

// Null also stands for a layer that is not one of this module's images. The result points at
// module storage and holds only until that source is replaced or forgotten.
const DistanceImage* module_source_image(const ReadLayerDesc* layer, const FilterRecord* fr) {
    if (!layer || !fr) return nullptr;
    if (layer == &gMask) return gMaskImage.samples.empty() ? nullptr : &gMaskImage;
    if (layer == &gPlane) return gPlaneImage.samples.empty() ? nullptr : &gPlaneImage;
    if (layer != &gFile || gFileImage.samples.empty()) return nullptr;
    // Scaled to the image when its size differs, once per size.
    const VPoint whole = whole_size(*fr);
    if (gFileScaled.width != whole.h || gFileScaled.height != whole.v) {
        if (!scale_distance_image(gFileImage, whole.h, whole.v, gFileScaled)) return nullptr;
    }
    return &gFileScaled;
}

// Output pixel (x, y) takes the nearest sample toward zero at (ox + x) / scale, (oy + y) / scale:
// with scale 0.5 and ox 10, x 3 reads column 26. Positions outside the image give 0.
bool sample_module_source(const ReadLayerDesc* layer, const FilterRecord* fr, double scale, int ox, int oy,
                          int outW, int outH, uint8_t* out) {
    const DistanceImage* img = module_source_image(layer, fr);
    if (!img || !out || scale <= 0 || outW <= 0 || outH <= 0) return false;
    for (int y = 0; y < outH; ++y) {
        const long long sy = static_cast<long long>((oy + y) / scale);
        for (int x = 0; x < outW; ++x) {
            const long long sx = static_cast<long long>((ox + x) / scale);
            unsigned v = 0;
            if (sx >= 0 && sy >= 0 && sx < img->width && sy < img->height) {
                v = img->samples[static_cast<size_t>(sy) * img->width + static_cast<size_t>(sx)];
                // Brings 0..32768 to 0..255: 32768 gives 255 and 16384 gives 127. Dividing by
                // 32768 would give 256 at the top, which wraps to 0 in a byte.
                if (img->depth == 16) v = v * 256u / 32769u;  // the rendering driver's mapping
            }
            out[static_cast<size_t>(y) * outW + x] = static_cast<uint8_t>(v);
        }
    }
    return true;
}

}  // namespace velum
