// Grey PNG and TIFF files decoded as distance maps, and their rescaling.
#include "distance/distance_file.h"

#include <png.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "shapes/utf8_files.h"

namespace velum {

namespace {

// Larger images are refused rather than allocated (a damaged header).
constexpr long long kMaxSamples = 1LL << 28;

bool refuse(char* error, std::size_t size, const char* text) {
    if (error && size) std::snprintf(error, size, "%s", text);
    return false;
}

bool has_extension(const char* path, const char* ext) {
    const std::size_t n = std::strlen(path), e = std::strlen(ext);
    if (n < e) return false;
    for (std::size_t i = 0; i < e; ++i) {
        char c = path[n - e + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != ext[i]) return false;
    }
    return true;
}

// 16-bit files hold 0..65535; the filter's 16-bit scale is 0..32768.
uint16_t to_host16(unsigned v) { return static_cast<uint16_t>((v * 32768u + 32767u) / 65535u); }

bool sized(DistanceImage& out, long long w, long long h, int depth) {
    if (w <= 0 || h <= 0 || w * h > kMaxSamples) return false;
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    out.depth = depth;
    try {
        out.samples.assign(static_cast<std::size_t>(w * h), 0);
    } catch (const std::bad_alloc&) {
        out = DistanceImage{};
        return false;
    }
    return true;
}

// ---- TIFF ----

struct TiffCloser {
    TIFF* tif;
    ~TiffCloser() {
        if (tif) TIFFClose(tif);
    }
};

// One decoded row's first channel into the image's row y.
void take_tiff_row(const std::vector<uint8_t>& row, uint32_t y, int bits, int stride, bool invert,
                   DistanceImage& out) {
    const uint32_t w = static_cast<uint32_t>(out.width);
    for (uint32_t x = 0; x < w; ++x) {
        unsigned v;
        if (bits == 8) {
            v = row[static_cast<std::size_t>(x) * stride];
            if (invert) v = 255 - v;
        } else {
            uint16_t s;
            std::memcpy(&s, &row[static_cast<std::size_t>(x) * stride * 2], 2);
            v = to_host16(invert ? 65535u - s : s);
        }
        out.samples[static_cast<std::size_t>(y) * w + x] = static_cast<uint16_t>(v);
    }
}

bool load_tiff(const char* path, DistanceImage& out, char* error, std::size_t size) {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    TiffCloser file{tiff_open_utf8(path, "r")};
    if (!file.tif) return refuse(error, size, "not a readable TIFF file");
    uint32_t w = 0, h = 0;
    uint16_t bits = 1, spp = 1, planar = PLANARCONFIG_CONTIG, photometric = PHOTOMETRIC_MINISBLACK,
             format = SAMPLEFORMAT_UINT;
    TIFFGetField(file.tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(file.tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(file.tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(file.tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(file.tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(file.tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetField(file.tif, TIFFTAG_PHOTOMETRIC, &photometric);
    if ((bits != 8 && bits != 16) || format != SAMPLEFORMAT_UINT || spp < 1)
        return refuse(error, size, "the TIFF file is not 8 or 16 bits per sample");
    if (photometric == PHOTOMETRIC_PALETTE) return refuse(error, size, "the TIFF file has a palette, not grey values");
    if (!sized(out, w, h, bits)) return refuse(error, size, "the TIFF image has no pixels or is too large");
    const tmsize_t line = TIFFScanlineSize(file.tif);
    // Separate planes: the first plane is the first channel.
    const int stride = planar == PLANARCONFIG_SEPARATE ? 1 : spp;
    const long long need = static_cast<long long>(w) * stride * (bits / 8);
    if (line < need) return refuse(error, size, "the TIFF file's rows are shorter than its width");
    std::vector<uint8_t> row;
    try {
        row.resize(static_cast<std::size_t>(line));
    } catch (const std::bad_alloc&) {
        out = DistanceImage{};
        return refuse(error, size, "not enough memory for the TIFF file");
    }
    const bool invert = photometric == PHOTOMETRIC_MINISWHITE;
    for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(file.tif, row.data(), y, 0) < 0) {
            out = DistanceImage{};
            return refuse(error, size, "the TIFF file is damaged");
        }
        take_tiff_row(row, y, bits, stride, invert, out);
    }
    return true;
}

// ---- PNG ----

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    ~PngReader() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file) std::fclose(file);
    }
};

void ignore_png_warning(png_structp, png_const_charp) {}

// Everything libpng may leave by its long jump lives in r and out, whose
// owners outlive this frame.
bool read_png_pixels(PngReader& r, DistanceImage& out, std::vector<uint8_t>& rows, std::vector<png_bytep>& starts,
                     const char*& failure) {
    if (setjmp(png_jmpbuf(r.png))) {
        failure = "the PNG file is damaged";
        return false;
    }
    png_init_io(r.png, r.file);
    png_read_info(r.png, r.info);
    const png_uint_32 w = png_get_image_width(r.png, r.info), h = png_get_image_height(r.png, r.info);
    const int colour = png_get_color_type(r.png, r.info);
    int bits = png_get_bit_depth(r.png, r.info);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
    if (colour == PNG_COLOR_TYPE_GRAY && bits < 8) png_set_expand_gray_1_2_4_to_8(r.png);
    if (bits < 8) bits = 8;
    png_set_strip_alpha(r.png);
    if (bits == 16) png_set_swap(r.png);  // the machine's order (little-endian hosts)
    png_read_update_info(r.png, r.info);
    const std::size_t line = png_get_rowbytes(r.png, r.info);
    const int channels = png_get_channels(r.png, r.info);
    if (!sized(out, w, h, bits)) {
        failure = "the PNG image has no pixels or is too large";
        return false;
    }
    rows.resize(line * h);
    starts.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) starts[y] = rows.data() + line * y;
    png_read_image(r.png, starts.data());
    for (png_uint_32 y = 0; y < h; ++y)
        for (png_uint_32 x = 0; x < w; ++x) {
            const png_bytep p = starts[y] + static_cast<std::size_t>(x) * channels * (bits / 8);
            unsigned v = p[0];
            if (bits == 16) {
                uint16_t s;
                std::memcpy(&s, p, 2);
                v = to_host16(s);
            }
            out.samples[static_cast<std::size_t>(y) * w + x] = static_cast<uint16_t>(v);
        }
    return true;
}

bool load_png(const char* path, DistanceImage& out, char* error, std::size_t size) {
    PngReader r;
    r.file = open_utf8(path, "rb");
    if (!r.file) return refuse(error, size, "the file cannot be opened");
    uint8_t sig[8] = {};
    if (std::fread(sig, 1, 8, r.file) != 8 || png_sig_cmp(sig, 0, 8) != 0)
        return refuse(error, size, "not a PNG file");
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, ignore_png_warning);
    r.info = r.png ? png_create_info_struct(r.png) : nullptr;
    if (!r.info) return refuse(error, size, "not enough memory for the PNG file");
    png_set_sig_bytes(r.png, 8);
    std::vector<uint8_t> rows;
    std::vector<png_bytep> starts;
    const char* failure = nullptr;
    try {
        if (read_png_pixels(r, out, rows, starts, failure)) return true;
    } catch (const std::bad_alloc&) {
        failure = "not enough memory for the PNG file";
    }
    out = DistanceImage{};
    return refuse(error, size, failure ? failure : "the PNG file is damaged");
}

}  // namespace

bool load_distance_image(const char* path, DistanceImage& out, char* error, std::size_t errorSize) {
    out = DistanceImage{};
    if (!path || !*path) return refuse(error, errorSize, "no file chosen");
    if (has_extension(path, ".png")) return load_png(path, out, error, errorSize);
    if (has_extension(path, ".tif") || has_extension(path, ".tiff")) return load_tiff(path, out, error, errorSize);
    return refuse(error, errorSize, "not a PNG or TIFF file");
}

bool scale_distance_image(const DistanceImage& in, int width, int height, DistanceImage& out) {
    if (width <= 0 || height <= 0 || in.width <= 0 || in.height <= 0) return false;
    if (in.width == width && in.height == height) {
        if (&out != &in) out = in;
        return true;
    }
    DistanceImage made;
    if (!sized(made, width, height, in.depth)) return false;
    const double sx = static_cast<double>(in.width) / width, sy = static_cast<double>(in.height) / height;
    for (int y = 0; y < height; ++y) {
        const double fy = std::fmax(0.0, (y + 0.5) * sy - 0.5);
        const int y0 = std::min(static_cast<int>(fy), in.height - 1), y1 = std::min(y0 + 1, in.height - 1);
        const double ty = fy - y0;
        for (int x = 0; x < width; ++x) {
            const double fx = std::fmax(0.0, (x + 0.5) * sx - 0.5);
            const int x0 = std::min(static_cast<int>(fx), in.width - 1), x1 = std::min(x0 + 1, in.width - 1);
            const double tx = fx - x0;
            auto at = [&](int px, int py) { return static_cast<double>(in.samples[size_t(py) * in.width + px]); };
            const double top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * tx;
            const double bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * tx;
            made.samples[size_t(y) * width + x] = static_cast<uint16_t>(top + (bottom - top) * ty + 0.5);
        }
    }
    out = std::move(made);
    return true;
}

}  // namespace velum
