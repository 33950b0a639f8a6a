// Stage timings of one render, filled by VelumAE::rendering when the caller
// hands it a RenderStats (VelumAE::stats); for a "--stats" style report.
#pragma once

#include <chrono>

namespace velum {

struct RenderStats {
    int threads = 0;        // threads the render used, the calling one included
    int steps = 0;          // distance steps, empty ones included
    int passes = 0;         // layer passes run (non-empty steps)
    int width = 0, height = 0;  // render region
    int bands = 0;              // bands of output rows the region was rendered in
    int bandRows = 0;           // output rows per band (the last may have fewer)
    int marginRows = 0;         // rows each band reads beyond its own, above and below
    double distanceSeconds = 0.0;   // distance copy, histogram and step table
    double shapeSeconds = 0.0;      // loading the iris shape file
    double stepSetupSeconds = 0.0;  // step inputs and layer masks, all steps
    double passSeconds = 0.0;       // layer passes, all steps
    double outputSeconds = 0.0;     // normalisation and conversion into the target
    double hostRowsSeconds = 0.0;   // waiting for the host to hand over the bands' rows
    double totalSeconds = 0.0;      // the whole call
};

// Seconds since construction or the last lap().
class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
    double lap() {
        const auto now = std::chrono::steady_clock::now();
        const double s = std::chrono::duration<double>(now - start_).count();
        start_ = now;
        return s;
    }

private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace velum

namespace velum {

// Name of the environment variable that makes every render print its stage
// timings: a host program's "--stats" sets it, since the plug-in runs inside
// the host's process but out of its reach.
inline constexpr const char kStatsVariable[] = "VELUMBRANT_STATS";

// One line of the stage timings on stderr when VELUMBRANT_STATS is set to
// anything but "" or "0"; nothing otherwise.
void print_render_stats_if_asked(const RenderStats& s);
// The same for the shape library scan of a dialog run.
void print_scan_stats_if_asked(double seconds, int shapes);

}  // namespace velum
