// A render band asked of the host: the rectangles of its rows, advanceState,
// and the delivered buffers handed to the render.
#include "entry/band_requests.h"

#include <algorithm>
#include <limits>

#include "entry/record_geometry.h"

namespace velum {

namespace {

int request_band(void* context, const BandRows& rows, BandView& view) {
    const BandRequests& b = *static_cast<const BandRequests*>(context);
    FilterRecord& fr = *b.record;
    const VRect in{b.top + rows.inTop, b.left, b.top + rows.inBottom, b.left + b.width};
    const VRect out{b.top + rows.outTop, b.left, b.top + rows.outBottom, b.left + b.width};
    // The render reads no mask: the host need not deliver one.
    request_rects(fr, in, out, VRect{0, 0, 0, 0});
    const OSErr error = fr.advanceState();
    if (error == userCanceledErr) return kBandCancelled;
    if (error != noErr) return error;
    if (!fr.inData || !fr.outData) return filterBadParameters;
    const bool deep = fr.depth == 16;
    view.data8 = deep ? nullptr : static_cast<const uint8_t*>(fr.inData);
    view.data16 = deep ? static_cast<const uint16_t*>(fr.inData) : nullptr;
    view.rowBytes = fr.inRowBytes;
    view.target = fr.outData;
    view.targetRowBytes = fr.outRowBytes;
    return 0;
}

}  // namespace

bool host_delivers_bands(const FilterRecord& fr) { return fr.advanceState != nullptr; }

void feed_bands_from_host(RenderJob& job, BandRequests& requests) {
    const FilterRecord& fr = *requests.record;
    BandFeed& feed = job.bands;
    feed.rows = kChooseBandRows;
    // The hosts that know the 64-bit field fill it; older ones leave it 0.
    const long long space = fr.maxSpace64 > 0 ? fr.maxSpace64 : fr.maxSpace;
    feed.spaceBytes = space > 0 ? static_cast<std::size_t>(std::min<unsigned long long>(
                                      static_cast<unsigned long long>(space), std::numeric_limits<std::size_t>::max()))
                                : 0;
    // Each row delivered, of the input and of the output, holds the three colour planes.
    feed.hostRowBytes = static_cast<std::size_t>(requests.width) * 3 * (fr.depth == 16 ? 2 : 1);
    feed.fetch = request_band;
    feed.context = &requests;
}

}  // namespace velum
