// The output's tone look-up (ns per sample) at 8 and 16 bits, on lights spread
// as a render's are: mostly around the mid tones, some far into the shadows
// and beyond white.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/rendering_steps.h"

namespace {

using velum::ToneSampler;

void BM_ToneSample(benchmark::State& state) {
    const bool deep = state.range(0) == 16;
    const ToneSampler tones(deep, 1.0, deep ? 32768 : 255, 1.0f);
    std::mt19937 rng(5);
    std::normal_distribution<double> octaves(0.0, 3.0);
    std::vector<float> lights(1 << 20);
    for (float& x : lights) x = static_cast<float>(std::exp2(octaves(rng)));
    long sum = 0;
    for (auto _ : state) {
        for (float x : lights) sum += tones.sample(x);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(lights.size()));
}

}  // namespace

BENCHMARK(BM_ToneSample)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
