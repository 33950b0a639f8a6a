// Sizing the distance buffer for a source and reading the source into it.
#include "distance/distance_layer.h"

#include <cstring>

#include "engine/allocation.h"

namespace velum {

namespace {

PIChannelPort distance_port(const ReadLayerDesc* layer) {
    if (!layer || !layer->compositeChannelsList) return nullptr;
    return layer->compositeChannelsList->port;
}

void set_bounds(DistanceBufferRef b, const VRect& r) {
    b.bounds[0] = r.top;
    b.bounds[1] = r.left;
    b.bounds[2] = r.bottom;
    b.bounds[3] = r.right;
}

// A source this module holds, laid out as a layer read would be.
void read_own_source(const DistanceImage& img, DistanceBufferRef b) {
    const int bytes = img.depth / 8;
    const int64_t need = int64_t(img.width) * img.height * bytes;
    if (need <= 0 || need > b.bytes) return;
    for (size_t i = 0; i < img.samples.size(); ++i) {
        if (bytes == 1) {
            b.data[i] = static_cast<uint8_t>(img.samples[i]);
        } else {
            const uint16_t v = img.samples[i];
            std::memcpy(b.data + 2 * i, &v, 2);
        }
    }
    set_bounds(b, VRect{0, 0, img.height, img.width});
    b.sampleBytes = bytes;
    b.rowBytes = img.width * bytes;
}

}  // namespace

bool allocate_distance_buffer(const DistanceSource& source, int64_t minBytes, DistanceBufferRef buffer) {
    VRect bounds{0, 0, 0, 0};
    if (source.own) {
        bounds = VRect{0, 0, source.own->height, source.own->width};
    } else {
        PIChannelPort port = distance_port(source.layer);
        // Without the suite no layer can be read: raised, so the run names it.
        const PSChannelPortsSuite1* ports = source.ports();
        if (port) ports->GetDataBounds(port, 0, &bounds);
    }
    set_bounds(buffer, bounds);
    const int64_t h = static_cast<int64_t>(bounds.bottom) - bounds.top;
    const int64_t w = static_cast<int64_t>(bounds.right) - bounds.left;
    int64_t size = (h > 0 && w > 0) ? 2 * h * w : 0;
    if (size < minBytes) size = minBytes;
    release(buffer.data);
    buffer.data = size > 0 ? try_alloc<uint8_t>(static_cast<std::size_t>(size)) : nullptr;
    buffer.bytes = buffer.data ? size : 0;
    return buffer.data != nullptr;
}

bool read_distance_source(const DistanceSource& source, DistanceBufferRef buffer) {
    if (source.own) {
        read_own_source(*source.own, buffer);
        return true;
    }
    PIChannelPort port = distance_port(source.layer);
    if (!port) return true;
    const PSChannelPortsSuite1* ports = source.ports();
    Boolean canRead = 0;
    ports->CanRead(port, &canRead);
    if (!canRead) return true;
    int32_t depth = 0;
    ports->GetDepth(port, 0, &depth);
    // The buffer holds at most two bytes per sample.
    if (depth < 8 || depth > 16) return true;
    VRect bounds{0, 0, 0, 0};
    ports->GetDataBounds(port, 0, &bounds);
    set_bounds(buffer, bounds);
    const int32_t height = bounds.bottom - bounds.top;
    const int32_t width = bounds.right - bounds.left;
    // The buffer was sized from these same bounds when it was allocated; a host
    // that now reports a larger area must not be read past the buffer's end.
    const int64_t need = (height > 0 && width > 0) ? int64_t(height) * width * (depth / 8) : 0;
    if (need > buffer.bytes) return true;
    VRect rect{0, 0, height, width};
    PixelMemoryDesc dest{buffer.data, width * depth, depth, 0, depth};
    const bool copied = ports->ReadPixelsFromLevel(port, 0, &rect, &dest) == kSPNoError;
    buffer.sampleBytes = depth / 8;
    buffer.rowBytes = bounds.right > bounds.left ? width * depth / 8 : 0;
    return copied;
}

}  // namespace velum
