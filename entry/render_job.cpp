// The render job of the settings record.
#include "entry/render_job.h"

#include "engine/rendering.h"
#include "entry/parameter_block.h"
#include "entry/paths.h"

namespace velum {

RenderJob record_render_job(double bokehAmount, int distanceLayerIndex) {
    const ParameterBlock& pb = params();
    const VelumAE& ae = renderer();
    RenderJob job;
    RenderSettings& s = job.settings;
    s.hardness = pb.hardness;
    s.brightness = pb.brightness;
    s.bokehAmount = bokehAmount;
    s.onFocusDistance = pb.onFocusDistance;
    s.distancePrecision = pb.distancePrecision;
    s.quality = pb.quality;
    s.distanceLayerIndex = distanceLayerIndex;
    s.edgeMode = pb.edgeMode;
    s.nearEnd = pb.nearEnd;
    copy_text(s.pluginFolder, pb.pluginFolder, sizeof s.pluginFolder);
    copy_text(s.patternFolder, pb.patternFolder, sizeof s.patternFolder);
    copy_text(s.shapeFilePath, pb.shapeFilePath, sizeof s.shapeFilePath);
    // Read from the flag files at pass start.
    s.useSimd = ae.useSimd;
    s.alphaBokeh = ae.alphaBokeh;
    s.useMicro = ae.useMicro;
    job.progress = progress_hooks();
    job.stats = ae.stats;
    return job;
}

}  // namespace velum
