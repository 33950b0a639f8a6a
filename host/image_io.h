// Image files of the command-line host: PNG, TIFF and JPEG in and out.
//
// Samples are kept on the host's own scale: 8-bit images 0..255, 16-bit images
// 0..32768. A 16-bit file has 65536 levels but the host scale only 32769, so a
// 16-bit image also keeps the file's original values beside the samples; when it
// is saved, every sample the filter left unchanged gets its original file value
// back (untouched parts of a 16-bit file round-trip bit-exact).
//
// Nothing here throws or prints. Every operation returns false and a message that
// names the file and the reason when it fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velum::host {

enum class ImageFormat { png, tiff, jpeg };

// One image in memory, samples interleaved pixel by pixel, rows top to bottom.
//
// channels: 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA. Alpha is always the last
// channel; it is loaded, kept aside from the colour planes by the caller and
// written back unchanged (PNG and TIFF). JPEG has no alpha: saving an image with
// alpha as JPEG writes the colour channels only.
//
// depth 8: samples8 holds the samples (0..255), samples16 and file_values are empty.
// depth 16: samples16 holds the samples on the host scale (0..32768); file_values
// holds the file's own values (0..65535) in the same layout when the image came
// from a 16-bit file, and is empty for an image built in memory.
struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;
    int depth = 8;
    ImageFormat format = ImageFormat::png;  // format of the file it was loaded from
    std::vector<std::uint8_t> samples8;
    std::vector<std::uint16_t> samples16;
    std::vector<std::uint16_t> file_values;

    std::size_t sample_count() const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
               static_cast<std::size_t>(channels);
    }
    bool has_alpha() const { return channels == 2 || channels == 4; }
    int colour_channels() const { return has_alpha() ? channels - 1 : channels; }

    // Sample c of pixel (x, y) on the host scale, whatever the depth.
    unsigned sample(int x, int y, int c) const;
    void set_sample(int x, int y, int c, unsigned value);

    // Sizes the sample buffer for width x height x channels at depth, zero-filled;
    // file_values is cleared. False when the shape is out of range or memory is short.
    bool allocate(int width, int height, int channels, int depth);
};

// 16-bit scale mapping, rounded to nearest (a file value of 65535 is host 32768).
// host -> file -> host is exact for every host value; file -> host -> file is not.
constexpr std::uint16_t host_from_file16(std::uint32_t f) {
    return static_cast<std::uint16_t>((f * 32768u + 32767u) / 65535u);
}
constexpr std::uint16_t file_from_host16(std::uint32_t h) {
    return static_cast<std::uint16_t>((h * 65535u + 16384u) / 32768u);
}

// File values to write for 16-bit host samples. Where originals is non-empty (it
// must then have as many values as host) and a host sample still equals
// host_from_file16(its original), the original is written; every other sample is
// file_from_host16(host). out gets host.size() values.
void file_values_for_save(std::span<const std::uint16_t> host,
                          std::span<const std::uint16_t> originals,
                          std::vector<std::uint16_t>& out);

// Reads a PNG, TIFF or JPEG file; the format is recognised from the file's content,
// not its name. PNG: 1..16-bit grey, grey + alpha, RGB, RGBA, interlaced or not;
// palette images are expanded to RGB; a transparency chunk becomes an alpha channel
// (palette with transparency -> RGBA); 1, 2, 4-bit grey becomes 8-bit. TIFF: 8 or 16-bit unsigned grey (black or white is zero), grey + alpha,
// RGB, RGBA, contiguous or separate planes, strips or tiles, any compression the
// library decodes; JPEG-compressed YCbCr is converted to RGB; 8-bit palette images
// with a colour map become 8-bit RGB. JPEG: 8-bit grey or colour (as RGB).
// Refused: CMYK and other colour spaces, palette without a colour table, other bit
// depths, floating-point samples, truncated or corrupt data (for JPEG also data the
// library would only warn about, such as a missing end), images of more than 2^20
// pixels a side or 2^30 samples. Only the first TIFF directory is read; orientation
// and colour-profile tags are ignored. On failure img is left empty and error says
// why ("cannot read image \"<path>\": <reason>").
bool load_image(const std::string& path, Image& img, std::string& error);

// Writes img in the format its extension names (.png, .tif, .tiff, .jpg, .jpeg, any
// case); other extensions are refused before anything is touched. A 16-bit image
// is written 16-bit to PNG and TIFF, through file_values_for_save with
// img.file_values as the originals. JPEG is always 8-bit: 16-bit samples are
// rounded to 0..255 and alpha is dropped. PNG uses fast compression; TIFF is
// deflate-compressed with a horizontal predictor; JPEG quality 95 without chroma
// subsampling.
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

// Reads a depth image (any file load_image reads) and keeps its first channel
// (grey, or red of a colour image) as a one-channel image of the file's depth, on
// the host scale (0..255 or 0..32768). Refused with a message naming both sizes when
// it is not width x height pixels.
bool load_distance_image(const std::string& path, int width, int height, Image& out,
                         std::string& error);

}  // namespace velum::host
