// The render job of the settings record: every setting a render reads is taken,
// the same way for the full render and the preview.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/rendering.h"
#include "entry/parameter_block.h"
#include "entry/render_job.h"

namespace velum {
namespace {

int host_hook(int, int) { return 0; }
int engine_hook(int, int) { return 0; }

TEST(RenderJob, TakesEveryRecordSettingTheFlagsAndTheInstalledHooks) {
    ParameterBlock& pb = params();
    load_parameter_defaults(pb);
    pb.hardness = 1.75f;
    pb.brightness = 0.5f;
    pb.bokehAmount = 33.0f;
    pb.onFocusDistance = 77.0f;
    pb.distancePrecision = 23;
    pb.quality = 4;
    pb.edgeMode = kEdgesClassic;
    pb.nearEnd = kNearBlack;
    std::snprintf(pb.pluginFolder, sizeof pb.pluginFolder, "plug");
    std::snprintf(pb.patternFolder, sizeof pb.patternFolder, "plug/pattern");
    std::snprintf(pb.shapeFilePath, sizeof pb.shapeFilePath, "plug/pattern/Disc/041.tif");
    VelumAE& ae = renderer();
    const RenderSettings savedFlags = ae;
    ae.useSimd = 0;
    ae.alphaBokeh = 1;
    ae.useMicro = 1;
    set_progress_hooks(ProgressHooks{host_hook, engine_hook});

    const RenderJob job = record_render_job(12.5, 3);
    const RenderSettings& s = job.settings;
    EXPECT_DOUBLE_EQ(s.hardness, 1.75);
    EXPECT_DOUBLE_EQ(s.brightness, 0.5);
    EXPECT_DOUBLE_EQ(s.bokehAmount, 12.5);  // the caller's, not the record's
    EXPECT_DOUBLE_EQ(s.onFocusDistance, 77.0);
    EXPECT_EQ(s.distancePrecision, 23);
    EXPECT_EQ(s.quality, 4);
    EXPECT_EQ(s.distanceLayerIndex, 3);
    EXPECT_EQ(s.edgeMode, kEdgesClassic);
    EXPECT_EQ(s.nearEnd, kNearBlack);
    EXPECT_STREQ(s.pluginFolder, "plug");
    EXPECT_STREQ(s.patternFolder, "plug/pattern");
    EXPECT_STREQ(s.shapeFilePath, "plug/pattern/Disc/041.tif");
    EXPECT_EQ(s.useSimd, 0);
    EXPECT_EQ(s.alphaBokeh, 1);
    EXPECT_EQ(s.useMicro, 1);
    EXPECT_EQ(job.progress.host_progress, &host_hook);
    EXPECT_EQ(job.progress.engine_progress, &engine_hook);
    EXPECT_EQ(job.source.data8, nullptr);
    EXPECT_EQ(job.target.data, nullptr);
    EXPECT_EQ(job.distance.data8, nullptr);

    // A path longer than the job holds is cut, never overrun.
    const std::string longPath(900, 'p');
    std::snprintf(pb.shapeFilePath, sizeof pb.shapeFilePath, "%s", longPath.c_str());
    const RenderJob cut = record_render_job(1.0, 0);
    EXPECT_EQ(std::string(cut.settings.shapeFilePath), longPath.substr(0, sizeof cut.settings.shapeFilePath - 1));

    set_progress_hooks(ProgressHooks{});
    static_cast<RenderSettings&>(ae) = savedFlags;
    load_parameter_defaults(pb);
}

}  // namespace
}  // namespace velum
