// One image in memory as the host holds it: its samples, its 16-bit file
// values and the metadata of the file it came from, with the scale mapping
// between the file's 16-bit values and the host's.
//
// Samples are kept on the host's own scale: 8-bit images 0..255, 16-bit images
// 0..32768. A 16-bit file has 65536 levels but the host scale only 32769, so a
// 16-bit image also keeps the file's original values beside the samples; when it
// is saved, every sample the filter left unchanged gets its original file value
// back (untouched parts of a 16-bit file round-trip bit-exact).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velum::host {

enum class ImageFormat { png, tiff, jpeg, webp, heif, ppm };

// What a photograph carries besides its pixels. The blobs are kept as the file
// had them and written back unchanged (the filter works on the encoded values,
// so the colour profile still describes the result). orientation is the file's
// own EXIF orientation (1..8); the samples are always upright, and an image
// written out says orientation 1.
struct ImageMetadata {
    std::vector<std::uint8_t> icc, exif, xmp, iptc;
    int orientation = 1;
};

// Bounds on any image's shape, far from overflow in every size computation.
constexpr std::uint64_t max_image_side = std::uint64_t{1} << 20;
constexpr std::uint64_t max_image_samples = std::uint64_t{1} << 30;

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
    ImageMetadata metadata;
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
// The same for a run of samples into out, which has room for host.size()
// values; originals is empty or exactly as long as host.
void file_values_for_save(std::span<const std::uint16_t> host,
                          std::span<const std::uint16_t> originals, std::uint16_t* out);

// The file's 16-bit values held as one bit a sample beside the host samples
// they were loaded as: every file value f is one of 2h - 1 and 2h for
// h = host_from_file16(f) (0 for h = 0, 65535 for h = 32768), and the bit says
// which, at 1/16 of the values' size. Bit i is bit i % 64 of word i / 64.
constexpr std::uint16_t file_value_from_bit(std::uint16_t loaded, bool bit) {
    return static_cast<std::uint16_t>(2u * loaded + (bit ? 1u : 0u) - 1u);
}
constexpr bool file_value_bit(std::uint16_t f) { return (f & 1u) == 0; }
// The bits of file_values; false (bits empty) where a host sample is not the
// host value of its file value, so the bits could not give them back.
bool pack_file_value_bits(std::span<const std::uint16_t> loaded, std::span<const std::uint16_t> file_values,
                          std::vector<std::uint64_t>& bits);
// The file values back, in place of the host samples they were loaded as.
void unpack_file_value_bits(std::span<std::uint16_t> loaded_to_file, std::span<const std::uint64_t> bits);
// file_values_for_save with originals given as the host samples loaded (loaded,
// as long as host) and the bits of the whole image, host starting at sample first.
void file_values_for_save(std::span<const std::uint16_t> host, std::span<const std::uint16_t> loaded,
                          std::span<const std::uint64_t> bits, std::size_t first, std::uint16_t* out);

}  // namespace velum::host
