// The zlib stream inflated in pieces: the very bytes of a one-piece inflate for
// every way zlib writes a stream, and false, never a crash or a wrong image,
// for a stream that is damaged or of another length.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "host/image_files/parallel_inflate.h"

using velum::host::files::inflate_zlib_split;
using velum::host::files::SplitInflate;

namespace {

// Rows of a grainy picture with PNG-like filter bytes, some flat stretches
// and some repeated ones, so that zlib writes literals, near and far copies.
std::vector<std::uint8_t> picture_bytes(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> v(size);
    std::mt19937 rng(seed);
    std::normal_distribution<double> grain(0.0, 6.0);
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t row = i / 3001, col = i % 3001;
        if (col == 0) {
            v[i] = static_cast<std::uint8_t>(row % 5);
        } else if (row % 7 == 3) {
            v[i] = 200;  // a flat row
        } else if (row % 11 == 5 && i >= 3001 * 4) {
            v[i] = v[i - 3001 * 4];  // a row seen four rows up
        } else {
            v[i] = static_cast<std::uint8_t>(std::clamp(128.0 + 60.0 * std::sin(double(col) / 300.0) + grain(rng),
                                                        0.0, 255.0));
        }
    }
    return v;
}

std::vector<std::uint8_t> zlib_stream(const std::vector<std::uint8_t>& raw, int level, int strategy) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy), Z_OK);
    std::vector<std::uint8_t> out(deflateBound(&z, raw.size()) + 64);
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// What a one-piece inflate makes of the stream, or nothing when it refuses it.
bool one_piece(const std::vector<std::uint8_t>& stream, std::vector<std::uint8_t>& out) {
    uLongf size = static_cast<uLongf>(out.size());
    uLong used = static_cast<uLong>(stream.size());
    return uncompress2(out.data(), &size, stream.data(), &used) == Z_OK && size == out.size() &&
           used == stream.size();
}

constexpr SplitInflate kSmallPieces{6, 1 << 17};

}  // namespace

TEST(SplitInflate, GivesTheBytesOfAOnePieceInflateForEveryKindOfStream) {
    const std::vector<std::uint8_t> raw = picture_bytes(std::size_t{3} << 20, 1);
    struct Case {
        const char* name;
        int level, strategy;
        bool splits;  // has blocks with their own codes to cut at
    };
    const Case cases[] = {
        {"level 1", 1, Z_DEFAULT_STRATEGY, true},  {"level 6", 6, Z_DEFAULT_STRATEGY, true},
        {"level 9", 9, Z_DEFAULT_STRATEGY, true},  {"Huffman only", 6, Z_HUFFMAN_ONLY, true},
        {"runs", 6, Z_RLE, true},                  {"fixed codes", 6, Z_FIXED, false},
        {"stored", 0, Z_DEFAULT_STRATEGY, false},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> stream = zlib_stream(raw, c.level, c.strategy);
        for (int threads : {2, 3, 6}) {
            std::vector<std::uint8_t> out(raw.size(), 0xAB);
            const bool split = inflate_zlib_split(stream, out, SplitInflate{threads, 1 << 17});
            EXPECT_EQ(split, c.splits) << c.name << ", " << threads << " threads";
            if (split) {
                EXPECT_TRUE(out == raw) << c.name << ", " << threads << " threads";
            }
        }
    }
}

TEST(SplitInflate, TooShortAStreamOrOneThreadIsLeftToTheOnePieceInflate) {
    const std::vector<std::uint8_t> raw = picture_bytes(std::size_t{1} << 20, 2);
    const std::vector<std::uint8_t> stream = zlib_stream(raw, 6, Z_DEFAULT_STRATEGY);
    std::vector<std::uint8_t> out(raw.size());
    EXPECT_FALSE(inflate_zlib_split(stream, out, SplitInflate{6, stream.size()}));
    EXPECT_FALSE(inflate_zlib_split(stream, out, SplitInflate{1, 1 << 17}));
    EXPECT_TRUE(inflate_zlib_split(stream, out, kSmallPieces));
    EXPECT_TRUE(out == raw);
}

// Whatever is damaged, the pieces never give bytes the one-piece inflate would
// not: either both refuse, or (a flip inside a literal's bits it cannot see
// before the check sum) the split refuses too.
TEST(SplitInflate, ADamagedStreamOrAnotherLengthIsRefused) {
    const std::vector<std::uint8_t> raw = picture_bytes(std::size_t{3} << 20, 3);
    const std::vector<std::uint8_t> good = zlib_stream(raw, 6, Z_DEFAULT_STRATEGY);
    struct Damage {
        std::string name;
        std::vector<std::uint8_t> stream;
        std::size_t out_size;
    };
    std::vector<Damage> damages;
    damages.push_back({"one byte short of output", good, raw.size() - 1});
    damages.push_back({"one byte more of output", good, raw.size() + 1});
    damages.push_back({"cut short", std::vector<std::uint8_t>(good.begin(), good.end() - 1000), raw.size()});
    {
        std::vector<std::uint8_t> s = good;
        s.push_back(0);
        damages.push_back({"a byte after the end", s, raw.size()});
    }
    {
        std::vector<std::uint8_t> s = good;
        s.back() ^= 1;
        damages.push_back({"check sum", s, raw.size()});
    }
    {
        std::vector<std::uint8_t> s = good;
        s[0] = 0x79;
        damages.push_back({"header", s, raw.size()});
    }
    std::mt19937 rng(9);
    for (int i = 0; i < 40; ++i) {
        std::vector<std::uint8_t> s = good;
        const std::size_t at = 2 + rng() % (s.size() - 6);
        s[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        damages.push_back({"bit flip at " + std::to_string(at), s, raw.size()});
    }
    for (int i = 0; i < 10; ++i) {
        std::vector<std::uint8_t> s = good;
        const std::size_t at = 2 + rng() % (s.size() - 6);
        for (std::size_t k = at; k < std::min(s.size() - 4, at + 300); ++k) s[k] = static_cast<std::uint8_t>(rng());
        damages.push_back({"garbage at " + std::to_string(at), s, raw.size()});
    }
    for (const Damage& d : damages) {
        std::vector<std::uint8_t> out(d.out_size), reference(d.out_size);
        const bool split = inflate_zlib_split(d.stream, out, kSmallPieces);
        const bool whole = one_piece(d.stream, reference);
        if (split) {
            EXPECT_TRUE(whole) << d.name;
            EXPECT_TRUE(out == reference) << d.name;
        }
    }
}

// A picture that repeats every 20 KB copies window bytes on and on: past a few
// megabytes a piece gives up and leaves the stream to the one-piece inflate.
TEST(SplitInflate, APieceThatNeverLeavesItsWindowGivesUp) {
    std::vector<std::uint8_t> raw(20000);
    std::mt19937 rng(4);
    for (std::uint8_t& v : raw) v = static_cast<std::uint8_t>(rng());
    raw.reserve(std::size_t{12} << 20);
    while (raw.size() < (std::size_t{12} << 20)) raw.push_back(raw[raw.size() - 20000]);
    const std::vector<std::uint8_t> stream = zlib_stream(raw, 6, Z_DEFAULT_STRATEGY);
    std::vector<std::uint8_t> out(raw.size());
    EXPECT_FALSE(inflate_zlib_split(stream, out, SplitInflate{2, 1 << 10}));
    std::vector<std::uint8_t> reference(raw.size());
    EXPECT_TRUE(one_piece(stream, reference));
}
