// Our own reader for the plain strip TIFFs photographs are mostly saved as: one
// image, 8 or 16 bits, grey, grey + alpha, RGB or RGBA in one plane, stored
// as is, deflated or LZW-packed, with or without the horizontal predictor, in
// either byte order. The library reads a TIFF through libtiff on one core;
// here the strips are read and decoded on every core straight into the image:
// stored and deflated ones by us (libdeflate), LZW ones by libtiff, with a
// handle of its own on each thread, as its codec state is the handle's.
//
// Anything else, and every file with damage this reader meets, is left to the
// library's reader (read_plain_tiff returns false), so that what is refused and
// with which words stays the library's.
#include "host/image_files/codec.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <new>
#include <thread>

#include <libdeflate.h>
#include <tiffio.h>

#include "host/image_files/ordered_bands.h"

namespace velum::host::files {

namespace {

// The file's bytes at any offset, from memory or from disk, on any thread.
class Bytes {
public:
    explicit Bytes(const Source& src) : src_(src) {
        if (!src.path.empty()) fd_ = ::open(src.path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    ~Bytes() {
        if (fd_ >= 0) ::close(fd_);
    }
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    bool ok() const { return src_.path.empty() || fd_ >= 0; }
    std::uint64_t size() const { return src_.size; }
    bool read_at(std::uint64_t at, void* out, std::size_t n) const {
        if (at > src_.size || n > src_.size - at) return false;
        if (src_.path.empty()) {
            if (n) std::memcpy(out, src_.bytes.data() + at, n);
            return true;
        }
        auto* to = static_cast<std::uint8_t*>(out);
        while (n > 0) {
            const ssize_t got = ::pread(fd_, to, n, static_cast<off_t>(at));
            if (got <= 0) return false;
            to += got;
            at += static_cast<std::uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    const Source& src_;
    int fd_ = -1;
};

// libtiff reads the directory through a cursor on the bytes; its messages
// only mark the file as one to leave to the library.
struct Cursor {
    const Bytes* bytes;
    std::uint64_t at = 0;
    bool complained = false;
};

int on_error(TIFF*, void* user, const char*, const char*, va_list) {
    static_cast<Cursor*>(user)->complained = true;
    return 1;
}
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

tmsize_t cursor_read(thandle_t h, void* buf, tmsize_t n) {
    auto* c = static_cast<Cursor*>(h);
    if (n < 0 || c->at > c->bytes->size()) return 0;
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t(n), c->bytes->size() - c->at));
    if (!c->bytes->read_at(c->at, buf, take)) return 0;
    c->at += take;
    return static_cast<tmsize_t>(take);
}
tmsize_t cursor_write(thandle_t, void*, tmsize_t) { return 0; }
toff_t cursor_seek(thandle_t h, toff_t off, int whence) {
    auto* c = static_cast<Cursor*>(h);
    const std::uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? c->at : c->bytes->size();
    c->at = base + off;
    return c->at;
}
int cursor_close(thandle_t) { return 0; }
toff_t cursor_size(thandle_t h) { return static_cast<Cursor*>(h)->bytes->size(); }
int cursor_map(thandle_t, void**, toff_t*) { return 0; }
void cursor_unmap(thandle_t, void*, toff_t) {}

struct TiffCloser {
    void operator()(TIFF* t) const {
        if (t) TIFFClose(t);
    }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TIFF* open_directory(Cursor& cursor) {
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, on_error, &cursor);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, on_warning, &cursor);
    TIFF* tif = TIFFClientOpenExt("tiff", "rm", static_cast<thandle_t>(&cursor), cursor_read, cursor_write,
                                  cursor_seek, cursor_close, cursor_size, cursor_map, cursor_unmap, opts);
    TIFFOpenOptionsFree(opts);
    return tif;
}

struct Layout {
    std::uint32_t width = 0, height = 0, rows_per_strip = 0;
    int channels = 0, depth = 0;
    bool deflated = false, lzw = false, predictor = false, swapped = false;
    std::vector<std::uint64_t> offsets, counts;

    std::size_t row_bytes() const { return std::size_t(width) * std::size_t(channels) * std::size_t(depth / 8); }
    std::size_t strip_rows(std::size_t strip) const {
        return std::min<std::size_t>(rows_per_strip, height - strip * rows_per_strip);
    }
};

template <class T>
bool field(TIFF* tif, ttag_t tag, T& value) {
    return TIFFGetField(tif, tag, &value) == 1;
}

// The directory, when it is one this reader takes.
bool plain_layout(TIFF* tif, Layout& l) {
    std::uint16_t bits = 0, spp = 0, photometric = 0, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
    std::uint16_t format = SAMPLEFORMAT_UINT, fill = FILLORDER_MSB2LSB, predictor = PREDICTOR_NONE;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    if (TIFFIsTiled(tif) || !field(tif, TIFFTAG_IMAGEWIDTH, l.width) || !field(tif, TIFFTAG_IMAGELENGTH, l.height) ||
        !field(tif, TIFFTAG_PHOTOMETRIC, photometric))
        return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &l.rows_per_strip);
    if ((bits != 8 && bits != 16) || format != SAMPLEFORMAT_UINT || fill != FILLORDER_MSB2LSB ||
        orientation != ORIENTATION_TOPLEFT || (planar != PLANARCONFIG_CONTIG && spp > 1))
        return false;
    if (!((photometric == PHOTOMETRIC_MINISBLACK && (spp == 1 || spp == 2)) ||
          (photometric == PHOTOMETRIC_RGB && (spp == 3 || spp == 4))))
        return false;
    // A second sample beside the colours is alpha as stored; premultiplied alpha
    // is the library's to interpret.
    if (spp == 2 || spp == 4) {
        std::uint16_t extra = 0;
        std::uint16_t* kinds = nullptr;
        if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra, &kinds) == 1 && extra == 1 && kinds &&
            kinds[0] == EXTRASAMPLE_ASSOCALPHA)
            return false;
    }
    if (compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE) l.deflated = true;
    else if (compression == COMPRESSION_LZW) l.lzw = true;
    else if (compression != COMPRESSION_NONE) return false;
    // Only a compressing codec knows the predictor; a stored file's tag means nothing to the library.
    if ((l.deflated || l.lzw) && TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor) == 1 &&
        predictor != PREDICTOR_NONE) {
        if (predictor != PREDICTOR_HORIZONTAL) return false;
        l.predictor = true;
    }
    if (l.width == 0 || l.height == 0 || l.width > max_image_side || l.height > max_image_side) return false;
    l.rows_per_strip = std::clamp<std::uint32_t>(l.rows_per_strip, 1, l.height);
    l.channels = spp;
    l.depth = bits;
    l.swapped = TIFFIsByteSwapped(tif) != 0;
    const std::size_t strips = (std::size_t(l.height) + l.rows_per_strip - 1) / l.rows_per_strip;
    std::uint64_t *offsets = nullptr, *counts = nullptr;
    if (TIFFNumberOfStrips(tif) != strips || !TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) ||
        !TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) || !offsets || !counts)
        return false;
    l.offsets.assign(offsets, offsets + strips);
    l.counts.assign(counts, counts + strips);
    return true;
}

// Every strip within the file, and a stored one holding its rows.
bool strips_in_file(const Layout& l, std::uint64_t file_size) {
    for (std::size_t s = 0; s < l.offsets.size(); ++s) {
        if (l.offsets[s] > file_size || l.counts[s] > file_size - l.offsets[s] || l.counts[s] == 0) return false;
        if (!l.deflated && !l.lzw && l.counts[s] < l.strip_rows(s) * l.row_bytes()) return false;
    }
    return true;
}

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Each thread's inflater and the compressed bytes of its current strip, or
// its libtiff handle on the file.
struct Space {
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater;
    std::vector<std::uint8_t> data;
    std::unique_ptr<Cursor> cursor;
    TiffPtr tif;
};

// One strip's rows as the library gives them: values in host order, the
// horizontal predictor undone (libtiff swaps before it adds).
template <class T>
void finish_rows(T* values, std::size_t rows, std::size_t row_values, std::size_t channels, bool swap,
                 bool predictor) {
    const std::size_t n = rows * row_values;
    if constexpr (sizeof(T) == 2) {
        if (swap)
            for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<T>(values[i] >> 8 | values[i] << 8);
    }
    if (!predictor) return;
    for (std::size_t y = 0; y < rows; ++y) {
        T* row = values + y * row_values;
        for (std::size_t i = channels; i < row_values; ++i) row[i] = static_cast<T>(row[i] + row[i - channels]);
    }
}

// The strips read and decoded into out on every core; false on the first
// strip that does not give exactly its rows.
bool decode_strips(const Bytes& bytes, const Layout& l, std::uint8_t* out) {
    const int strips = static_cast<int>(l.offsets.size());
    const int threads = band_threads(0, strips);
    std::unique_ptr<Space[]> spaces;
    if (!make_spaces(threads, spaces, [&](Space& s) {
            if (l.lzw) {
                s.cursor = std::make_unique<Cursor>(Cursor{&bytes});
                s.tif.reset(open_directory(*s.cursor));
                return s.tif != nullptr && !s.cursor->complained;
            }
            if (!l.deflated) return true;
            s.inflater.reset(libdeflate_alloc_decompressor());
            return s.inflater != nullptr;
        }))
        return false;
    const std::size_t row_bytes = l.row_bytes();
    const bool swap = l.depth == 16 && l.swapped;  // the file's order is not the host's
    std::atomic<bool> failed{false};
    for_each_item(threads, strips, [&](int strip, int worker) {
        if (failed.load(std::memory_order_relaxed)) return;
        const std::size_t s = std::size_t(strip);
        const std::size_t rows = l.strip_rows(s), need = rows * row_bytes;
        std::uint8_t* to = out + s * l.rows_per_strip * row_bytes;
        Space& space = spaces[std::size_t(worker)];
        if (l.lzw) {
            // libtiff swaps and undoes the predictor itself.
            if (TIFFReadEncodedStrip(space.tif.get(), std::uint32_t(strip), to, tmsize_t(need)) != tmsize_t(need) ||
                space.cursor->complained)
                failed = true;
            return;
        }
        bool ok = false;
        if (!l.deflated) {
            ok = bytes.read_at(l.offsets[s], to, need);
        } else {
            try {
                space.data.resize(static_cast<std::size_t>(l.counts[s]));
                ok = bytes.read_at(l.offsets[s], space.data.data(), space.data.size()) &&
                     libdeflate_zlib_decompress(space.inflater.get(), space.data.data(), space.data.size(), to, need,
                                                nullptr) == LIBDEFLATE_SUCCESS;
            } catch (const std::bad_alloc&) {
            }
        }
        if (!ok) {
            failed = true;
            return;
        }
        if (l.depth == 8)
            finish_rows(to, rows, row_bytes, std::size_t(l.channels), false, l.predictor);
        else
            finish_rows(reinterpret_cast<std::uint16_t*>(to), rows, row_bytes / 2, std::size_t(l.channels), swap,
                        l.predictor);
    });
    return !failed;
}

// The image's fields and its buffer.
void size_image(const Layout& l, Image& img) {
    const std::size_t samples = std::size_t(l.width) * std::size_t(l.height) * std::size_t(l.channels);
    img.width = int(l.width);
    img.height = int(l.height);
    img.channels = l.channels;
    img.depth = l.depth;
    img.format = ImageFormat::tiff;
    if (l.depth == 8) size_image_buffer(img.samples8, samples);
    else size_image_buffer(img.file_values, samples);
}

bool read_tiff_strips(const Source& src, const ReadRequest& request, const LibraryMetadata& library_metadata,
                      ImageMetadata& meta, Image& img) {
    Bytes bytes(src);
    if (!bytes.ok()) return false;
    Layout l;
    {
        Cursor cursor{&bytes};
        TiffPtr tif(open_directory(cursor));
        if (!tif || !plain_layout(tif.get(), l) || TIFFNumberOfDirectories(tif.get()) != 1 || cursor.complained)
            return false;
    }
    // The library's header read (the metadata, and whether it sees the file as
    // we do) runs beside the strips; a file it refuses is decoded for nothing
    // and left to it, as before.
    MetadataBeside described;
    described.start(library_metadata, int(l.width), int(l.height), l.channels, l.depth, meta);
    std::string ignored;
    if (!within_limits(l.width, l.height, std::uint64_t(l.channels), l.depth, request.limits, ignored) ||
        (request.check_size && !request.check_size(int(l.width), int(l.height), ignored)))
        return false;
    // A file far too small for the image it declares is the library's to refuse, row by row.
    if (!file_could_hold(std::uint64_t(l.row_bytes()) * l.height, src.size) || !strips_in_file(l, src.size))
        return false;
    size_image(l, img);
    auto* out = l.depth == 8 ? img.samples8.data() : reinterpret_cast<std::uint8_t*>(img.file_values.data());
    if (!decode_strips(bytes, l, out)) return false;
    if (!described.ok()) return false;
    if (l.depth == 16) host_samples_from_file_values(img);
    return true;
}

}  // namespace

bool read_plain_tiff(const Source& src, const ReadRequest& request, const LibraryMetadata& library_metadata,
                     Image& img) {
    img = Image{};
    try {
        ImageMetadata meta;
        if (read_tiff_strips(src, request, library_metadata, meta, img)) {
            img.metadata = std::move(meta);
            return true;
        }
    } catch (const std::bad_alloc&) {
    }
    img = Image{};
    return false;
}

}  // namespace velum::host::files
