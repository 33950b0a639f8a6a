// The image model's few operations: sample access, allocation within the
// shape bounds, and the 16-bit values a save writes back.
#include "host/image.h"

#include <atomic>
#include <new>

#include "host/image_files/ordered_bands.h"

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

namespace {

bool bit_of(std::span<const std::uint64_t> bits, std::size_t i) { return (bits[i / 64] >> (i % 64)) & 1u; }

// Runs body(begin, end) over [0, n) in pieces of whole bit words on every
// core: a camera-size image has tens of millions of samples, and the pieces
// share no word.
template <class Body>
void for_each_word_run(std::size_t n, Body&& body) {
    constexpr std::size_t piece = std::size_t{64} << 14;
    const int pieces = static_cast<int>((n + piece - 1) / piece);
    files::for_each_item(files::band_threads(0, pieces), pieces, [&](int p, int) {
        const std::size_t begin = std::size_t(p) * piece;
        body(begin, std::min(n, begin + piece));
    });
}

}  // namespace

bool pack_file_value_bits(std::span<const std::uint16_t> loaded, std::span<const std::uint16_t> file_values,
                          std::vector<std::uint64_t>& bits) {
    bits.clear();
    if (loaded.size() != file_values.size()) return false;
    try {
        bits.assign((file_values.size() + 63) / 64, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::atomic<bool> packable{true};
    for_each_word_run(file_values.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint16_t f = file_values[i];
            if (host_from_file16(f) != loaded[i]) {
                packable.store(false, std::memory_order_relaxed);
                return;
            }
            bits[i / 64] |= std::uint64_t{file_value_bit(f)} << (i % 64);
        }
    });
    if (packable.load()) return true;
    bits.clear();
    return false;
}

void unpack_file_value_bits(std::span<std::uint16_t> loaded_to_file, std::span<const std::uint64_t> bits) {
    for_each_word_run(loaded_to_file.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            loaded_to_file[i] = file_value_from_bit(loaded_to_file[i], bit_of(bits, i));
    });
}

void file_values_for_save(std::span<const std::uint16_t> host, std::span<const std::uint16_t> loaded,
                          std::span<const std::uint64_t> bits, std::size_t first, std::uint16_t* out) {
    for (std::size_t i = 0; i < host.size(); ++i) {
        const std::uint16_t h = host[i];
        out[i] = loaded[i] == h ? file_value_from_bit(h, bit_of(bits, first + i)) : file_from_host16(h);
    }
}

}  // namespace velum::host
