// Test support: temporary folders and small TIFF files (iris shapes) written
// with libtiff, plus hand-made TIFF bytes for headers libtiff would not write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velum::testing {

// A fresh folder below the system temp folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // Creates the parent folders and an empty (or given) file; returns its path.
    std::string touch(const std::string& relative, const std::string& content = {}) const;

private:
    std::filesystem::path path_;
};

struct TiffSpec {
    int width = 0, height = 0;
    int samples = 3;          // samples per pixel
    int bits = 8;             // bits per sample (8 or 16; 1 packs 8 pixels a byte)
    int photometric = -1;     // -1: grey for 1 sample, RGB otherwise
    int compression = 1;      // COMPRESSION_NONE
    bool tiled = false;       // 16 x 16 tiles
    bool separate = false;    // one plane per sample
    // Top row first, samples interleaved; 16-bit samples in native byte order.
    // Empty: zeros. For a palette image, 1 byte index per pixel.
    std::vector<uint8_t> pixels;
};

// Writes spec to path with libtiff; false on any libtiff failure.
bool write_tiff(const std::string& path, const TiffSpec& spec);

// Grey shapes (1 sample, 0 outside, 255 inside) of size x size pixels.
TiffSpec disc_shape(int size);
TiffSpec hexagon_shape(int size);
// RGB disc tinted (r, g, b) inside.
TiffSpec tinted_disc_shape(int size, uint8_t r, uint8_t g, uint8_t b);

// One little-endian IFD entry and a file built from them: the entries start at
// byte 8 and `data` follows the directory (offset data_offset(entries)).
struct RawTag {
    uint16_t tag, type;  // type 3 SHORT, 4 LONG
    uint32_t count, value;
};
std::size_t raw_data_offset(std::size_t entries);
bool write_raw_tiff(const std::string& path, const std::vector<RawTag>& tags,
                    const std::vector<uint8_t>& data);

}  // namespace velum::testing
