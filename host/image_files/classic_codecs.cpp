// PNG, TIFF and JPEG through libpng, libtiff and libjpeg: the image files of the
// Windows host, which has no libvips. Builds with libvips keep the TIFF reader,
// for the layout libvips cannot read (tiled with separate planes), and the TIFF
// writer, which deflates its strips on every core (PNG: png_writer.cpp).
#include "host/image_files/codec.h"
#include "host/image_files/ordered_bands.h"
#include "host/image_files/parallel_writers.h"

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

#include <tiffio.h>
// With libvips only the TIFF reader and writer are needed here.
#if !VELUM_WITH_VIPS
#include <png.h>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#endif


namespace velum::host::files {

namespace {


struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

#ifdef _WIN32
// The offset is 64 bits wide because long has 32 bits on Windows, where plain fseek and ftell
// cannot address anything past 2 GB.
int file_seek(std::FILE* f, long long off, int whence) { return _fseeki64(f, off, whence); }
long long file_tell(std::FILE* f) { return _ftelli64(f); }
#else
int file_seek(std::FILE* f, long long off, int whence) {
    return fseeko(f, static_cast<off_t>(off), whence);
}
long long file_tell(std::FILE* f) { return ftello(f); }
#endif

// The limits and the caller's size check, before any buffer of the image's size.
bool header_acceptable(const ReadRequest& request, std::uint64_t w, std::uint64_t h, std::uint64_t channels,
                       int depth, std::string& reason) {
    // The limits run first, so the narrowing to int below happens only for sizes they accepted. A
    // request without a check_size callback counts as agreeing to any size within the limits.
    if (!within_limits(w, h, channels, depth, request.limits, reason)) return false;
    return !request.check_size || request.check_size(static_cast<int>(w), static_cast<int>(h), reason);
}

#if !VELUM_WITH_VIPS
constexpr bool little_endian = std::endian::native == std::endian::little;

// ---------------------------------------------------------------- PNG

struct PngError {
    // The message is a fixed array, so the error handler can fill it without allocating and
    // without creating an object whose destructor the jump would skip.
    std::jmp_buf jump;
    char message[256];
};

// libpng does not allow its error handler to return, so this one leaves through longjmp. The text
// is copied first because msg may point into a stack frame that the jump discards.
[[noreturn]] void png_error_handler(png_structp png, png_const_charp msg) {
    auto* e = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(e->message, sizeof e->message, "%s", msg ? msg : "PNG error");
    std::longjmp(e->jump, 1);
}

void png_warning_handler(png_structp, png_const_charp) {}

// A short read never returns to libpng: png_error jumps back to the setjmp in png_read_body, so
// the library does not go on with a partly filled buffer.
void png_read_file(png_structp png, png_bytep data, std::size_t length) {
    auto* f = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, f) != length)
        png_error(png, std::ferror(f) ? "read error" : "unexpected end of file");
}

// Everything that must survive a longjmp lives in the caller's frame; this frame
// only holds pointers that do not change after setjmp.
bool png_read_body(std::FILE* f, std::uint64_t file_size, const ReadRequest& request, png_structp png,
                   png_infop info, PngError& err, Image& img, std::vector<png_bytep>& rows, std::string& reason) {
    // Any libpng error raised later in this function comes back here as a second return from
    // setjmp. The reason is built here from the copied message, and img may be left partly filled
    // when the result is false.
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
    // This has to be read before png_read_update_info, after which png_get_rowbytes reports the
    // expanded row instead. A 1-bit palette row of 8000 pixels is 1000 bytes here and 24000 once
    // expanded to RGB.
    const std::uint64_t stored_row_bytes = png_get_rowbytes(png, info);  // as packed in the file
    if (colour_type == PNG_COLOR_TYPE_PALETTE) {
        if (!png_get_valid(png, info, PNG_INFO_PLTE)) {
            reason = "palette image without a colour table";
            return false;
        }
        png_set_palette_to_rgb(png);
    }
    // The transformations are only requested here and take effect in png_read_update_info.
    // Together they reduce the input to 8 or 16 bits with one to four channels: 4-bit grey becomes
    // 8-bit grey, and a palette with a tRNS chunk becomes RGBA.
    if (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    // PNG stores 16-bit samples with the high byte first, while the buffer is later read as native
    // 16-bit integers, so a little-endian host needs the bytes exchanged.
    if (bit_depth == 16 && little_endian) png_set_swap(png);
    // Requested before the update, so that png_read_image runs every pass of an interlaced file
    // and leaves complete rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    // Channels and depth are asked for again after the update, because the values from IHDR
    // describe the file and not the rows libpng will deliver.
    const int channels = png_get_channels(png, info);
    const int depth = png_get_bit_depth(png, info);
    if ((depth != 8 && depth != 16) || channels < 1 || channels > 4) {
        reason = "unsupported PNG layout";
        return false;
    }
    if (!header_acceptable(request, w, h, static_cast<std::uint64_t>(channels), depth, reason)) return false;
    // Deflate packs at most about 1032 bytes into one: image data this large cannot
    // come from a file this small, so refuse before allocating for it. The rows
    // count as the file packs them (a 1-bit palette row is an eighth of a byte
    // per pixel), not as they are expanded.
    const std::uint64_t unpacked = std::uint64_t{h} * (1 + stored_row_bytes);
    // The extra byte per row is the PNG filter byte. With 1000 rows of 1000 packed bytes the total
    // is 1001000, so a file of 850 bytes (limit 1000536) is refused and one of 851 bytes (limit
    // 1001636) goes on. The constant 65536 leaves room for tiny files.
    if (unpacked > file_size * 1100 + 65536) {
        reason = "the image data cannot fit in the file (truncated or corrupt)";
        return false;
    }
    if (!img.allocate(static_cast<int>(w), static_cast<int>(h), channels, depth)) {
        reason = "not enough memory";
        return false;
    }
    const std::size_t row_samples = static_cast<std::size_t>(w) * static_cast<std::size_t>(channels);
    // The row pointers below are spaced by row_samples, so libpng must agree on the row length; if
    // its rows were longer, it would write past the end of each one and, at the last, past the
    // buffer.
    if (png_get_rowbytes(png, info) != row_samples * static_cast<std::size_t>(depth / 8)) {
        reason = "unsupported PNG layout";
        return false;
    }
    // 16-bit rows are decoded into file_values with the file's own range. read_png turns them into
    // the host's samples afterwards, so samples16 is emptied here and must not be read before that
    // conversion.
    if (depth == 16) {
        img.file_values.resize(img.sample_count());
        img.samples16.clear();
    }
    // The vector belongs to read_png, because a jump out of png_read_image would skip the
    // destructor of a local one. If the resize throws, the exception is caught there too.
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) {
        rows[y] = depth == 16
                      ? reinterpret_cast<png_bytep>(img.file_values.data() + y * row_samples)
                      : img.samples8.data() + y * row_samples;
    }
    png_read_image(png, rows.data());
    // Reads on to the end chunk, so a file that stops after its last row is still reported as an
    // error.
    png_read_end(png, nullptr);
    return true;
}

// Owns everything png_read_body works on: the error record, the libpng structures and the row
// pointers. A longjmp therefore never crosses the frame that has to release them, and the single
// destroy call below serves success, decoding errors and failed allocations.
bool read_png(std::FILE* f, const ReadRequest& request, Image& img, std::string& reason) {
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
        // If the size cannot be determined, file_tell gives -1 and the body receives 0. Its
        // plausibility test then lets through only images that unpack to at most 65536 bytes.
        const long long size = file_tell(f);
        file_seek(f, 0, SEEK_SET);
        ok = png_read_body(f, static_cast<std::uint64_t>(std::max(size, 0LL)), request, png, info, err, img,
                           rows, reason);
    } catch (const std::bad_alloc&) {
        reason = "not enough memory";
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (ok && img.depth == 16) host_samples_from_file_values(img);
    img.format = ImageFormat::png;
    return ok;
}

// ---------------------------------------------------------------- JPEG

struct JpegError {
    // Must stay the first member: libjpeg knows only a pointer to mgr, and both handlers cast that
    // pointer back to the whole JpegError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    // Set for reading, where a warning means damaged data, and cleared for writing, where warnings
    // are dropped.
    bool warnings_fatal;
};

// libjpeg expects error_exit not to return. The message is formatted before the jump, while the
// library's parameters for it are still in place.
[[noreturn]] void jpeg_error_exit(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

// The library only warns about truncated or corrupt data and then fills in grey;
// reading, such a file is refused instead of being rendered half grey.
void jpeg_emit_message(j_common_ptr cinfo, int level) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    // libjpeg passes a level of -1 for a warning and zero or more for trace messages. Trace
    // messages are ignored here, and nothing is printed in either case.
    if (level < 0 && e->warnings_fatal) {
        (*cinfo->err->format_message)(cinfo, e->message);
        std::longjmp(e->jump, 1);
    }
}

bool jpeg_read_body(std::FILE* f, std::uint64_t file_size, const ReadRequest& request,
                    jpeg_decompress_struct& cinfo, JpegError& err, Image& img, std::string& reason) {
    // Set before jpeg_create_decompress, since that call can already report an error. The jump
    // target is valid only while this function is active, so every libjpeg call that can fail is
    // made from here.
    if (setjmp(err.jump)) {
        reason = std::string("cannot decode JPEG data: ") + err.message;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    // The output colour space must be chosen between reading the header and jpeg_start_decompress,
    // which fixes the conversion. YCbCr data is converted to RGB by the library, and RGB data
    // passes through unchanged.
    switch (cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE: cinfo.out_color_space = JCS_GRAYSCALE; break;
        case JCS_YCbCr:
        case JCS_RGB: cinfo.out_color_space = JCS_RGB; break;
        case JCS_CMYK:
        case JCS_YCCK: reason = "CMYK JPEG images are not supported"; return false;
        default: reason = "unsupported JPEG colour space"; return false;
    }
    const std::uint64_t channels = cinfo.out_color_space == JCS_GRAYSCALE ? 1 : 3;
    // Before the library sizes its own buffers for the declared image.
    if (!header_acceptable(request, cinfo.image_width, cinfo.image_height, channels, 8, reason) ||
        !data_can_fit(ImageFormat::jpeg, cinfo.image_width, cinfo.image_height, file_size, reason))
        return false;
    // For a progressive file this call already reads the scans and holds their coefficients in
    // memory, which is why the size checks have to come before it.
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != static_cast<int>(channels)) {
        reason = "unsupported JPEG layout";
        return false;
    }
    img.width = static_cast<int>(cinfo.output_width);
    img.height = static_cast<int>(cinfo.output_height);
    img.channels = static_cast<int>(channels);
    img.depth = 8;
    // Reserved, not touched: memory is only used for the rows the file really holds.
    const std::size_t row_bytes = static_cast<std::size_t>(cinfo.output_width) * channels;
    img.samples8.reserve(row_bytes * cinfo.output_height);
    // libjpeg advances output_scanline itself. Before each call the buffer grows by one row, so it
    // holds output_scanline + 1 rows and the row pointer is taken after the resize. The
    // reservation above keeps the growth from copying earlier rows.
    while (cinfo.output_scanline < cinfo.output_height) {
        img.samples8.resize(img.samples8.size() + row_bytes);
        JSAMPROW row = img.samples8.data() + cinfo.output_scanline * row_bytes;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

// Holds the libjpeg state for jpeg_read_body, so that a jump or an exception there still ends at
// the destroy call below. The file size is used only to judge whether the declared image can fit.
bool read_jpeg(std::FILE* f, std::uint64_t file_size, const ReadRequest& request, Image& img,
               std::string& reason) {
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    // jpeg_std_error fills in the default handlers, so the two replacements have to follow it.
    // cinfo.err must be set before the decompressor is created, because creation errors are
    // reported through it.
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_error_exit;
    err.mgr.emit_message = jpeg_emit_message;
    err.warnings_fatal = true;
    bool ok = false;
    try {
        ok = jpeg_read_body(f, file_size, request, cinfo, err, img, reason);
    } catch (const std::bad_alloc&) {
        reason = "not enough memory";
    }
    jpeg_destroy_decompress(&cinfo);
    img.format = ImageFormat::jpeg;
    return ok;
}

// Compresses img row by row through one 8-bit buffer, which the caller must have sized to width
// times colour channels. The buffer is the caller's so that a jump out of libjpeg does not skip
// its destructor.
bool jpeg_write_body(std::FILE* f, jpeg_compress_struct& cinfo, JpegError& err, const Image& img,
                     int quality, std::vector<std::uint8_t>& row, std::string& reason) {
    if (setjmp(err.jump)) {
        reason = err.message;
        return false;
    }
    // Only colour channels are counted, so alpha is left out of the file. It is not blended into
    // the colours.
    const int colours = img.colour_channels();
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = static_cast<JDIMENSION>(img.width);
    cinfo.image_height = static_cast<JDIMENSION>(img.height);
    cinfo.input_components = colours;
    cinfo.in_color_space = colours == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, which is therefore set first, and they overwrite
    // earlier settings, so the quality and sampling factors come after. For YCbCr output they give
    // brightness a factor of 2 in each direction and chroma 1; lowering brightness to 1 makes all
    // planes equal in size.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Full-resolution chroma: blurred highlights carry strong colour edges.
    cinfo.comp_info[0].h_samp_factor = 1;
    cinfo.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    // next_scanline is advanced by jpeg_write_scanlines, so the loop keeps no counter of its own.
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        std::size_t k = 0;
        for (int x = 0; x < img.width; ++x) {
            for (int c = 0; c < colours; ++c) {
                const unsigned v = img.sample(x, y, c);
                // 16-bit samples are scaled with 32768 as full intensity and rounded to nearest:
                // 32768 gives 255, 16384 gives 128, 64 gives 0 and 65 gives 1. The product stays
                // within 32 bits even for 65535.
                row[k++] = static_cast<std::uint8_t>(img.depth == 16 ? (v * 255u + 16384u) / 32768u
                                                                     : v);
            }
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    // Writes out what the library still buffers and the end marker, so an output error can surface
    // as late as this call. The stream stays open for its owner.
    jpeg_finish_compress(&cinfo);
    return true;
}

bool write_jpeg(std::FILE* f, const Image& img, int quality, std::string& reason) {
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
        ok = jpeg_write_body(f, cinfo, err, img, quality, row, reason);
    } catch (const std::bad_alloc&) {
        reason = "not enough memory";
    }
    jpeg_destroy_compress(&cinfo);
    return ok;
}

#endif  // !VELUM_WITH_VIPS

// ---------------------------------------------------------------- TIFF

// The library's messages are collected per file instead of being printed; the
// first one is usually the one that names the actual fault.
struct TiffMessages {
    // failed is checked beside the return values of library calls, because libtiff can report an
    // error and still return success. It is never cleared, so one error fails every later check.
    // The record has to outlive the TIFF handle, which keeps a pointer to it.
    char message[512];
    bool failed;
};

// Later messages do not replace the first. Returning 1 tells libtiff the message has been dealt
// with, so it does not go on to the process-wide handler; the warning handler below relies on the
// same rule to silence warnings.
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
// libtiff expects the new position as the result and compares it with the one it asked for, so the
// offset is read back after the seek and a failure becomes the all-ones value.
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<std::FILE*>(h);
    if (file_seek(f, static_cast<long long>(off), whence) != 0) return static_cast<toff_t>(-1);
    return static_cast<toff_t>(file_tell(f));
}
int tiff_close(thandle_t) { return 0; }  // the FILE belongs to the caller
// Measures by seeking to the end, then restores the position, because libtiff may ask for the size
// in the middle of its work.
toff_t tiff_size(thandle_t h) {
    auto* f = static_cast<std::FILE*>(h);
    const long long here = file_tell(f);
    file_seek(f, 0, SEEK_END);
    const long long size = file_tell(f);
    file_seek(f, here, SEEK_SET);
    return static_cast<toff_t>(size);
}
// Zero means the file cannot be mapped into memory, so libtiff does its reading through tiff_read
// and tiff_seek.
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}

// The options can be freed at once because the handle takes over the handlers from them. The
// address of msgs is kept, however, and so is the FILE: both must outlive the returned handle. A
// null result usually comes with the cause in msgs.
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

// TIFFClose also writes out pending data for a file opened for writing, and ends in tiff_close,
// which leaves the FILE open. The FILE must therefore be closed after the TIFF handle is gone.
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
    // Reserved, not touched: rows take memory only once the file has supplied them.
    raw.clear();
    raw.reserve(row_bytes * h);
    // Only ever enlarges, so with separate planes the second plane finds the rows already present
    // and keeps the samples the first one stored. As rows never exceeds h, the growth stays within
    // the reservation.
    auto grow = [&](std::uint32_t rows) {
        if (raw.size() < rows * row_bytes) raw.resize(rows * row_bytes);
    };
    const int planes = separate ? spp : 1;
    // Bytes of one pixel in a decoded block, and the offset of plane s in the image.
    const std::size_t block_pixel = separate ? static_cast<std::size_t>(bytes) : pixel_bytes;
    // Prefers the library's own message and uses the given text only if there is none. It returns
    // false so that callers can report and leave in one statement.
    auto fail = [&](const char* what) {
        reason = std::string("cannot decode TIFF data: ") + (msgs.failed ? msgs.message : what);
        return false;
    };
    if (TIFFIsTiled(tif)) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        const tmsize_t tile_size = TIFFTileSize(tif);
        // A tile larger than the image it covers (beyond the rounding to 16 that
        // tiles need, or a usual 1024 for small images) can only be hostile.
        auto bounded = [](std::uint32_t tile, std::uint32_t side) {
            // A side of 1500 rounds up to 1504, so a tile of 1504 passes and one of 1520 does not;
            // a side of 300 allows tiles up to 1024. The test comes before the tile buffer is
            // allocated.
            return tile <= std::max<std::uint32_t>((side + 15) / 16 * 16, 1024);
        };
        if (!bounded(tw, w) || !bounded(th, h)) return fail("tiles larger than the image");
        // A zero tile side would keep the loops below from advancing, and a tile size smaller than
        // its own pixels would make the copies read past the buffer. libtiff also gives 0 when the
        // size cannot be computed.
        if (tw == 0 || th == 0 || tile_size <= 0 ||
            static_cast<std::uint64_t>(tile_size) <
                static_cast<std::uint64_t>(tw) * th * block_pixel)
            return fail("invalid tile layout");
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(tile_size));
        // Interleaved files make a single pass with s at 0. Separate planes make one pass over the
        // whole image for each sample, filling the gaps the earlier passes left in every pixel.
        for (int s = 0; s < planes; ++s) {
            for (std::uint32_t ty = 0; ty < h; ty += th) {
                grow(std::min(h, ty + th));
                for (std::uint32_t tx = 0; tx < w; tx += tw) {
                    if (TIFFReadTile(tif, tile.data(), tx, ty, 0, static_cast<std::uint16_t>(s)) < 0 ||
                        msgs.failed)
                        return fail("read error in a tile");
                    // Tiles at the right and bottom edges reach beyond the image, so only the
                    // covered part is copied: with a width of 1000 and tiles of 256, the tile at
                    // 768 gives 232 columns. The source still steps by the full tile width per
                    // row.
                    const std::uint32_t cw = std::min(tw, w - tx), ch = std::min(th, h - ty);
                    for (std::uint32_t y = 0; y < ch; ++y) {
                        const std::uint8_t* src = tile.data() + static_cast<std::size_t>(y) * tw * block_pixel;
                        std::uint8_t* dst = raw.data() + (ty + y) * row_bytes + tx * pixel_bytes;
                        if (!separate) {
                            std::memcpy(dst, src, cw * pixel_bytes);
                        } else {
                            // Spreads one plane into the interleaved row: in 16-bit RGB, plane 1
                            // of pixel 2 lands at byte 2 * 6 + 1 * 2 = 14 from the start of the
                            // copied run.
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
    // With separate planes this is the length of one plane's row. For YCbCr data read_tiff_body
    // has already switched the JPEG codec to RGB, so the size describes the converted rows that
    // the copies below take.
    const tmsize_t line_size = TIFFScanlineSize(tif);
    if (line_size <= 0 || static_cast<std::uint64_t>(line_size) < w * block_pixel)
        return fail("invalid strip layout");
    std::vector<std::uint8_t> line(static_cast<std::size_t>(line_size));
    for (int s = 0; s < planes; ++s) {
        // Rows are requested in ascending order within a plane, because a compressed strip can
        // only be decoded from its beginning.
        for (std::uint32_t y = 0; y < h; ++y) {
            grow(y + 1);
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

// Checks the header first, then has tiff_read_samples deliver interleaved file samples, and
// finally converts them by kind: palette lookup, inversion of white-is-zero data, or 16-bit
// conversion. Everything that can be refused from the tags is refused before pixel memory is
// reserved.
bool read_tiff_body(TIFF* tif, const ReadRequest& request, TiffMessages& msgs, Image& img,
                    std::string& reason) {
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
    // Without the tag the sample count decides: three or more samples are taken as RGB, fewer as
    // grey with black at zero.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;

    // The number of samples that carry colour, apart from a possible alpha. For a palette image it
    // is 1, the index, although the result has three channels.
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
    // Samples of undefined format are accepted too and treated as unsigned integers.
    if (sample_format != SAMPLEFORMAT_UINT && sample_format != SAMPLEFORMAT_VOID) {
        reason = "only unsigned integer TIFF samples are supported";
        return false;
    }
    // A colour map has one entry for each value a sample can take, so requiring 8 bits is what
    // gives the maps 256 entries and keeps every index read from the file within them.
    if (palette ? bps != 8 : (bps != 8 && bps != 16)) {
        reason = "unsupported TIFF bit depth " + std::to_string(bps) +
                 (palette ? " (palette images must be 8-bit)" : " (8 or 16 expected)");
        return false;
    }
    if (spp < colours) {
        reason = "too few samples per pixel for its colour space";
        return false;
    }
    // One sample beyond the colours is allowed: grey may have 1 or 2 samples and RGB 3 or 4. A
    // palette image must have exactly one, because the lookup below takes one byte of raw per
    // pixel.
    if (spp > colours + 1 || (palette && spp != 1)) {
        reason = "unsupported number of samples per pixel (" + std::to_string(spp) + ")";
        return false;
    }
    // A palette image is judged with the three channels it will occupy after the lookup, not the
    // single index stored in the file.
    if (!header_acceptable(request, w, h, palette ? 3 : spp, bps, reason)) return false;
    const int bytes = bps / 8;
    std::vector<std::uint8_t> raw;
    // A file marked as having separate planes but holding one sample per pixel is laid out like an
    // interleaved one, so it takes the simpler path.
    if (!tiff_read_samples(tif, w, h, spp, bytes, planar == PLANARCONFIG_SEPARATE && spp > 1, raw,
                           msgs, reason))
        return false;

    const int channels = palette ? 3 : spp;
    img.format = ImageFormat::tiff;
    const std::size_t pixels = static_cast<std::size_t>(w) * h;
    if (palette) {
        if (!img.allocate(static_cast<int>(w), static_cast<int>(h), channels, bps)) {
            reason = "not enough memory";
            return false;
        }
        // Old writers store 8-bit colour maps; the standard says 16-bit.
        bool wide = false;
        for (int i = 0; i < 256 && !wide; ++i) wide = map_r[i] > 255 || map_g[i] > 255 || map_b[i] > 255;
        auto to8 = [wide](std::uint16_t v) {
            // Wide entries are scaled from 65535 to 255 with rounding: 65535 gives 255 and 257
            // gives 1. Narrow maps are already in the 8-bit range and are copied.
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
    // In such files zero means white, so the grey sample is complemented: 0 becomes 255. Stepping
    // by spp touches only the first sample of each pixel and leaves an alpha sample as it was.
    const bool invert = photometric == PHOTOMETRIC_MINISWHITE;
    img.width = static_cast<int>(w);
    img.height = static_cast<int>(h);
    img.channels = channels;
    img.depth = bps;
    if (bps == 8) {
        img.samples8 = std::move(raw);
        if (invert)
            for (std::size_t i = 0; i < pixels; ++i) img.samples8[i * spp] ^= 0xFF;
        return true;
    }
    img.file_values.resize(img.sample_count());
    // libtiff has already put 16-bit samples into the host's byte order, so a plain copy is
    // enough. The inversion comes before the conversion because complementing with 0xFFFF is
    // correct only in the file's full range.
    std::memcpy(img.file_values.data(), raw.data(), raw.size());
    if (invert)
        for (std::size_t i = 0; i < pixels; ++i) img.file_values[i * spp] ^= 0xFFFF;
    host_samples_from_file_values(img);
    return true;
}

// msgs is declared before the handle, so it is destroyed after it and closing can still report
// into it. Only the file name, without its directory, goes into libtiff's messages.
bool read_tiff(std::FILE* f, const std::string& path, const ReadRequest& request, Image& img,
               std::string& reason) {
    TiffMessages msgs{};
    const std::string name = std::filesystem::path(path).filename().string();
    TiffPtr tif(tiff_open(f, name.c_str(), "r", msgs));
    if (!tif) {
        const std::string what = msgs.failed ? msgs.message : "cannot open the file";
        // libtiff can reject a palette file without a map while opening it, before read_tiff_body
        // gets to look, so its message is recognised here and given the same wording.
        if (what.find("\"Colormap\"") != std::string::npos)
            reason = "palette image without a colour map (" + what + ")";
        else
            reason = "cannot decode TIFF data: " + what;
        return false;
    }
    try {
        return read_tiff_body(tif.get(), request, msgs, img, reason);
    } catch (const std::bad_alloc&) {
        reason = "not enough memory";
        return false;
    }
}

// ---------------------------------------------------------------- TIFF output

// About 256 KB of samples a strip: small enough for every reader and for work
// items on every core, large enough to deflate well.
constexpr std::size_t default_strip_bytes = std::size_t{256} << 10;

struct StripLayout {
    // For 16-bit RGB with 1000 pixels a row this gives 3 for spp, 3000 for row_samples and 6000
    // for row_bytes. Element pointers step by row_samples, while byte counts use row_bytes.
    std::size_t row_samples = 0, row_bytes = 0, spp = 0;
    bool wide = false;     // 16-bit samples
    bool deflate = false;  // Adobe Deflate with the horizontal predictor, else uncompressed
    int height = 0, rows_per_strip = 0, strips = 0;
};

// One thread's space: the predictor's output for a strip, and the strip deflated.
struct StripWorker {
    // The space is reused from strip to strip. Of the two difference buffers only the one matching
    // the sample width is sized, and packed has to keep its contents until the strip has been
    // written.
    Deflater deflater;
    std::vector<std::uint8_t> diff8, packed;
    std::vector<std::uint16_t> diff16;
    std::size_t packed_size = 0;
};

// Has to run before the first strip is written, since libtiff fixes the layout then. The arrays
// passed for the profile and metadata tags are copied by the library, so they need not outlive the
// call.
void set_tiff_fields(TIFF* t, const Image& img, const StripLayout& l) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(img.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(img.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(img.channels));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(img.depth));
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, img.colour_channels() == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);  // the samples are upright
    if (img.has_alpha()) {
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    TIFFSetField(t, TIFFTAG_COMPRESSION, l.deflate ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
    // The predictor tag belongs to the codec, so it can be set only after the compression has been
    // chosen.
    if (l.deflate) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(l.rows_per_strip));
    const ImageMetadata& m = img.metadata;
    if (!m.icc.empty()) TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(m.icc.size()), m.icc.data());
    if (!m.xmp.empty()) TIFFSetField(t, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(m.xmp.size()), m.xmp.data());
    if (!m.iptc.empty()) {
        // The tag counts 32-bit words: the block is padded to whole ones.
        std::vector<std::uint8_t> words(m.iptc);
        // A block of 10 bytes is padded with zeros to 12 and counted as 3 words.
        words.resize((words.size() + 3) / 4 * 4, 0);
        TIFFSetField(t, TIFFTAG_RICHTIFFIPTC, static_cast<std::uint32_t>(words.size() / 4), words.data());
    }
}

// The horizontal predictor: every sample less the one a pixel to its left, row by row.
template <class T>
void difference_rows(const T* src, T* dst, std::size_t rows, std::size_t row_samples, std::size_t spp) {
    for (std::size_t r = 0; r < rows; ++r, src += row_samples, dst += row_samples) {
        std::memcpy(dst, src, spp * sizeof(T));
        // The subtraction wraps around in the sample's type: 10 less 250 is stored as 16 in 8
        // bits, and the reader's addition wraps back to 10. The first pixel of each row is stored
        // as it is, and each channel is compared only with itself.
        for (std::size_t i = spp; i < row_samples; ++i) dst[i] = static_cast<T>(src[i] - src[i - spp]);
    }
}

// Runs on a worker thread: it reads the shared image and writes only into w. The packed bytes and
// their count stay in w for the write step.
bool pack_strip(const Image& img, std::span<const std::uint16_t> values16, const StripLayout& l, int strip,
                StripWorker& w) {
    const std::size_t first = static_cast<std::size_t>(strip) * static_cast<std::size_t>(l.rows_per_strip);
    // The last strip may be shorter: with 1000 rows in strips of 300, strip 3 starts at row 900
    // and has 100 rows.
    const std::size_t rows = std::min<std::size_t>(static_cast<std::size_t>(l.rows_per_strip),
                                                   static_cast<std::size_t>(l.height) - first);
    const std::uint8_t* in = nullptr;
    if (l.wide) {
        difference_rows(values16.data() + first * l.row_samples, w.diff16.data(), rows, l.row_samples, l.spp);
        in = reinterpret_cast<const std::uint8_t*>(w.diff16.data());
    } else {
        difference_rows(img.samples8.data() + first * l.row_samples, w.diff8.data(), rows, l.row_samples, l.spp);
        in = w.diff8.data();
    }
    z_stream& z = w.deflater.stream();
    // Every strip is a complete zlib stream of its own, as TIFF requires. Resetting starts a new
    // one while keeping the memory and settings of the previous one.
    if (deflateReset(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(rows * l.row_bytes);
    z.next_out = w.packed.data();
    z.avail_out = static_cast<uInt>(w.packed.size());
    // The whole strip is deflated in one call, which works because set_up sized packed for the
    // worst case of a full strip. Anything but the end of the stream counts as failure.
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) return false;
    w.packed_size = w.packed.size() - z.avail_out;
    return true;
}

bool set_up(StripWorker& w, const StripLayout& l) {
    const std::size_t strip_samples = l.row_samples * static_cast<std::size_t>(l.rows_per_strip);
    if (!w.deflater.open(1, 15, Z_DEFAULT_STRATEGY)) return false;
    if (l.wide) w.diff16.resize(strip_samples);
    else w.diff8.resize(strip_samples);
    // The bound depends on the stream's settings, so the deflater must be open before it is asked
    // for.
    w.packed.resize(deflateBound(&w.deflater.stream(), static_cast<uLong>(strip_samples * (l.wide ? 2 : 1))));
    return true;
}

// Strips in order, each deflated on a thread of its own.
bool write_strips(TIFF* t, const Image& img, std::span<const std::uint16_t> values16, const StripLayout& l,
                  int threads, TiffMessages& msgs, std::string& reason) {
    const std::uint8_t* data = l.wide ? reinterpret_cast<const std::uint8_t*>(values16.data()) : img.samples8.data();
    const std::size_t strip_bytes = l.row_bytes * static_cast<std::size_t>(l.rows_per_strip);
    // A raw strip goes into the file exactly as given, past libtiff's codec, predictor and byte
    // swapping. That fits because the strips are prepared here and mode "w" creates the file in
    // the host's byte order.
    auto raw = [&](int s, const std::uint8_t* bytes, std::size_t n) {
        return TIFFWriteRawStrip(t, static_cast<std::uint32_t>(s), const_cast<std::uint8_t*>(bytes),
                                 static_cast<tmsize_t>(n)) >= 0 &&
               !msgs.failed;
    };
    if (!l.deflate) {
        for (int s = 0; s < l.strips; ++s) {
            const std::size_t at = static_cast<std::size_t>(s) * strip_bytes;
            // The last strip is cut to the bytes that remain: with 1000 rows of 6000 bytes in
            // strips of 300 rows, strip 3 starts at 5400000 and has 600000 bytes instead of
            // 1800000.
            if (!raw(s, data + at, std::min(strip_bytes, l.row_bytes * static_cast<std::size_t>(l.height) - at))) {
                reason = msgs.failed ? msgs.message : "write error";
                return false;
            }
        }
        return true;
    }
    std::unique_ptr<StripWorker[]> workers;
    if (!make_spaces(threads, workers, [&](StripWorker& w) { return set_up(w, l); })) {
        reason = "not enough memory";
        return false;
    }
    // Tells the two kinds of failure apart: it turns false only in the write step, so a failed run
    // with written still true means that a strip could not be deflated.
    bool written = true;
    // The first callback prepares a strip in its worker's space, and the second writes that same
    // space. Only the second touches the TIFF handle, which libtiff does not allow several threads
    // to use at once.
    const bool ok = run_bands_in_order(
        threads, l.strips,
        [&](int s, int worker) { return pack_strip(img, values16, l, s, workers[std::size_t(worker)]); },
        [&](int s, int worker) {
            const StripWorker& w = workers[std::size_t(worker)];
            written = raw(s, w.packed.data(), w.packed_size);
            return written;
        });
    if (!ok) reason = !written ? (msgs.failed ? msgs.message : "write error") : "the image data could not be compressed";
    return ok;
}

// The bytes of a file given in memory, in a temporary file the readers can seek in.
std::FILE* file_from_bytes(std::span<const std::uint8_t> bytes) {
    // The system removes a temporary file of this kind when it is closed, so the caller's fclose
    // is all the cleanup needed.
    std::FILE* f = std::tmpfile();
    if (!f) return nullptr;
    // The flush forces buffered data out, so that a full disk shows up here and not later as a
    // seemingly truncated image.
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fflush(f) != 0) {
        std::fclose(f);
        return nullptr;
    }
    std::rewind(f);
    return f;
}

}  // namespace

// Lays out the strips, sets the tags, writes the strips, then the directory, and closes the
// handle, in that order. For 16-bit images the samples come from values16, which must cover every
// row; 8-bit images are read from img. The FILE stays open for the caller.
bool write_tiff_banded(std::FILE* f, const Image& img, std::span<const std::uint16_t> values16,
                       const BandedWrite& how, std::string& reason) {
    StripLayout l;
    l.spp = static_cast<std::size_t>(img.channels);
    l.row_samples = static_cast<std::size_t>(img.width) * l.spp;
    l.wide = img.depth == 16;
    l.row_bytes = l.row_samples * (l.wide ? 2 : 1);
    // libtiff may be built without this codec. Although the deflating is done here, the library
    // must know the codec to accept its predictor tag; without it the strips are stored
    // uncompressed.
    l.deflate = TIFFIsCODECConfigured(COMPRESSION_ADOBE_DEFLATE);
    l.height = img.height;
    l.rows_per_strip = rows_per_band(how.band_bytes, default_strip_bytes, l.row_bytes, img.height);
    // Rounds up, so that a remainder gets a strip of its own: 1000 rows in strips of 300 make 4.
    l.strips = (img.height + l.rows_per_strip - 1) / l.rows_per_strip;
    TiffMessages msgs{};
    TiffPtr tif(tiff_open(f, "output", "w", msgs));
    if (!tif) {
        reason = msgs.failed ? msgs.message : "cannot create TIFF";
        return false;
    }
    set_tiff_fields(tif.get(), img, l);
    if (!write_strips(tif.get(), img, values16, l, band_threads(how.threads, l.strips), msgs, reason)) return false;
    // The directory records where each strip lies and how long it is, so it can be written only
    // after the strips.
    if (!TIFFWriteDirectory(tif.get()) || msgs.failed) {
        reason = msgs.failed ? msgs.message : "write error";
        return false;
    }
    // Closed here and not by the destructor, because closing can still write and fail, and the
    // check of msgs just below must see that.
    tif.reset();
    if (msgs.failed) {
        reason = msgs.message;
        return false;
    }
    return true;
}

#if !VELUM_WITH_VIPS
// Must name the same formats as the switch in classic_encode, which refuses any other.
bool classic_writes(ImageFormat format) {
    return format == ImageFormat::png || format == ImageFormat::tiff || format == ImageFormat::jpeg;
}

#endif

bool classic_decode(const Source& src, const ReadRequest& request, Image& img, std::string& reason) {
    // An empty path means the source is given as bytes. Both branches yield a seekable stream
    // positioned at its start, and the readers borrow it while f keeps ownership.
    FilePtr f(src.path.empty() ? file_from_bytes(src.bytes) : std::fopen(src.path.c_str(), "rb"));
    if (!f) {
        reason = std::strerror(errno);
        return false;
    }
    // The format is decided by the first bytes, not by the file's name. got guards each
    // comparison, so a file shorter than a signature matches none, and the rewind lets the chosen
    // reader start from the first byte.
    unsigned char magic[8] = {};
    const std::size_t got = std::fread(magic, 1, sizeof magic, f.get());
    std::rewind(f.get());
#if !VELUM_WITH_VIPS
    if (got >= 8 && png_sig_cmp(magic, 0, 8) == 0) return read_png(f.get(), request, img, reason);
    if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF)
        return read_jpeg(f.get(), src.size, request, img, reason);
#endif
    // The first two letters give the byte order and the next two bytes a 16-bit version in that
    // order, 42 for classic TIFF and 43 for BigTIFF. Little-endian files therefore have the number
    // first and then 0, big-endian files the reverse.
    if (got >= 4 && ((magic[0] == 'I' && magic[1] == 'I' && (magic[2] == 42 || magic[2] == 43) && magic[3] == 0) ||
                     (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && (magic[3] == 42 || magic[3] == 43))))
        return read_tiff(f.get(), src.path.empty() ? "memory" : src.path, request, img, reason);
    reason = "not a PNG, TIFF or JPEG file";
    return false;
}

// Looks only at the header, through a stream and handle of its own that are closed on return. A
// source that cannot be opened as a file gives false, while one that libtiff rejects gives true.
bool tiff_needs_classic_reader(const Source& src) {
    FilePtr f(src.path.empty() ? file_from_bytes(src.bytes) : std::fopen(src.path.c_str(), "rb"));
    if (!f) return false;
    TiffMessages msgs{};
    TiffPtr tif(tiff_open(f.get(), "probe", "r", msgs));
    if (!tif) return true;  // its messages say best what is wrong
    std::uint16_t planar = PLANARCONFIG_CONTIG, spp = 1;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    // With one sample per pixel separate planes are the same as interleaved data, so such a file
    // does not count.
    return TIFFIsTiled(tif.get()) && planar == PLANARCONFIG_SEPARATE && spp > 1;
}

#if !VELUM_WITH_VIPS
// values16 goes to the PNG and TIFF writers, while JPEG takes its samples from img and reduces
// them to 8 bits. A quality of zero or less counts as not set and becomes 95.
bool classic_encode(std::FILE* f, ImageFormat format, const Image& img, std::span<const std::uint16_t> values16,
                    const SaveOptions& options, std::string& reason) {
    switch (format) {
        case ImageFormat::png: return write_png_banded(f, img, values16, BandedWrite{}, reason);
        case ImageFormat::tiff: return write_tiff_banded(f, img, values16, BandedWrite{}, reason);
        case ImageFormat::jpeg: return write_jpeg(f, img, options.quality > 0 ? options.quality : 95, reason);
        default: reason = "this build does not write that format"; return false;
    }
}
#endif

}  // namespace velum::host::files
