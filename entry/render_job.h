// The one place a render job is made from the settings record, for the
// whole-image render and the preview alike.
#pragma once

#include "engine/render_job.h"

namespace velum {

// The record's settings with the given bokeh amount and distance layer (the
// caller's, since the preview scales the amount and the full render drops a
// layer this document does not have), the feature flags the pass read into
// the renderer, the installed progress hooks. Images and distance view empty.
RenderJob record_render_job(double bokehAmount, int distanceLayerIndex);

}  // namespace velum
