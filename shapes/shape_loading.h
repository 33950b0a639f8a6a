// Reading iris shape files (VelumAE::load_shape, declared with the renderer).
//
// A shape file is outside input: load_shape decodes 8-bit TIFF images with 1
// (grey), 3 (RGB) or 4 (RGB plus one extra sample) samples per pixel, in strips
// with interleaved samples, compressed or not. Anything else (other bit depths,
// 2 or more than 4 samples, palette and other colour models, tiles, separate
// sample planes, a zero size, more than kMaxShapePixels pixels, a row that does
// not decode) loads no image, and shapeInfo.refusal says why.
#pragma once

#include <cstdint>

#include "engine/rendering.h"

namespace velum {

// Largest shape image accepted, in pixels (4096 x 4096; 48 MiB in memory).
constexpr std::int64_t kMaxShapePixels = 4096LL * 4096LL;

// While alive, libtiff's error texts are recorded instead of being printed
// (the library's default handler writes to stderr). Restores the previous
// handler on destruction. Not nestable across threads; the plug-in has one.
class TiffErrorRecorder {
public:
    TiffErrorRecorder();
    ~TiffErrorRecorder();
    TiffErrorRecorder(const TiffErrorRecorder&) = delete;
    TiffErrorRecorder& operator=(const TiffErrorRecorder&) = delete;
    // Errors recorded since construction, and the text of the last one.
    int count() const;
    const char* last() const;
};

}  // namespace velum
