// pre_process_RGB: the step input scaled into the working copy Src_Data_sh.
#include "engine/source_preprocessing.h"

#include <algorithm>
#include <cstddef>

#include "engine/allocation.h"
#include "engine/thread_pool.h"

namespace velum {

namespace {

template <class Sample>
void convert_row(const Sample* in, uint16_t* out, int width, float alphaScale) {
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
        const unsigned c0 = in[0];
        if (c0 == 0) {
            out[0] = out[1] = out[2] = out[3] = 0;
            continue;
        }
        const long double scaled = static_cast<long double>(alphaScale) * c0 + 0.5L;
        out[0] = static_cast<uint16_t>(static_cast<long>(scaled));
        out[1] = in[1];
        out[2] = in[2];
        out[3] = in[3];
    }
}

}  // namespace

uint16_t* QVEngine::allocate_working_copy(std::size_t words) {
    uint16_t* p = try_alloc<uint16_t>(words);
    if (!p) fail(16, "Can not allocate Src_Data_sh at pre_process_RGB() (not enough memory)");
    return p;
}

int QVEngine::pre_process_RGB() {
    if (!src16) srcStride = width * 4;
    if (Src_Data_sh) {
        fail(17, "Src_Data_sh is not NULL before allocation at pre_process_RGB()");
        return 0;
    }
    const std::size_t words = static_cast<std::size_t>(srcStride) * static_cast<std::size_t>(height);
    Src_Data_sh = lentWork && lentWords >= words ? lentWork : allocate_working_copy(words);
    if (!Src_Data_sh) return 0;
    // A gather reads source rows at most half a pattern above and below its own
    // row (the copy pass of diameter 1 only its own): rows farther from every
    // active row are never read, so they are left unwritten.
    const int reach = diameter > 1.0 ? pattern_size(diameter) / 2 + 1 : 0;
    auto needed = [&](int y) {
        if (!rowActive) return true;
        const int lo = std::max(y - reach, 0), hi = std::min(y + reach, height - 1);
        for (int k = lo; k <= hi; ++k)
            if (rowActive[k] != 0) return true;
        return false;
    };
    auto row = [&](int y, int) {
        uint16_t* out = Src_Data_sh + static_cast<std::size_t>(y) * srcStride;
        if (rowActive && rowActive[y] == 0) {
            if (needed(y)) std::fill(out, out + static_cast<std::size_t>(width) * 4, uint16_t{0});
            return;
        }
        if (src16)
            convert_row(src16 + static_cast<std::size_t>(y) * srcStride, out, width, alphaScale);
        else
            convert_row(src8 + static_cast<std::size_t>(y) * src8RowBytes, out, width, alphaScale);
    };
    if (pool)
        pool->for_each(height, row);
    else
        for (int y = 0; y < height; ++y) row(y, 0);
    return 1;
}

}  // namespace velum
