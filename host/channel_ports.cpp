// Reading a port: samples copied into the plug-in's memory description,
// converted between the 8-bit scale and the host's 16-bit scale as asked.
#include "host/channel_ports.h"

#include <algorithm>
#include <cstring>

#include "hostapi/host_suites.h"

namespace velum::host {

namespace {

constexpr SPErr kPortError = -1;

unsigned port_sample(const ChannelPortOpaque& p, int x, int y) {
    const size_t at = (size_t(y) * size_t(p.width) + size_t(x)) * size_t(p.stride) + size_t(p.offset);
    return p.depth == 16 ? p.data16[at] : p.data8[at];
}

// A sample converted between the 8-bit scale and the host's 16-bit scale.
unsigned convert(unsigned v, int from, int to) {
    if (from == to) return v;
    if (from == 8) return (v * 32768u + 127u) / 255u;
    return (v * 255u + 16384u) / 32768u;
}

bool put_sample(const PixelMemoryDesc& d, int col, int row, unsigned v) {
    const long long bit = (long long)row * d.rowBits + (long long)col * d.colBits + d.bitOffset;
    if (bit % 8) return false;
    uint8_t* at = static_cast<uint8_t*>(d.data) + bit / 8;
    if (d.depth == 16) {
        const uint16_t s = static_cast<uint16_t>(v);
        std::memcpy(at, &s, 2);
    } else {
        *at = static_cast<uint8_t>(v);
    }
    return true;
}

// One sample after another at the same depth on both sides (a layer read at
// its own depth): whole rows are copied at once.
bool rows_match(const ChannelPortOpaque& p, const PixelMemoryDesc& d) {
    return p.stride == 1 && p.depth == d.depth && d.colBits == d.depth && d.rowBits % 8 == 0 && d.bitOffset % 8 == 0;
}

// The rows of r (inside the port) into d, whose origin is the asked rectangle's.
void copy_rows(const ChannelPortOpaque& p, const VRect& r, const VRect& asked, const PixelMemoryDesc& d) {
    if (r.right <= r.left) return;
    const size_t bytes = size_t(p.depth / 8), n = size_t(r.right - r.left) * bytes;
    for (int y = r.top; y < r.bottom; ++y) {
        const size_t from = size_t(y) * size_t(p.width) + size_t(r.left) + size_t(p.offset);
        const void* src = p.depth == 16 ? static_cast<const void*>(p.data16 + from) : p.data8 + from;
        const long long bit =
            (long long)(y - asked.top) * d.rowBits + (long long)(r.left - asked.left) * d.colBits + d.bitOffset;
        std::memcpy(static_cast<uint8_t*>(d.data) + bit / 8, src, n);
    }
}

SPErr VELUM_HOSTCALL ports_count_levels(PIChannelPort port, int32* count) {
    if (!port || !count) return kSPBadParameterError;
    *count = 1;
    return kSPNoError;
}
SPErr VELUM_HOSTCALL ports_depth(PIChannelPort port, int32 level, int32* depth) {
    if (!port || !depth || level != 0) return kSPBadParameterError;
    *depth = port->depth;
    return kSPNoError;
}
SPErr VELUM_HOSTCALL ports_bounds(PIChannelPort port, int32 level, VRect* bounds) {
    if (!port || !bounds || level != 0) return kSPBadParameterError;
    *bounds = VRect{0, 0, port->height, port->width};
    return kSPNoError;
}
SPErr VELUM_HOSTCALL ports_can_read(PIChannelPort port, Boolean* canRead) {
    if (!port || !canRead) return kSPBadParameterError;
    *canRead = port->readable ? 1 : 0;
    return kSPNoError;
}
SPErr VELUM_HOSTCALL ports_can_write(PIChannelPort port, Boolean* canWrite) {
    if (!port || !canWrite) return kSPBadParameterError;
    *canWrite = 0;
    return kSPNoError;
}
bool dest_ok(const PixelMemoryDesc* d) {
    return d && d->data && (d->depth == 8 || d->depth == 16) && d->colBits >= d->depth && d->rowBits >= 0;
}
SPErr VELUM_HOSTCALL ports_read(PIChannelPort port, int32 level, VRect* rect, const PixelMemoryDesc* dest) {
    if (!port || !rect || level != 0 || !dest_ok(dest)) return kSPBadParameterError;
    if (!port->readable) return kPortError;
    VRect r = *rect;
    r.top = std::max(r.top, 0);
    r.left = std::max(r.left, 0);
    r.bottom = std::min(r.bottom, port->height);
    r.right = std::min(r.right, port->width);
    if (rows_match(*port, *dest)) {
        copy_rows(*port, r, *rect, *dest);
        *rect = r;
        return kSPNoError;
    }
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (!put_sample(*dest, x - rect->left, y - rect->top,
                            convert(port_sample(*port, x, y), port->depth, dest->depth)))
                return kSPBadParameterError;
    *rect = r;
    return kSPNoError;
}
SPErr VELUM_HOSTCALL ports_read_scaled(PIChannelPort port, VRect* readRect, const PSScaling* scaling,
                                        const PixelMemoryDesc* dest) {
    if (!port || !readRect || !scaling || !dest_ok(dest)) return kSPBadParameterError;
    if (!port->readable) return kPortError;
    const VRect& s = scaling->sourceRect;
    const VRect& d = scaling->destinationRect;
    const int sw = s.right - s.left, sh = s.bottom - s.top;
    const int dw = d.right - d.left, dh = d.bottom - d.top;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return kSPBadParameterError;
    for (int y = 0; y < dh; ++y) {
        // The centre of each destination pixel, in source pixels.
        const int sy = s.top + static_cast<int>((2LL * y + 1) * sh / (2LL * dh));
        for (int x = 0; x < dw; ++x) {
            const int sx = s.left + static_cast<int>((2LL * x + 1) * sw / (2LL * dw));
            unsigned v = 0;
            if (sx >= 0 && sy >= 0 && sx < port->width && sy < port->height)
                v = convert(port_sample(*port, sx, sy), port->depth, dest->depth);
            if (!put_sample(*dest, x, y, v)) return kSPBadParameterError;
        }
    }
    return kSPNoError;
}
PSChannelPortsSuite1 gPorts = [] {
    PSChannelPortsSuite1 t{};
    t.CountLevels = ports_count_levels;
    t.GetDepth = ports_depth;
    t.GetDataBounds = ports_bounds;
    t.CanRead = ports_can_read;
    t.CanWrite = ports_can_write;
    t.ReadPixelsFromLevel = ports_read;
    t.ReadScaledPixels = ports_read_scaled;
    return t;
}();

}  // namespace

void register_channel_ports(SuiteRegistry& r) { r.add(kPSChannelPortsSuite, kPSChannelPortsSuiteVersion3, &gPorts); }

}  // namespace velum::host
