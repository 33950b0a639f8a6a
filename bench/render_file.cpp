// velum_render_file: one full render from image file to image file, straight
// through the rendering driver (no plug-in module, no dialog), for timing.
//
//   velum_render_file IN OUT [--distance DEPTH] [--amount A] [--focus F]
//                     [--threads N] [--shape NAME] [--quality Q] [--edges depth|classic]
//                     [--near-end white|black] [--plugins DIR] [--stats]
//
// Settings not given are those of a first dialog run: shape "06", quality 1
// (Auto(Speed)), hardness and brightness 1, distance precision 10, depth-ordered
// edges with white near. Without
// --distance the whole image is one step (uniform blur of diameter A + 1).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/rendering.h"
#include "engine/thread_pool.h"
#include "entry/parameter_block.h"
#include "host/image_io.h"
#include "entry/shape_table.h"
#include "shapes/shape_library.h"
#include "shapes/path_separator.h"

#ifndef VELUM_BENCH_PLUGIN_DIR
#define VELUM_BENCH_PLUGIN_DIR "plugin"
#endif

namespace {

int usage(const char* why) {
    std::fprintf(stderr,
                 "velum_render_file: %s\n"
                 "usage: velum_render_file IN OUT [--distance DEPTH] [--amount A] [--focus F]\n"
                 "       [--threads N] [--shape NAME] [--quality Q] [--edges depth|classic]\n"
                 "       [--near-end white|black] [--plugins DIR] [--stats]\n",
                 why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velum;
    std::string in, out, depth, shape = "06", plugins = VELUM_BENCH_PLUGIN_DIR;
    double amount = 20.0, focus = 128.0;
    int threads = 0, quality = 1;
    int32_t edges = kEdgesDepthOrdered, nearEnd = kNearWhite;
    bool stats = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--stats") {
            stats = true;
        } else if (a == "--distance" || a == "--amount" || a == "--focus" || a == "--threads" ||
                   a == "--shape" || a == "--quality" || a == "--plugins" || a == "--edges" ||
                   a == "--near-end") {
            if (!(v = value())) return usage(("missing value of " + a).c_str());
            if (a == "--distance") depth = v;
            else if (a == "--amount") amount = std::atof(v);
            else if (a == "--focus") focus = std::atof(v);
            else if (a == "--threads") threads = std::atoi(v);
            else if (a == "--shape") shape = v;
            else if (a == "--quality") quality = std::atoi(v);
            else if (a == "--edges" && (std::strcmp(v, "classic") == 0 || std::strcmp(v, "depth") == 0))
                edges = std::strcmp(v, "classic") == 0 ? kEdgesClassic : kEdgesDepthOrdered;
            else if (a == "--near-end" && (std::strcmp(v, "black") == 0 || std::strcmp(v, "white") == 0))
                nearEnd = std::strcmp(v, "black") == 0 ? kNearBlack : kNearWhite;
            else if (a == "--edges" || a == "--near-end")
                return usage(("bad value of " + a).c_str());
            else plugins = v;
        } else if (in.empty()) {
            in = a;
        } else if (out.empty()) {
            out = a;
        } else {
            return usage(("unexpected " + a).c_str());
        }
    }
    if (in.empty() || out.empty()) return usage("needs IN and OUT");
    if (threads > 0) set_render_threads(threads);

    Stopwatch clock;
    std::string error;
    host::Image img;
    if (!host::load_image(in, img, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (img.channels != 3) {
        std::fprintf(stderr, "velum_render_file: %s is not an RGB image\n", in.c_str());
        return 1;
    }
    host::Image dist;
    if (!depth.empty() && !host::load_distance_image(depth, img.width, img.height, dist, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double loadSeconds = clock.lap();

    ParameterBlock& pb = params();
    load_parameter_defaults(pb);
    std::snprintf(pb.pluginFileSpec, sizeof pb.pluginFileSpec, "%s", plugins.c_str());
    std::snprintf(pb.patternFolder, sizeof pb.patternFolder, "%s%cpattern", plugins.c_str(), kPathSeparator);
    scan_shapes();
    pb.irisShapeIndex = -1;
    for (int s = 0; s < pb.shapeCount; ++s)
        if (shape == pb.shapeNames[s]) pb.irisShapeIndex = s;
    if (pb.irisShapeIndex < 0) {
        std::fprintf(stderr, "velum_render_file: no shape \"%s\" in %s\n", shape.c_str(), pb.patternFolder);
        return 1;
    }
    pb.bokehAmount = static_cast<float>(amount);
    choose_shape_file();
    const double scanSeconds = clock.lap();

    VelumAE& ae = renderer();
    ae.hardness = 1.0;
    ae.brightness = 1.0;
    ae.bokehAmount = amount;
    ae.onFocusDistance = focus;
    ae.distancePrecision = 10;
    ae.quality = quality;
    ae.distanceLayerIndex = depth.empty() ? 0 : 1;
    ae.edgeMode = edges;
    ae.nearEnd = nearEnd;
    if (std::strlen(pb.shapeFilePath) >= sizeof ae.shapeFilePath) {
        std::fprintf(stderr, "velum_render_file: shape path too long\n");
        return 1;
    }
    std::memcpy(ae.shapeFilePath, pb.shapeFilePath, std::strlen(pb.shapeFilePath) + 1);
    if (!depth.empty()) {
        ae.distanceInput.width = dist.width;
        ae.distanceInput.height = dist.height;
        if (dist.depth == 16) {
            ae.distanceInput.data16 = dist.samples16.data();
            ae.distanceInput.rowBytes = dist.width * 2;
        } else {
            ae.distanceInput.data8 = dist.samples8.data();
            ae.distanceInput.rowBytes = dist.width;
        }
    }

    const bool deep = img.depth == 16;
    host::Image result = img;  // the target starts as the source, as in the editor
    SourceImageDesc src;
    src.width = img.width;
    src.height = img.height;
    src.rowBytes = img.width * 3 * (deep ? 2 : 1);
    if (deep)
        src.data16 = img.samples16.data();
    else
        src.data8 = img.samples8.data();
    src.top = 0;
    src.left = 0;
    src.bottom = img.height;
    src.right = img.width;
    src.planes = 3;
    TargetImageDesc tgt;
    tgt.data = deep ? static_cast<void*>(result.samples16.data()) : static_cast<void*>(result.samples8.data());
    tgt.rowBytes = src.rowBytes;
    tgt.planes = 3;

    RenderStats rs;
    ae.stats = &rs;
    MessageHolder msg;
    const int rc = ae.rendering(src, msg, tgt);
    ae.stats = nullptr;
    const double renderSeconds = clock.lap();
    if (rc != 0 && rc != 2) {
        std::fprintf(stderr, "VlbEr=%d : %s\n", rc, msg.text);
        return 1;
    }

    if (!host::save_image(out, result, img.file_values, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double writeSeconds = clock.lap();

    if (stats) {
        std::fprintf(stderr,
                     "threads %d, region %d x %d, steps %d, passes %d\n"
                     "load files     %8.3f s\n"
                     "scan shapes    %8.3f s\n"
                     "distance steps %8.3f s\n"
                     "shape          %8.3f s\n"
                     "step setup     %8.3f s\n"
                     "passes         %8.3f s\n"
                     "output         %8.3f s\n"
                     "render total   %8.3f s\n"
                     "write          %8.3f s\n",
                     rs.threads, rs.width, rs.height, rs.steps, rs.passes, loadSeconds, scanSeconds,
                     rs.distanceSeconds, rs.shapeSeconds, rs.stepSetupSeconds, rs.passSeconds,
                     rs.outputSeconds, renderSeconds, writeSeconds);
    }
    return 0;
}
