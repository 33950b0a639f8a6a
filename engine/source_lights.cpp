// make_source_lights: the working copy's words turned into the lights the
// vector grey kernel sums.
#include "engine/source_lights.h"

#include <algorithm>
#include <cstddef>

#include "engine/source_preprocessing.h"
#include "engine/thread_pool.h"

namespace velum {

namespace {

// Reads Src_Data_sh, so pre_process_RGB has to have filled it first. The level and tone counts are
// checked before the table is indexed with them.
bool lights_apply(const QVEngine& e, std::size_t floats) {
    if (!e.lentLights || e.lentLightFloats < floats || !e.Src_Data_sh) return false;
    if (e.diameter <= 1.0 || e.planes > 2 || !e.useSimd || !cpu_has_vector_kernel()) return false;
    if (e.levelCount < 2 || e.toneLevels < 1) return false;
    // Runs start 256 table entries apart: with levelCount 5 the top run is photonTable[1024].
    const float* top = e.photonTable[(e.levelCount - 1) << 8];
    if (top[0] != 0.0f) return false;
    // The comparison is negated so that a NaN entry refuses the pass too.
    for (int v = 1; v < e.toneLevels; ++v)
        if (!(top[v] > 0.0f)) return false;
    return true;
}

}  // namespace

bool make_source_lights(QVEngine& e) {
    const std::size_t floats = static_cast<std::size_t>(e.srcStride) * static_cast<std::size_t>(e.height);
    if (!lights_apply(e, floats)) return false;
    const float* top = e.photonTable[(e.levelCount - 1) << 8];
    const std::size_t words = static_cast<std::size_t>(e.width) * 4;
    constexpr int kRows = 4;
    auto rows = [&](int item, int) {
        // A height of 10 gives 3 items, rows 0-3, 4-7 and 8-9; no two items share a row, so the
        // threads need no lock.
        const int y0 = item * kRows, y1 = std::min(e.height, y0 + kRows);
        for (int y = y0; y < y1; ++y) {
            // The words of an unwritten row are undefined, and here each word is used as an index
            // into top.
            if (!working_row_written(e, y)) continue;
            const std::size_t at = static_cast<std::size_t>(y) * e.srcStride;
            const uint16_t* in = e.Src_Data_sh + at;
            float* out = e.lentLights + at;
            for (std::size_t k = 0; k < words; ++k) out[k] = top[in[k]];
        }
    };
    const int items = chunk_count(e.height, kRows);
    if (e.pool)
        e.pool->for_each(items, rows);
    else
        for (int i = 0; i < items; ++i) rows(i, 0);
    // Set only after for_each has returned, when every row is converted.
    e.Src_Light_sh = e.lentLights;
    return true;
}

}  // namespace velum
