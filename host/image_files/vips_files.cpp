// The libvips front of the image files, in every native build: the library
// decodes and encodes; this file only checks what it is handed before any pixel
// is decoded, and moves samples and metadata between libvips and our Image. PNG
// and TIFF are written by their own files' writers, plain PNGs and strip TIFFs
// are read by png_decode.cpp and tiff_decode.cpp (with the library's header for
// their metadata), and the TIFF layouts libvips cannot read go to
// tiff_files.cpp's reader.
#include "host/image_files/codec.h"
#include "host/image_files/parallel_writers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>

#include "host/image_files/vips_calls.h"

namespace velum::host::files {

namespace {

struct Unref {
    void operator()(void* p) const {
        if (p) lib::object_unref(p);
    }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

// The loaders for photographs; everything else libvips could open (PDF, SVG,
// ImageMagick, FITS, MATLAB, ...) stays blocked: each is code an untrusted file
// could reach.
constexpr const char* allowed_loaders[] = {"VipsForeignLoadJpeg", "VipsForeignLoadPng", "VipsForeignLoadTiff",
                                           "VipsForeignLoadWebp", "VipsForeignLoadHeif", "VipsForeignLoadPpm"};

void quiet(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// The library's error buffer is one for the process: a read that looks at it
// holds this, so that files read at the same time do not see each other's errors.
std::mutex& library_lock() {
    static std::mutex lock;
    return lock;
}

bool library_ready(std::string& reason) {
    static const bool ready = [] {
        if (!vips_calls() || lib::init("velumbrant") != 0) return false;
        lib::cache_set_max(0);  // nothing is kept from one file to the next
        // One worker: the loaders read sequentially on one thread anyway (more
        // workers only copied rows, no faster), and with several, a read that
        // failed part-way was seen to abort inside the library's own thread
        // pool (an assertion in its work allocation) instead of failing.
        lib::concurrency_set(1);
        lib::block_untrusted_set(TRUE);
        lib::operation_block_set("VipsForeignLoad", TRUE);
        for (const char* name : allowed_loaders) lib::operation_block_set(name, FALSE);
        // The library's warnings become errors (fail_on) or are not ours to print.
        lib::log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                               G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                          quiet, nullptr);
        return true;
    }();
    if (!ready) reason = "the image library could not be started";
    return ready;
}

// The library's message, on one line, and its buffer emptied for the next file.
std::string library_error() {
    std::string text = lib::error_buffer();
    lib::error_clear();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (char& c : text)
        if (c == '\n') c = ';';
    return text.empty() ? "unknown error" : text;
}

bool format_of_loader(const char* loader, ImageFormat& format) {
    std::string name = loader;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::pair<const char*, ImageFormat> names[] = {
        {"jpeg", ImageFormat::jpeg}, {"png", ImageFormat::png}, {"tiff", ImageFormat::tiff},
        {"webp", ImageFormat::webp}, {"heif", ImageFormat::heif}, {"ppm", ImageFormat::ppm}};
    for (const auto& [part, f] : names)
        if (name.find(part) != std::string::npos) {
            format = f;
            return true;
        }
    return false;
}

// What the header says, refused when it is nothing the filter can render.
bool acceptable_layout(VipsImage* in, int& depth, std::string& reason) {
    const VipsBandFormat bf = lib::image_get_format(in);
    const int bands = lib::image_get_bands(in);
    if (bf == VIPS_FORMAT_FLOAT || bf == VIPS_FORMAT_DOUBLE || bf == VIPS_FORMAT_COMPLEX ||
        bf == VIPS_FORMAT_DPCOMPLEX) {
        reason = "floating-point samples are not supported (convert the image to 8 or 16 bits per channel)";
        return false;
    }
    if (bf != VIPS_FORMAT_UCHAR && bf != VIPS_FORMAT_USHORT) {
        reason = "signed or 32-bit samples are not supported (8 or 16 bits per channel expected)";
        return false;
    }
    if (in->Coding != VIPS_CODING_NONE) {
        reason = "Lab images are not supported (convert the image to RGB)";
        return false;
    }
    switch (lib::image_get_interpretation(in)) {
        case VIPS_INTERPRETATION_CMYK: reason = "CMYK images are not supported (convert the image to RGB)"; return false;
        case VIPS_INTERPRETATION_LAB:
        case VIPS_INTERPRETATION_LABS:
        case VIPS_INTERPRETATION_LCH:
        case VIPS_INTERPRETATION_CMC: reason = "Lab images are not supported (convert the image to RGB)"; return false;
        case VIPS_INTERPRETATION_XYZ:
        case VIPS_INTERPRETATION_YXY:
        case VIPS_INTERPRETATION_HSV:
        case VIPS_INTERPRETATION_FOURIER:
        case VIPS_INTERPRETATION_HISTOGRAM:
        case VIPS_INTERPRETATION_MATRIX:
            reason = "unsupported colour space (only grey and RGB images are supported)";
            return false;
        default: break;
    }
    if (bands < 1 || bands > 4) {
        reason = "unsupported number of channels (" + std::to_string(bands) + "; 1 to 4 expected)";
        return false;
    }
    depth = bf == VIPS_FORMAT_UCHAR ? 8 : 16;
    return true;
}

void copy_blob(VipsImage* in, const char* name, std::vector<std::uint8_t>& out) {
    const void* data = nullptr;
    size_t length = 0;
    if (lib::image_get_typeof(in, name) != 0 && lib::image_get_blob(in, name, &data, &length) == 0 && data)
        out.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + length);
}

// Rows arrive top to bottom and the rows that arrived are counted, so a file
// that ends early is refused. A buffer the file could hold is sized once from
// the header, its pages taken on every core; any other grows with the rows
// (file_could_hold).

struct Sink {
    std::uint8_t* bytes = nullptr;
    std::size_t row_bytes = 0;
    std::size_t rows = 0;
    // Where the buffer grows with the rows: makes room for `rows` rows and
    // returns the buffer, or null when memory runs short.
    std::function<std::uint8_t*(std::size_t rows)> grow;
    bool out_of_memory = false;
};

template <class T>
std::uint8_t* grown(std::vector<T>& v, std::size_t samples) {
    try {
        if (v.size() < samples) v.resize(samples);
        return reinterpret_cast<std::uint8_t*>(v.data());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int take_rows(VipsRegion* region, VipsRect* area, void* user) {
    auto* sink = static_cast<Sink*>(user);
    if (sink->grow && !(sink->bytes = sink->grow(static_cast<std::size_t>(area->top + area->height)))) {
        sink->out_of_memory = true;
        return -1;
    }
    // Where the library's VIPS_REGION_ADDR puts a pixel, with the pixel's size
    // asked through the loaded library.
    const std::size_t pixel = static_cast<std::size_t>(lib::format_sizeof_unsafe(region->im->BandFmt)) *
                              static_cast<std::size_t>(region->im->Bands);
    for (int y = 0; y < area->height; ++y) {
        const void* from = region->data + static_cast<std::size_t>(area->top + y - region->valid.top) * region->bpl +
                           static_cast<std::size_t>(area->left - region->valid.left) * pixel;
        std::memcpy(sink->bytes + static_cast<std::size_t>(area->top + y) * sink->row_bytes, from, sink->row_bytes);
    }
    sink->rows = std::max(sink->rows, static_cast<std::size_t>(area->top + area->height));
    return 0;
}

bool decode_pixels(VipsImage* in, std::uint64_t file_size, Image& img, std::string& reason) {
    Sink sink;
    const std::size_t row_samples = static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.channels);
    const std::size_t total = row_samples * static_cast<std::size_t>(img.height);
    sink.row_bytes = row_samples * (img.depth == 8 ? 1 : 2);
    const bool plausible = file_could_hold(sink.row_bytes * static_cast<std::uint64_t>(img.height), file_size);
    try {
        if (!plausible) {
            if (img.depth == 8) img.samples8.reserve(total);
            else img.file_values.reserve(total);
            sink.grow = [&img, row_samples](std::size_t rows) {
                return img.depth == 8 ? grown(img.samples8, rows * row_samples)
                                      : grown(img.file_values, rows * row_samples);
            };
        } else if (img.depth == 8) {
            size_image_buffer(img.samples8, total);
            sink.bytes = img.samples8.data();
        } else {
            size_image_buffer(img.file_values, total);
            sink.bytes = reinterpret_cast<std::uint8_t*>(img.file_values.data());
        }
    } catch (const std::bad_alloc&) {
        reason = "not enough memory";
        return false;
    }
    if (lib::sink_disc(in, take_rows, &sink) != 0) {
        reason = sink.out_of_memory ? "not enough memory" : "damaged or truncated data (" + library_error() + ")";
        return false;
    }
    if (sink.rows != static_cast<std::size_t>(img.height)) {
        reason = "damaged or truncated data";
        return false;
    }
    if (img.depth == 16) host_samples_from_file_values(img);
    return true;
}

std::vector<std::uint8_t> file_head(const Source& src, std::size_t n) {
    std::vector<std::uint8_t> head;
    if (src.path.empty()) {
        head.assign(src.bytes.begin(), src.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, src.bytes.size())));
        return head;
    }
    FilePtr f(std::fopen(src.path.c_str(), "rb"));
    head.resize(n);
    head.resize(f ? std::fread(head.data(), 1, n, f.get()) : 0);
    return head;
}

// A palette PNG without its colour table: libpng stops without a message.
bool png_palette_without_table(const Source& src) {
    const std::vector<std::uint8_t> h = file_head(src, 1 << 20);
    if (h.size() < 33 || h[25] != 3) return false;
    for (std::size_t at = 8; at + 8 <= h.size();) {
        const std::uint32_t length = big_endian32(h.data() + at);
        const std::string type(h.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               h.begin() + static_cast<std::ptrdiff_t>(at + 8));
        if (type == "PLTE") return false;
        if (type == "IDAT" || type == "IEND") return true;
        at += 12 + std::size_t(length);
    }
    return false;
}

// libvips stops reading a PNG after its last row; a file whose end chunk is
// missing or damaged has lost bytes all the same.
bool png_end_present(const Source& src) {
    static constexpr std::uint8_t end[] = {'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    std::vector<std::uint8_t> tail;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(src.size, 65536));
    if (src.path.empty()) {
        tail.assign(src.bytes.end() - static_cast<std::ptrdiff_t>(want), src.bytes.end());
    } else {
        FilePtr f(std::fopen(src.path.c_str(), "rb"));
        if (!f || std::fseek(f.get(), -static_cast<long>(want), SEEK_END) != 0) return false;
        tail.resize(want);
        if (std::fread(tail.data(), 1, want, f.get()) != want) return false;
    }
    return std::search(tail.begin(), tail.end(), std::begin(end), std::end(end)) != tail.end();
}

// Read by our TIFF reader, on a file of its own.
bool read_own_tiff(const Source& src, const ReadRequest& request, Image& img, std::string& reason) {
    FilePtr f = open_source(src);
    if (!f) {
        reason = std::strerror(errno);
        return false;
    }
    return read_tiff(f.get(), src, request, img, reason);
}

// The image header-first, sequentially; the library's warnings count as
// errors where they are its only word on damage.
bool open_image(const Source& src, VipsSource* source, ImageFormat format, Ref<VipsImage>& loaded,
                std::string& reason) {
    // libjpeg only warns about damaged data before filling in grey, so there a
    // warning is an error too; the other libraries warn about harmless things
    // (unknown TIFF tags, old PNG profiles) and report damage as errors.
    const VipsFailOn fail_on = format == ImageFormat::jpeg ? VIPS_FAIL_ON_WARNING : VIPS_FAIL_ON_ERROR;
    loaded.reset(lib::image_new_from_source(source, "", "access", VIPS_ACCESS_SEQUENTIAL, "fail_on", fail_on,
                                            nullptr));
    if (loaded) return true;
    reason = "cannot decode the file (" + library_error() + ")";
    if (format == ImageFormat::png && png_palette_without_table(src)) reason = "palette image without a colour table";
    return false;
}

// The header against the limits, the file's size and the caller's check (on
// the upright size), before any pixel is decoded.
bool header_fits(VipsImage* in, const Source& src, const ReadRequest& request, ImageFormat format, int& depth,
                 std::string& reason) {
    if (!acceptable_layout(in, depth, reason)) return false;
    const int width = lib::image_get_width(in), height = lib::image_get_height(in);
    const bool swap = std::clamp(lib::image_get_orientation(in), 1, 8) >= 5;
    return within_limits(std::uint64_t(width), std::uint64_t(height), std::uint64_t(lib::image_get_bands(in)),
                         depth, request.limits, reason) &&
           data_can_fit(format, std::uint64_t(width), std::uint64_t(height), src.size, reason) &&
           (!request.check_size || request.check_size(swap ? height : width, swap ? width : height, reason));
}

ImageMetadata metadata_of(VipsImage* in) {
    ImageMetadata meta;
    copy_blob(in, VIPS_META_ICC_NAME, meta.icc);
    copy_blob(in, VIPS_META_EXIF_NAME, meta.exif);
    copy_blob(in, VIPS_META_XMP_NAME, meta.xmp);
    copy_blob(in, VIPS_META_IPTC_NAME, meta.iptc);
    meta.orientation = std::clamp(lib::image_get_orientation(in), 1, 8);
    return meta;
}

// Turning the image upright needs it whole: decoded once into the library's
// memory, then turned while it is copied into ours. in is left as it was for
// orientation 1.
bool turn_upright(VipsImage*& in, int orientation, Ref<VipsImage>& whole, Ref<VipsImage>& upright,
                  std::string& reason) {
    if (orientation == 1) return true;
    whole.reset(lib::image_copy_memory(in));
    VipsImage* turned = nullptr;
    if (!whole || lib::autorot(whole.get(), &turned, nullptr) != 0) {
        reason = "damaged or truncated data (" + library_error() + ")";
        return false;
    }
    upright.reset(turned);
    in = upright.get();
    return true;
}

bool decode_loaded(const Source& src, const ReadRequest& request, Image& img, std::string& reason) {
    Ref<VipsSource> source(src.path.empty() ? lib::source_new_from_memory(src.bytes.data(), src.bytes.size())
                                            : lib::source_new_from_file(src.path.c_str()));
    if (!source) {
        reason = library_error();
        return false;
    }
    const char* loader = lib::foreign_find_load_source(source.get());
    ImageFormat format{};
    const bool known = loader && format_of_loader(loader, format);
    lib::error_clear();
    if ((known && format == ImageFormat::tiff) || (!known && has_tiff_signature(file_head(src, 4)))) {
        if (tiff_needs_own_reader(src)) return read_own_tiff(src, request, img, reason);
    }
    if (!known) {
        reason = "not a JPEG, PNG, TIFF, WebP, HEIF/HEIC or PPM/PGM file";
        return false;
    }
    Ref<VipsImage> loaded, whole, upright;
    int depth = 8;
    if (!open_image(src, source.get(), format, loaded, reason)) return false;
    VipsImage* in = loaded.get();
    if (!header_fits(in, src, request, format, depth, reason)) return false;
    ImageMetadata meta = metadata_of(in);
    if (!turn_upright(in, meta.orientation, whole, upright, reason)) return false;
    img.width = lib::image_get_width(in);
    img.height = lib::image_get_height(in);
    img.channels = lib::image_get_bands(in);
    img.depth = depth;
    img.format = format;
    if (!decode_pixels(in, src.size, img, reason)) return false;
    img.metadata = std::move(meta);
    if (format == ImageFormat::png && !png_end_present(src)) {
        reason = "damaged or truncated data (the file's end chunk is missing)";
        return false;
    }
    return true;
}

}  // namespace

bool codec_writes(ImageFormat format) { return format != ImageFormat::ppm; }

namespace {

// The metadata of a plain PNG or TIFF our readers decode, from the library's
// header read, on a file that says what our reader saw.
bool plain_file_metadata(const Source& src, ImageFormat format, int width, int height, int channels,
                         int depth_seen, ImageMetadata& meta) {
    std::lock_guard<std::mutex> hold(library_lock());
    lib::error_clear();
    Ref<VipsSource> source(src.path.empty() ? lib::source_new_from_memory(src.bytes.data(), src.bytes.size())
                                            : lib::source_new_from_file(src.path.c_str()));
    Ref<VipsImage> loaded;
    std::string reason;
    int depth = 0;
    const char* loader = source ? lib::foreign_find_load_source(source.get()) : nullptr;
    ImageFormat found{};
    bool same = loader && format_of_loader(loader, found) && found == format &&
                open_image(src, source.get(), format, loaded, reason) &&
                acceptable_layout(loaded.get(), depth, reason) && depth == depth_seen &&
                lib::image_get_width(loaded.get()) == width && lib::image_get_height(loaded.get()) == height &&
                lib::image_get_bands(loaded.get()) == channels;
    if (same) meta = metadata_of(loaded.get());
    loaded.reset();
    source.reset();
    const char* said = lib::error_buffer();
    same = same && !(said && *said) && meta.orientation == 1;
    lib::error_clear();
    return same;
}

}  // namespace

bool upright_size(const Source& src, int& width, int& height) {
    std::string reason;
    if (!library_ready(reason)) return false;
    std::lock_guard<std::mutex> hold(library_lock());
    lib::error_clear();
    Ref<VipsSource> source(src.path.empty() ? lib::source_new_from_memory(src.bytes.data(), src.bytes.size())
                                            : lib::source_new_from_file(src.path.c_str()));
    Ref<VipsImage> loaded;
    if (source) loaded.reset(lib::image_new_from_source(source.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (loaded) {
        const bool swap = std::clamp(lib::image_get_orientation(loaded.get()), 1, 8) >= 5;
        width = swap ? lib::image_get_height(loaded.get()) : lib::image_get_width(loaded.get());
        height = swap ? lib::image_get_width(loaded.get()) : lib::image_get_height(loaded.get());
    }
    loaded.reset();
    source.reset();
    lib::error_clear();
    return width > 0 && height > 0;
}

bool decode(const Source& src, const ReadRequest& request, Image& img, std::string& reason) {
    // Plain PNGs and strip TIFFs by our own readers, outside the lock; the library reads the rest.
    // Starting the library is a twentieth of a second: our readers start it
    // only for the metadata, beside their decoding.
    const std::vector<std::uint8_t> head = file_head(src, 8);
    const bool png = has_png_signature(head);
    if (png || has_tiff_signature(head)) {
        const ImageFormat format = png ? ImageFormat::png : ImageFormat::tiff;
        const auto metadata = [&](int width, int height, int channels, int depth, ImageMetadata& meta) {
            std::string ignored;
            return library_ready(ignored) && plain_file_metadata(src, format, width, height, channels, depth, meta);
        };
        if (png ? read_plain_png(src, request, metadata, img) : read_plain_tiff(src, request, metadata, img))
            return true;
    }
    if (!library_ready(reason)) return false;
    std::lock_guard<std::mutex> hold(library_lock());
    lib::error_clear();
    if (!decode_loaded(src, request, img, reason)) return false;
    // The JPEG, PNG and TIFF loaders, meeting damage in the last rows or at the
    // file's end, can only say so in the error buffer when they are closed: what
    // they said there is a refusal too, never a half-decoded image. (libheif's
    // reader leaves harmless notes there about probing past the file's end.)
    const bool checks_late = img.format == ImageFormat::jpeg || img.format == ImageFormat::png ||
                             img.format == ImageFormat::tiff;
    if (const char* late = lib::error_buffer(); checks_late && late && *late) {
        img = Image{};
        reason = "damaged or truncated data (" + library_error() + ")";
        return false;
    }
    return true;
}

namespace {

// The samples as the 8-bit encoders take them: 16-bit images scaled down.
bool encoder_input(const Image& img, bool drop_alpha, std::vector<std::uint8_t>& scratch, Ref<VipsImage>& out,
                   std::string& reason) {
    const std::size_t n = img.sample_count();
    const std::uint8_t* data = img.samples8.data();
    if (img.depth == 16) {
        scratch.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            scratch[i] = static_cast<std::uint8_t>((img.samples16[i] * 255u + 16384u) / 32768u);
        data = scratch.data();
    }
    Ref<VipsImage> base(lib::image_new_from_memory(data, n, img.width, img.height, img.channels, VIPS_FORMAT_UCHAR));
    if (!base) {
        reason = library_error();
        return false;
    }
    VipsImage* bands = base.get();
    Ref<VipsImage> colours;
    if (drop_alpha && img.has_alpha()) {
        VipsImage* c = nullptr;
        if (lib::extract_band(base.get(), &c, 0, "n", img.colour_channels(), nullptr) != 0) {
            reason = library_error();
            return false;
        }
        colours.reset(c);
        bands = c;
    }
    const VipsInterpretation interpretation =
        img.colour_channels() == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
    VipsImage* tagged = nullptr;
    if (lib::copy(bands, &tagged, "interpretation", interpretation, nullptr) != 0) {
        reason = library_error();
        return false;
    }
    out.reset(tagged);
    const std::pair<const char*, const std::vector<std::uint8_t>*> blobs[] = {
        {VIPS_META_ICC_NAME, &img.metadata.icc},
        {VIPS_META_EXIF_NAME, &img.metadata.exif},
        {VIPS_META_XMP_NAME, &img.metadata.xmp},
        {VIPS_META_IPTC_NAME, &img.metadata.iptc}};
    for (const auto& [name, blob] : blobs)
        if (!blob->empty()) lib::image_set_blob_copy(tagged, name, blob->data(), blob->size());
    // The samples are upright: whatever the source said, the output says so.
    lib::image_set_int(tagged, VIPS_META_ORIENTATION, 1);
    return true;
}

}  // namespace

bool encode(std::FILE* f, ImageFormat format, const Image& img, std::span<const std::uint16_t> values16,
            const SaveOptions& options, std::string& reason) {
    // The library starts with the first file written or read, whatever its format.
    if (!library_ready(reason)) return false;
    // PNG and TIFF are deflated on every core here rather than on one in the library.
    if (format == ImageFormat::png) return write_png(f, img, values16, options, reason);
    if (format == ImageFormat::tiff) return write_tiff(f, img, values16, options, reason);
    std::vector<std::uint8_t> scratch;
    Ref<VipsImage> in;
    if (!encoder_input(img, format == ImageFormat::jpeg, scratch, in, reason)) return false;
    Ref<VipsTarget> target(lib::target_new_to_descriptor(fileno(f)));
    if (!target) {
        reason = library_error();
        return false;
    }
    int rc = -1;
    const int q = options.quality;
    switch (format) {
        case ImageFormat::jpeg:
            // Full-resolution chroma: blurred highlights carry strong colour edges.
            rc = lib::jpegsave_target(in.get(), target.get(), "Q", q > 0 ? q : 95, "subsample_mode",
                                      VIPS_FOREIGN_SUBSAMPLE_OFF, nullptr);
            break;
        case ImageFormat::webp: rc = lib::webpsave_target(in.get(), target.get(), "Q", q > 0 ? q : 90, nullptr); break;
        case ImageFormat::heif:
            rc = lib::heifsave_target(in.get(), target.get(), "Q", q > 0 ? q : 90, "compression",
                                      VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, nullptr);
            break;
        case ImageFormat::png:
        case ImageFormat::tiff: return false;  // written above
        case ImageFormat::ppm: reason = "PPM files are not written"; return false;
    }
    if (rc != 0) {
        reason = library_error();
        return false;
    }
    return true;
}

}  // namespace velum::host::files
