#include "host/image_io.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

#include <png.h>
#include <tiffio.h>
#include <zlib.h>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#ifndef _WIN32
#include <unistd.h>
#else
#include <process.h>
#endif

namespace velum::host {

namespace {

// Largest image accepted: keeps every size computation far from overflow and
// refuses files whose header claims absurd dimensions before anything is allocated.
constexpr std::uint64_t max_side = 1u << 20;
constexpr std::uint64_t max_samples = std::uint64_t{1} << 30;

constexpr bool little_endian = std::endian::native == std::endian::little;

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

#ifdef _WIN32
int file_seek(std::FILE* f, long long off, int whence) { return _fseeki64(f, off, whence); }
long long file_tell(std::FILE* f) { return _ftelli64(f); }
#else
int file_seek(std::FILE* f, long long off, int whence) {
    return fseeko(f, static_cast<off_t>(off), whence);
}
long long file_tell(std::FILE* f) { return ftello(f); }
#endif

std::string lower_extension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool format_from_extension(const std::string& path, ImageFormat& fmt) {
    const std::string ext = lower_extension(path);
    if (ext == ".png") fmt = ImageFormat::png;
    else if (ext == ".tif" || ext == ".tiff") fmt = ImageFormat::tiff;
    else if (ext == ".jpg" || ext == ".jpeg") fmt = ImageFormat::jpeg;
    else return false;
    return true;
}

bool shape_in_range(std::uint64_t w, std::uint64_t h, std::uint64_t channels) {
    return w > 0 && h > 0 && w <= max_side && h <= max_side && w * h * channels <= max_samples;
}

void convert_file16_to_host(Image& img) {
    img.samples16.resize(img.file_values.size());
    std::transform(img.file_values.begin(), img.file_values.end(), img.samples16.begin(),
                   [](std::uint16_t f) { return host_from_file16(f); });
}

// ---------------------------------------------------------------- PNG

struct PngError {
    std::jmp_buf jump;
    char message[256];
};

[[noreturn]] void png_error_handler(png_structp png, png_const_charp msg) {
    auto* e = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(e->message, sizeof e->message, "%s", msg ? msg : "PNG error");
    std::longjmp(e->jump, 1);
}

void png_warning_handler(png_structp, png_const_charp) {}

void png_read_file(png_structp png, png_bytep data, std::size_t length) {
    auto* f = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, f) != length)
        png_error(png, std::ferror(f) ? "read error" : "unexpected end of file");
}

// Everything that must survive a longjmp lives in the caller's frame; this frame
// only holds pointers that do not change after setjmp.
bool png_read_body(std::FILE* f, std::uint64_t file_size, png_structp png, png_infop info,
                   PngError& err, Image& img, std::vector<png_bytep>& rows, std::string& reason) {
    if (setjmp(err.jump)) {
        // The library meets a missing colour table before any of our checks can.
        if (std::strstr(err.message, "Missing PLTE"))
            reason = std::string("palette image without a colour table (") + err.message + ")";
        else
            reason = std::string("cannot decode PNG data: ") + err.message;
        return false;
    }
    png_set_read_fn(png, f, png_read_file);
    png_read_info(png, info);
    png_uint_32 w = 0, h = 0;
    int bit_depth = 0, colour_type = 0;
    png_get_IHDR(png, info, &w, &h, &bit_depth, &colour_type, nullptr, nullptr, nullptr);
    const std::uint64_t stored_row_bytes = png_get_rowbytes(png, info);  // as packed in the file
    if (colour_type == PNG_COLOR_TYPE_PALETTE) {
        if (!png_get_valid(png, info, PNG_INFO_PLTE)) {
            reason = "palette image without a colour table";
            return false;
        }
        png_set_palette_to_rgb(png);
    }
    if (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (bit_depth == 16 && little_endian) png_set_swap(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const int channels = png_get_channels(png, info);
    const int depth = png_get_bit_depth(png, info);
    if ((depth != 8 && depth != 16) || channels < 1 || channels > 4) {
        reason = "unsupported PNG layout";
        return false;
    }
    if (!shape_in_range(w, h, static_cast<std::uint64_t>(channels))) {
        reason = "image dimensions out of range";
        return false;
    }
    // Deflate packs at most about 1032 bytes into one: image data this large cannot
    // come from a file this small, so refuse before allocating for it. The rows
    // count as the file packs them (a 1-bit palette row is an eighth of a byte
    // per pixel), not as they are expanded.
    const std::uint64_t unpacked = std::uint64_t{h} * (1 + stored_row_bytes);
    if (unpacked > file_size * 1100 + 65536) {
        reason = "the image data cannot fit in the file (truncated or corrupt)";
        return false;
    }
    if (!img.allocate(static_cast<int>(w), static_cast<int>(h), channels, depth)) {
        reason = "not enough memory";
        return false;
    }
    const std::size_t row_samples = static_cast<std::size_t>(w) * static_cast<std::size_t>(channels);
    if (png_get_rowbytes(png, info) != row_samples * static_cast<std::size_t>(depth / 8)) {
        reason = "unsupported PNG layout";
        return false;
    }
    if (depth == 16) {
        img.file_values.resize(img.sample_count());
        img.samples16.clear();
    }
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) {
        rows[y] = depth == 16
                      ? reinterpret_cast<png_bytep>(img.file_values.data() + y * row_samples)
                      : img.samples8.data() + y * row_samples;
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    return true;
}

bool read_png(std::FILE* f, Image& img, std::string& reason) {
    PngError err{};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, png_error_handler,
                                             png_warning_handler);
    if (!png) {
        reason = "not enough memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        reason = "not enough memory";
        return false;
    }
    std::vector<png_bytep> rows;
    bool ok = false;
    try {
        file_seek(f, 0, SEEK_END);
        const long long size = file_tell(f);
        file_seek(f, 0, SEEK_SET);
        ok = png_read_body(f, static_cast<std::uint64_t>(std::max(size, 0LL)), png, info, err, img,
                           rows, reason);
    } catch (const std::bad_alloc&) {
        reason = "not enough memory";
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (ok && img.depth == 16) convert_file16_to_host(img);
    img.format = ImageFormat::png;
    return ok;
}

bool png_write_body(std::FILE* f, png_structp png, png_infop info, PngError& err,
                    const Image& img, std::vector<png_bytep>& rows, std::uint8_t* data,
                    std::string& reason) {
    if (setjmp(err.jump)) {
        reason = err.message;
        return false;
    }
    static constexpr int colour_types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                           PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(img.width),
                 static_cast<png_uint_32>(img.height), img.depth, colour_types[img.channels - 1],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Output speed counts in every render. One cheap filter with run-length zlib at
    // level 1 was both the fastest and the smallest of the fast settings we measured
    // on photographic images; adaptive filtering costs a pass per filter per row.
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    if (img.depth == 16 && little_endian) png_set_swap(png);
    const std::size_t row_bytes = static_cast<std::size_t>(img.width) *
                                  static_cast<std::size_t>(img.channels) *
                                  static_cast<std::size_t>(img.depth / 8);
    rows.resize(static_cast<std::size_t>(img.height));
    for (int y = 0; y < img.height; ++y) rows[static_cast<std::size_t>(y)] = data + y * row_bytes;
    // libpng copies each row before transforming it, so the rows stay unchanged.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    return true;
}

bool write_png(std::FILE* f, const Image& img, std::vector<std::uint16_t>& values16,
               std::string& reason) {
    PngError err{};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, png_error_handler,
                                              png_warning_handler);
    if (!png) {
        reason = "not enough memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        reason = "not enough memory";
        return false;
    }
    std::uint8_t* data = img.depth == 16 ? reinterpret_cast<std::uint8_t*>(values16.data())
                                         : const_cast<std::uint8_t*>(img.samples8.data());
    std::vector<png_bytep> rows;
    bool ok = false;
    try {
        ok = png_write_body(f, png, info, err, img, rows, data, reason);
    } catch (const std::bad_alloc&) {
        reason = "not enough memory";
    }
    png_destroy_write_struct(&png, &info);
    return ok;
}

// ---------------------------------------------------------------- JPEG

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool warnings_fatal;
};

[[noreturn]] void jpeg_error_exit(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

// The library only warns about truncated or corrupt data and then fills in grey;
// reading, such a file is refused instead of being rendered half grey.
void jpeg_emit_message(j_common_ptr cinfo, int level) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    if (level < 0 && e->warnings_fatal) {
        (*cinfo->err->format_message)(cinfo, e->message);
        std::longjmp(e->jump, 1);
    }
}

bool jpeg_read_body(std::FILE* f, jpeg_decompress_struct& cinfo, JpegError& err, Image& img,
                    std::string& reason) {
    if (setjmp(err.jump)) {
        reason = std::string("cannot decode JPEG data: ") + err.message;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    switch (cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE: cinfo.out_color_space = JCS_GRAYSCALE; break;
        case JCS_YCbCr:
        case JCS_RGB: cinfo.out_color_space = JCS_RGB; break;
        case JCS_CMYK:
        case JCS_YCCK: reason = "CMYK JPEG images are not supported"; return false;
        default: reason = "unsupported JPEG colour space"; return false;
    }
    const std::uint64_t channels = cinfo.out_color_space == JCS_GRAYSCALE ? 1 : 3;
    if (!shape_in_range(cinfo.image_width, cinfo.image_height, channels)) {
        reason = "image dimensions out of range";
        return false;
    }
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != static_cast<int>(channels)) {
        reason = "unsupported JPEG layout";
        return false;
    }
    if (!img.allocate(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                      static_cast<int>(channels), 8)) {
        reason = "not enough memory";
        return false;
    }
    const std::size_t row_bytes = static_cast<std::size_t>(cinfo.output_width) * channels;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = img.samples8.data() + cinfo.output_scanline * row_bytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

bool read_jpeg(std::FILE* f, Image& img, std::string& reason) {
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_error_exit;
    err.mgr.emit_message = jpeg_emit_message;
    err.warnings_fatal = true;
    const bool ok = jpeg_read_body(f, cinfo, err, img, reason);
    jpeg_destroy_decompress(&cinfo);
    img.format = ImageFormat::jpeg;
    return ok;
}

bool jpeg_write_body(std::FILE* f, jpeg_compress_struct& cinfo, JpegError& err,
                     const Image& img, std::vector<std::uint8_t>& row, std::string& reason) {
    if (setjmp(err.jump)) {
        reason = err.message;
        return false;
    }
    const int colours = img.colour_channels();
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = static_cast<JDIMENSION>(img.width);
    cinfo.image_height = static_cast<JDIMENSION>(img.height);
    cinfo.input_components = colours;
    cinfo.in_color_space = colours == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    // Full-resolution chroma: blurred highlights carry strong colour edges.
    cinfo.comp_info[0].h_samp_factor = 1;
    cinfo.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        std::size_t k = 0;
        for (int x = 0; x < img.width; ++x) {
            for (int c = 0; c < colours; ++c) {
                const unsigned v = img.sample(x, y, c);
                row[k++] = static_cast<std::uint8_t>(img.depth == 16 ? (v * 255u + 16384u) / 32768u
                                                                     : v);
            }
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

bool write_jpeg(std::FILE* f, const Image& img, std::string& reason) {
    jpeg_compress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_error_exit;
    err.mgr.emit_message = jpeg_emit_message;
    err.warnings_fatal = false;
    std::vector<std::uint8_t> row;
    bool ok = false;
    try {
        row.resize(static_cast<std::size_t>(img.width) *
                   static_cast<std::size_t>(img.colour_channels()));
        ok = jpeg_write_body(f, cinfo, err, img, row, reason);
    } catch (const std::bad_alloc&) {
        reason = "not enough memory";
    }
    jpeg_destroy_compress(&cinfo);
    return ok;
}

// ---------------------------------------------------------------- TIFF

// The library's messages are collected per file instead of being printed; the
// first one is usually the one that names the actual fault.
struct TiffMessages {
    char message[512];
    bool failed;
};

int tiff_error_handler(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* m = static_cast<TiffMessages*>(user);
    if (!m->failed) {
        char text[400];
        std::vsnprintf(text, sizeof text, fmt, ap);
        if (module && *module) std::snprintf(m->message, sizeof m->message, "%s: %s", module, text);
        else std::snprintf(m->message, sizeof m->message, "%s", text);
    }
    m->failed = true;
    return 1;
}

int tiff_warning_handler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

tmsize_t tiff_read(thandle_t h, void* buf, tmsize_t n) {
    return static_cast<tmsize_t>(std::fread(buf, 1, static_cast<std::size_t>(n),
                                            static_cast<std::FILE*>(h)));
}
tmsize_t tiff_write(thandle_t h, void* buf, tmsize_t n) {
    return static_cast<tmsize_t>(std::fwrite(buf, 1, static_cast<std::size_t>(n),
                                             static_cast<std::FILE*>(h)));
}
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<std::FILE*>(h);
    if (file_seek(f, static_cast<long long>(off), whence) != 0) return static_cast<toff_t>(-1);
    return static_cast<toff_t>(file_tell(f));
}
int tiff_close(thandle_t) { return 0; }  // the FILE belongs to the caller
toff_t tiff_size(thandle_t h) {
    auto* f = static_cast<std::FILE*>(h);
    const long long here = file_tell(f);
    file_seek(f, 0, SEEK_END);
    const long long size = file_tell(f);
    file_seek(f, here, SEEK_SET);
    return static_cast<toff_t>(size);
}
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}

TIFF* tiff_open(std::FILE* f, const char* name, const char* mode, TiffMessages& msgs) {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, tiff_error_handler, &msgs);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, tiff_warning_handler, &msgs);
    TIFF* tif = TIFFClientOpenExt(name, mode, static_cast<thandle_t>(f), tiff_read, tiff_write,
                                  tiff_seek, tiff_close, tiff_size, tiff_map, tiff_unmap, opts);
    TIFFOpenOptionsFree(opts);
    return tif;
}

struct TiffCloser {
    void operator()(TIFF* t) const {
        if (t) TIFFClose(t);
    }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Reads every sample of the first directory into raw, interleaved pixel by pixel
// (spp samples of bytes each), whatever the file's strip, tile and plane layout.
bool tiff_read_samples(TIFF* tif, std::uint32_t w, std::uint32_t h, int spp, int bytes,
                       bool separate, std::vector<std::uint8_t>& raw, TiffMessages& msgs,
                       std::string& reason) {
    const std::size_t pixel_bytes = static_cast<std::size_t>(spp) * static_cast<std::size_t>(bytes);
    const std::size_t row_bytes = static_cast<std::size_t>(w) * pixel_bytes;
    raw.assign(row_bytes * h, 0);
    const int planes = separate ? spp : 1;
    // Bytes of one pixel in a decoded block, and the offset of plane s in the image.
    const std::size_t block_pixel = separate ? static_cast<std::size_t>(bytes) : pixel_bytes;
    auto fail = [&](const char* what) {
        reason = std::string("cannot decode TIFF data: ") + (msgs.failed ? msgs.message : what);
        return false;
    };
    if (TIFFIsTiled(tif)) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        const tmsize_t tile_size = TIFFTileSize(tif);
        if (tw == 0 || th == 0 || tile_size <= 0 ||
            static_cast<std::uint64_t>(tile_size) <
                static_cast<std::uint64_t>(tw) * th * block_pixel)
            return fail("invalid tile layout");
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(tile_size));
        for (int s = 0; s < planes; ++s) {
            for (std::uint32_t ty = 0; ty < h; ty += th) {
                for (std::uint32_t tx = 0; tx < w; tx += tw) {
                    if (TIFFReadTile(tif, tile.data(), tx, ty, 0, static_cast<std::uint16_t>(s)) < 0 ||
                        msgs.failed)
                        return fail("read error in a tile");
                    const std::uint32_t cw = std::min(tw, w - tx), ch = std::min(th, h - ty);
                    for (std::uint32_t y = 0; y < ch; ++y) {
                        const std::uint8_t* src = tile.data() + static_cast<std::size_t>(y) * tw * block_pixel;
                        std::uint8_t* dst = raw.data() + (ty + y) * row_bytes + tx * pixel_bytes;
                        if (!separate) {
                            std::memcpy(dst, src, cw * pixel_bytes);
                        } else {
                            for (std::uint32_t x = 0; x < cw; ++x)
                                std::memcpy(dst + x * pixel_bytes + static_cast<std::size_t>(s) * bytes,
                                            src + x * block_pixel, static_cast<std::size_t>(bytes));
                        }
                    }
                }
            }
        }
        return true;
    }
    const tmsize_t line_size = TIFFScanlineSize(tif);
    if (line_size <= 0 || static_cast<std::uint64_t>(line_size) < w * block_pixel)
        return fail("invalid strip layout");
    std::vector<std::uint8_t> line(static_cast<std::size_t>(line_size));
    for (int s = 0; s < planes; ++s) {
        for (std::uint32_t y = 0; y < h; ++y) {
            if (TIFFReadScanline(tif, line.data(), y, static_cast<std::uint16_t>(s)) < 0 ||
                msgs.failed)
                return fail("read error in a strip");
            std::uint8_t* dst = raw.data() + y * row_bytes;
            if (!separate) {
                std::memcpy(dst, line.data(), row_bytes);
            } else {
                for (std::uint32_t x = 0; x < w; ++x)
                    std::memcpy(dst + x * pixel_bytes + static_cast<std::size_t>(s) * bytes,
                                line.data() + x * block_pixel, static_cast<std::size_t>(bytes));
            }
        }
    }
    return true;
}

bool read_tiff_body(TIFF* tif, TiffMessages& msgs, Image& img, std::string& reason) {
    std::uint32_t w = 0, h = 0;
    std::uint16_t spp = 1, bps = 1, planar = PLANARCONFIG_CONTIG, sample_format = SAMPLEFORMAT_UINT;
    std::uint16_t photometric = 0, compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sample_format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;

    int colours = 0;
    bool palette = false;
    std::uint16_t *map_r = nullptr, *map_g = nullptr, *map_b = nullptr;
    switch (photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE: colours = 1; break;
        case PHOTOMETRIC_RGB: colours = 3; break;
        case PHOTOMETRIC_YCBCR:
            if (compression != COMPRESSION_JPEG) {
                reason = "YCbCr TIFF images are only supported with JPEG compression";
                return false;
            }
            // The JPEG codec converts to RGB itself, upsampling the chroma.
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            colours = 3;
            break;
        case PHOTOMETRIC_PALETTE:
            if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &map_r, &map_g, &map_b) || !map_r || !map_g ||
                !map_b) {
                reason = "palette image without a colour map";
                return false;
            }
            colours = 1;
            palette = true;
            break;
        case PHOTOMETRIC_SEPARATED: reason = "CMYK TIFF images are not supported"; return false;
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB:
        case PHOTOMETRIC_ITULAB: reason = "Lab TIFF images are not supported"; return false;
        default:
            reason = "unsupported TIFF colour space (photometric " + std::to_string(photometric) + ")";
            return false;
    }
    if (sample_format != SAMPLEFORMAT_UINT && sample_format != SAMPLEFORMAT_VOID) {
        reason = "only unsigned integer TIFF samples are supported";
        return false;
    }
    if (palette ? bps != 8 : (bps != 8 && bps != 16)) {
        reason = "unsupported TIFF bit depth " + std::to_string(bps) +
                 (palette ? " (palette images must be 8-bit)" : " (8 or 16 expected)");
        return false;
    }
    if (spp < colours) {
        reason = "too few samples per pixel for its colour space";
        return false;
    }
    if (spp > colours + 1 || (palette && spp != 1)) {
        reason = "unsupported number of samples per pixel (" + std::to_string(spp) + ")";
        return false;
    }
    if (!shape_in_range(w, h, spp)) {
        reason = "image dimensions out of range";
        return false;
    }
    const int bytes = bps / 8;
    std::vector<std::uint8_t> raw;
    if (!tiff_read_samples(tif, w, h, spp, bytes, planar == PLANARCONFIG_SEPARATE && spp > 1, raw,
                           msgs, reason))
        return false;

    const int channels = palette ? 3 : spp;
    if (!img.allocate(static_cast<int>(w), static_cast<int>(h), channels, bps)) {
        reason = "not enough memory";
        return false;
    }
    img.format = ImageFormat::tiff;
    const std::size_t pixels = static_cast<std::size_t>(w) * h;
    if (palette) {
        // Old writers store 8-bit colour maps; the standard says 16-bit.
        bool wide = false;
        for (int i = 0; i < 256 && !wide; ++i) wide = map_r[i] > 255 || map_g[i] > 255 || map_b[i] > 255;
        auto to8 = [wide](std::uint16_t v) {
            return static_cast<std::uint8_t>(wide ? (v * 255u + 32767u) / 65535u : v);
        };
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint8_t k = raw[i];
            img.samples8[3 * i] = to8(map_r[k]);
            img.samples8[3 * i + 1] = to8(map_g[k]);
            img.samples8[3 * i + 2] = to8(map_b[k]);
        }
        return true;
    }
    const bool invert = photometric == PHOTOMETRIC_MINISWHITE;
    if (bps == 8) {
        img.samples8 = std::move(raw);
        if (invert)
            for (std::size_t i = 0; i < pixels; ++i) img.samples8[i * spp] ^= 0xFF;
        return true;
    }
    img.file_values.resize(img.sample_count());
    std::memcpy(img.file_values.data(), raw.data(), raw.size());
    if (invert)
        for (std::size_t i = 0; i < pixels; ++i) img.file_values[i * spp] ^= 0xFFFF;
    convert_file16_to_host(img);
    return true;
}

bool read_tiff(std::FILE* f, const std::string& path, Image& img, std::string& reason) {
    TiffMessages msgs{};
    const std::string name = std::filesystem::path(path).filename().string();
    TiffPtr tif(tiff_open(f, name.c_str(), "r", msgs));
    if (!tif) {
        const std::string what = msgs.failed ? msgs.message : "cannot open the file";
        if (what.find("\"Colormap\"") != std::string::npos)
            reason = "palette image without a colour map (" + what + ")";
        else
            reason = "cannot decode TIFF data: " + what;
        return false;
    }
    try {
        return read_tiff_body(tif.get(), msgs, img, reason);
    } catch (const std::bad_alloc&) {
        reason = "not enough memory";
        return false;
    }
}

bool write_tiff(std::FILE* f, const Image& img, const std::vector<std::uint16_t>& values16,
                std::string& reason) {
    TiffMessages msgs{};
    TiffPtr tif(tiff_open(f, "output", "w", msgs));
    if (!tif) {
        reason = msgs.failed ? msgs.message : "cannot create TIFF";
        return false;
    }
    TIFF* t = tif.get();
    const std::size_t row_bytes = static_cast<std::size_t>(img.width) *
                                  static_cast<std::size_t>(img.channels) *
                                  static_cast<std::size_t>(img.depth / 8);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(img.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(img.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(img.channels));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(img.depth));
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                 img.colour_channels() == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    if (img.has_alpha()) {
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (TIFFIsCODECConfigured(COMPRESSION_ADOBE_DEFLATE)) {
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        TIFFSetField(t, TIFFTAG_ZIPQUALITY, 1);
    } else {
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    }
    const std::size_t rows_per_strip = std::max<std::size_t>(1, (256u << 10) / row_bytes);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(
                                              std::min<std::size_t>(rows_per_strip, img.height)));
    // The predictor works in place, so every row goes through a scratch copy.
    std::vector<std::uint8_t> row;
    try {
        row.resize(row_bytes);
    } catch (const std::bad_alloc&) {
        reason = "not enough memory";
        return false;
    }
    const std::uint8_t* data = img.depth == 16
                                   ? reinterpret_cast<const std::uint8_t*>(values16.data())
                                   : img.samples8.data();
    for (int y = 0; y < img.height; ++y) {
        std::memcpy(row.data(), data + static_cast<std::size_t>(y) * row_bytes, row_bytes);
        if (TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0) < 0 || msgs.failed) {
            reason = msgs.failed ? msgs.message : "write error";
            return false;
        }
    }
    if (!TIFFWriteDirectory(t) || msgs.failed) {
        reason = msgs.failed ? msgs.message : "write error";
        return false;
    }
    tif.reset();
    if (msgs.failed) {
        reason = msgs.message;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- saving

// A fresh file beside the target; exclusive creation so that two saves never share one.
FilePtr create_temporary(const std::string& target, std::string& temp_path) {
#ifdef _WIN32
    const long pid = _getpid();
#else
    const long pid = static_cast<long>(getpid());
#endif
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path = target + ".tmp" + std::to_string(pid) + "-" + std::to_string(counter++);
        if (std::FILE* f = std::fopen(temp_path.c_str(), "w+bx")) return FilePtr(f);
        if (errno != EEXIST) break;
    }
    temp_path.clear();
    return nullptr;
}

bool check_image(const Image& img, std::span<const std::uint16_t> originals, std::string& reason) {
    if (img.width <= 0 || img.height <= 0 || img.channels < 1 || img.channels > 4 ||
        (img.depth != 8 && img.depth != 16) ||
        !shape_in_range(static_cast<std::uint64_t>(img.width), static_cast<std::uint64_t>(img.height),
                        static_cast<std::uint64_t>(img.channels))) {
        reason = "invalid image (size, channels or depth out of range)";
        return false;
    }
    const std::size_t n = img.sample_count();
    if ((img.depth == 8 && img.samples8.size() != n) || (img.depth == 16 && img.samples16.size() != n)) {
        reason = "image samples do not match its size";
        return false;
    }
    if (img.depth == 16 && !originals.empty() && originals.size() != n) {
        reason = "original file values do not match the image size";
        return false;
    }
    return true;
}

}  // namespace

unsigned Image::sample(int x, int y, int c) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(x)) * static_cast<std::size_t>(channels) +
                          static_cast<std::size_t>(c);
    return depth == 16 ? samples16[i] : samples8[i];
}

void Image::set_sample(int x, int y, int c, unsigned value) {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(x)) * static_cast<std::size_t>(channels) +
                          static_cast<std::size_t>(c);
    if (depth == 16) samples16[i] = static_cast<std::uint16_t>(value);
    else samples8[i] = static_cast<std::uint8_t>(value);
}

bool Image::allocate(int w, int h, int ch, int d) {
    if (w <= 0 || h <= 0 || ch < 1 || ch > 4 || (d != 8 && d != 16) ||
        !shape_in_range(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h),
                        static_cast<std::uint64_t>(ch)))
        return false;
    width = w;
    height = h;
    channels = ch;
    depth = d;
    try {
        samples8.clear();
        samples16.clear();
        file_values.clear();
        if (d == 8) samples8.assign(sample_count(), 0);
        else samples16.assign(sample_count(), 0);
    } catch (const std::bad_alloc&) {
        *this = Image{};
        return false;
    }
    return true;
}

void file_values_for_save(std::span<const std::uint16_t> host,
                          std::span<const std::uint16_t> originals,
                          std::vector<std::uint16_t>& out) {
    out.resize(host.size());
    const bool keep = !originals.empty() && originals.size() == host.size();
    for (std::size_t i = 0; i < host.size(); ++i) {
        const std::uint16_t h = host[i];
        out[i] = keep && host_from_file16(originals[i]) == h ? originals[i] : file_from_host16(h);
    }
}

bool load_image(const std::string& path, Image& img, std::string& error) {
    img = Image{};
    error.clear();
    const std::string prefix = "cannot read image \"" + path + "\": ";
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error = prefix + "it is a folder";
        return false;
    }
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        error = prefix + std::strerror(errno);
        return false;
    }
    unsigned char magic[8] = {};
    const std::size_t got = std::fread(magic, 1, sizeof magic, f.get());
    std::rewind(f.get());
    std::string reason;
    bool ok = false;
    if (got >= 8 && png_sig_cmp(magic, 0, 8) == 0) {
        ok = read_png(f.get(), img, reason);
    } else if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) {
        ok = read_jpeg(f.get(), img, reason);
    } else if (got >= 4 && ((magic[0] == 'I' && magic[1] == 'I' && (magic[2] == 42 || magic[2] == 43) &&
                             magic[3] == 0) ||
                            (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 &&
                             (magic[3] == 42 || magic[3] == 43)))) {
        ok = read_tiff(f.get(), path, img, reason);
    } else {
        reason = got == 0 ? "the file is empty" : "not a PNG, TIFF or JPEG file";
    }
    if (!ok) {
        img = Image{};
        error = prefix + (reason.empty() ? "unknown error" : reason);
    }
    return ok;
}

bool save_image(const std::string& path, const Image& img, std::string& error) {
    return save_image(path, img, img.file_values, error);
}

bool save_image(const std::string& path, const Image& img, std::span<const std::uint16_t> originals,
                std::string& error) {
    error.clear();
    const std::string prefix = "cannot write image \"" + path + "\": ";
    ImageFormat fmt{};
    if (!format_from_extension(path, fmt)) {
        error = prefix + "unknown file extension (use .png, .tif, .tiff, .jpg or .jpeg)";
        return false;
    }
    std::string reason;
    if (!check_image(img, originals, reason)) {
        error = prefix + reason;
        return false;
    }
    std::vector<std::uint16_t> values16;
    if (img.depth == 16 && fmt != ImageFormat::jpeg) {
        try {
            file_values_for_save(img.samples16, originals, values16);
        } catch (const std::bad_alloc&) {
            error = prefix + "not enough memory";
            return false;
        }
    }
    std::string temp;
    FilePtr f = create_temporary(path, temp);
    if (!f) {
        error = prefix + "cannot create a temporary file in its folder (" + std::strerror(errno) + ")";
        return false;
    }
    bool ok = false;
    switch (fmt) {
        case ImageFormat::png: ok = write_png(f.get(), img, values16, reason); break;
        case ImageFormat::tiff: ok = write_tiff(f.get(), img, values16, reason); break;
        case ImageFormat::jpeg: ok = write_jpeg(f.get(), img, reason); break;
    }
    if (ok && (std::fflush(f.get()) != 0 || std::ferror(f.get()))) {
        ok = false;
        reason = std::string("write error (") + std::strerror(errno) + ")";
    }
    std::FILE* raw = f.release();
    if (std::fclose(raw) != 0 && ok) {
        ok = false;
        reason = std::string("write error (") + std::strerror(errno) + ")";
    }
    std::error_code ec;
    if (ok) {
        std::filesystem::rename(temp, path, ec);
        if (ec) {
            ok = false;
            reason = "cannot replace the file (" + ec.message() + ")";
        }
    }
    if (!ok) {
        std::filesystem::remove(temp, ec);
        error = prefix + (reason.empty() ? "unknown error" : reason);
    }
    return ok;
}

bool load_distance_image(const std::string& path, int width, int height, Image& out,
                         std::string& error) {
    out = Image{};
    Image full;
    if (!load_image(path, full, error)) return false;
    if (full.width != width || full.height != height) {
        error = "cannot use distance file \"" + path + "\": it is " + std::to_string(full.width) +
                " x " + std::to_string(full.height) + " pixels but the image is " +
                std::to_string(width) + " x " + std::to_string(height) + " pixels";
        return false;
    }
    if (full.channels == 1) {
        out = std::move(full);
        return true;
    }
    if (!out.allocate(full.width, full.height, 1, full.depth)) {
        error = "cannot read distance file \"" + path + "\": not enough memory";
        return false;
    }
    out.format = full.format;
    const std::size_t pixels = static_cast<std::size_t>(full.width) * full.height;
    const std::size_t step = static_cast<std::size_t>(full.channels);
    try {
        if (full.depth == 8) {
            for (std::size_t i = 0; i < pixels; ++i) out.samples8[i] = full.samples8[i * step];
        } else {
            out.file_values.resize(pixels);
            for (std::size_t i = 0; i < pixels; ++i) {
                out.samples16[i] = full.samples16[i * step];
                out.file_values[i] = full.file_values[i * step];
            }
        }
    } catch (const std::bad_alloc&) {
        out = Image{};
        error = "cannot read distance file \"" + path + "\": not enough memory";
        return false;
    }
    return true;
}

}  // namespace velum::host
