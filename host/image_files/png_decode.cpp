// Our own reader for the plain PNGs photographs and depth maps mostly are: 8 or
// 16 bits, grey, grey + alpha, RGB or RGBA, not interlaced, without palette or
// transparency chunk. libpng inflates on one core at a fraction of libdeflate's
// speed; here the data is inflated in one call and unfiltered in place, so the
// load holds the compressed data and the image, no second copy of it.
//
// Anything else, and every file that is damaged or refused, is left to the
// library's reader (read_plain_png returns false), so that what is refused and
// with which words stays the library's: this reader only takes files it decodes
// exactly as the library does.
#include "host/image_files/codec.h"
#include "host/image_files/parallel_inflate.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include <libdeflate.h>

#include "host/image_files/ordered_bands.h"

namespace velum::host::files {

namespace {

constexpr std::uint32_t chunk_name(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}

// Larger chunks than this besides the image data are nothing a plain file holds.
constexpr std::uint32_t max_side_chunk = 16u << 20;

// The file's bytes in order, from memory or from disk.
class Bytes {
public:
    explicit Bytes(const Source& src) : src_(src) {
        if (!src.path.empty()) file_.reset(std::fopen(src.path.c_str(), "rb"));
        // Image data comes in chunks of a few kilobytes, each read as its
        // header, body and check sum: a large buffer makes that a few reads
        // from the system instead of two per chunk.
        if (file_) {
            buffer_ = std::make_unique_for_overwrite<char[]>(kBuffer);
            std::setvbuf(file_.get(), buffer_.get(), _IOFBF, kBuffer);
        }
    }
    bool ok() const { return src_.path.empty() || file_; }
    std::uint64_t left() const { return src_.size - at_; }
    bool read(void* out, std::size_t n) {
        if (n > left()) return false;
        if (src_.path.empty()) {
            if (n) std::memcpy(out, src_.bytes.data() + at_, n);
        } else if (std::fread(out, 1, n, file_.get()) != n) {
            return false;
        }
        at_ += n;
        return true;
    }

private:
    static constexpr std::size_t kBuffer = std::size_t{1} << 20;
    const Source& src_;
    std::unique_ptr<char[]> buffer_;  // outlives the file, which reads through it
    FilePtr file_;
    std::uint64_t at_ = 0;
};

struct Header {
    std::uint32_t width = 0, height = 0;
    int channels = 0, depth = 0;
};

// IHDR of a layout this reader takes.
bool plain_header(const std::uint8_t* d, Header& h) {
    h.width = big_endian32(d);
    h.height = big_endian32(d + 4);
    h.depth = d[8];
    const int colour_type = d[9];
    if (d[10] != 0 || d[11] != 0 || d[12] != 0) return false;  // deflate, adaptive filters, not interlaced
    if (h.depth != 8 && h.depth != 16) return false;
    switch (colour_type) {
        case 0: h.channels = 1; break;
        case 4: h.channels = 2; break;
        case 2: h.channels = 3; break;
        case 6: h.channels = 4; break;
        default: return false;
    }
    return h.width > 0 && h.height > 0 && h.width <= max_image_side && h.height <= max_image_side;
}

// The chunks as far as the image needs them: the header, the image data in
// one piece, whether metadata comes before it. False for anything unusual or damaged.
struct Chunks {
    Header header;
    std::vector<std::uint8_t> data;
    bool metadata = false;
    // The library's header read, beside the inflate where there is metadata.
    MetadataBeside described;
};

// The library's reader looks at the chunks before the image data only; the
// ones it makes metadata of, and the ones that change the pixels it gives.
bool is_metadata(std::uint32_t type) {
    return type == chunk_name("iCCP") || type == chunk_name("eXIf") || type == chunk_name("tEXt") ||
           type == chunk_name("zTXt") || type == chunk_name("iTXt");
}

// The five filters undone on one row in place; prev is the row above, already
// undone (null on the first row). Each is a plain loop the compiler can vectorise
// where the filter allows.
void unfilter_row(int filter, std::uint8_t* __restrict row, const std::uint8_t* __restrict prev, std::size_t n,
                  std::size_t bpp) {
    switch (filter) {
        case 1:
            for (std::size_t i = bpp; i < n; ++i) row[i] = std::uint8_t(row[i] + row[i - bpp]);
            break;
        case 2:
            if (prev)
                for (std::size_t i = 0; i < n; ++i) row[i] = std::uint8_t(row[i] + prev[i]);
            break;
        case 3:
            if (!prev) {
                for (std::size_t i = bpp; i < n; ++i) row[i] = std::uint8_t(row[i] + (row[i - bpp] >> 1));
                break;
            }
            for (std::size_t i = 0; i < bpp; ++i) row[i] = std::uint8_t(row[i] + (prev[i] >> 1));
            for (std::size_t i = bpp; i < n; ++i) row[i] = std::uint8_t(row[i] + ((row[i - bpp] + prev[i]) >> 1));
            break;
        case 4:
            if (!prev) {  // Paeth on the first row is Sub
                for (std::size_t i = bpp; i < n; ++i) row[i] = std::uint8_t(row[i] + row[i - bpp]);
                break;
            }
            for (std::size_t i = 0; i < bpp; ++i) row[i] = std::uint8_t(row[i] + prev[i]);
            for (std::size_t i = bpp; i < n; ++i) {
                const int a = row[i - bpp], b = prev[i], c = prev[i - bpp];
                const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                const int p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                row[i] = std::uint8_t(row[i] + p);
            }
            break;
        default: break;
    }
}

// The inflated data (every row behind its filter byte) becomes the image's
// rows, packed from the front of the same buffer. Rows that start a band with
// None or Sub need nothing from the row above, so bands starting at such rows
// are undone on several threads in place; the rows then move down to close
// the filter bytes' gaps, in order, each over bytes already moved.
bool unfilter(std::uint8_t* buf, std::size_t height, std::size_t row_bytes, std::size_t bpp) {
    const std::size_t stride = row_bytes + 1;
    for (std::size_t y = 0; y < height; ++y)
        if (buf[y * stride] > 4) return false;
    // Bands of about 4 MB, each starting on a row that needs nothing above it.
    std::vector<std::size_t> starts{0};
    const std::size_t band_rows = std::max<std::size_t>(1, (std::size_t(4) << 20) / stride);
    for (std::size_t y = band_rows; y < height; ++y)
        if (y - starts.back() >= band_rows && buf[y * stride] <= 1) starts.push_back(y);
    starts.push_back(height);
    const int bands = static_cast<int>(starts.size() - 1);
    for_each_item(band_threads(0, bands), bands, [&](int band, int) {
        for (std::size_t y = starts[std::size_t(band)]; y < starts[std::size_t(band) + 1]; ++y) {
            std::uint8_t* row = buf + y * stride;
            unfilter_row(row[0], row + 1, y == starts[std::size_t(band)] ? nullptr : row + 1 - stride, row_bytes,
                         bpp);
        }
    });
    for (std::size_t y = 0; y < height; ++y) std::memmove(buf + y * row_bytes, buf + y * stride + 1, row_bytes);
    return true;
}

// The 16-bit file values from the big-endian bytes they are stored in, on every core.
void swap_to_host_order(std::vector<std::uint16_t>& values) {
    if constexpr (std::endian::native == std::endian::big) return;
    constexpr std::size_t band = std::size_t(1) << 20;
    const int bands = static_cast<int>((values.size() + band - 1) / band);
    for_each_item(band_threads(0, bands), bands, [&](int b, int) {
        std::uint16_t* v = values.data() + std::size_t(b) * band;
        const std::size_t n = std::min(band, values.size() - std::size_t(b) * band);
        for (std::size_t i = 0; i < n; ++i) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(v + i);
            v[i] = static_cast<std::uint16_t>(p[0] << 8 | p[1]);
        }
    });
}

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The data inflated into exactly the rows the header promises, every byte of
// it taken, then unfiltered into out.
bool inflate_rows(const std::vector<std::uint8_t>& data, const Header& h, std::uint8_t* out) {
    const std::size_t row_bytes = std::size_t(h.width) * std::size_t(h.channels) * std::size_t(h.depth / 8);
    const std::size_t total = (row_bytes + 1) * h.height;
    // In pieces on every core where the stream can be cut; else, or when the
    // pieces do not add up, in one call, which has the last word.
    if (!inflate_zlib_split(data, std::span<std::uint8_t>(out, total))) {
        std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater(libdeflate_alloc_decompressor());
        if (!inflater) return false;
        std::size_t used = 0;
        if (libdeflate_zlib_decompress_ex(inflater.get(), data.data(), data.size(), out, total, &used, nullptr) !=
                LIBDEFLATE_SUCCESS ||
            used != data.size())
            return false;
    }
    return unfilter(out, h.height, row_bytes, std::size_t(h.channels) * std::size_t(h.depth / 8));
}

// The image's fields, and its buffer sized for the inflated rows with their
// filter bytes, which stay in it until the rows are packed.
bool size_image(const Header& h, Image& img) {
    const std::size_t samples = std::size_t(h.width) * std::size_t(h.height) * std::size_t(h.channels);
    img.width = int(h.width);
    img.height = int(h.height);
    img.channels = h.channels;
    img.depth = h.depth;
    img.format = ImageFormat::png;
    try {
        if (h.depth == 8) size_image_buffer(img.samples8, samples + h.height);
        else size_image_buffer(img.file_values, samples + (h.height + 1) / 2);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The chunks read into out, and img's buffer made ready beside the reading
// once the header has passed every check (the pages it needs are taken then).
bool read_chunks(const Source& src, const ReadRequest& request, const LibraryMetadata& library_metadata,
                 Chunks& out, ImageMetadata& meta, Image& img) {
    Bytes in(src);
    bool sized = false;
    std::jthread sizing;
    std::uint8_t head[8];
    if (!in.ok() || !in.read(head, 8) || !has_png_signature(head)) return false;
    std::vector<std::uint8_t> side;
    std::size_t filled = 0;  // of out.data
    enum { before_data, in_data, after_data } stage = before_data;
    for (bool first = true;; first = false) {
        if (!in.read(head, 8)) return false;
        const std::uint32_t length = big_endian32(head), type = big_endian32(head + 4);
        if (length > 0x7FFFFFFFu || std::uint64_t(length) + 4 > in.left()) return false;
        if (first != (type == chunk_name("IHDR"))) return false;
        const bool data = type == chunk_name("IDAT");
        std::uint8_t* body = nullptr;
        if (data) {
            if (stage == after_data) return false;  // image data in two runs
            if (stage == before_data) {
                // What decides the image's size is known: the same checks, in the
                // same order, as the library's header read passes.
                const Header& h = out.header;
                if (out.metadata)
                    out.described.start(library_metadata, int(h.width), int(h.height), h.channels, h.depth, meta);
                std::string ignored;
                if (!within_limits(h.width, h.height, std::uint64_t(h.channels), h.depth, request.limits, ignored) ||
                    !data_can_fit(ImageFormat::png, h.width, h.height, src.size, ignored) ||
                    (request.check_size && !request.check_size(int(h.width), int(h.height), ignored)))
                    return false;
                // The data is at most the rest of the file. Its pages are taken
                // before the image's start to be taken beside the reading: both
                // at once only queue for the same lock.
                size_image_buffer(out.data, static_cast<std::size_t>(in.left()));
                auto size = [&] { sized = size_image(h, img); };
                sizing = run_beside(size);
                stage = in_data;
            }
            body = out.data.data() + filled;
            filled += length;
        } else {
            if (length > max_side_chunk) return false;
            if (stage == in_data) stage = after_data;
            side.resize(length);
            body = side.data();
        }
        std::uint8_t crc[4];
        if (!in.read(body, length) || !in.read(crc, 4)) return false;
        std::uint32_t sum = libdeflate_crc32(0, head + 4, 4);
        sum = libdeflate_crc32(sum, body, length);
        if (sum != big_endian32(crc)) return false;
        if (type == chunk_name("IHDR")) {
            if (length != 13 || !plain_header(body, out.header)) return false;
        } else if (type == chunk_name("IEND")) {
            // The end, and nothing after it.
            if (sizing.joinable()) sizing.join();
            out.data.resize(filled);
            return stage != before_data && length == 0 && in.left() == 0 && sized;
        } else if (!data) {
            const bool critical = !(head[4] & 0x20);
            if (critical || type == chunk_name("tRNS")) return false;  // PLTE, unknown, or transparency
            if (stage == before_data && is_metadata(type)) out.metadata = true;
        }
    }
}

bool decode_chunks(const Chunks& chunks, Image& img) {
    const Header& h = chunks.header;
    const std::size_t samples = std::size_t(h.width) * std::size_t(h.height) * std::size_t(h.channels);
    if (h.depth == 8) {
        if (!inflate_rows(chunks.data, h, img.samples8.data())) return false;
        img.samples8.resize(samples);
        return true;
    }
    if (!inflate_rows(chunks.data, h, reinterpret_cast<std::uint8_t*>(img.file_values.data()))) return false;
    img.file_values.resize(samples);
    swap_to_host_order(img.file_values);
    host_samples_from_file_values(img);
    return true;
}

}  // namespace

bool read_plain_png(const Source& src, const ReadRequest& request, const LibraryMetadata& library_metadata,
                    Image& img) {
    img = Image{};
    try {
        // meta outlives the header read that chunks may still run into it.
        ImageMetadata meta;
        Chunks chunks;
        if (read_chunks(src, request, library_metadata, chunks, meta, img) && decode_chunks(chunks, img) &&
            chunks.described.ok()) {
            img.metadata = std::move(meta);
            return true;
        }
    } catch (const std::bad_alloc&) {
    }
    img = Image{};
    return false;
}

}  // namespace velum::host::files
