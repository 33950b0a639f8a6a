// PNG files. The writer, every build's, works band by band on every core: the
// image data of a PNG is one zlib stream, so each band is deflated on its own as
// raw deflate ending on a byte boundary (a sync flush; the last band finishes the
// stream), and the pieces are joined: the zlib header before the first, the
// Adler-32 of the whole combined from the bands' own after the last. Each band is
// one IDAT chunk. The reader, through libpng, is the Windows host's (native
// builds read PNG through libvips).
#include <algorithm>
#include <array>
#include <bit>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "host/image_files/codec.h"
#include "host/image_files/ordered_bands.h"
#include "host/image_files/parallel_writers.h"

#if !VELUM_WITH_VIPS
#include <png.h>
#endif

namespace velum::host::files {

namespace {

constexpr std::size_t default_band_bytes = std::size_t{1} << 20;
// CMF 0x78 (deflate, 32 KB window), FLG 0x01 (fastest level, no dictionary, check bits).
constexpr std::uint8_t zlib_header[2] = {0x78, 0x01};
constexpr std::uint8_t filter_sub = 1;

void put_be32(std::uint8_t* at, std::uint32_t v) {
    at[0] = static_cast<std::uint8_t>(v >> 24);
    at[1] = static_cast<std::uint8_t>(v >> 16);
    at[2] = static_cast<std::uint8_t>(v >> 8);
    at[3] = static_cast<std::uint8_t>(v);
}

bool put_chunk(std::FILE* f, const char (&type)[5], const std::uint8_t* data, std::size_t n) {
    std::uint8_t head[8];
    put_be32(head, static_cast<std::uint32_t>(n));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (n > 0) crc = crc32(crc, data, static_cast<uInt>(n));
    std::uint8_t tail[4];
    put_be32(tail, static_cast<std::uint32_t>(crc));
    return std::fwrite(head, 1, 8, f) == 8 && (n == 0 || std::fwrite(data, 1, n, f) == n) &&
           std::fwrite(tail, 1, 4, f) == 4;
}

bool put_chunk(std::FILE* f, const char (&type)[5], const std::vector<std::uint8_t>& data) {
    return put_chunk(f, type, data.data(), data.size());
}

// ---------------------------------------------------------------- metadata

// An ICC profile fit for the image: whole, and of its colour space (libpng
// refuses an RGB profile on a grey image, and readers warn about it).
bool profile_fits(const std::vector<std::uint8_t>& icc, bool grey) {
    if (icc.size() < 132) return false;
    const std::uint32_t declared = big_endian32(icc.data());
    return declared == icc.size() && std::memcmp(icc.data() + 16, grey ? "GRAY" : "RGB ", 4) == 0;
}

// iCCP: a name, a zero, the compression method, the profile deflated.
bool icc_chunk(const std::vector<std::uint8_t>& icc, std::vector<std::uint8_t>& out) {
    static constexpr char name[] = "ICC profile";
    uLongf packed = compressBound(static_cast<uLong>(icc.size()));
    out.assign(sizeof name + 1 + packed, 0);
    if (compress2(out.data() + sizeof name + 1, &packed, icc.data(), static_cast<uLong>(icc.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        return false;
    std::memcpy(out.data(), name, sizeof name);  // with its terminating zero
    out.resize(sizeof name + 1 + packed);
    return true;
}

// The EXIF block as eXIf holds it (the TIFF structure, without the "Exif\0\0"
// of JPEG files), saying orientation 1 and the image's pixel dimensions where it
// has those entries: the samples are upright, maybe turned, by now. Entries are
// changed in place; anything malformed is left as it was.
class ExifPatch {
public:
    explicit ExifPatch(std::vector<std::uint8_t>& b) : b_(b) {}

    void apply(int width, int height) {
        if (b_.size() < 8 || !(b_[0] == b_[1] && (b_[0] == 'I' || b_[0] == 'M'))) return;
        little_ = b_[0] == 'I';
        const std::uint32_t ifd0 = read(4, 4);
        set_entry(ifd0, 0x0112, 1);  // Orientation
        std::uint32_t exif_ifd = 0;
        if (find(ifd0, 0x8769, exif_ifd)) {
            set_entry(exif_ifd, 0xA002, static_cast<std::uint32_t>(width));   // PixelXDimension
            set_entry(exif_ifd, 0xA003, static_cast<std::uint32_t>(height));  // PixelYDimension
        }
    }

private:
    std::uint32_t read(std::size_t at, int n) const {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            const std::uint32_t byte = b_[at + static_cast<std::size_t>(little_ ? n - 1 - i : i)];
            v = v << 8 | byte;
        }
        return v;
    }
    void write(std::size_t at, int n, std::uint32_t v) {
        for (int i = 0; i < n; ++i) {
            b_[at + static_cast<std::size_t>(little_ ? i : n - 1 - i)] = static_cast<std::uint8_t>(v);
            v >>= 8;
        }
    }
    // The 12-byte entry of tag in the IFD at ifd, or 0.
    std::size_t entry(std::uint32_t ifd, std::uint16_t tag) const {
        if (std::size_t{ifd} + 2 > b_.size()) return 0;
        const std::uint32_t count = read(ifd, 2);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t at = std::size_t{ifd} + 2 + 12 * std::size_t{i};
            if (at + 12 > b_.size()) return 0;
            if (read(at, 2) == tag) return at;
        }
        return 0;
    }
    // A single SHORT or LONG value (the value field holds it).
    bool find(std::uint32_t ifd, std::uint16_t tag, std::uint32_t& value) const {
        const std::size_t at = entry(ifd, tag);
        if (at == 0 || read(at + 4, 4) != 1) return false;
        const std::uint32_t type = read(at + 2, 2);
        if (type != 3 && type != 4) return false;
        value = read(at + 8, type == 3 ? 2 : 4);
        return true;
    }
    void set_entry(std::uint32_t ifd, std::uint16_t tag, std::uint32_t value) {
        std::uint32_t old = 0;
        if (!find(ifd, tag, old)) return;
        const std::size_t at = entry(ifd, tag);
        if (read(at + 2, 2) == 3) {
            if (value <= 0xFFFF) write(at + 8, 2, value);
        } else {
            write(at + 8, 4, value);
        }
    }

    std::vector<std::uint8_t>& b_;
    bool little_ = true;
};

bool put_metadata(std::FILE* f, const Image& img) {
    const ImageMetadata& m = img.metadata;
    std::vector<std::uint8_t> data;
    if (profile_fits(m.icc, img.colour_channels() == 1) && icc_chunk(m.icc, data) && !put_chunk(f, "iCCP", data))
        return false;
    if (!m.exif.empty()) {
        static constexpr std::uint8_t jpeg_prefix[6] = {'E', 'x', 'i', 'f', 0, 0};
        const bool prefixed = m.exif.size() >= 6 && std::memcmp(m.exif.data(), jpeg_prefix, 6) == 0;
        data.assign(m.exif.begin() + (prefixed ? 6 : 0), m.exif.end());
        ExifPatch(data).apply(img.width, img.height);
        if (!data.empty() && !put_chunk(f, "eXIf", data)) return false;
    }
    if (!m.xmp.empty()) {
        // iTXt: keyword, zero, uncompressed (flag and method 0), no language, no
        // translated keyword, the text.
        static constexpr char keyword[] = "XML:com.adobe.xmp";
        data.assign(keyword, keyword + sizeof keyword);
        data.insert(data.end(), {0, 0, 0, 0});
        data.insert(data.end(), m.xmp.begin(), m.xmp.end());
        if (!put_chunk(f, "iTXt", data)) return false;
    }
    return true;
}

// ---------------------------------------------------------------- image data out

struct Layout {
    int width = 0, height = 0, channels = 0;
    bool wide = false;          // 16-bit samples
    std::size_t row_bytes = 0;  // of a filtered row, its filter byte included
    int band_rows = 0, bands = 0;
};

// One thread's space: a filtered row, its file values where they are worked
// out, and its band as an IDAT chunk (length, type, data, room for the CRC).
struct PngWorker {
    Deflater deflater;
    std::vector<std::uint8_t> row, chunk;
    std::vector<std::uint16_t> values;
    std::size_t chunk_size = 0;
    uLong adler = 0;         // of the band's filtered rows
    std::size_t filtered = 0;  // their bytes
};

// Row y with the Sub filter: each byte less the byte one pixel to its left. At
// 16 bits the samples are written big-endian, high bytes and low bytes apart.
void filter_row(const BandSource& src, const Layout& l, int y, std::uint16_t* scratch, std::uint8_t* out) {
    out[0] = filter_sub;
    const std::size_t samples = static_cast<std::size_t>(l.width) * static_cast<std::size_t>(l.channels);
    const std::size_t c = static_cast<std::size_t>(l.channels);
    if (!l.wide) {
        const std::uint8_t* s = src.samples8(y);
        std::memcpy(out + 1, s, c);
        for (std::size_t i = c; i < samples; ++i) out[1 + i] = static_cast<std::uint8_t>(s[i] - s[i - c]);
        return;
    }
    const std::uint16_t* s = src.file_values(y, 1, scratch);
    for (std::size_t i = 0; i < c; ++i) {
        out[1 + 2 * i] = static_cast<std::uint8_t>(s[i] >> 8);
        out[2 + 2 * i] = static_cast<std::uint8_t>(s[i]);
    }
    for (std::size_t i = c; i < samples; ++i) {
        out[1 + 2 * i] = static_cast<std::uint8_t>((s[i] >> 8) - (s[i - c] >> 8));
        out[2 + 2 * i] = static_cast<std::uint8_t>(s[i] - s[i - c]);
    }
}

bool deflate_band(const BandSource& src, const Layout& l, int band, PngWorker& w) {
    const int first = band * l.band_rows, end = std::min(l.height, first + l.band_rows);
    const bool last_band = band == l.bands - 1;
    const HeldRows held(src.rows, end);
    if (!held) return false;
    std::size_t at = 8;
    if (band == 0) {
        std::memcpy(w.chunk.data() + at, zlib_header, 2);
        at += 2;
    }
    z_stream& z = w.deflater.stream();
    if (deflateReset(&z) != Z_OK) return false;
    z.next_out = w.chunk.data() + at;
    z.avail_out = static_cast<uInt>(w.chunk.size() - at - 4);
    w.adler = adler32(0, nullptr, 0);
    w.filtered = 0;
    for (int y = first; y < end; ++y) {
        filter_row(src, l, y, w.values.data(), w.row.data());
        w.adler = adler32(w.adler, w.row.data(), static_cast<uInt>(l.row_bytes));
        w.filtered += l.row_bytes;
        z.next_in = w.row.data();
        z.avail_in = static_cast<uInt>(l.row_bytes);
        const int flush = y + 1 < end ? Z_NO_FLUSH : last_band ? Z_FINISH : Z_SYNC_FLUSH;
        const int rc = deflate(&z, flush);
        // The chunk has room for the whole band: running out is a fault, not a wait.
        if (z.avail_in != 0 || z.avail_out == 0 || (flush == Z_FINISH ? rc != Z_STREAM_END : rc != Z_OK))
            return false;
    }
    const std::size_t data_end = static_cast<std::size_t>(z.next_out - w.chunk.data());
    put_be32(w.chunk.data(), static_cast<std::uint32_t>(data_end - 8));
    std::memcpy(w.chunk.data() + 4, "IDAT", 4);
    put_be32(w.chunk.data() + data_end,
             static_cast<std::uint32_t>(crc32(0, w.chunk.data() + 4, static_cast<uInt>(data_end - 4))));
    w.chunk_size = data_end + 4;
    return true;
}

// Chunk head, zlib header, the bound plus a sync flush's empty block, CRC.
bool set_up(PngWorker& w, const Layout& l, const BandSource& src) {
    if (!w.deflater.open(1, -15, Z_RLE)) return false;
    w.row.resize(l.row_bytes);
    if (src.works_out_values()) w.values.resize(src.row_samples());
    const std::size_t band_in = l.row_bytes * static_cast<std::size_t>(l.band_rows);
    w.chunk.resize(8 + 2 + deflateBound(&w.deflater.stream(), static_cast<uLong>(band_in)) + 64 + 4);
    return true;
}

bool put_header(std::FILE* f, const Image& img) {
    static constexpr std::uint8_t colour_types[] = {0, 4, 2, 6};  // grey, grey+alpha, RGB, RGBA
    std::uint8_t ihdr[13] = {};
    put_be32(ihdr, static_cast<std::uint32_t>(img.width));
    put_be32(ihdr + 4, static_cast<std::uint32_t>(img.height));
    ihdr[8] = static_cast<std::uint8_t>(img.depth);
    ihdr[9] = colour_types[img.channels - 1];
    return std::fwrite(png_file_signature, 1, 8, f) == 8 && put_chunk(f, "IHDR", ihdr, sizeof ihdr) &&
           put_metadata(f, img);
}


#if !VELUM_WITH_VIPS
// ---------------------------------------------------------------- reading

constexpr bool little_endian = std::endian::native == std::endian::little;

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

// The read struct and its info, owned together; errors come to err.
class PngReadStruct {
public:
    explicit PngReadStruct(PngError& err)
        : png(png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, png_error_handler, png_warning_handler)),
          info(png ? png_create_info_struct(png) : nullptr) {}
    ~PngReadStruct() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
    PngReadStruct(const PngReadStruct&) = delete;
    PngReadStruct& operator=(const PngReadStruct&) = delete;

    png_structp png;
    png_infop info;
};

struct PngShape {
    png_uint_32 width = 0, height = 0;
    std::uint64_t stored_row_bytes = 0;  // as packed in the file
    int channels = 0, depth = 0;         // once expanded
};

// The stages below run under png_read_body's setjmp: they hold nothing that
// needs destroying while libpng may jump out of them.

// Every layout the filter takes, expanded to 8 or 16-bit grey, grey + alpha,
// RGB or RGBA in host byte order.
bool png_expand_to_samples(png_structp png, png_infop info, PngShape& shape, std::string& reason) {
    int bit_depth = 0, colour_type = 0;
    png_get_IHDR(png, info, &shape.width, &shape.height, &bit_depth, &colour_type, nullptr, nullptr, nullptr);
    shape.stored_row_bytes = png_get_rowbytes(png, info);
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
    shape.channels = png_get_channels(png, info);
    shape.depth = png_get_bit_depth(png, info);
    return true;
}

bool png_shape_acceptable(const PngShape& shape, std::uint64_t file_size, const ReadRequest& request,
                          std::string& reason) {
    if ((shape.depth != 8 && shape.depth != 16) || shape.channels < 1 || shape.channels > 4) {
        reason = "unsupported PNG layout";
        return false;
    }
    if (!header_acceptable(request, shape.width, shape.height, static_cast<std::uint64_t>(shape.channels),
                           shape.depth, reason))
        return false;
    // Deflate packs at most about 1032 bytes into one: image data this large cannot
    // come from a file this small, so refuse before allocating for it. The rows
    // count as the file packs them (a 1-bit palette row is an eighth of a byte
    // per pixel), not as they are expanded.
    const std::uint64_t unpacked = std::uint64_t{shape.height} * (1 + shape.stored_row_bytes);
    if (unpacked > file_size * 1100 + 65536) {
        reason = "the image data cannot fit in the file (truncated or corrupt)";
        return false;
    }
    return true;
}

// The rows straight into img: 16-bit ones into its file values.
bool png_read_rows(png_structp png, png_infop info, const PngShape& shape, Image& img,
                   std::vector<png_bytep>& rows, std::string& reason) {
    if (!img.allocate(static_cast<int>(shape.width), static_cast<int>(shape.height), shape.channels, shape.depth)) {
        reason = "not enough memory";
        return false;
    }
    const std::size_t row_samples =
        static_cast<std::size_t>(shape.width) * static_cast<std::size_t>(shape.channels);
    if (png_get_rowbytes(png, info) != row_samples * static_cast<std::size_t>(shape.depth / 8)) {
        reason = "unsupported PNG layout";
        return false;
    }
    if (shape.depth == 16) {
        img.file_values.resize(img.sample_count());
        img.samples16.clear();
    }
    rows.resize(shape.height);
    for (png_uint_32 y = 0; y < shape.height; ++y) {
        rows[y] = shape.depth == 16 ? reinterpret_cast<png_bytep>(img.file_values.data() + y * row_samples)
                                    : img.samples8.data() + y * row_samples;
    }
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    return true;
}

// Everything that must survive a longjmp lives in the caller's frame; this frame
// only holds pointers that do not change after setjmp.
bool png_read_body(std::FILE* f, std::uint64_t file_size, const ReadRequest& request, png_structp png,
                   png_infop info, PngError& err, Image& img, std::vector<png_bytep>& rows, std::string& reason) {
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
    PngShape shape;
    return png_expand_to_samples(png, info, shape, reason) &&
           png_shape_acceptable(shape, file_size, request, reason) &&
           png_read_rows(png, info, shape, img, rows, reason);
}
#endif  // !VELUM_WITH_VIPS

}  // namespace

bool write_png_banded(std::FILE* f, const BandSource& src, const BandedWrite& how, std::string& reason) {
    const Image& img = *src.img;
    Layout l;
    l.width = img.width;
    l.height = img.height;
    l.channels = img.channels;
    l.wide = img.depth == 16;
    l.row_bytes = 1 + static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.channels) * (l.wide ? 2 : 1);
    l.band_rows = rows_per_band(how.band_bytes, default_band_bytes, l.row_bytes, img.height);
    l.bands = (img.height + l.band_rows - 1) / l.band_rows;
    const int threads = band_threads(how.threads, l.bands);
    const int late = late_threads_for(how, src, threads, l.bands);
    std::unique_ptr<PngWorker[]> workers;
    // A late worker's space is taken when it joins: none is held beside the render.
    auto setup = setup_on_any_thread([&](PngWorker& w) { return set_up(w, l, src); });
    if (!make_spaces(threads + late, workers, setup, threads)) {
        reason = "not enough memory";
        return false;
    }
    if (!put_header(f, img)) {
        reason = "write error";
        return false;
    }
    uLong adler = 1;
    bool written = true;
    WriteBehind behind(f);
    const bool ok = run_bands_in_order(
        threads, l.bands,
        [&](int band, int worker) { return deflate_band(src, l, band, workers[std::size_t(worker)]); },
        [&](int band, int worker) {
            const PngWorker& w = workers[std::size_t(worker)];
            adler = band == 0 ? w.adler : adler32_combine(adler, w.adler, static_cast<z_off_t>(w.filtered));
            written = std::fwrite(w.chunk.data(), 1, w.chunk_size, f) == w.chunk_size;
            behind.wrote();
            return written;
        },
        late, [&](int worker) { return src.rows->wait_complete() && setup(workers[std::size_t(worker)]); });
    if (!ok) {
        reason = !written ? "write error"
                 : src.rows && src.rows->abandoned() ? "the render did not finish the image"
                                                     : "the image data could not be compressed";
        return false;
    }
    std::uint8_t check[4];
    put_be32(check, static_cast<std::uint32_t>(adler));
    if (!put_chunk(f, "IDAT", check, 4) || !put_chunk(f, "IEND", nullptr, 0)) {
        reason = "write error";
        return false;
    }
    return true;
}

bool write_png(std::FILE* f, const Image& img, std::span<const std::uint16_t> values16, const SaveOptions&,
               std::string& reason) {
    return write_png_banded(f, img, values16, BandedWrite{}, reason);
}

#if !VELUM_WITH_VIPS
bool read_png(std::FILE* f, const Source& src, const ReadRequest& request, Image& img, std::string& reason) {
    PngError err{};
    PngReadStruct reader(err);
    if (!reader.png || !reader.info) {
        reason = "not enough memory";
        return false;
    }
    std::vector<png_bytep> rows;
    bool ok = false;
    try {
        ok = png_read_body(f, src.size, request, reader.png, reader.info, err, img, rows, reason);
    } catch (const std::bad_alloc&) {
        reason = "not enough memory";
    }
    if (ok && img.depth == 16) host_samples_from_file_values(img);
    img.format = ImageFormat::png;
    return ok;
}
#endif

}  // namespace velum::host::files
