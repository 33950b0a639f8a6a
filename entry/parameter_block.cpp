// The module's one settings record: its defaults, and a stored record copied
// into it.
#include "entry/parameter_block.h"

#include <algorithm>
#include <cstring>

namespace velum {

void load_parameter_defaults(ParameterBlock& pb) {
    std::memset(&pb, 0, sizeof pb);
    std::strcpy(pb.pluginFolder, "none");
    pb.hardness = 1.0f;
    pb.brightness = 1.0f;
    pb.bokehAmount = 20.0f;
    pb.onFocusDistance = 0.0f;
    pb.distancePrecision = 10;
    pb.distanceLayerIndex = 0;
    pb.irisShapeIndex = -1;
    pb.quality = 0;
    pb.previewWidth = 300;
    pb.previewHeight = 300;
    pb.previewSourceWidth = 300;
    pb.previewSourceHeight = 300;
    pb.previewScale = 1.0;
    pb.firstPreviewDraw = 1;
    pb.settingsMarker = kSettingsMarker;
    pb.edgeMode = kEdgesDepthOrdered;
    pb.nearEnd = kNearWhite;
}

bool copy_in_parameters(ParameterBlock& pb, const void* bytes, std::size_t size) {
    if (!bytes || (size != kOriginalRecordBytes && size < sizeof(ParameterBlock))) return false;
    const std::size_t n = std::min(size, sizeof(ParameterBlock));
    std::memcpy(&pb, bytes, n);
    std::memset(reinterpret_cast<char*>(&pb) + n, 0, sizeof(ParameterBlock) - n);
    check_edge_settings(pb);
    return true;
}

void check_edge_settings(ParameterBlock& pb) {
    if (pb.edgeMode != kEdgesClassic && pb.edgeMode != kEdgesDepthOrdered) pb.edgeMode = kEdgesClassic;
    if (pb.nearEnd != kNearWhite && pb.nearEnd != kNearBlack) pb.nearEnd = kNearWhite;
}

ParameterBlock& params() {
    // Static storage: the record is too large for a stack copy.
    static ParameterBlock pb;
    static const bool loaded = (load_parameter_defaults(pb), true);
    (void)loaded;
    return pb;
}

}  // namespace velum
