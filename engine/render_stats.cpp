#include "engine/render_stats.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velum {

void print_render_stats_if_asked(const RenderStats& s) {
    const char* v = std::getenv(kStatsVariable);
    if (!v || !*v || std::strcmp(v, "0") == 0) return;
    std::fprintf(stderr,
                 "velumbrant render: %d x %d, %d threads, %d steps, %d passes; distance steps %.3f s, "
                 "shape %.3f s, step setup %.3f s, passes %.3f s, output %.3f s, render %.3f s\n",
                 s.width, s.height, s.threads, s.steps, s.passes, s.distanceSeconds, s.shapeSeconds,
                 s.stepSetupSeconds, s.passSeconds, s.outputSeconds, s.totalSeconds);
}

}  // namespace velum
