// The one small interface behind which the image files are decoded and encoded:
// the libvips front (vips_files.cpp, with our own readers of plain PNGs in
// png_decode.cpp and of plain strip TIFFs in tiff_decode.cpp) where the build has libvips, else the classic
// front (classic_files.cpp), a table of the PNG, TIFF and JPEG families. Each
// family keeps its reader and writer in a file of its own (png_files.cpp,
// tiff_files.cpp, jpeg_files.cpp); the checks and byte sources every reader
// shares are in sources.cpp, the rest of the image files in host/image_io.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/image_io.h"

namespace velum::host::files {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Bytes of a file already in memory, or a file on disk.
struct Source {
    std::string path;                     // empty when bytes are given
    std::span<const std::uint8_t> bytes;  // used when path is empty
    std::uint64_t size = 0;               // the file's size in bytes
};

// Called with the size the image will have once upright, before any pixel is
// decoded; false (with a reason) stops the read.
using SizeCheck = std::function<bool(int width, int height, std::string& reason)>;

struct ReadRequest {
    DecodeLimits limits;
    SizeCheck check_size;  // may be empty
};

// ---------------------------------------------------------------- the front

// Fills img (samples, file_values, format, metadata) or returns false with a
// reason that does not repeat the file's name.
bool decode(const Source& src, const ReadRequest& request, Image& img, std::string& reason);

// Writes img into the open, empty file f in format. values16 holds the 16-bit
// file values to write (already chosen from the originals), empty at depth 8.
bool encode(std::FILE* f, ImageFormat format, const Image& img, std::span<const std::uint16_t> values16,
            const SaveOptions& options, std::string& reason);

// Formats this build writes.
bool codec_writes(ImageFormat format);

// ---------------------------------------------------------------- the families

// A family's reader on src opened as f (at its start), and its writer; the
// same shapes as decode and encode.
using FileReader = bool (*)(std::FILE* f, const Source& src, const ReadRequest& request, Image& img,
                            std::string& reason);
using FileWriter = bool (*)(std::FILE* f, const Image& img, std::span<const std::uint16_t> values16,
                            const SaveOptions& options, std::string& reason);

// Every build has the TIFF family: libvips cannot read tiled files with
// separate planes.
bool read_tiff(std::FILE* f, const Source& src, const ReadRequest& request, Image& img, std::string& reason);
bool write_tiff(std::FILE* f, const Image& img, std::span<const std::uint16_t> values16, const SaveOptions& options,
                std::string& reason);
// A TIFF file that only our reader reads, or whose refusal it explains best.
bool tiff_needs_own_reader(const Source& src);

// The PNG writer is every build's; the PNG reader and the JPEG family are the
// Windows host's, which has no libvips.
bool write_png(std::FILE* f, const Image& img, std::span<const std::uint16_t> values16, const SaveOptions& options,
               std::string& reason);
#if !VELUM_WITH_VIPS
bool read_png(std::FILE* f, const Source& src, const ReadRequest& request, Image& img, std::string& reason);
bool read_jpeg(std::FILE* f, const Source& src, const ReadRequest& request, Image& img, std::string& reason);
bool write_jpeg(std::FILE* f, const Image& img, std::span<const std::uint16_t> values16, const SaveOptions& options,
                std::string& reason);
#endif

#if VELUM_WITH_VIPS
// The library's metadata of a plain PNG or TIFF, from its header; false when the
// library should read the file itself (it is oriented, or the header is not
// what our reader saw).
using LibraryMetadata = std::function<bool(int width, int height, int channels, int depth, ImageMetadata& meta)>;
// A plain PNG (8 or 16 bits, grey, grey + alpha, RGB or RGBA, not interlaced,
// no palette or transparency chunk, undamaged) decoded by our own reader
// (png_decode.cpp), as the library would: the same checks before any buffer of
// the image's size, the same samples and metadata. False, with img empty, for
// every other file, damaged and refused ones included: the library reads those.
bool read_plain_png(const Source& src, const ReadRequest& request, const LibraryMetadata& library_metadata,
                    Image& img);
// A plain strip TIFF (one image, 8 or 16 bits, grey, grey + alpha, RGB or RGBA
// in one plane, stored or deflated, with or without the horizontal predictor,
// upright, undamaged) decoded by our own reader (tiff_decode.cpp) on every
// core, as the library would; the same contract as read_plain_png.
bool read_plain_tiff(const Source& src, const ReadRequest& request, const LibraryMetadata& library_metadata,
                     Image& img);
// The size of the image in src once upright, from its header only; false when
// the header cannot be read.
bool upright_size(const Source& src, int& width, int& height);
#endif

// ---------------------------------------------------------------- shared by the readers

constexpr std::uint8_t png_file_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// src opened for reading (bytes in memory go into a temporary file), or null
// with errno set.
FilePtr open_source(const Source& src);

// The file's first bytes as the format signatures are recognised from.
bool has_png_signature(std::span<const std::uint8_t> head);
bool has_jpeg_signature(std::span<const std::uint8_t> head);
bool has_tiff_signature(std::span<const std::uint8_t> head);

// Checks shared by every reader: the size against the limits, and for formats whose
// data cannot be packed beyond a known ratio, against the bytes the file has.
bool within_limits(std::uint64_t width, std::uint64_t height, std::uint64_t channels, int depth,
                   const DecodeLimits& limits, std::string& reason);
bool data_can_fit(ImageFormat format, std::uint64_t width, std::uint64_t height, std::uint64_t file_size,
                  std::string& reason);
// The limits and the caller's size check for an image that is upright as
// stored, before any buffer of its size.
bool header_acceptable(const ReadRequest& request, std::uint64_t width, std::uint64_t height,
                       std::uint64_t channels, int depth, std::string& reason);

// The 32-bit big-endian number at p, as PNG chunks, ICC profiles and JPEG
// segments store their lengths.
constexpr std::uint32_t big_endian32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// v resized to n zero values, for a buffer of an image's size: where the system
// allows, its pages are taken on several threads first (the first touch of a
// camera-size image's pages is a large part of a fast load).
template <class T>
void size_image_buffer(std::vector<T>& v, std::size_t n);
extern template void size_image_buffer(std::vector<std::uint8_t>& v, std::size_t n);
extern template void size_image_buffer(std::vector<std::uint16_t>& v, std::size_t n);

// to made a copy of from, copied on several threads: into the storage to
// already has where it holds as many samples (its pages are taken already),
// else into storage sized as size_image_buffer sizes it.
template <class T>
void copy_image_buffer(const std::vector<T>& from, std::vector<T>& to);
extern template void copy_image_buffer(const std::vector<std::uint8_t>& from, std::vector<std::uint8_t>& to);
extern template void copy_image_buffer(const std::vector<std::uint16_t>& from, std::vector<std::uint16_t>& to);

// f() run beside the caller, on a thread the returned jthread joins; run here
// at once when no thread can be had. f must not throw.
template <class F>
std::jthread run_beside(F& f) {
    try {
        return std::jthread(f);
    } catch (const std::system_error&) {
        f();
        return {};
    }
}

#if VELUM_WITH_VIPS
// The library's header read of a file our own reader decodes (its metadata,
// and whether it sees the file as we do), run beside the decoding. ok() waits
// for it: true when it agreed, or when none was started. A failure inside it
// is a no, left to the library's reader, which says what failed.
class MetadataBeside {
public:
    MetadataBeside() = default;
    MetadataBeside(const MetadataBeside&) = delete;
    MetadataBeside& operator=(const MetadataBeside&) = delete;
    void start(const LibraryMetadata& read, int width, int height, int channels, int depth, ImageMetadata& meta) {
        ok_ = false;
        auto run = [this, &read, &meta, width, height, channels, depth] {
            try {
                ok_ = read(width, height, channels, depth, meta);
            } catch (...) {
            }
        };
        thread_ = run_beside(run);
    }
    bool ok() {
        if (thread_.joinable()) thread_.join();
        return ok_;
    }

private:
    bool ok_ = true;
    std::jthread thread_;  // last: joined before ok_ goes
};
#endif

// Whether a file of file_size bytes could plausibly hold `bytes` bytes of
// samples: at most 4096 sample bytes a file byte, above any codec's packing of
// real pictures. Only such a buffer is sized at once from the header; one for a
// file far too small for it grows with the rows, so a tiny hostile file that
// declares a huge image never takes memory for data it does not hold.
constexpr bool file_could_hold(std::uint64_t bytes, std::uint64_t file_size) {
    return bytes / 4096 <= file_size;
}

// The samples of a 16-bit image from its file values.
void host_samples_from_file_values(Image& img);

}  // namespace velum::host::files
