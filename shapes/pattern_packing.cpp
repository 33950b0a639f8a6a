// pack_pattern_alpha and pattern_bounds: the loaded shape repacked into the
// engine's pattern layout, with each row's lit columns.
#include "shapes/pattern_packing.h"

#include <cstddef>

#include "engine/allocation.h"

namespace velum {

namespace {
constexpr const char* kPackFailure = "Can not allocate local Pattern[] in pack_pattern_alpha";
}

void QVEngine::pack_pattern_alpha() {
    // A buffer left from an earlier pass is ours; free it rather than lose it.
    release(Pattern);
    release(patternRowFirst);
    release(patternRowLast);

    const int n = planes;
    const int w = shapeWidth;
    const int h = shapeHeight;
    if (!shapePixels || n < 1 || w < 1 || h < 1 ||
        static_cast<long long>(shapeRowBytes) < static_cast<long long>(w) * n) {
        fail(2, kPackFailure);
        return;
    }

    const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    Pattern = try_alloc<uint8_t>(pixels * 4);
    patternRowFirst = try_alloc<int32_t>(static_cast<std::size_t>(h));
    patternRowLast = try_alloc<int32_t>(static_cast<std::size_t>(h));
    if (!Pattern || !patternRowFirst || !patternRowLast) {
        fail(2, kPackFailure);
        return;
    }

    // Byte j of a pixel; short pixels repeat their last byte (a one-byte grey image).
    const int b1 = n > 1 ? 1 : 0;
    const int b2 = n > 2 ? 2 : n - 1;
    uint8_t* out = Pattern;
    for (int y = 0; y < h; ++y) {
        const uint8_t* px = shapePixels + static_cast<std::size_t>(y) * shapeRowBytes;
        for (int x = 0; x < w; ++x, px += n) {
            const uint8_t blue = px[0], green = px[b1], red = px[b2];
            *out++ = red;
            *out++ = red;
            *out++ = green;
            *out++ = blue;
        }
    }
    planes = 4;
}

void QVEngine::pattern_bounds() {
    if (!Pattern || !patternRowFirst || !patternRowLast) return;
    const int w = shapeWidth;
    const int h = shapeHeight;
    const int n = planes;

    for (int y = 0; y < h; ++y) {
        patternRowFirst[y] = kRowUnlitFirst;
        patternRowLast[y] = kRowUnlitLast;
    }
    for (int k = 0; k < n; ++k) {
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = Pattern + static_cast<std::size_t>(y) * w * n + k;
            for (int x = 0; x < w; ++x) {
                if (row[static_cast<std::size_t>(x) * n] != 0) {
                    if (x < patternRowFirst[y]) patternRowFirst[y] = x;
                    break;
                }
            }
            for (int x = w - 1; x >= 0; --x) {
                if (row[static_cast<std::size_t>(x) * n] != 0) {
                    if (x > patternRowLast[y]) patternRowLast[y] = x;
                    break;
                }
            }
        }
    }

    if (n <= 1) return;
    const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    for (std::size_t p = 0; p < pixels; ++p) {
        const uint8_t* px = Pattern + p * n;
        for (int k = 1; k < n; ++k)
            if (px[k] != px[0]) return;  // a coloured pixel: keep every plane
    }
    // Grey: two planes carry everything the grey path of the scatter engine reads.
    for (std::size_t p = 0; p < pixels; ++p) {
        Pattern[2 * p] = Pattern[p * n];
        Pattern[2 * p + 1] = Pattern[p * n + 1];
    }
    planes = 2;
}

}  // namespace velum
