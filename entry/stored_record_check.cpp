// The whole-record check of a stored settings record before anything uses it.
#include "entry/stored_record_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "shapes/path_separator.h"

namespace velum {

namespace {

using PB = ParameterBlock;

constexpr FloatLimit kFloatLimits[] = {
    {"onFocusDistance", &PB::onFocusDistance, 0.0f, 255.0f},
    {"bokehAmount", &PB::bokehAmount, 0.0f, 300.0f},
    {"hardness", &PB::hardness, 0.4f, 2.0f},
    {"brightness", &PB::brightness, 0.4f, 6.0f},
};

constexpr IntLimit kIntLimits[] = {
    {"distancePrecision", &PB::distancePrecision, 1, 128, OutOfRange::clamp, 0},
    // Only the record of a successful pass is stored.
    {"runStatus", &PB::runStatus, 0, 0, OutOfRange::fallback, 0},
    // "none" when out of the table; whether the entry names a layer of the
    // current document is decided when the pass has listed them.
    {"distanceLayerIndex", &PB::distanceLayerIndex, 0, kLayerListEntries - 1, OutOfRange::fallback, 0},
    // 0 until a dialog has opened; any other unknown id is the dialog's fallback.
    {"quality", &PB::quality, 0, 5, OutOfRange::fallback, 1},
    {"shapeCount", &PB::shapeCount, 0, kMaxShapes, OutOfRange::clamp, 0},
    // The preview window is 300 x 300 in every run.
    {"previewWidth", &PB::previewWidth, 300, 300, OutOfRange::fallback, 300},
    {"previewHeight", &PB::previewHeight, 300, 300, OutOfRange::fallback, 300},
    {"previewRendered", &PB::previewRendered, 0, 1, OutOfRange::fallback, 0},
    {"firstPreviewDraw", &PB::firstPreviewDraw, 0, 1, OutOfRange::fallback, 1},
    {"showDistanceMap", &PB::showDistanceMap, 0, 1, OutOfRange::fallback, 0},
    {"muteProgress", &PB::muteProgress, 0, 1, OutOfRange::fallback, 0},
    {"cacheSelfTest", &PB::cacheSelfTest, 0, 1, OutOfRange::fallback, 0},
    // An unknown edge setting is what a record from before the choice holds.
    {"edgeMode", &PB::edgeMode, kEdgesClassic, kEdgesDepthOrdered, OutOfRange::fallback, kEdgesClassic},
    {"nearEnd", &PB::nearEnd, kNearWhite, kNearBlack, OutOfRange::fallback, kNearWhite},
};

bool limit_floats(PB& pb) {
    for (const FloatLimit& row : kFloatLimits) {
        float& v = pb.*row.field;
        if (std::isnan(v)) return false;
        v = std::clamp(v, row.lo, row.hi);
    }
    // The view's zoom is chosen again when a dialog opens; 0 < scale <= 1.
    if (std::isnan(pb.previewScale)) return false;
    if (!(pb.previewScale > 0.0 && pb.previewScale <= 1.0)) pb.previewScale = 1.0;
    return true;
}

void limit_ints(PB& pb) {
    for (const IntLimit& row : kIntLimits) {
        int32_t& v = pb.*row.field;
        if (v >= row.lo && v <= row.hi) continue;
        v = row.action == OutOfRange::clamp ? std::clamp(v, row.lo, row.hi) : row.fallback;
    }
}

template <std::size_t N>
void terminate(char (&text)[N]) {
    text[N - 1] = '\0';
}

void terminate_texts(PB& pb) {
    terminate(pb.pluginFileSpec);
    terminate(pb.statusText);
    terminate(pb.engineErrorText);
    terminate(pb.pluginFolder);
    terminate(pb.patternFolder);
    terminate(pb.shapeFilePath);
    for (auto& name : pb.shapeNames) terminate(name);
}

// A shape name is the name of one folder inside the pattern folder.
bool is_folder_name(const char* name) {
    if (!*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return !std::strchr(name, '/') && !std::strchr(name, kPathSeparator);
}

bool check_shape_table(PB& pb) {
    for (int i = 0; i < pb.shapeCount; ++i)
        if (!is_folder_name(pb.shapeNames[i])) return false;
    // An index that names no listed shape is "none chosen"; the path the record
    // carries is never used as it is.
    if (pb.irisShapeIndex < -1 || pb.irisShapeIndex >= pb.shapeCount) pb.irisShapeIndex = -1;
    pb.shapeFilePath[0] = '\0';
    return true;
}

}  // namespace

std::span<const FloatLimit> stored_float_limits() { return kFloatLimits; }
std::span<const IntLimit> stored_int_limits() { return kIntLimits; }

void clear_module_pointers(PB& pb) {
    pb.filterRecord = nullptr;
    pb.Inbuffer = nullptr;
    pb.Outbuffer = nullptr;
    pb.distanceBuffer = nullptr;
    pb.distanceLayerList = nullptr;
    pb.irisShapeList = nullptr;
    pb.qualityList = nullptr;
    pb.imageOffscreen = nullptr;
    pb.distanceOffscreen = nullptr;
    pb.previewItem = nullptr;
    pb.reserved5 = nullptr;
    pb.zoomLabelItem = nullptr;
    pb.onFocusItem = nullptr;
    pb.showMapItem = nullptr;
    std::fill(std::begin(pb.layerList), std::end(pb.layerList), nullptr);
    // What described those buffers and tables goes with them.
    pb.layerListCount = 0;
    pb.previewRowBytes = 0;
    std::fill(std::begin(pb.distanceBounds), std::end(pb.distanceBounds), 0);
    pb.distanceRowBytes = 0;
    pb.distanceSampleBytes = 0;
}

bool check_stored_record(PB& pb) {
    clear_module_pointers(pb);
    terminate_texts(pb);
    if (!limit_floats(pb)) return false;
    limit_ints(pb);
    return check_shape_table(pb);
}

// The host's block may sit at any alignment: the record goes through an aligned
// copy both ways. Static, as the record is too large for a stack copy; the host
// calls the plug-in on one thread.
namespace {

PB& staging_record() {
    static PB staging;
    return staging;
}

}  // namespace

void copy_record_out(const PB& pb, void* block) {
    PB& out = staging_record();
    std::memcpy(&out, &pb, sizeof(PB));
    clear_module_pointers(out);
    std::memcpy(block, &out, sizeof(PB));
}

bool restore_stored_record(const void* block, PB& into) { return restore_stored_record(block, sizeof(PB), into); }

bool restore_stored_record(const void* block, std::size_t size, PB& into) {
    PB& in = staging_record();
    // A record of the first, shorter length reads with the later fields' defaults.
    if (!copy_in_parameters(in, block, size)) return false;
    if (!check_stored_record(in)) return false;
    std::memcpy(&into, &in, sizeof(PB));
    return true;
}

}  // namespace velum
