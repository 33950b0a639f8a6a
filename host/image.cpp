// The image model's few operations: sample access, allocation within the
// shape bounds, and the 16-bit values a save writes back.
#include "host/image.h"

#include <algorithm>
#include <atomic>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// A word of bits at a time: the per-sample loops with a shift by the sample's
// place in its word do not vectorise, and these run over whole camera-size
// images while the command waits.
#if defined(__SSE2__)
const __m128i* at(const std::uint16_t* p) { return reinterpret_cast<const __m128i*>(p); }

// 0 or 1 in each of 8 lanes, from bits 0 .. 7 of byte.
__m128i lanes_of(std::uint64_t byte) {
    const __m128i place = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
    const __m128i set = _mm_cmpeq_epi16(_mm_and_si128(_mm_set1_epi16(static_cast<short>(byte & 0xFF)), place), place);
    return _mm_srli_epi16(set, 15);
}
#endif

// The bits of m (at most 64) file values f loaded as loaded; false where one
// is not the host value of its file value.
bool pack_word(const std::uint16_t* f, const std::uint16_t* loaded, std::size_t m, std::uint64_t& word) {
#if defined(__SSE2__)
    if (m == 64) {
        const __m128i zero = _mm_setzero_si128();
        __m128i differ = zero;
        std::uint64_t odd = 0;
        for (int k = 0; k < 64; k += 16) {
            const __m128i a = _mm_loadu_si128(at(f + k)), b = _mm_loadu_si128(at(f + k + 8));
            // host_from_file16(f) is (f + 1) / 2, which the rounded average with 0 gives without overflow.
            differ = _mm_or_si128(differ, _mm_xor_si128(_mm_avg_epu16(a, zero), _mm_loadu_si128(at(loaded + k))));
            differ = _mm_or_si128(differ, _mm_xor_si128(_mm_avg_epu16(b, zero), _mm_loadu_si128(at(loaded + k + 8))));
            // Each value's lowest bit to its sign, then one mask bit a value.
            const __m128i low = _mm_packs_epi16(_mm_slli_epi16(a, 15), _mm_slli_epi16(b, 15));
            odd |= std::uint64_t(unsigned(_mm_movemask_epi8(low))) << k;
        }
        word = ~odd;
        return _mm_movemask_epi8(_mm_cmpeq_epi8(differ, zero)) == 0xFFFF;
    }
#endif
    std::uint64_t bits = 0;
    unsigned differ = 0;
    for (std::size_t j = 0; j < m; ++j) {
        differ |= host_from_file16(f[j]) ^ loaded[j];
        bits |= std::uint64_t{file_value_bit(f[j])} << j;
    }
    word = bits;
    return differ == 0;
}

// The file values of m (at most 64) loaded samples v, in place, from their word of bits.
void unpack_word(std::uint16_t* v, std::uint64_t word, std::size_t m) {
#if defined(__SSE2__)
    if (m == 64) {
        const __m128i one = _mm_set1_epi16(1);
        for (int k = 0; k < 64; k += 8) {
            __m128i* p = reinterpret_cast<__m128i*>(v + k);
            const __m128i h = _mm_loadu_si128(p);
            // 2h + bit - 1, modulo 2^16 as file_value_from_bit.
            _mm_storeu_si128(p, _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(h, h), lanes_of(word >> k)), one));
        }
        return;
    }
#endif
    for (std::size_t j = 0; j < m; ++j) v[j] = file_value_from_bit(v[j], (word >> j) & 1u);
}

// file_values_for_save for m (at most 64) samples from the start of a word of bits.
void save_word(const std::uint16_t* host, const std::uint16_t* loaded, std::uint64_t word, std::size_t m,
               std::uint16_t* out) {
#if defined(__SSE2__)
    if (m == 64) {
        const __m128i one = _mm_set1_epi16(1), sign = _mm_set1_epi16(-32768);
        // Unsigned compares as signed ones, the sign bit flipped on both sides.
        const __m128i half = _mm_set1_epi16(short(16384 ^ 32768)), three_halves = _mm_set1_epi16(short(49152 ^ 32768));
        for (int k = 0; k < 64; k += 8) {
            const __m128i h = _mm_loadu_si128(at(host + k));
            const __m128i twice = _mm_add_epi16(h, h);
            const __m128i original = _mm_sub_epi16(_mm_add_epi16(twice, lanes_of(word >> k)), one);
            // file_from_host16(h), modulo 2^16 as its cast, is 2h less 1 above
            // 16384 and less 1 more above 49152 (where a plug-in wrote past the scale).
            const __m128i flipped = _mm_xor_si128(h, sign);
            const __m128i scaled = _mm_add_epi16(
                _mm_add_epi16(twice, _mm_cmpgt_epi16(flipped, half)), _mm_cmpgt_epi16(flipped, three_halves));
            const __m128i same = _mm_cmpeq_epi16(h, _mm_loadu_si128(at(loaded + k)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                             _mm_or_si128(_mm_and_si128(same, original), _mm_andnot_si128(same, scaled)));
        }
        return;
    }
#endif
    for (std::size_t j = 0; j < m; ++j) {
        const std::uint16_t h = host[j];
        out[j] = loaded[j] == h ? file_value_from_bit(h, (word >> j) & 1u) : file_from_host16(h);
    }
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
    const std::size_t n = file_values.size();
    for_each_word_run(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; i += 64) {
            if (!pack_word(&file_values[i], &loaded[i], std::min<std::size_t>(64, end - i), bits[i / 64])) {
                packable.store(false, std::memory_order_relaxed);
                return;
            }
        }
    });
    if (packable.load()) return true;
    bits.clear();
    return false;
}

void unpack_file_value_bits(std::span<std::uint16_t> loaded_to_file, std::span<const std::uint64_t> bits) {
    for_each_word_run(loaded_to_file.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; i += 64)
            unpack_word(&loaded_to_file[i], bits[i / 64], std::min<std::size_t>(64, end - i));
    });
}

void file_values_for_save(std::span<const std::uint16_t> host, std::span<const std::uint16_t> loaded,
                          std::span<const std::uint64_t> bits, std::size_t first, std::uint16_t* out) {
    // Up to the first whole word, the words, then what is left of the last.
    std::size_t i = 0;
    const std::size_t n = host.size();
    while (i < n) {
        const std::size_t place = (first + i) % 64, m = std::min(64 - place, n - i);
        save_word(&host[i], &loaded[i], bits[(first + i) / 64] >> place, m, out + i);
        i += m;
    }
}

}  // namespace velum::host
