// The front of the image files: extensions, limits, the temporary-file save and
// the distance files, over the codecs behind host/image_files/codec.h.
#include "host/image_io.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <utility>

#include "host/final_rows.h"
#include "host/image_files/codec.h"
#include "host/image_files/parallel_writers.h"

#ifndef _WIN32
#include <unistd.h>
#else
#include <process.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace velum::host {

namespace {

struct Extension {
    const char* ext;
    ImageFormat format;
};
// Entries are lower case with the dot, because format_from_extension lowers the path's extension
// and then compares exactly. Their order is also the order in which writable_extensions_text lists
// them.
constexpr Extension extensions[] = {
    {".png", ImageFormat::png},   {".tif", ImageFormat::tiff},  {".tiff", ImageFormat::tiff},
    {".jpg", ImageFormat::jpeg},  {".jpeg", ImageFormat::jpeg}, {".webp", ImageFormat::webp},
    {".heic", ImageFormat::heif}, {".heif", ImageFormat::heif},
};

// Only the last extension counts: "scan.old.TIFF" gives ".TIFF", lowered to ".tiff", hence tiff. A
// known extension whose codec cannot write in this build is refused like an unknown one, and fmt
// is then left untouched.
bool format_from_extension(const std::string& path, ImageFormat& fmt) {
    std::string ext = std::filesystem::path(path).extension().string();
    // tolower is undefined for negative values, which bytes of a non-ASCII name can be where char
    // is signed, hence the cast.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const Extension& e : extensions)
        if (ext == e.ext && files::codec_writes(e.format)) {
            fmt = e.format;
            return true;
        }
    return false;
}

// Returns 0 when the system does not tell, and default_decode_limits then leaves out its memory
// bound.
std::uint64_t physical_memory() {
#ifdef _WIN32
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx fails unless the structure's size is filled in first.
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status)) return status.ullTotalPhys;
    return 0;
#else
    // sysconf returns -1 for a value it cannot give, so both are tested before they become
    // unsigned. The product is taken in 64 bits because long may have only 32.
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && page > 0 ? std::uint64_t(pages) * std::uint64_t(page) : 0;
#endif
}

// A fresh file beside the target; exclusive creation so that two saves never share one.
files::FilePtr create_temporary(const std::string& target, std::string& temp_path) {
#ifdef _WIN32
    const long pid = _getpid();
#else
    const long pid = static_cast<long>(getpid());
#endif
    // Kept across calls, so each attempt in this process tries a new number.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // For target "a.png", process 412 and counter 0 this is "a.png.tmp412-0". Staying in the
        // target's folder lets put_in_place finish with a plain rename.
        temp_path = target + ".tmp" + std::to_string(pid) + "-" + std::to_string(counter++);
        if (std::FILE* f = std::fopen(temp_path.c_str(), "w+bx")) return files::FilePtr(f);
        // Only a name already taken is worth another try; a missing folder or a refused permission
        // would fail the same way under every name. The callers put this errno into their message,
        // so nothing that could change it belongs between here and them.
        if (errno != EEXIST) break;
    }
    // An empty name means no file was made. StagedSave relies on this: discard() removes whatever
    // temp_ names.
    temp_path.clear();
    return nullptr;
}

// The shape and the originals, whatever the samples.
bool check_shape(const Image& img, std::span<const std::uint16_t> originals, std::string& reason) {
    // The order matters: the signs are tested before the casts to unsigned, and both sides are
    // bounded before the total sample count is compared.
    if (img.width <= 0 || img.height <= 0 || img.channels < 1 || img.channels > 4 ||
        (img.depth != 8 && img.depth != 16) || std::uint64_t(img.width) > max_image_side ||
        std::uint64_t(img.height) > max_image_side || img.sample_count() > max_image_samples) {
        reason = "invalid image (size, channels or depth out of range)";
        return false;
    }
    // Empty originals mean there are none. For an 8-bit image their size is not checked, since
    // encode_samples drops them.
    if (img.depth == 16 && !originals.empty() && originals.size() != img.sample_count()) {
        reason = "original file values do not match the image size";
        return false;
    }
    return true;
}

bool check_image(const Image& img, std::span<const std::uint16_t> originals, std::string& reason) {
    const std::size_t n = img.sample_count();
    // The shape is checked first without the originals, so a bad size is reported ahead of missing
    // samples, and missing samples ahead of originals that do not match.
    if (!check_shape(img, {}, reason)) return false;
    if ((img.depth == 8 && img.samples8.size() != n) || (img.depth == 16 && img.samples16.size() != n)) {
        reason = "image samples do not match its size";
        return false;
    }
    return check_shape(img, originals, reason);
}

bool read_any(const files::Source& src, const std::string& name, const files::ReadRequest& request,
              Image& img, std::string& error) {
    img = Image{};
    error.clear();
    std::string reason;
    bool ok = false;
    if (src.size == 0) {
        reason = "the file is empty";
    } else {
        // An image within the limits can still need more memory than is free; callers expect false
        // and a message then, not an exception.
        try {
            ok = files::decode(src, request, img, reason);
        } catch (const std::bad_alloc&) {
            reason = "not enough memory";
            ok = false;
        }
    }
    if (!ok) {
        // A decode that failed midway may have filled part of img, and callers are promised an
        // empty image.
        img = Image{};
        error = "cannot read image \"" + name + "\": " + (reason.empty() ? "unknown error" : reason);
    }
    return ok;
}

bool read_path(const std::string& path, const files::ReadRequest& request, Image& img, std::string& error) {
    img = Image{};
    std::error_code ec;
    // load_distance_image looks for exactly this text, here and in read_any, to reword the
    // message; change all three together.
    const std::string prefix = "cannot read image \"" + path + "\": ";
    // On POSIX systems fopen can open a folder for reading, so it would not be caught below. An
    // error in this test counts as "not a folder" and is left for fopen to report.
    if (std::filesystem::is_directory(path, ec)) {
        error = prefix + "it is a folder";
        return false;
    }
    // Opened once here for the message a person needs (missing, no permission).
    files::FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        error = prefix + std::strerror(errno);
        return false;
    }
    f.reset();
    files::Source src;
    src.path = path;
    src.size = std::filesystem::file_size(path, ec);
    // On failure file_size returns the largest possible value; 0 makes read_any refuse the file
    // instead of handing that size to the decoder.
    if (ec) src.size = 0;
    return read_any(src, path, request, img, error);
}

}  // namespace

DecodeLimits default_decode_limits() {
    DecodeLimits limits;
    limits.max_pixels = max_image_side * max_image_side;
    // Two bytes a sample, the 16-bit case.
    limits.max_bytes = max_image_samples * 2;
    // With 8 GiB reported, 2^33 / 32 allows 268,435,456 pixels, fewer than the 357,913,941 of the
    // three-channel bound below, so memory decides. With 16 GiB it would allow 536,870,912, and
    // the bound below decides.
    if (const std::uint64_t memory = physical_memory(); memory > 0)
        limits.max_pixels = std::min(limits.max_pixels, memory / render_bytes_per_pixel);
    // Keeps an RGB image of max_pixels within max_image_samples.
    limits.max_pixels = std::min(limits.max_pixels, max_image_samples / 3);
    return limits;
}

bool writable_extension(const std::string& path) {
    ImageFormat fmt{};
    return format_from_extension(path, fmt);
}

// Also false for an extension this build cannot write, not just for the lossless formats.
bool quality_applies(const std::string& path) {
    ImageFormat fmt{};
    return format_from_extension(path, fmt) && fmt != ImageFormat::png && fmt != ImageFormat::tiff;
}

std::string writable_extensions_text() {
    std::vector<std::string> names;
    for (const Extension& e : extensions)
        if (files::codec_writes(e.format)) names.push_back(e.ext);
    std::string text;
    // Three names read ".png, .tif or .tiff". The test for the first name comes before the one for
    // the last, so a single name gets no " or ".
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}

bool load_image(const std::string& path, Image& img, std::string& error) {
    return load_image(path, default_decode_limits(), img, error);
}

bool load_image(const std::string& path, const DecodeLimits& limits, Image& img, std::string& error) {
    files::ReadRequest request;
    request.limits = limits;
    return read_path(path, request, img, error);
}

bool decode_image(std::span<const std::uint8_t> bytes, const std::string& name, const DecodeLimits& limits,
                  Image& img, std::string& error) {
    // src only borrows the bytes and has no path. An empty span has size 0 and ends in read_any as
    // an empty file.
    files::Source src;
    src.bytes = bytes;
    src.size = bytes.size();
    files::ReadRequest request;
    request.limits = limits;
    return read_any(src, name, request, img, error);
}

bool save_image(const std::string& path, const Image& img, std::string& error) {
    return save_image(path, img, img.file_values, SaveOptions{}, error);
}

bool save_image(const std::string& path, const Image& img, std::span<const std::uint16_t> originals,
                std::string& error) {
    return save_image(path, img, originals, SaveOptions{}, error);
}

namespace {

// What a save is asked is checked before anything is touched; reason says why not.
bool check_save(const std::string& path, const Image& img, std::span<const std::uint16_t> originals,
                const SaveOptions& options, ImageFormat& fmt, std::string& reason) {
    // This also sets fmt, which the caller needs to choose the encoder.
    if (!format_from_extension(path, fmt)) {
        reason = "unknown file extension (use " + writable_extensions_text() + ")";
        return false;
    }
    if (!check_image(img, originals, reason)) return false;
    // 0 passes, as it stands for the format's default; -1 and 101 are refused, whatever the
    // format.
    if (options.quality < 0 || options.quality > 100) {
        reason = "the quality must be 1 to 100";
        return false;
    }
    return true;
}

// PNG and TIFF from the host samples (from rows once final, where given), each
// band working out its own 16-bit file values; the other formats through the codec.
bool encode_samples(std::FILE* f, ImageFormat fmt, const Image& img, std::span<const std::uint16_t> originals,
                    const SaveOptions& options, FinalRows* rows, const files::BandedWrite& how,
                    std::string& reason, std::span<const std::uint64_t> original_bits = {}) {
    // rows is null whenever this branch is taken, because StagedSave::begin refuses these formats;
    // the codec reads the samples from img itself.
    if (fmt != ImageFormat::png && fmt != ImageFormat::tiff) return files::encode(f, fmt, img, {}, options, reason);
    const bool wide = img.depth == 16;
    // An 8-bit image goes without originals, and the bits go along only with the originals they
    // belong to. src points into the caller's data, which must stay alive until the writer
    // returns.
    files::BandSource src{&img, {}, wide ? originals : std::span<const std::uint16_t>{}, rows,
                          wide && !originals.empty() ? original_bits : std::span<const std::uint64_t>{}};
    return fmt == ImageFormat::png ? files::write_png_banded(f, src, how, reason)
                                   : files::write_tiff_banded(f, src, how, reason);
}

// Encodes into the fresh file f, flushed and closed (f is released either way).
template <class Encode>
bool encode_and_close(files::FilePtr f, Encode&& encode, std::string& reason) {
    bool ok = false;
    try {
        ok = encode(f.get());
    } catch (const std::bad_alloc&) {
        reason = "not enough memory";
    }
    // A successful encode may still have data in the stdio buffer, so a full disk can show up only
    // at this flush.
    if (ok && (std::fflush(f.get()) != 0 || std::ferror(f.get()))) {
        ok = false;
        reason = std::string("write error (") + std::strerror(errno) + ")";
    }
    // Released so that the result of fclose can be checked, since closing may also report a failed
    // write. The file is closed even after a failed encode, whose reason is then kept.
    std::FILE* raw = f.release();
    if (std::fclose(raw) != 0 && ok) {
        ok = false;
        reason = std::string("write error (") + std::strerror(errno) + ")";
    }
    return ok;
}

// The finished temporary file over path; reason says why not.
bool put_in_place(const std::string& temp, const std::string& path, std::string& reason) {
    std::error_code ec;
    // Replaces an existing target. The file must be closed by now, as Windows may refuse to rename
    // an open one.
    std::filesystem::rename(temp, path, ec);
    if (!ec) return true;
    reason = "cannot replace the file (" + ec.message() + ")";
    return false;
}

std::string write_prefix(const std::string& path) { return "cannot write image \"" + path + "\": "; }

}  // namespace

bool save_image(const std::string& path, const Image& img, std::span<const std::uint16_t> originals,
                const SaveOptions& options, std::string& error) {
    error.clear();
    ImageFormat fmt{};
    std::string reason;
    if (!check_save(path, img, originals, options, fmt, reason)) {
        error = write_prefix(path) + reason;
        return false;
    }
    std::string temp;
    files::FilePtr f = create_temporary(path, temp);
    if (!f) {
        error = write_prefix(path) + "cannot create a temporary file in its folder (" + std::strerror(errno) + ")";
        return false;
    }
    // The && keeps the target untouched unless encoding, flushing and closing all succeeded. The
    // encoder and encode_and_close report into the same reason.
    const bool ok = encode_and_close(
                        std::move(f),
                        [&](std::FILE* file) {
                            return encode_samples(file, fmt, img, originals, options, nullptr, {}, reason);
                        },
                        reason) &&
                    put_in_place(temp, path, reason);
    // Whichever step failed, the temporary file still has its own name here. An error in removing
    // it is ignored so that the first reason is the one reported.
    if (!ok) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        error = write_prefix(path) + (reason.empty() ? "unknown error" : reason);
    }
    return ok;
}

// ---------------------------------------------------------------- a save in two halves

StagedSave::~StagedSave() { discard(); }

bool StagedSave::begin(const std::string& path, const Image& shape, std::span<const std::uint16_t> originals,
                       std::string& error, std::span<const std::uint64_t> original_bits) {
    // An earlier save that was not finished is dropped, so one object can serve several saves in
    // turn.
    discard();
    error.clear();
    ImageFormat fmt{};
    std::string reason;
    // Only check_shape fills reason, and it runs last, so an empty reason means the extension or
    // format was refused.
    if (!format_from_extension(path, fmt) || (fmt != ImageFormat::png && fmt != ImageFormat::tiff) ||
        !check_shape(shape, originals, reason)) {
        error = write_prefix(path) + (reason.empty() ? "only PNG and TIFF files are staged" : reason);
        return false;
    }
    files::FilePtr f = create_temporary(path, temp_);
    if (!f) {
        error = write_prefix(path) + "cannot create a temporary file in its folder (" + std::strerror(errno) + ")";
        return false;
    }
    file_ = f.release();
    path_ = path;
    // Kept as a pointer, like the spans below, and read again in write(); nothing is copied.
    shape_ = &shape;
    originals_ = originals;
    original_bits_ = original_bits;
    format_ = fmt;
    return true;
}

bool StagedSave::write(FinalRows& rows, int threads, std::size_t band_bytes, int late_threads) {
    // True before begin() and after a first write(). A second call therefore changes nothing, and
    // written_ keeps the first result for finish().
    if (!file_) return false;
    // Ownership leaves file_ at once, so discard() cannot close the same file again.
    files::FilePtr f(std::exchange(file_, nullptr));
    written_ = encode_and_close(
        std::move(f),
        [&](std::FILE* file) {
            return encode_samples(file, format_, *shape_, originals_, SaveOptions{}, &rows,
                                  files::BandedWrite{threads, band_bytes, late_threads}, reason_, original_bits_);
        },
        reason_);
    return written_;
}

bool StagedSave::finish(std::string& error) {
    error.clear();
    if (temp_.empty()) return false;
    // The rename is skipped when write() failed or never ran.
    const bool ok = written_ && put_in_place(temp_, path_, reason_);
    // After the rename the temporary name is no longer ours, so it is cleared before discard()
    // could remove it. On failure the message is built here because discard() clears reason_.
    if (ok) temp_.clear();
    else error = write_prefix(path_) + (reason_.empty() ? "unknown error" : reason_);
    discard();
    return ok;
}

// Harmless to repeat: each part acts only on what is still held. The file is closed before it is
// removed, as Windows may refuse to delete an open one. shape_ and the spans keep old values, but
// write() does not read them while file_ is null.
void StagedSave::discard() {
    if (file_) std::fclose(std::exchange(file_, nullptr));
    if (!temp_.empty()) {
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
        temp_.clear();
    }
    written_ = false;
    reason_.clear();
}

namespace {

// The first channel of full as out, moved down in place: no second copy of the file.
void keep_first_channel(Image& full, Image& out) {
    out.width = full.width;
    out.height = full.height;
    out.channels = 1;
    out.depth = full.depth;
    out.format = full.format;
    // Widened before multiplying: 50000 x 50000 is 2,500,000,000, more than a 32-bit int holds.
    const std::size_t pixels = static_cast<std::size_t>(full.width) * full.height;
    const std::size_t step = static_cast<std::size_t>(full.channels);
    if (full.depth == 8) {
        // Going upwards is what makes this work in place: i * step is never below i, so no sample
        // is overwritten before it is read. With RGB, slot 1 takes slot 3 and slot 2 takes slot 6.
        for (std::size_t i = 0; i < pixels; ++i) full.samples8[i] = full.samples8[i * step];
        full.samples8.resize(pixels);
        out.samples8 = std::move(full.samples8);
        return;
    }
    for (std::size_t i = 0; i < pixels; ++i) {
        full.samples16[i] = full.samples16[i * step];
        // Uses the same offsets as the samples, so file_values must be as long as samples16; both
        // shrink together and still match pixel for pixel.
        full.file_values[i] = full.file_values[i * step];
    }
    full.samples16.resize(pixels);
    full.file_values.resize(pixels);
    out.samples16 = std::move(full.samples16);
    out.file_values = std::move(full.file_values);
}

}  // namespace

bool load_distance_image(const std::string& path, int width, int height, Image& out,
                         std::string& error) {
    out = Image{};
    Image full;
    bool wrong_size = false;
    files::ReadRequest request;
    request.limits = default_decode_limits();
    // Captures locals by reference, which holds because request is used only within this call.
    // wrong_size later turns "cannot read" into "cannot use", since the file itself was readable.
    request.check_size = [&](int w, int h, std::string& reason) {
        if (w == width && h == height) return true;
        wrong_size = true;
        reason = "it is " + std::to_string(w) + " x " + std::to_string(h) + " pixels but the image is " +
                 std::to_string(width) + " x " + std::to_string(height) + " pixels";
        return false;
    };
    if (!read_path(path, request, full, error)) {
        // Named as the distance file it is, so it is not taken for the photo.
        const std::string cut = "cannot read image \"" + path + "\": ";
        // Tests that error starts with cut. For "d.png" of the wrong size the result begins:
        // cannot use distance file "d.png": it is 640 x 480 pixels. A message without that start
        // passes unchanged.
        if (error.rfind(cut, 0) == 0)
            error = std::string(wrong_size ? "cannot use" : "cannot read") + " distance file \"" + path + "\": " +
                    error.substr(cut.size());
        return false;
    }
    if (full.channels == 1) {
        out = std::move(full);
        // keep_first_channel does not carry metadata over either, so both routes return an image
        // without it.
        out.metadata = ImageMetadata{};
        return true;
    }
    try {
        keep_first_channel(full, out);
    } catch (const std::bad_alloc&) {
        // keep_first_channel sets the size fields first, so out could otherwise claim a size
        // without samples.
        out = Image{};
        error = "cannot read distance file \"" + path + "\": not enough memory";
        return false;
    }
    return true;
}

}  // namespace velum::host
