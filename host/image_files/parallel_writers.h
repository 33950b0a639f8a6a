// PNG and TIFF written on every core: the image is cut into bands of rows, each
// band is filtered and deflated by its own thread, and the bands go into the file
// in order as they complete, so the file never waits for a whole compressed copy;
// bands may also wait for a render to finish their rows.
// Every build writes PNG and TIFF through here (png_files.cpp, tiff_files.cpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "host/final_rows.h"
#include "host/image_io.h"

namespace velum::host::files {

// How a write is cut up. Zero takes the default: the render's thread count
// (VELUMBRANT_THREADS caps it) and bands of about a megabyte of samples (TIFF:
// strips of about 256 KB). Tests set small bands to reach every band boundary.
struct BandedWrite {
    int threads = 0;
    std::size_t band_bytes = 0;
    // Behind a render: threads more that take the bands still left once every
    // row is final, when the render no longer needs the cores.
    int late_threads = 0;
};


// What a banded write reads. img gives the shape and the metadata, and the
// samples unless rows does: then every band waits until its rows are final
// and reads them from there (a write behind the render). At 16 bits the file
// values are either given in values16, chosen already, or worked out band by
// band, on the band's own worker, from the host samples and their originals
// (file_values_for_save; originals empty or one per sample). With
// original_bits, originals holds the host samples as loaded and the bits
// give the file values back (pack_file_value_bits).
struct BandSource {
    const Image* img = nullptr;
    std::span<const std::uint16_t> values16;
    std::span<const std::uint16_t> originals;
    FinalRows* rows = nullptr;
    std::span<const std::uint64_t> original_bits;

    std::size_t row_samples() const {
        return static_cast<std::size_t>(img->width) * static_cast<std::size_t>(img->channels);
    }
    // Rows [first, first + count) at 8 bits, while they are held.
    const std::uint8_t* samples8(int first) const {
        return (rows ? rows->pixels8() : img->samples8.data()) + static_cast<std::size_t>(first) * row_samples();
    }
    // The file values of rows [first, first + count) at 16 bits, while they are
    // held: where they are given, else worked out into scratch (room for them all).
    const std::uint16_t* file_values(int first, int count, std::uint16_t* scratch) const {
        const std::size_t from = static_cast<std::size_t>(first) * row_samples();
        const std::size_t n = static_cast<std::size_t>(count) * row_samples();
        if (!values16.empty()) return values16.data() + from;
        const std::uint16_t* host = rows ? rows->pixels16() : img->samples16.data();
        if (!original_bits.empty()) {
            file_values_for_save(std::span(host + from, n), originals.subspan(from, n), original_bits, from, scratch);
            return scratch;
        }
        file_values_for_save(std::span(host + from, n),
                             originals.empty() ? originals : originals.subspan(from, n), scratch);
        return scratch;
    }
    // Whether 16-bit bands need scratch for their file values.
    bool works_out_values() const { return img->depth == 16 && values16.empty(); }
};

// The late threads a write of `bands` bands on `threads` threads gets.
inline int late_threads_for(const BandedWrite& how, const BandSource& src, int threads, int bands) {
    return src.rows ? std::clamp(how.late_threads, 0, std::max(bands - threads, 0)) : 0;
}

// The samples at their depth with every channel (alpha kept). The samples are
// upright: a colour profile and XMP are written as they are, EXIF (PNG only)
// with its orientation set to 1 and its pixel dimensions to the image's. Deflate
// level 1 in both: PNG with the Sub filter and zlib's run-length matching, TIFF
// as Adobe Deflate with the horizontal predictor, each strip by libdeflate
// (zlib in the cross-built host; uncompressed where this build's libtiff cannot
// read Deflate). A write whose rows are abandoned stops with
// false.
bool write_png_banded(std::FILE* f, const BandSource& src, const BandedWrite& how, std::string& reason);
bool write_tiff_banded(std::FILE* f, const BandSource& src, const BandedWrite& how, std::string& reason);

// img's own samples; values16 holds the 16-bit file values, empty at depth 8.
inline bool write_png_banded(std::FILE* f, const Image& img, std::span<const std::uint16_t> values16,
                             const BandedWrite& how, std::string& reason) {
    return write_png_banded(f, BandSource{&img, values16, {}, nullptr, {}}, how, reason);
}
inline bool write_tiff_banded(std::FILE* f, const Image& img, std::span<const std::uint16_t> values16,
                              const BandedWrite& how, std::string& reason) {
    return write_tiff_banded(f, BandSource{&img, values16, {}, nullptr, {}}, how, reason);
}

}  // namespace velum::host::files
