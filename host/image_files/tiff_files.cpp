// TIFF files through libtiff, in every build: libvips cannot read tiled files
// with separate planes, so those (and the files whose refusal libtiff explains
// best) come here; the Windows host reads every TIFF here. The writer deflates
// its strips on every core.
#include "host/image_files/codec.h"
#include "host/image_files/ordered_bands.h"
#include "host/image_files/parallel_writers.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

#include <tiffio.h>
#if VELUM_WITH_VIPS
#include <libdeflate.h>
#endif

namespace velum::host::files {

namespace {

#ifdef _WIN32
// Plain fseek and ftell count in long, which is 32 bits on Windows, so positions past 2 GB need
// the 64-bit calls.
int file_seek(std::FILE* f, long long off, int whence) { return _fseeki64(f, off, whence); }
long long file_tell(std::FILE* f) { return _ftelli64(f); }
#else
int file_seek(std::FILE* f, long long off, int whence) {
    return fseeko(f, static_cast<off_t>(off), whence);
}
long long file_tell(std::FILE* f) { return ftello(f); }
#endif

// ---------------------------------------------------------------- the library on our FILE

// The library's messages are collected per file instead of being printed; the
// first one is usually the one that names the actual fault.
struct TiffMessages {
    // Holds text only once failed is set, so readers of it test failed first and otherwise use
    // wording of their own.
    char message[512];
    // Stays set once raised: nothing here clears it, so one reported error fails the checks that
    // follow, even where the libtiff call itself returned success.
    bool failed;
};

// Returning 1 tells libtiff the message is dealt with, so it is not passed on to the global
// handler that would print it.
int tiff_error_handler(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* m = static_cast<TiffMessages*>(user);
    if (!m->failed) {
        // Formatted apart from the module name, because the va_list fits only its own format
        // string. Both buffers cut long text short and stay terminated.
        char text[400];
        std::vsnprintf(text, sizeof text, fmt, ap);
        if (module && *module) std::snprintf(m->message, sizeof m->message, "%s: %s", module, text);
        else std::snprintf(m->message, sizeof m->message, "%s", text);
    }
    m->failed = true;
    return 1;
}

// Warnings leave failed alone, so a file with odd but readable tags is still read.
int tiff_warning_handler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// A short count from fread, at the end of the file or on an error, goes back as it is; libtiff
// compares it with what it asked for.
tmsize_t tiff_read(thandle_t h, void* buf, tmsize_t n) {
    return static_cast<tmsize_t>(std::fread(buf, 1, static_cast<std::size_t>(n),
                                            static_cast<std::FILE*>(h)));
}
tmsize_t tiff_write(thandle_t h, void* buf, tmsize_t n) {
    return static_cast<tmsize_t>(std::fwrite(buf, 1, static_cast<std::size_t>(n),
                                             static_cast<std::FILE*>(h)));
}
// toff_t is unsigned, so a backward step arrives wrapped round and the cast to a signed type
// restores it. libtiff expects the new position back, or -1 when the seek failed.
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<std::FILE*>(h);
    if (file_seek(f, static_cast<long long>(off), whence) != 0) return static_cast<toff_t>(-1);
    return static_cast<toff_t>(file_tell(f));
}
int tiff_close(thandle_t) { return 0; }  // the FILE belongs to the caller
// Measures by seeking to the end, then goes back to where it was: the FILE's position is also
// libtiff's read and write position, and a later read would otherwise start at the end.
toff_t tiff_size(thandle_t h) {
    auto* f = static_cast<std::FILE*>(h);
    const long long here = file_tell(f);
    file_seek(f, 0, SEEK_END);
    const long long size = file_tell(f);
    file_seek(f, here, SEEK_SET);
    return static_cast<toff_t>(size);
}
// Zero says the file cannot be mapped, which makes libtiff fall back on the read and seek
// functions above.
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}

// The handlers go in through the open options so that errors met while opening already reach msgs.
// The handle keeps the pointer to msgs until it is closed, so callers declare msgs before the
// TiffPtr. The options themselves can be freed as soon as the open returns. Null means failure,
// with or without a message.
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

// Closing can still write pending data and report errors to the handle's TiffMessages. The FILE
// stays open, as tiff_close does nothing.
struct TiffCloser {
    void operator()(TIFF* t) const {
        if (t) TIFFClose(t);
    }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// ---------------------------------------------------------------- TIFF input

// Where the samples of the first directory go: interleaved pixel by pixel (spp
// samples of bytes each), whatever the file's strip, tile and plane layout.
struct SampleLayout {
    std::uint32_t width = 0, height = 0;
    // Bytes is the size of one sample, 1 or 2 once samples_supported has passed the file.
    int spp = 1, bytes = 1;
    bool separate = false;  // one plane per sample
    // For 16-bit RGB this is 3 * 2 = 6 bytes, so a row 100 pixels wide takes 600. It describes the
    // interleaved result, which is the same for files with separate planes.
    std::size_t pixel_bytes() const { return static_cast<std::size_t>(spp) * static_cast<std::size_t>(bytes); }
    std::size_t row_bytes() const { return static_cast<std::size_t>(width) * pixel_bytes(); }
    // The number of passes the readers make over the image; each pass fills one sample of the
    // pixels, or whole pixels when there is a single plane.
    int planes() const { return separate ? spp : 1; }
    // Bytes of one pixel in a decoded tile or strip.
    std::size_t block_pixel() const { return separate ? static_cast<std::size_t>(bytes) : pixel_bytes(); }
};

// Reserved, not touched: rows take memory only once the file has supplied them.
class GrowingSamples {
public:
    // Reserving the full size at once means the later resizes never move the rows. A reservation
    // that cannot be met throws bad_alloc, which read_tiff turns into a reason. The vector is the
    // caller's and has to outlive this object.
    GrowingSamples(std::vector<std::uint8_t>& raw, const SampleLayout& l) : raw_(raw), row_bytes_(l.row_bytes()) {
        raw_.clear();
        raw_.reserve(row_bytes_ * l.height);
    }
    // Only ever grows. With separate planes the second pass asks for rows that are already there,
    // and shrinking or clearing them would lose the samples of the first.
    void grow(std::uint32_t rows) {
        if (raw_.size() < rows * row_bytes_) raw_.resize(rows * row_bytes_);
    }
    // Valid only for rows grow has already covered; beyond them the memory is reserved but not
    // part of the vector.
    std::uint8_t* row(std::uint32_t y) { return raw_.data() + y * row_bytes_; }

private:
    std::vector<std::uint8_t>& raw_;
    std::size_t row_bytes_;
};

// Copies count pixels of plane s (or whole pixels, when contiguous) from a decoded block.
void put_pixels(const SampleLayout& l, int s, const std::uint8_t* src, std::uint8_t* dst, std::uint32_t count) {
    if (!l.separate) {
        std::memcpy(dst, src, count * l.pixel_bytes());
        return;
    }
    // Spreads one plane over the interleaved pixels. For plane 1 of 8-bit RGB, source byte x lands
    // at 3 * x + 1, and the bytes of the other planes are left as they are.
    for (std::uint32_t x = 0; x < count; ++x)
        std::memcpy(dst + x * l.pixel_bytes() + static_cast<std::size_t>(s) * l.bytes, src + x * l.block_pixel(),
                    static_cast<std::size_t>(l.bytes));
}

// Returns false in every case so that callers can return it directly. libtiff's own message wins
// over the general wording in what.
bool decode_failure(const TiffMessages& msgs, const char* what, std::string& reason) {
    reason = std::string("cannot decode TIFF data: ") + (msgs.failed ? msgs.message : what);
    return false;
}

// Decodes tile after tile into one reused buffer and copies out the part inside the image, once
// per plane. False leaves the rows read so far in out and the cause in reason.
bool read_tiles(TIFF* tif, const SampleLayout& l, GrowingSamples& out, TiffMessages& msgs, std::string& reason) {
    std::uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    const tmsize_t tile_size = TIFFTileSize(tif);
    // A tile larger than the image it covers (beyond the rounding to 16 that
    // tiles need, or a usual 1024 for small images) can only be hostile.
    auto bounded = [](std::uint32_t tile, std::uint32_t side) {
        // A side of 3000 allows tiles up to 3015 / 16 * 16 = 3008, and a side of 1000 up to 1024.
        // This is tested before the tile buffer is allocated, so the file cannot ask for an
        // arbitrary amount of memory there.
        return tile <= std::max<std::uint32_t>((side + 15) / 16 * 16, 1024);
    };
    if (!bounded(tw, l.width) || !bounded(th, l.height))
        return decode_failure(msgs, "tiles larger than the image", reason);
    // A missing tag leaves tw or th at 0, and the loops below would then never advance. The size
    // test ensures that the buffer holds th full rows of tw pixels, which the copying relies on.
    // The product is taken in 64 bits.
    if (tw == 0 || th == 0 || tile_size <= 0 ||
        static_cast<std::uint64_t>(tile_size) < static_cast<std::uint64_t>(tw) * th * l.block_pixel())
        return decode_failure(msgs, "invalid tile layout", reason);
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(tile_size));
    for (int s = 0; s < l.planes(); ++s) {
        for (std::uint32_t ty = 0; ty < l.height; ty += th) {
            // Grown one row of tiles at a time, so a file that breaks off early has used memory
            // only for the rows reached.
            out.grow(std::min(l.height, ty + th));
            for (std::uint32_t tx = 0; tx < l.width; tx += tw) {
                if (TIFFReadTile(tif, tile.data(), tx, ty, 0, static_cast<std::uint16_t>(s)) < 0 || msgs.failed)
                    return decode_failure(msgs, "read error in a tile", reason);
                // Tiles at the right and bottom edges decode at full size but are copied only in
                // part: with a width of 1000 and tiles of 256, the last one starts at 768 and
                // gives 232 pixels. The source still steps by tw, not cw.
                const std::uint32_t cw = std::min(tw, l.width - tx), ch = std::min(th, l.height - ty);
                for (std::uint32_t y = 0; y < ch; ++y)
                    put_pixels(l, s, tile.data() + static_cast<std::size_t>(y) * tw * l.block_pixel(),
                               out.row(ty + y) + tx * l.pixel_bytes(), cw);
            }
        }
    }
    return true;
}

// Reads by scanline, which lets libtiff deal with the strip boundaries. Rows are asked for in
// rising order within a plane, because going back in a compressed strip makes libtiff decode it
// again from its start.
bool read_strips(TIFF* tif, const SampleLayout& l, GrowingSamples& out, TiffMessages& msgs, std::string& reason) {
    const tmsize_t line_size = TIFFScanlineSize(tif);
    // put_pixels reads width pixels from the line buffer, so a shorter line is refused here. For
    // separate planes the line holds one sample per pixel, hence block_pixel.
    if (line_size <= 0 || static_cast<std::uint64_t>(line_size) < l.width * l.block_pixel())
        return decode_failure(msgs, "invalid strip layout", reason);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(line_size));
    for (int s = 0; s < l.planes(); ++s) {
        for (std::uint32_t y = 0; y < l.height; ++y) {
            out.grow(y + 1);
            if (TIFFReadScanline(tif, line.data(), y, static_cast<std::uint16_t>(s)) < 0 || msgs.failed)
                return decode_failure(msgs, "read error in a strip", reason);
            put_pixels(l, s, line.data(), out.row(y), l.width);
        }
    }
    return true;
}

// What the first directory declares, with the defaults the standard gives.
struct TiffHeader {
    std::uint32_t width = 0, height = 0;
    // The defaults cover absent tags. One bit per sample is the standard's default, and
    // samples_supported later refuses it.
    std::uint16_t spp = 1, bps = 1, planar = PLANARCONFIG_CONTIG, sample_format = SAMPLEFORMAT_UINT;
    std::uint16_t photometric = 0, compression = COMPRESSION_NONE;
    // Samples per pixel that carry colour in the file, without any extra one; 0 until
    // read_colour_space has run.
    int colours = 0;
    bool palette = false;
    // These point into memory owned by the TIFF handle and must not be used after it is closed.
    std::uint16_t *map_r = nullptr, *map_g = nullptr, *map_b = nullptr;
};

TiffHeader read_header(TIFF* tif) {
    TiffHeader t;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &t.spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &t.bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &t.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &t.sample_format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &t.compression);
    // A file without this tag is not refused: three or more samples are taken as RGB, fewer as
    // grey with black at zero.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric))
        t.photometric = t.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    return t;
}

// The colour channels the photometric interpretation gives; refused when the
// filter cannot render it.
bool read_colour_space(TIFF* tif, TiffHeader& t, std::string& reason) {
    // Fills colours, and palette where it applies, which samples_supported then depends on.
    // White-is-zero grey passes as ordinary grey here and is inverted once the samples are read.
    switch (t.photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE: t.colours = 1; return true;
        case PHOTOMETRIC_RGB: t.colours = 3; return true;
        case PHOTOMETRIC_YCBCR:
            // The colour mode set below has to come before any tile or line size is asked for,
            // since it changes what libtiff reports from subsampled chroma to full RGB pixels.
            if (t.compression != COMPRESSION_JPEG) {
                reason = "YCbCr TIFF images are only supported with JPEG compression";
                return false;
            }
            // The JPEG codec converts to RGB itself, upsampling the chroma.
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            t.colours = 3;
            return true;
        case PHOTOMETRIC_PALETTE:
            if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &t.map_r, &t.map_g, &t.map_b) || !t.map_r || !t.map_g ||
                !t.map_b) {
                reason = "palette image without a colour map";
                return false;
            }
            // The file stores one index per pixel, so this is 1 although the image made from it
            // has three channels.
            t.colours = 1;
            t.palette = true;
            return true;
        case PHOTOMETRIC_SEPARATED: reason = "CMYK TIFF images are not supported"; return false;
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB:
        case PHOTOMETRIC_ITULAB: reason = "Lab TIFF images are not supported"; return false;
        default:
            reason = "unsupported TIFF colour space (photometric " + std::to_string(t.photometric) + ")";
            return false;
    }
}

// Call it after read_colour_space, as it compares against colours and palette.
bool samples_supported(const TiffHeader& t, std::string& reason) {
    if (t.sample_format != SAMPLEFORMAT_UINT && t.sample_format != SAMPLEFORMAT_VOID) {
        reason = "only unsigned integer TIFF samples are supported";
        return false;
    }
    // Palette images must be 8-bit because palette_into_image reads one byte per index and looks
    // at exactly 256 map entries.
    if (t.palette ? t.bps != 8 : (t.bps != 8 && t.bps != 16)) {
        reason = "unsupported TIFF bit depth " + std::to_string(t.bps) +
                 (t.palette ? " (palette images must be 8-bit)" : " (8 or 16 expected)");
        return false;
    }
    if (t.spp < t.colours) {
        reason = "too few samples per pixel for its colour space";
        return false;
    }
    // One sample beyond the colours is allowed, so grey has 1 or 2 and RGB 3 or 4. A palette image
    // may have nothing beside its index.
    if (t.spp > t.colours + 1 || (t.palette && t.spp != 1)) {
        reason = "unsupported number of samples per pixel (" + std::to_string(t.spp) + ")";
        return false;
    }
    return true;
}

// The indices of raw through the colour map, as 8-bit RGB.
bool palette_into_image(const TiffHeader& t, const std::vector<std::uint8_t>& raw, Image& img,
                        std::string& reason) {
    if (!img.allocate(static_cast<int>(t.width), static_cast<int>(t.height), 3, t.bps)) {
        reason = "not enough memory";
        return false;
    }
    // Old writers store 8-bit colour maps; the standard says 16-bit.
    bool wide = false;
    // One entry above 255 in any of the three maps marks them all as 16-bit; the scan stops there.
    for (int i = 0; i < 256 && !wide; ++i) wide = t.map_r[i] > 255 || t.map_g[i] > 255 || t.map_b[i] > 255;
    // Scales with rounding: 65535 becomes 255 and 32768 becomes 128. The largest product, 65535 *
    // 255 plus the rounding term, still fits 32 bits.
    auto to8 = [wide](std::uint16_t v) { return static_cast<std::uint8_t>(wide ? (v * 255u + 32767u) / 65535u : v); };
    const std::size_t pixels = static_cast<std::size_t>(t.width) * t.height;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t k = raw[i];
        img.samples8[3 * i] = to8(t.map_r[k]);
        img.samples8[3 * i + 1] = to8(t.map_g[k]);
        img.samples8[3 * i + 2] = to8(t.map_b[k]);
    }
    return true;
}

// raw taken over as the samples (8-bit) or the file values (16-bit), white-is-zero grey turned round.
void samples_into_image(const TiffHeader& t, std::vector<std::uint8_t>& raw, Image& img) {
    const bool invert = t.photometric == PHOTOMETRIC_MINISWHITE;
    const std::size_t pixels = static_cast<std::size_t>(t.width) * t.height;
    img.width = static_cast<int>(t.width);
    img.height = static_cast<int>(t.height);
    img.channels = t.spp;
    img.depth = t.bps;
    if (t.bps == 8) {
        // The buffer is moved, not copied, so a large image is not held twice; raw must not be
        // used afterwards.
        img.samples8 = std::move(raw);
        // Only the first sample of each pixel is flipped, 10 becoming 245, so an extra sample
        // beside the grey keeps its value.
        if (invert)
            for (std::size_t i = 0; i < pixels; ++i) img.samples8[i * t.spp] ^= 0xFF;
        return;
    }
    img.file_values.resize(img.sample_count());
    // A plain copy is enough because libtiff has already put 16-bit samples into the host's byte
    // order.
    std::memcpy(img.file_values.data(), raw.data(), raw.size());
    if (invert)
        for (std::size_t i = 0; i < pixels; ++i) img.file_values[i * t.spp] ^= 0xFFFF;
    // Comes after the inversion, so that it works from values that already have black at zero.
    host_samples_from_file_values(img);
}

bool read_tiff_body(TIFF* tif, const ReadRequest& request, TiffMessages& msgs, Image& img, std::string& reason) {
    TiffHeader t = read_header(tif);
    // The order matters: the colour space gives what the sample check needs, and all three tests
    // pass before memory for the image is taken. A palette image is judged by the 3 channels it
    // will have, not the one it stores.
    if (!read_colour_space(tif, t, reason) || !samples_supported(t, reason) ||
        !header_acceptable(request, t.width, t.height, t.palette ? 3 : t.spp, t.bps, reason))
        return false;
    SampleLayout l;
    l.width = t.width;
    l.height = t.height;
    l.spp = t.spp;
    l.bytes = t.bps / 8;
    // With a single sample per pixel both plane layouts store the same bytes, so the simpler
    // contiguous path is used.
    l.separate = t.planar == PLANARCONFIG_SEPARATE && t.spp > 1;
    std::vector<std::uint8_t> raw;
    GrowingSamples out(raw, l);
    if (!(TIFFIsTiled(tif) ? read_tiles(tif, l, out, msgs, reason) : read_strips(tif, l, out, msgs, reason)))
        return false;
    img.format = ImageFormat::tiff;
    if (t.palette) return palette_into_image(t, raw, img, reason);
    samples_into_image(t, raw, img);
    return true;
}

// ---------------------------------------------------------------- TIFF output

// About 256 KB of samples a strip: small enough for every reader and for work
// items on every core, large enough to deflate well.
constexpr std::size_t default_strip_bytes = std::size_t{256} << 10;

struct StripLayout {
    // Row_samples counts values and row_bytes counts bytes: 4000 pixels of 16-bit RGB are 12000
    // samples and 24000 bytes.
    std::size_t row_samples = 0, row_bytes = 0, spp = 0;
    bool wide = false;     // 16-bit samples
    bool deflate = false;  // Adobe Deflate with the horizontal predictor, else uncompressed
    int height = 0, rows_per_strip = 0, strips = 0;
};

// A strip's zlib stream at level 1. Native builds have libdeflate, two and a
// half times zlib's speed there (a 16-bit camera-size TIFF is over two seconds
// of zlib's work); the readers get the same samples from either.
class StripDeflater {
public:
    bool open() {
#if VELUM_WITH_VIPS
        c_.reset(libdeflate_alloc_compressor(1));
        return c_ != nullptr;
#else
        return z_.open(1, 15, Z_DEFAULT_STRATEGY);
#endif
    }
    // The most that compressing this many bytes can produce. It needs the compressor, so open must
    // have succeeded first.
    std::size_t bound(std::size_t bytes) {
#if VELUM_WITH_VIPS
        return libdeflate_zlib_compress_bound(c_.get(), bytes);
#else
        return deflateBound(&z_.stream(), static_cast<uLong>(bytes));
#endif
    }
    // The compressed size, 0 when it fails.
    std::size_t compress(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t room) {
#if VELUM_WITH_VIPS
        return libdeflate_zlib_compress(c_.get(), in, n, out, room);
#else
        z_stream& z = z_.stream();
        // One stream serves strip after strip. The reset makes each strip a complete zlib stream,
        // as TIFF readers decode strips independently.
        if (deflateReset(&z) != Z_OK) return 0;
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = static_cast<uInt>(n);
        z.next_out = out;
        z.avail_out = static_cast<uInt>(room);
        // The whole strip goes through in one call, so anything but the end of the stream means
        // the output did not fit or failed.
        if (deflate(&z, Z_FINISH) != Z_STREAM_END) return 0;
        return room - z.avail_out;
#endif
    }

private:
#if VELUM_WITH_VIPS
    struct Free {
        void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
    };
    std::unique_ptr<libdeflate_compressor, Free> c_;
#else
    Deflater z_;
#endif
};

// One thread's space: the strip's file values where they are worked out, the
// predictor's output for it, and the strip deflated (or copied, uncompressed).
struct StripWorker {
    StripDeflater deflater;
    std::vector<std::uint8_t> diff8, packed;
    std::vector<std::uint16_t> diff16, values;
    // Set by pack_strip and read by the write step, which is handed the same worker.
    std::size_t packed_size = 0;
};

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
        // Unassociated alpha: the colours are stored as they are, not multiplied by it.
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    TIFFSetField(t, TIFFTAG_COMPRESSION, l.deflate ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
    // Must follow the compression tag, since libtiff knows the predictor only once a codec that
    // uses it is chosen. The tag merely declares it: raw strips bypass the codec, so
    // difference_rows does the work.
    if (l.deflate) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(l.rows_per_strip));
    const ImageMetadata& m = img.metadata;
    if (!m.icc.empty()) TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(m.icc.size()), m.icc.data());
    if (!m.xmp.empty()) TIFFSetField(t, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(m.xmp.size()), m.xmp.data());
    if (!m.iptc.empty()) {
        // The tag counts 32-bit words: the block is padded to whole ones.
        std::vector<std::uint8_t> words(m.iptc);
        // Ten bytes become (10 + 3) / 4 * 4 = 12, counted as 3 words. The padding goes into a
        // local copy, which may end with this block because libtiff keeps its own.
        words.resize((words.size() + 3) / 4 * 4, 0);
        TIFFSetField(t, TIFFTAG_RICHTIFFIPTC, static_cast<std::uint32_t>(words.size() / 4), words.data());
    }
}

// The horizontal predictor: every sample less the one a pixel to its left, row by row.
template <class T>
void difference_rows(const T* src, T* dst, std::size_t rows, std::size_t row_samples, std::size_t spp) {
    for (std::size_t r = 0; r < rows; ++r, src += row_samples, dst += row_samples) {
        // The first pixel of a row has no left neighbour and is stored whole, so each row can be
        // undone by itself.
        std::memcpy(dst, src, spp * sizeof(T));
        // Differences wrap: in 8 bits, 250 followed by 5 gives 11, and the reader's 250 + 11 wraps
        // back to 5.
        for (std::size_t i = spp; i < row_samples; ++i) dst[i] = static_cast<T>(src[i] - src[i - spp]);
    }
}

bool pack_strip(const BandSource& src, const StripLayout& l, int strip, StripWorker& w) {
    // The last strip may be shorter: 1000 rows in strips of 64 leave 40 for strip 15, which starts
    // at row 960.
    const int first = strip * l.rows_per_strip, rows = std::min(l.rows_per_strip, l.height - first);
    // Lives until the function returns, so it spans every read of the source's rows below. Without
    // the rows the strip fails, which ends the write.
    const HeldRows held(src.rows, first + rows);
    if (!held) return false;
    const std::size_t n = static_cast<std::size_t>(rows) * l.row_samples;
    const std::uint16_t* values = l.wide ? src.file_values(first, rows, w.values.data()) : nullptr;
    if (!l.deflate) {
        // Copied while the rows are held: the file takes them later.
        if (l.wide) std::memcpy(w.packed.data(), values, n * 2);
        else std::memcpy(w.packed.data(), src.samples8(first), n);
        w.packed_size = n * (l.wide ? 2 : 1);
        return true;
    }
    const std::uint8_t* in = nullptr;
    const std::size_t count = static_cast<std::size_t>(rows);
    if (l.wide) {
        difference_rows(values, w.diff16.data(), count, l.row_samples, l.spp);
        in = reinterpret_cast<const std::uint8_t*>(w.diff16.data());
    } else {
        difference_rows(src.samples8(first), w.diff8.data(), count, l.row_samples, l.spp);
        in = w.diff8.data();
    }
    w.packed_size = w.deflater.compress(in, count * l.row_bytes, w.packed.data(), w.packed.size());
    return w.packed_size > 0;
}

// Buffers are sized for a full strip, so a shorter last one fits too. Only those the layout and
// source call for are given memory.
bool set_up(StripWorker& w, const StripLayout& l, const BandSource& src) {
    const std::size_t strip_samples = l.row_samples * static_cast<std::size_t>(l.rows_per_strip);
    const std::size_t strip_bytes = strip_samples * (l.wide ? 2 : 1);
    if (src.works_out_values()) w.values.resize(strip_samples);
    if (!l.deflate) {
        w.packed.resize(strip_bytes);
        return true;
    }
    if (!w.deflater.open()) return false;
    if (l.wide) w.diff16.resize(strip_samples);
    else w.diff8.resize(strip_samples);
    w.packed.resize(w.deflater.bound(strip_bytes));
    return true;
}

// Strips in order, each deflated on a thread of its own.
bool write_strips(TIFF* t, const BandSource& src, const StripLayout& l, int threads, int late, TiffMessages& msgs,
                  std::string& reason) {
    std::unique_ptr<StripWorker[]> workers;
    // A late worker's space is taken when it joins: none is held beside the render.
    auto setup = setup_on_any_thread([&](StripWorker& w) { return set_up(w, l, src); });
    if (!make_spaces(threads + late, workers, setup, threads)) {
        reason = "not enough memory";
        return false;
    }
    // Tells a failed write from a failed strip when the reason is chosen below.
    bool written = true;
    WriteBehind behind(static_cast<std::FILE*>(TIFFClientdata(t)));
    const bool ok = run_bands_in_order(
        threads, l.strips, [&](int s, int worker) { return pack_strip(src, l, s, workers[std::size_t(worker)]); },
        [&](int s, int worker) {
            const StripWorker& w = workers[std::size_t(worker)];
            // The bytes go to the file untouched, without libtiff compressing or swapping them.
            // That suits the samples' host order, because mode "w" creates the file in that order.
            written = TIFFWriteRawStrip(t, static_cast<std::uint32_t>(s), const_cast<std::uint8_t*>(w.packed.data()),
                                        static_cast<tmsize_t>(w.packed_size)) >= 0 &&
                      !msgs.failed;
            behind.wrote();
            return written;
        },
        late, [&](int worker) { return src.rows->wait_complete() && setup(workers[std::size_t(worker)]); });
    if (!ok)
        reason = !written ? (msgs.failed ? msgs.message : "write error")
                 : src.rows && src.rows->abandoned() ? "the render did not finish the image"
                                                     : "the image data could not be compressed";
    return ok;
}


}  // namespace

bool write_tiff_banded(std::FILE* f, const BandSource& src, const BandedWrite& how, std::string& reason) {
    const Image& img = *src.img;
    StripLayout l;
    l.spp = static_cast<std::size_t>(img.channels);
    l.row_samples = static_cast<std::size_t>(img.width) * l.spp;
    l.wide = img.depth == 16;
    l.row_bytes = l.row_samples * (l.wide ? 2 : 1);
    // Where libtiff has no deflate codec the strips are stored uncompressed, and the predictor is
    // left out with it.
    l.deflate = TIFFIsCODECConfigured(COMPRESSION_ADOBE_DEFLATE);
    l.height = img.height;
    l.rows_per_strip = rows_per_band(how.band_bytes, default_strip_bytes, l.row_bytes, img.height);
    // Rounds up so that a partial last strip counts: 1000 rows by 64 give 1063 / 64 = 16.
    l.strips = (img.height + l.rows_per_strip - 1) / l.rows_per_strip;
    TiffMessages msgs{};
    TiffPtr tif(tiff_open(f, "output", "w", msgs));
    if (!tif) {
        reason = msgs.failed ? msgs.message : "cannot create TIFF";
        return false;
    }
    set_tiff_fields(tif.get(), img, l);
    const int threads = band_threads(how.threads, l.strips);
    if (!write_strips(tif.get(), src, l, threads, late_threads_for(how, src, threads, l.strips), msgs, reason))
        return false;
    // Written after the strips, when their offsets and sizes are known.
    if (!TIFFWriteDirectory(tif.get()) || msgs.failed) {
        reason = msgs.failed ? msgs.message : "write error";
        return false;
    }
    // Closed here rather than at the end of the scope, because closing may still write, and an
    // error then has to reach the check below.
    tif.reset();
    if (msgs.failed) {
        reason = msgs.message;
        return false;
    }
    return true;
}

bool write_tiff(std::FILE* f, const Image& img, std::span<const std::uint16_t> values16, const SaveOptions&,
                std::string& reason) {
    return write_tiff_banded(f, img, values16, BandedWrite{}, reason);
}

bool read_tiff(std::FILE* f, const Source& src, const ReadRequest& request, Image& img, std::string& reason) {
    TiffMessages msgs{};
    const std::string name = std::filesystem::path(src.path.empty() ? "memory" : src.path).filename().string();
    TiffPtr tif(tiff_open(f, name.c_str(), "r", msgs));
    if (!tif) {
        const std::string what = msgs.failed ? msgs.message : "cannot open the file";
        // libtiff refuses such a file while opening it, before read_colour_space can, so its
        // message is recognised by the tag's name and given the same wording.
        if (what.find("\"Colormap\"") != std::string::npos)
            reason = "palette image without a colour map (" + what + ")";
        else
            reason = "cannot decode TIFF data: " + what;
        return false;
    }
    // Covers the sample buffer, the tile and line buffers and the 16-bit values, which report lack
    // of memory by throwing.
    try {
        return read_tiff_body(tif.get(), request, msgs, img, reason);
    } catch (const std::bad_alloc&) {
        reason = "not enough memory";
        return false;
    }
}

// Opens the file only to look at its directory; no samples are decoded. A source that cannot be
// opened at all gives false.
bool tiff_needs_own_reader(const Source& src) {
    FilePtr f = open_source(src);
    if (!f) return false;
    TiffMessages msgs{};
    TiffPtr tif(tiff_open(f.get(), "probe", "r", msgs));
    if (!tif) return true;  // its messages say best what is wrong
    std::uint16_t planar = PLANARCONFIG_CONTIG, spp = 1;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    return TIFFIsTiled(tif.get()) && planar == PLANARCONFIG_SEPARATE && spp > 1;
}

}  // namespace velum::host::files
