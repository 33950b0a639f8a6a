// Writing small TIFF shape files for the tests.
#include "tests/support/shape_tiffs.h"

#include <tiffio.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace velum::testing {

namespace {
std::atomic<int> g_counter{0};
}

TempDir::TempDir() {
    namespace fs = std::filesystem;
    path_ = fs::temp_directory_path() /
            ("velum_test_" + std::to_string(::getpid()) + "_" + std::to_string(g_counter++));
    std::error_code ec;
    fs::remove_all(path_, ec);
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::touch(const std::string& relative, const std::string& content) const {
    const std::filesystem::path p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
}

bool write_tiff(const std::string& path, const TiffSpec& s) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    const int photometric =
        s.photometric >= 0 ? s.photometric : (s.samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(s.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(s.height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(s.samples));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(s.bits));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, static_cast<uint16_t>(photometric));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, static_cast<uint16_t>(s.compression));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG,
                 static_cast<uint16_t>(s.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
    if (s.samples == 4 || s.samples == 2) {
        uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(1), extra);
    } else if (s.samples > 4) {
        std::vector<uint16_t> extra(s.samples - 3, EXTRASAMPLE_UNSPECIFIED);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(extra.size()), extra.data());
    }
    std::vector<uint16_t> map;
    if (photometric == PHOTOMETRIC_PALETTE) {
        map.assign(std::size_t{1} << s.bits, 0);
        for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint16_t>(i * 257);
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    const std::size_t bitsPerPixel = static_cast<std::size_t>(s.bits) * s.samples;
    const std::size_t rowBytes = (static_cast<std::size_t>(s.width) * bitsPerPixel + 7) / 8;
    std::vector<uint8_t> px = s.pixels;
    px.resize(rowBytes * s.height, 0);
    bool ok = true;
    if (s.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
        const std::size_t pixBytes = bitsPerPixel / 8;
        std::vector<uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(tif)), 0);
        for (int ty = 0; ty < s.height && ok; ty += 16)
            for (int tx = 0; tx < s.width && ok; tx += 16) {
                std::fill(tile.begin(), tile.end(), 0);
                for (int y = 0; y < 16 && ty + y < s.height; ++y)
                    for (int x = 0; x < 16 && tx + x < s.width; ++x)
                        for (std::size_t b = 0; b < pixBytes; ++b)
                            tile[(y * 16 + x) * pixBytes + b] = px[(ty + y) * rowBytes + (tx + x) * pixBytes + b];
                ok = TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) >= 0;
            }
    } else if (s.separate) {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
        const std::size_t sampleBytes = s.bits / 8;
        std::vector<uint8_t> line(static_cast<std::size_t>(s.width) * sampleBytes);
        for (int c = 0; c < s.samples && ok; ++c)
            for (int y = 0; y < s.height && ok; ++y) {
                for (int x = 0; x < s.width; ++x)
                    for (std::size_t b = 0; b < sampleBytes; ++b)
                        line[x * sampleBytes + b] = px[y * rowBytes + (x * s.samples + c) * sampleBytes + b];
                ok = TIFFWriteScanline(tif, line.data(), y, static_cast<uint16_t>(c)) >= 0;
            }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4u);
        for (int y = 0; y < s.height && ok; ++y) ok = TIFFWriteScanline(tif, px.data() + y * rowBytes, y, 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

namespace {

template <class Inside>
TiffSpec grey_shape(int size, Inside inside) {
    TiffSpec s;
    s.width = s.height = size;
    s.samples = 1;
    s.pixels.assign(static_cast<std::size_t>(size) * size, 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (inside(x + 0.5 - size / 2.0, y + 0.5 - size / 2.0, size / 2.0)) s.pixels[y * size + x] = 255;
    return s;
}

}  // namespace

TiffSpec disc_shape(int size) {
    return grey_shape(size, [](double dx, double dy, double r) { return dx * dx + dy * dy <= r * r; });
}

TiffSpec hexagon_shape(int size) {
    // Pointy sides left and right: |y| <= r*sqrt(3)/2 and the slanted edges.
    return grey_shape(size, [](double dx, double dy, double r) {
        const double h = r * std::sqrt(3.0) / 2.0;
        return std::fabs(dy) <= h && std::fabs(dx) * h + std::fabs(dy) * r / 2.0 <= r * h;
    });
}

TiffSpec tinted_disc_shape(int size, uint8_t r, uint8_t g, uint8_t b) {
    const TiffSpec grey = disc_shape(size);
    TiffSpec s;
    s.width = s.height = size;
    s.samples = 3;
    s.pixels.assign(static_cast<std::size_t>(size) * size * 3, 0);
    for (std::size_t i = 0; i < grey.pixels.size(); ++i)
        if (grey.pixels[i]) {
            s.pixels[3 * i] = r;
            s.pixels[3 * i + 1] = g;
            s.pixels[3 * i + 2] = b;
        }
    return s;
}

std::size_t raw_data_offset(std::size_t entries) { return 8 + 2 + 12 * entries + 4; }

bool write_raw_tiff(const std::string& path, const std::vector<RawTag>& tags,
                    const std::vector<uint8_t>& data) {
    std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](uint32_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xffff);
        put16(v >> 16);
    };
    put16(static_cast<uint32_t>(tags.size()));
    for (const RawTag& t : tags) {
        put16(t.tag);
        put16(t.type);
        put32(t.count);
        if (t.type == 3 && t.count == 1) {
            put16(t.value);
            put16(0);
        } else {
            put32(t.value);
        }
    }
    put32(0);
    b.insert(b.end(), data.begin(), data.end());
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(f);
}

}  // namespace velum::testing
