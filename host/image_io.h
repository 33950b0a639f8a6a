// Image files of the command-line host. Native builds read and write them through
// libvips (JPEG, PNG, TIFF, WebP, HEIF/HEIC, PPM/PGM in; JPEG, PNG, TIFF, WebP,
// HEIF out); the Windows host, which has no libvips, keeps compact PNG, TIFF and
// JPEG codecs of its own. The images themselves are host/image.h's.
//
// Nothing here throws or prints. Every operation returns false and a message that
// names the file and the reason when it fails.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "host/image.h"

namespace velum::host {

// Largest image a read accepts, checked from the file's header before anything
// of its size is allocated.
struct DecodeLimits {
    std::uint64_t max_pixels = 0;
    std::uint64_t max_bytes = 0;  // of the decoded samples
};

// The limits for this machine: what a render of the image can still fit in
// memory (the render needs at most about render_bytes_per_pixel per pixel on top
// of the file's samples: it works in bands, and a 16-bit render with a distance
// layer peaks near 21), and never more than 2^20 pixels a side or 2^30 samples.
constexpr std::uint64_t render_bytes_per_pixel = 32;
DecodeLimits default_decode_limits();

// Encoder settings for the lossy formats. quality 0 takes the format's default
// (JPEG 95 without chroma subsampling, WebP 90, HEIF 90); 1..100 otherwise.
struct SaveOptions {
    int quality = 0;
};

// Reads an image file; the format is recognised from the file's content, not
// its name. Accepted: 8 or 16 bits per channel (1, 2 and 4-bit files become 8-bit,
// palette images RGB), grey, grey + alpha, RGB, RGBA. Refused with a message:
// floating-point and 32-bit samples, CMYK, Lab and other colour spaces, damaged or
// truncated data (libvips' fail_on: for JPEG a warning is an error too), and
// files whose header declares more than the limits allow or more pixels than
// their data can hold, before anything of that size is allocated; the samples'
// memory is then taken at once, or row by row as the data arrives when the file
// is far too small to hold what its header declares. The image is turned upright by its EXIF
// orientation (a turned image is held twice while it is turned); colour profile,
// EXIF, XMP and IPTC data are kept in img.metadata. Without libvips (the Windows
// host) only PNG, TIFF and JPEG are read, without metadata or orientation. On
// failure img is left empty and error says why
// ("cannot read image \"<path>\": <reason>").
bool load_image(const std::string& path, Image& img, std::string& error);
bool load_image(const std::string& path, const DecodeLimits& limits, Image& img, std::string& error);

// The same from a file's bytes in memory (bytes must outlive the call only);
// name stands for the file in messages. A small, stable entry point for fuzzing
// the readers.
bool decode_image(std::span<const std::uint8_t> bytes, const std::string& name, const DecodeLimits& limits,
                  Image& img, std::string& error);

// True when the extension names a format this build writes (any case).
bool writable_extension(const std::string& path);
// True when the format the extension names takes an encoder quality (JPEG, WebP, HEIF).
bool quality_applies(const std::string& path);
// The writable extensions, for messages: ".png, .tif, .tiff, .jpg, .jpeg, ...".
std::string writable_extensions_text();

// Writes img in the format its extension names (.png, .tif, .tiff, .jpg, .jpeg and,
// with libvips, .webp, .heic, .heif; any case); other extensions are refused
// before anything is touched. A 16-bit image is written 16-bit to PNG and TIFF,
// through file_values_for_save with img.file_values as the originals (worked
// out band by band as the bands are written, never for the whole image); JPEG, WebP
// and HEIF are 8-bit (16-bit samples rounded to 0..255), and JPEG drops alpha.
// PNG uses fast compression (zlib level 1, one filter); TIFF is Adobe Deflate
// (level 1) with a horizontal predictor, uncompressed where libtiff lacks the
// codec; JPEG has full-resolution chroma. img.metadata's profile and EXIF, XMP and IPTC data go into every
// format that holds them, with orientation 1.
//
// The file is written to a new temporary file in the target's folder and renamed
// over the target only when complete; on any failure the temporary file is removed
// and an existing target is left as it was. Messages read
// "cannot write image \"<path>\": <reason>".
bool save_image(const std::string& path, const Image& img, std::string& error);

// Same, with the originals given explicitly (for instance the source image's
// file_values when img was rendered into a fresh buffer); originals must be empty
// or match img.sample_count(). img.file_values is ignored.
bool save_image(const std::string& path, const Image& img,
                std::span<const std::uint16_t> originals, std::string& error);
bool save_image(const std::string& path, const Image& img, std::span<const std::uint16_t> originals,
                const SaveOptions& options, std::string& error);

class FinalRows;

// A PNG or TIFF save in two halves, for a file written behind a render: begin()
// checks the shape (samples not needed yet) and makes the temporary file beside
// path, write() encodes into it, on any one thread, the samples of rows as they
// become final (16-bit ones with shape's originals, as save_image writes them),
// and finish(), after a write that succeeded, puts it in place. Whatever is not
// finished is removed, at the latest by the destructor; an existing target is
// left as it was. Messages as save_image's. shape and originals must outlive
// the write. With original_bits, originals are the host samples as loaded and
// the bits give their file values back (pack_file_value_bits).
class StagedSave {
public:
    StagedSave() = default;
    ~StagedSave();
    StagedSave(const StagedSave&) = delete;
    StagedSave& operator=(const StagedSave&) = delete;

    bool begin(const std::string& path, const Image& shape, std::span<const std::uint16_t> originals,
               std::string& error, std::span<const std::uint64_t> original_bits = {});
    // threads and band_bytes 0: the writers' defaults; late_threads join once
    // every row is final (files::BandedWrite). False when the encoding failed
    // or the rows were abandoned.
    bool write(FinalRows& rows, int threads, std::size_t band_bytes = 0, int late_threads = 0);
    bool finish(std::string& error);
    // Removes the temporary file.
    void discard();

private:
    std::FILE* file_ = nullptr;
    std::string path_, temp_, reason_;
    const Image* shape_ = nullptr;
    std::span<const std::uint16_t> originals_;
    std::span<const std::uint64_t> original_bits_;
    ImageFormat format_ = ImageFormat::png;
    bool written_ = false;
};

// Reads a depth image (any file load_image reads, turned upright by its own
// orientation) and keeps its first channel (grey, or red of a colour image) as a
// one-channel image of the file's depth, on the host scale (0..255 or 0..32768).
// Refused with a message naming both sizes when it is not width x height pixels,
// from the header, before its pixels are decoded.
bool load_distance_image(const std::string& path, int width, int height, Image& out,
                         std::string& error);

// The depth map a photograph carries inside: the depth image of a HEIC file, or
// the one a phone camera keeps in a JPEG's extended XMP data. out is a one-channel
// 8-bit image scaled to width x height, on the distance layer's scale with the
// nearest point 255, turned upright by the photo's orientation. found is false
// (and the call succeeds) when the file holds none; false with a message when
// the one it holds cannot be used.
bool load_embedded_depth(const std::string& photoPath, int width, int height, int orientation,
                         Image& out, bool& found, std::string& error);

}  // namespace velum::host
