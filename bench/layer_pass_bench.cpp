// One layer pass on a 2000 x 1333 8-bit step, every pixel covered and reached,
// for a grey disc and a colour disc (white core, tinted rim) of several diameters.
// Reported: nanoseconds per destination pixel (ns/px) and the kernel used.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/qv_engine.h"

namespace {

constexpr int kW = 2000, kH = 1333;

// Blue, green, red shape image: a soft disc, grey or with a tinted rim.
std::vector<uint8_t> shape_image(int n, bool colour) {
    std::vector<uint8_t> img(3 * n * n);
    const double c = (n - 1) / 2.0, R = n / 2.0 - 1.0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double d = R - std::hypot(x - c, y - c);
            const double v = d >= 2.0 ? 255.0 : d <= 0.0 ? 0.0 : d / 2.0 * 255.0;
            uint8_t* p = &img[3 * (y * n + x)];
            const bool rim = colour && d < 6.0 && d > 0.0;
            p[2] = static_cast<uint8_t>(v);                       // red
            p[1] = static_cast<uint8_t>(rim ? v * 180 / 255 : v);  // green
            p[0] = static_cast<uint8_t>(rim ? v * 90 / 255 : v);   // blue
        }
    return img;
}

struct Step {
    std::vector<uint8_t> src = std::vector<uint8_t>(4 * kW * kH);
    std::vector<float> out = std::vector<float>(4 * kW * kH);
    std::vector<float> norm = std::vector<float>(kW * kH);
    Step() {
        uint32_t s = 12345;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                s = s * 1664525u + 1013904223u;
                uint8_t* p = &src[4 * (y * kW + x)];
                p[0] = 255;
                p[1] = static_cast<uint8_t>((x * 255) / kW);
                p[2] = static_cast<uint8_t>((y * 255) / kH);
                p[3] = static_cast<uint8_t>(s >> 24);
            }
    }
};

void BM_LayerPass(benchmark::State& state) {
    const double diameter = static_cast<double>(state.range(0));
    const bool colour = state.range(1) != 0;
    const bool simd = state.range(2) != 0;
    static Step step;
    auto e = std::make_unique<velum::QVEngine>();
    std::vector<uint8_t> shape = shape_image(255, colour);
    for (auto _ : state) {
        e->set_weights(0.3f, step.norm.data());
        e->set_options(simd ? 1 : 0, 0);
        e->set_mask(nullptr, 0, nullptr);
        e->set_layer(diameter, 1.5, 1.0);
        e->set_source(kW, kH, step.src.data(), 4 * kW, nullptr, 4 * kW, 256);
        e->set_shape(3, 255, 255, shape.data(), 3 * 255);
        e->set_output(step.out.data(), 4 * kW);
        e->progressProc = nullptr;
        e->layer_pass(1.5, 1.0, 1);
        if (e->status != 0 || e->leak_check() != 0) {
            state.SkipWithError(e->message);
            break;
        }
        e->reset_layer();
    }
    state.counters["ns/px"] = benchmark::Counter(static_cast<double>(kW) * kH,
                                                 benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
    state.SetLabel(colour ? "colour" : (simd && e->useSimd ? "grey avx2" : "grey"));
}

}  // namespace

BENCHMARK(BM_LayerPass)
    ->ArgNames({"d", "colour", "simd"})
    ->Args({11, 0, 0})
    ->Args({11, 0, 1})
    ->Args({11, 1, 0})
    ->Args({41, 0, 0})
    ->Args({41, 0, 1})
    ->Args({41, 1, 0})
    ->Args({121, 0, 0})
    ->Args({121, 0, 1})
    ->Args({121, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
