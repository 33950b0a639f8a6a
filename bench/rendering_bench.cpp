// `rendering` on the standard benchmark inputs (photo_L.png 2000 x 1333, its depth
// map depth_L.png), the four standard jobs, on one thread and on every core.
//
// Inputs: the folder named by VELUM_BENCH_INPUTS, else the build's bench/inputs
// (bench/compare_gegl.sh makes them there). Without them every case is skipped.
// Counters: the render's own stage times (seconds per render) and its threads.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "engine/rendering.h"
#include "engine/thread_pool.h"
#include "entry/parameter_block.h"
#include "host/image_io.h"
#include "shapes/path_separator.h"
#include "entry/shape_table.h"
#include "shapes/shape_library.h"

#ifndef VELUM_BENCH_PLUGIN_DIR
#define VELUM_BENCH_PLUGIN_DIR "plugin"
#endif
#ifndef VELUM_BENCH_INPUT_DIR
#define VELUM_BENCH_INPUT_DIR "inputs"
#endif

namespace {

using namespace velum;

struct Inputs {
    bool ok = false;
    std::string why;
    host::Image photo, depth;
};

const Inputs& inputs() {
    static const Inputs in = [] {
        Inputs r;
        const char* env = std::getenv("VELUM_BENCH_INPUTS");
        const std::string dir = env && *env ? env : VELUM_BENCH_INPUT_DIR;
        if (!host::load_image(dir + "/photo_L.png", r.photo, r.why)) return r;
        if (r.photo.channels != 3) {
            r.why = "photo_L.png is not RGB";
            return r;
        }
        if (!host::load_distance_image(dir + "/depth_L.png", r.photo.width, r.photo.height, r.depth, r.why))
            return r;
        r.ok = true;
        return r;
    }();
    return in;
}

// Shape "06" (the first-run shape) for the amount, as the dialog would choose it.
bool choose_shape(double amount, std::string& why) {
    ParameterBlock& pb = params();
    static bool scanned = false;
    if (!scanned) {
        load_parameter_defaults(pb);
        std::snprintf(pb.pluginFileSpec, sizeof pb.pluginFileSpec, "%s", VELUM_BENCH_PLUGIN_DIR);
        std::snprintf(pb.patternFolder, sizeof pb.patternFolder, "%s%cpattern", VELUM_BENCH_PLUGIN_DIR,
                      kPathSeparator);
        scan_shapes();
        scanned = true;
    }
    pb.irisShapeIndex = -1;
    for (int s = 0; s < pb.shapeCount; ++s)
        if (std::strcmp(pb.shapeNames[s], "06") == 0) pb.irisShapeIndex = s;
    if (pb.irisShapeIndex < 0) {
        why = "no shape 06 in the build's plug-in folder (build velum_assets)";
        return false;
    }
    pb.bokehAmount = static_cast<float>(amount);
    choose_shape_file();
    VelumAE& ae = renderer();
    const std::size_t n = std::strlen(pb.shapeFilePath);
    if (n == 0 || n >= sizeof ae.shapeFilePath) {
        why = "no shape file";
        return false;
    }
    std::memcpy(ae.shapeFilePath, pb.shapeFilePath, n + 1);
    return true;
}

// range(0): amount; range(1): 1 = depth map; range(2): threads (0 = every core).
void BM_Rendering(benchmark::State& state) {
    const Inputs& in = inputs();
    if (!in.ok) {
        state.SkipWithError(("standard inputs missing: " + in.why).c_str());
        return;
    }
    const double amount = static_cast<double>(state.range(0));
    const bool layer = state.range(1) != 0;
    set_render_threads(static_cast<int>(state.range(2)));
    const int32_t edges = static_cast<int32_t>(state.range(3));
    std::string why;
    if (!choose_shape(amount, why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    VelumAE& ae = renderer();
    ae.hardness = 1.0;
    ae.brightness = 1.0;
    ae.bokehAmount = amount;
    ae.onFocusDistance = 128.0;
    ae.distancePrecision = 10;
    ae.quality = 1;
    ae.distanceLayerIndex = layer ? 1 : 0;
    ae.edgeMode = edges;
    ae.nearEnd = kNearWhite;
    ae.distanceInput = DistanceInput{};
    ae.distanceInput.width = in.depth.width;
    ae.distanceInput.height = in.depth.height;
    ae.distanceInput.rowBytes = in.depth.width;
    ae.distanceInput.data8 = in.depth.samples8.data();

    const host::Image& photo = in.photo;
    host::Image result = photo;
    SourceImageDesc src;
    src.width = photo.width;
    src.height = photo.height;
    src.rowBytes = photo.width * 3;
    src.data8 = photo.samples8.data();
    src.bottom = photo.height;
    src.right = photo.width;
    src.planes = 3;
    TargetImageDesc tgt;
    tgt.data = result.samples8.data();
    tgt.rowBytes = src.rowBytes;
    tgt.planes = 3;

    RenderStats sum, rs;
    MessageHolder msg;
    ae.stats = &rs;
    for (auto _ : state) {
        const int rc = ae.rendering(src, msg, tgt);
        if (rc != 0) {
            state.SkipWithError(msg.text);
            break;
        }
        sum.stepSetupSeconds += rs.stepSetupSeconds;
        sum.passSeconds += rs.passSeconds;
        sum.outputSeconds += rs.outputSeconds;
        benchmark::DoNotOptimize(result.samples8.data());
    }
    ae.stats = nullptr;
    set_render_threads(0);
    const double n = static_cast<double>(state.iterations());
    if (n > 0) {
        state.counters["setup_s"] = sum.stepSetupSeconds / n;
        state.counters["passes_s"] = sum.passSeconds / n;
        state.counters["output_s"] = sum.outputSeconds / n;
    }
    state.counters["threads"] = rs.threads;
    state.counters["passes"] = rs.passes;
}

void jobs(benchmark::internal::Benchmark* b) {
    // edges: 1 depth-ordered (the filter's default), 0 classic; the uniform jobs
    // have one step, where both are the same.
    b->ArgNames({"amount", "depth", "threads", "edges"});
    for (int threads : {1, 0})
        for (auto [amount, depth] : {std::pair{20, 0}, {60, 0}, {40, 1}, {120, 1}})
            for (int edges : {kEdgesDepthOrdered, kEdgesClassic})
                if (depth || edges == kEdgesDepthOrdered) b->Args({amount, depth, threads, edges});
}

}  // namespace

BENCHMARK(BM_Rendering)->Apply(jobs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

BENCHMARK_MAIN();
