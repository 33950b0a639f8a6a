// What every reader shares: the file's bytes opened for it, the signatures that
// name its format, and the checks a header passes before anything of the
// image's size is allocated.
#include "host/image_files/codec.h"
#include "host/image_files/ordered_bands.h"

#include <algorithm>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace velum::host::files {

namespace {

// The bytes of a file given in memory, in a temporary file the readers can seek in.
std::FILE* file_from_bytes(std::span<const std::uint8_t> bytes) {
    std::FILE* f = std::tmpfile();
    if (!f) return nullptr;
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fflush(f) != 0) {
        std::fclose(f);
        return nullptr;
    }
    std::rewind(f);
    return f;
}

}  // namespace

FilePtr open_source(const Source& src) {
    return FilePtr(src.path.empty() ? file_from_bytes(src.bytes) : std::fopen(src.path.c_str(), "rb"));
}

bool has_png_signature(std::span<const std::uint8_t> h) {
    return h.size() >= 8 && std::equal(std::begin(png_file_signature), std::end(png_file_signature), h.begin());
}

bool has_jpeg_signature(std::span<const std::uint8_t> h) {
    return h.size() >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF;
}

// Classic TIFF (42) and BigTIFF (43), in either byte order.
bool has_tiff_signature(std::span<const std::uint8_t> h) {
    return h.size() >= 4 && ((h[0] == 'I' && h[1] == 'I' && (h[2] == 42 || h[2] == 43) && h[3] == 0) ||
                             (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && (h[3] == 42 || h[3] == 43)));
}

bool within_limits(std::uint64_t width, std::uint64_t height, std::uint64_t channels, int depth,
                   const DecodeLimits& limits, std::string& reason) {
    const std::uint64_t bytes_per_sample = depth > 8 ? 2 : 1;
    if (width == 0 || height == 0) {
        reason = "the image has no pixels";
        return false;
    }
    if (width > max_image_side || height > max_image_side || width * height > limits.max_pixels ||
        width * height * channels * bytes_per_sample > limits.max_bytes) {
        reason = "the image is too large (" + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels; at most " + std::to_string(limits.max_pixels) +
                 " pixels can be rendered on this machine)";
        return false;
    }
    return true;
}

bool data_can_fit(ImageFormat format, std::uint64_t width, std::uint64_t height, std::uint64_t file_size,
                  std::string& reason) {
    // Pixels one byte of data can describe at most: deflate packs about 1032 bytes
    // into one, and a 1-bit PNG row holds 8 pixels a byte; a JPEG needs at least
    // one coded decision per 8 x 8 block, which even arithmetic coding does not
    // squeeze below a few hundredths of a bit.
    std::uint64_t per_byte = 0;
    if (format == ImageFormat::png) per_byte = 8 * 1100;
    else if (format == ImageFormat::jpeg) per_byte = 65536;
    else return true;
    if (width * height > file_size * per_byte + 65536) {
        reason = "the image data cannot fit in the file (truncated or corrupt)";
        return false;
    }
    return true;
}

bool header_acceptable(const ReadRequest& request, std::uint64_t w, std::uint64_t h, std::uint64_t channels,
                       int depth, std::string& reason) {
    if (!within_limits(w, h, channels, depth, request.limits, reason)) return false;
    return !request.check_size || request.check_size(static_cast<int>(w), static_cast<int>(h), reason);
}

template <class T>
void size_image_buffer(std::vector<T>& v, std::size_t n) {
    v.reserve(n);
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // The buffer's pages are taken on every core before its values are set;
    // a kernel without the call leaves them to the first touch, as before.
    constexpr std::uintptr_t page = 4096, part = std::uintptr_t(8) << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(v.data()) + page - 1) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(v.data() + n) & ~(page - 1);
    if (end > begin + part) {
        const int parts = static_cast<int>((end - begin + part - 1) / part);
        for_each_item(band_threads(0, parts), parts, [&](int i, int) {
            const std::uintptr_t from = begin + std::uintptr_t(i) * part;
            (void)madvise(reinterpret_cast<void*>(from), std::min(part, end - from), MADV_POPULATE_WRITE);
        });
    }
#endif
    v.resize(n);
}
template void size_image_buffer(std::vector<std::uint8_t>& v, std::size_t n);
template void size_image_buffer(std::vector<std::uint16_t>& v, std::size_t n);

template <class T>
void copy_image_buffer(const std::vector<T>& from, std::vector<T>& to) {
    constexpr std::size_t part = (std::size_t(8) << 20) / sizeof(T);
    if (from.size() <= part) {
        // Not into to's storage: a lent camera-size buffer is not kept for a small copy.
        std::vector<T>(from).swap(to);
        return;
    }
    if (to.size() != from.size()) {
        std::vector<T>().swap(to);
        size_image_buffer(to, from.size());
    }
    const std::size_t n = from.size();
    const int parts = static_cast<int>((n + part - 1) / part);
    for_each_item(band_threads(0, parts), parts, [&](int i, int) {
        const std::size_t begin = std::size_t(i) * part;
        std::memcpy(to.data() + begin, from.data() + begin, std::min(part, n - begin) * sizeof(T));
    });
}
template void copy_image_buffer(const std::vector<std::uint8_t>& from, std::vector<std::uint8_t>& to);
template void copy_image_buffer(const std::vector<std::uint16_t>& from, std::vector<std::uint16_t>& to);

void host_samples_from_file_values(Image& img) {
    size_image_buffer(img.samples16, img.file_values.size());
    // host_from_file16(f) is (f + 1) / 2 for every 16-bit f: a form the compiler
    // vectorises, run on every core.
    constexpr std::size_t band = std::size_t(1) << 20;
    const std::size_t n = img.file_values.size();
    const int bands = static_cast<int>((n + band - 1) / band);
    const std::uint16_t* from = img.file_values.data();
    std::uint16_t* to = img.samples16.data();
    for_each_item(band_threads(0, bands), bands, [&](int b, int) {
        const std::size_t begin = std::size_t(b) * band, end = std::min(n, begin + band);
        for (std::size_t i = begin; i < end; ++i) to[i] = static_cast<std::uint16_t>((from[i] + 1u) >> 1);
    });
}

}  // namespace velum::host::files
