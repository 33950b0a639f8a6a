// PNG and TIFF written on every core: the image is cut into bands of rows, each
// band is filtered and deflated by its own thread, and the bands go into the file
// in order as they complete, so the file never waits for a whole compressed copy.
// Every build writes PNG and TIFF through here (png_files.cpp, tiff_files.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "host/image_io.h"

namespace velum::host::files {

// How a write is cut up. Zero takes the default: the render's thread count
// (VELUMBRANT_THREADS caps it) and bands of about a megabyte of samples (TIFF:
// strips of about 256 KB). Tests set small bands to reach every band boundary.
struct BandedWrite {
    int threads = 0;
    std::size_t band_bytes = 0;
};

// img at its depth with every channel (alpha kept); values16 holds the 16-bit file
// values, empty at depth 8. The samples are upright: a colour profile and XMP are
// written as they are, EXIF (PNG only) with its orientation set to 1 and its pixel
// dimensions to the image's. Zlib level 1 in both: PNG with the Sub filter and
// run-length matching, TIFF as Adobe Deflate with the horizontal predictor
// (uncompressed where this build's libtiff cannot read Deflate).
bool write_png_banded(std::FILE* f, const Image& img, std::span<const std::uint16_t> values16,
                      const BandedWrite& how, std::string& reason);
bool write_tiff_banded(std::FILE* f, const Image& img, std::span<const std::uint16_t> values16,
                       const BandedWrite& how, std::string& reason);

}  // namespace velum::host::files
