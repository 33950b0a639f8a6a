// The "--stats" lines of a render and of a shape library scan on stderr.
#include "engine/render_stats.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velum {

namespace {
// Both printers ask this first; the environment is read anew at each call, so nothing is cached
// between renders.
bool stats_asked() {
    const char* v = std::getenv(kStatsVariable);
    // Null is ruled out before the text is read; only the exact text "0" switches off, so "00" or
    // "false" still prints.
    return v && *v && std::strcmp(v, "0") != 0;
}
}  // namespace

void print_scan_stats_if_asked(double seconds, int shapes) {
    if (!stats_asked()) return;
    std::fprintf(stderr, "velumbrant scan: %d iris shapes in %.3f s\n", shapes, seconds);
}

// Passes add up over the bands, so 4 steps in 3 bands give up to 12; stages a render ended before
// show zero.
void print_render_stats_if_asked(const RenderStats& s) {
    if (!stats_asked()) return;
    std::fprintf(stderr,
                 "velumbrant render: %d x %d, %d threads, %d steps, %d passes, %d bands of %d rows + %d; "
                 "distance steps %.3f s, shape %.3f s, step setup %.3f s, passes %.3f s, output %.3f s, "
                 "host rows %.3f s, render %.3f s\n",
                 s.width, s.height, s.threads, s.steps, s.passes, s.bands, s.bandRows, s.marginRows,
                 s.distanceSeconds, s.shapeSeconds, s.stepSetupSeconds, s.passSeconds, s.outputSeconds,
                 s.hostRowsSeconds, s.totalSeconds);
}

}  // namespace velum
