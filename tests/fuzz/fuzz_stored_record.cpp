// The settings record a host hands back at prepare, patched at random: after
// the check, every promise the rest of the plug-in relies on holds.
#include <cmath>
#include <cstring>
#include <memory>

#include "entry/stored_record_check.h"
#include "fuzz_file.h"
#include "entry/shape_table.h"
#include "shapes/shape_library.h"
#include "stored_record_patch.h"

namespace {

using namespace velum;

void expect_checked(const ParameterBlock& pb) {
    for (const FloatLimit& row : stored_float_limits()) {
        const float v = pb.*row.field;
        VELUM_FUZZ_EXPECT(v >= row.lo && v <= row.hi);
    }
    for (const IntLimit& row : stored_int_limits()) {
        const int32_t v = pb.*row.field;
        VELUM_FUZZ_EXPECT(v >= row.lo && v <= row.hi);
    }
    VELUM_FUZZ_EXPECT(pb.previewScale > 0.0 && pb.previewScale <= 1.0);
    VELUM_FUZZ_EXPECT(pb.irisShapeIndex >= -1 && pb.irisShapeIndex < pb.shapeCount);
    VELUM_FUZZ_EXPECT(!pb.filterRecord && !pb.Inbuffer && !pb.Outbuffer && !pb.distanceBuffer);
    VELUM_FUZZ_EXPECT(!pb.imageOffscreen && !pb.distanceOffscreen && !pb.previewItem && !pb.layerList[1]);
    VELUM_FUZZ_EXPECT(pb.shapeFilePath[0] == '\0');
    VELUM_FUZZ_EXPECT(std::strlen(pb.pluginFolder) < sizeof pb.pluginFolder);
    VELUM_FUZZ_EXPECT(std::strlen(pb.patternFolder) < sizeof pb.patternFolder);
}

// The path chosen for the checked record stays inside the pattern folder.
void expect_shape_path_inside(ParameterBlock& live) {
    std::strcpy(live.patternFolder, "/fuzz/pattern");
    choose_shape_file();
    const size_t n = std::strlen(live.shapeFilePath);
    VELUM_FUZZ_EXPECT(n < sizeof live.shapeFilePath);
    if (n == 0) return;
    VELUM_FUZZ_EXPECT(std::strncmp(live.shapeFilePath, "/fuzz/pattern/", 14) == 0);
    VELUM_FUZZ_EXPECT(!std::strstr(live.shapeFilePath, "/../"));
    const char* name = live.shapeFilePath + 14;
    const char* slash = std::strchr(name, '/');
    VELUM_FUZZ_EXPECT(slash && !std::strchr(slash + 1, '/'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto stored = std::make_unique<ParameterBlock>();
    fuzz::plausible_record(*stored);
    fuzz::apply_patches(*stored, data, size);
    ParameterBlock& live = params();
    load_parameter_defaults(live);
    if (!restore_stored_record(stored.get(), live)) return 0;
    expect_checked(live);
    expect_shape_path_inside(live);
    (void)shape_need(live.bokehAmount * live.previewScale);
    return 0;
}
