// The settings record's distance buffer, read through the distance layer code.
#include "entry/distance_buffer.h"

#include "distance/distance_layer.h"
#include "entry/distance_sources.h"
#include "entry/host_services.h"
#include "entry/parameter_block.h"
#include "entry/paths.h"

namespace velum {

namespace {

// Size of the buffer allocDistanceBuffer made last.
int64_t gBufferBytes = 0;

// Joins the record's buffer fields with gBufferBytes, which is kept outside the record, so that
// allocating and reading work on the same set.
DistanceBufferRef record_buffer(ParameterBlock& pb) {
    return DistanceBufferRef{pb.distanceBuffer, gBufferBytes, pb.distanceBounds, pb.distanceRowBytes,
                             pb.distanceSampleBytes};
}

// Handed on as a function, not as its result, so that filling a DistanceSource does not itself
// demand the suite.
const PSChannelPortsSuite1* channel_ports() { return need<PSChannelPortsSuite1>(Suite::ChannelPorts); }

// own is set only for a layer whose samples this module holds; for any other layer, or none, it is
// null.
DistanceSource selected_source(const ParameterBlock& pb) {
    DistanceSource s;
    s.layer = selected_distance_layer();
    s.own = module_source_image(s.layer, static_cast<const FilterRecord*>(pb.filterRecord));
    s.ports = channel_ports;
    return s;
}

}  // namespace

const ReadLayerDesc* selected_distance_layer() {
    const ParameterBlock& pb = params();
    int idx = pb.distanceLayerIndex;
    // A stored index may come from another document: only entries of this
    // pass's table are trusted.
    if (idx <= 0 || idx >= pb.layerListCount || idx >= kLayerListEntries) return nullptr;
    return pb.layerList[idx];
}

// Index 0 returns 6 quietly, leaving runStatus and statusText alone; only a failed allocation sets
// them and alerts.
int allocDistanceBuffer() {
    ParameterBlock& pb = params();
    if (pb.distanceLayerIndex == 0) return 6;
    // Widened before multiplying: 50000 * 50000 is beyond a 32-bit int.
    const int64_t preview = static_cast<int64_t>(pb.previewWidth) * pb.previewHeight;
    if (allocate_distance_buffer(selected_source(pb), preview, record_buffer(pb))) return 0;
    pb.runStatus = 6;
    copy_text(pb.statusText, "Can not allocate distance buffer", sizeof pb.statusText);
    alert("Error allocating distance buffer");
    return 6;
}

// Row bytes and bounds are cleared first, so returning early never leaves the geometry of an
// earlier read. Call allocDistanceBuffer before this: without a buffer it returns with no alert.
void readDistanceLayer() {
    ParameterBlock& pb = params();
    pb.distanceRowBytes = 0;
    for (int32_t& b : pb.distanceBounds) b = 0;
    if (pb.distanceLayerIndex == 0 || !pb.distanceBuffer) return;
    if (!read_distance_source(selected_source(pb), record_buffer(pb)))
        alert("Error copying distance data into buffer");
}

}  // namespace velum
