// The image model's few operations: sample access, allocation within the
// shape bounds, and the 16-bit values a save writes back.
#include "host/image.h"

#include <new>

namespace velum::host {

namespace {

std::size_t sample_index(const Image& img, int x, int y, int c) {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width) + static_cast<std::size_t>(x)) *
               static_cast<std::size_t>(img.channels) +
           static_cast<std::size_t>(c);
}

}  // namespace

unsigned Image::sample(int x, int y, int c) const {
    const std::size_t i = sample_index(*this, x, y, c);
    return depth == 16 ? samples16[i] : samples8[i];
}

void Image::set_sample(int x, int y, int c, unsigned value) {
    const std::size_t i = sample_index(*this, x, y, c);
    if (depth == 16) samples16[i] = static_cast<std::uint16_t>(value);
    else samples8[i] = static_cast<std::uint8_t>(value);
}

bool Image::allocate(int w, int h, int ch, int d) {
    if (w <= 0 || h <= 0 || ch < 1 || ch > 4 || (d != 8 && d != 16) || std::uint64_t(w) > max_image_side ||
        std::uint64_t(h) > max_image_side ||
        std::uint64_t(w) * std::uint64_t(h) * std::uint64_t(ch) > max_image_samples)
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
    file_values_for_save(host, keep ? originals : std::span<const std::uint16_t>{}, out.data());
}

void file_values_for_save(std::span<const std::uint16_t> host,
                          std::span<const std::uint16_t> originals, std::uint16_t* out) {
    if (originals.empty()) {
        for (std::size_t i = 0; i < host.size(); ++i) out[i] = file_from_host16(host[i]);
        return;
    }
    for (std::size_t i = 0; i < host.size(); ++i) {
        const std::uint16_t h = host[i], o = originals[i];
        out[i] = host_from_file16(o) == h ? o : file_from_host16(h);
    }
}

}  // namespace velum::host
