// inflate_zlib_split: a zlib stream cut into pieces at block starts, the
// pieces inflated at once, their windows filled in afterwards.
#include "host/image_files/parallel_inflate.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <zlib.h>

#include "host/image_files/ordered_bands.h"

namespace velum::host::files {

namespace {

constexpr std::size_t kWindow = 32768;

// ---------------------------------------------------------------- bits

// The stream's bits, least significant first, read through a 64-bit buffer.
// Past the end it reads zeros and counts them, so that a decode running off
// the stream fails when it is checked instead of reading out of bounds.
class Bits {
public:
    Bits(const std::uint8_t* data, std::size_t size, std::size_t bit) : data_(data), size_(size) {
        pos_ = bit / 8;
        refill();
        drop(static_cast<int>(bit % 8));
    }
    // At least 56 bits in the buffer afterwards.
    void refill() {
        if (pos_ + 8 <= size_) {
            std::uint64_t v;
            std::memcpy(&v, data_ + pos_, sizeof v);
            buf_ |= v << count_;
            pos_ += static_cast<std::size_t>((63 - count_) >> 3);
            count_ |= 56;
            return;
        }
        while (count_ <= 56) {
            const std::uint64_t b = pos_ < size_ ? data_[pos_] : 0;
            buf_ |= b << count_;
            ++pos_;
            count_ += 8;
        }
    }
    std::uint64_t peek() const { return buf_; }
    void drop(int n) {
        buf_ >>= n;
        count_ -= n;
    }
    // n <= 32 bits; the buffer must hold them (refill first).
    std::uint32_t take(int n) {
        const std::uint32_t v = static_cast<std::uint32_t>(buf_ & ((std::uint64_t{1} << n) - 1));
        drop(n);
        return v;
    }
    std::uint32_t read(int n) {
        if (count_ < n) refill();
        return take(n);
    }
    int count() const { return count_; }
    // Bits taken so far from the start of the data.
    std::size_t position() const { return pos_ * 8 - static_cast<std::size_t>(count_); }
    bool overrun() const { return position() > size_ * 8; }
    void align() { drop(count_ % 8); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::uint64_t buf_ = 0;
    int count_ = 0;
};

// ---------------------------------------------------------------- codes

constexpr int kFastBits = 12;

// A canonical Huffman code: a table of the codes up to kFastBits long, by
// their next bits (symbol << 4 | length; 0 for a longer code, which is
// decoded bit by bit from the counts).
struct Code {
    std::uint16_t fast[1 << kFastBits];
    std::uint16_t count[16];
    std::uint16_t symbol[320];
};

std::uint32_t reversed(std::uint32_t code, int length) {
    std::uint32_t r = 0;
    for (int i = 0; i < length; ++i, code >>= 1) r = (r << 1) | (code & 1);
    return r;
}

// Builds the code of n lengths. As zlib takes them: over-subscribed never;
// incomplete only when single_allowed and the longest code is one bit (or
// there is none at all, which fails when used).
bool build_code(Code& c, const std::uint8_t* lengths, int n, bool single_allowed) {
    std::memset(c.count, 0, sizeof c.count);
    for (int s = 0; s < n; ++s) ++c.count[lengths[s]];
    c.count[0] = 0;
    int left = 1, longest = 0;
    for (int len = 1; len < 16; ++len) {
        left <<= 1;
        left -= c.count[len];
        if (left < 0) return false;
        if (c.count[len]) longest = len;
    }
    if (left > 0 && !(single_allowed && longest <= 1)) return false;
    std::uint16_t offsets[16];
    offsets[1] = 0;
    for (int len = 1; len < 15; ++len) offsets[len + 1] = static_cast<std::uint16_t>(offsets[len] + c.count[len]);
    for (int s = 0; s < n; ++s)
        if (lengths[s]) c.symbol[offsets[lengths[s]]++] = static_cast<std::uint16_t>(s);
    std::memset(c.fast, 0, sizeof c.fast);
    std::uint32_t code = 0;
    int k = 0;
    for (int len = 1; len <= kFastBits; ++len) {
        for (int i = 0; i < c.count[len]; ++i, ++k, ++code) {
            const std::uint16_t entry = static_cast<std::uint16_t>(c.symbol[k] << 4 | len);
            for (std::uint32_t j = reversed(code, len); j < (1u << kFastBits); j += 1u << len) c.fast[j] = entry;
        }
        code <<= 1;
    }
    return true;
}

// The next symbol, or -1 for bits that are no code. The buffer holds 15 bits.
int decode_symbol(Bits& b, const Code& c) {
    const std::uint16_t e = c.fast[b.peek() & ((1u << kFastBits) - 1)];
    if (e != 0) {
        b.drop(e & 15);
        return e >> 4;
    }
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
        code |= static_cast<int>(b.take(1));
        const int count = c.count[len];
        if (code - count < first) return c.symbol[index + (code - first)];
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    return -1;
}

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                             33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

struct BlockCodes {
    Code literal, distance;
};

// The codes of a block with its own codes, read after its three header bits.
bool read_dynamic_codes(Bits& b, BlockCodes& codes) {
    static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    b.refill();
    const int nlit = static_cast<int>(b.take(5)) + 257, ndist = static_cast<int>(b.take(5)) + 1;
    const int ncode = static_cast<int>(b.take(4)) + 4;
    if (nlit > 286 || ndist > 30) return false;
    std::uint8_t lengths[320] = {};
    for (int i = 0; i < ncode; ++i) lengths[kOrder[i]] = static_cast<std::uint8_t>(b.read(3));
    Code& lc = codes.literal;  // the code lengths' code, before the literal code takes its place
    if (!build_code(lc, lengths, 19, false)) return false;
    std::uint8_t all[320] = {};
    for (int i = 0; i < nlit + ndist;) {
        b.refill();
        const int sym = decode_symbol(b, lc);
        if (sym < 0) return false;
        if (sym < 16) {
            all[i++] = static_cast<std::uint8_t>(sym);
            continue;
        }
        int repeat, value = 0;
        if (sym == 16) {
            if (i == 0) return false;
            value = all[i - 1];
            repeat = 3 + static_cast<int>(b.take(2));
        } else if (sym == 17) {
            repeat = 3 + static_cast<int>(b.take(3));
        } else {
            repeat = 11 + static_cast<int>(b.take(7));
        }
        if (i + repeat > nlit + ndist) return false;
        while (repeat-- > 0) all[i++] = static_cast<std::uint8_t>(value);
    }
    if (all[256] == 0) return false;  // no end of block
    return build_code(codes.literal, all, nlit, true) && build_code(codes.distance, all + nlit, ndist, true);
}

const BlockCodes& fixed_codes() {
    static const BlockCodes codes = [] {
        BlockCodes c;
        std::uint8_t lengths[320];
        for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        build_code(c.literal, lengths, 288, false);
        for (int s = 0; s < 32; ++s) lengths[s] = 5;
        build_code(c.distance, lengths, 32, false);
        return c;
    }();
    return codes;
}

// ---------------------------------------------------------------- output

// A growing buffer of the system's pages rather than the heap's: once a large
// heap block is freed the allocator keeps later blocks of that size on its
// heap, where the render's buffers then stay after they are freed.
class Pages {
public:
    Pages() = default;
    Pages(const Pages&) = delete;
    Pages& operator=(const Pages&) = delete;
    ~Pages() { release(); }
    void* data() const { return p_; }
    std::size_t capacity() const { return capacity_; }
    // At least `bytes`, the contents kept; false (unchanged) when none can be had.
    bool grow(std::size_t bytes) {
#if defined(__linux__)
        bytes = (bytes + 4095) & ~std::size_t{4095};
        void* q = p_ ? mremap(p_, capacity_, bytes, MREMAP_MAYMOVE)
                     : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (q == MAP_FAILED) return false;
#else
        void* q = std::realloc(p_, bytes);
        if (!q) return false;
#endif
        p_ = q;
        capacity_ = bytes;
        return true;
    }

private:
    void release() {
#if defined(__linux__)
        if (p_) munmap(p_, capacity_);
#else
        std::free(p_);
#endif
    }
    void* p_ = nullptr;
    std::size_t capacity_ = 0;
};

// A piece's output. Until 32 KB have passed with no byte taken from the
// window before the piece, every byte is kept as a word: below 256 the byte
// itself, else 256 + its offset in that window. The bytes follow once no copy
// can reach a window byte any more (at once, for a piece with no window).
class PieceOutput {
public:
    // limit: the most bytes it may hold (a stream's whole output).
    PieceOutput(bool window, std::size_t limit) : words_mode_(window), limit_(limit) {}
    bool in_words() const { return words_mode_; }
    std::size_t size() const { return size_; }
    std::size_t head() const { return head_; }
    const std::uint16_t* head_words() const { return words(); }
    std::uint8_t* bytes() { return bytes_ptr(); }
    // Writes go straight into `into` (capacity bytes) instead of a buffer of
    // its own: the first piece's bytes are already where they belong.
    void write_into(std::uint8_t* into, std::size_t capacity) {
        external_ = into;
        capacity_ = capacity;
    }

    // Room for the fast loop: the bytes, where a symbol's longest copy and
    // the 16 bytes a whole-chunk copy may write beyond it still fit up to
    // size `safe`. False in word mode.
    struct Fast {
        std::uint8_t* base;
        std::size_t size, safe;
    };
    bool fast(Fast& f) {
        if (words_mode_) return false;
        room_bytes(kFastRoom);  // short of it the fast loop just stops sooner
        f.base = bytes_ptr();
        f.size = size_;
        f.safe = capacity_ > kSymbolRoom ? capacity_ - kSymbolRoom : 0;
        return f.size <= f.safe;
    }
    void fast_done(const Fast& f) { size_ = f.size; }

    // The output ends: words still kept become bytes.
    bool finish() {
        if (!words_mode_) return true;
        head_ = size_;
        words_mode_ = false;
        if (!room_bytes(0)) return false;
        std::uint8_t* out = bytes_ptr();
        for (std::size_t i = 0; i < size_; ++i) out[i] = static_cast<std::uint8_t>(words()[i]);
        return true;
    }

    bool literal(std::uint32_t v) {
        if (words_mode_) {
            if (!room_words(1)) return false;
            words()[size_++] = static_cast<std::uint16_t>(v);
            return settle();
        }
        if (!room_bytes(1)) return false;
        bytes_ptr()[size_++] = static_cast<std::uint8_t>(v);
        return true;
    }
    bool copy(std::size_t length, std::size_t distance) {
        if (words_mode_) {
            if (distance > size_ + kWindow || !room_words(length)) return false;
            std::uint16_t* w = words();
            for (std::size_t i = 0; i < length; ++i, ++size_) {
                const std::uint16_t v = size_ >= distance
                                            ? w[size_ - distance]
                                            : static_cast<std::uint16_t>(256 + kWindow - (distance - size_));
                if (v >= 256) last_window_ = size_ + 1;
                w[size_] = v;
            }
            return settle();
        }
        if (distance > size_ || !room_bytes(length)) return false;
        std::uint8_t* out = bytes_ptr() + size_;
        const std::uint8_t* from = out - distance;
        if (distance >= length) {
            std::memcpy(out, from, length);
        } else {
            for (std::size_t i = 0; i < length; ++i) out[i] = from[i];
        }
        size_ += length;
        return true;
    }

private:
    std::uint8_t* bytes_ptr() { return external_ ? external_ : static_cast<std::uint8_t*>(bytes_.data()); }
    std::uint16_t* words() const { return static_cast<std::uint16_t*>(words_.data()); }
    // In word mode: once a window's length of words has no window byte, no
    // later copy can reach one; the words become bytes from here on.
    bool settle() { return size_ - last_window_ < kWindow || finish(); }
    bool room_words(std::size_t more) {
        if (size_ + more <= word_capacity_) return true;
        // Window bytes that keep being copied on (a picture repeating every
        // few kilobytes) would keep the whole piece in words, twice its bytes:
        // past a few megabytes the one-call inflate does better.
        if (size_ + more > limit_ || size_ + more > kMostWords) return false;
        const std::size_t want = std::max<std::size_t>(2 * (size_ + more), std::size_t{1} << 16);
        if (!words_.grow(want * sizeof(std::uint16_t))) return false;
        word_capacity_ = words_.capacity() / sizeof(std::uint16_t);
        return true;
    }
    bool room_bytes(std::size_t more) {
        if (size_ + more <= capacity_) return true;
        if (external_ || size_ + more > limit_) return false;  // more than the stream holds
        const std::size_t want = std::max<std::size_t>(2 * (size_ + more), std::size_t{1} << 20);
        if (!bytes_.grow(want)) return false;
        capacity_ = bytes_.capacity();
        return true;
    }

    static constexpr std::size_t kSymbolRoom = 258 + 16;
    static constexpr std::size_t kMostWords = std::size_t{4} << 20;
    static constexpr std::size_t kFastRoom = std::size_t{1} << 16;

    bool words_mode_;
    Pages words_;
    std::size_t word_capacity_ = 0;
    Pages bytes_;
    std::uint8_t* external_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t limit_;
    std::size_t size_ = 0;
    std::size_t last_window_ = 0;  // one past the last word taken from the window
    std::size_t head_ = 0;         // words kept before the bytes began
};

// ---------------------------------------------------------------- blocks

enum class BlockEnd { ok, last, fault };

// The next literal or length symbol; -1 for bits that are no code or lie past
// the stream.
inline int next_symbol(Bits& b, const BlockCodes& codes) {
    b.refill();
    return b.overrun() ? -1 : decode_symbol(b, codes.literal);
}

// The length and distance of the copy a length symbol (257 and up) starts.
inline bool read_copy(Bits& b, const BlockCodes& codes, int sym, std::size_t& length, std::size_t& distance) {
    const int li = sym - 257;
    if (li >= 29) return false;
    length = kLengthBase[li] + b.take(kLengthExtra[li]);
    if (b.count() < 30) b.refill();
    const int ds = decode_symbol(b, codes.distance);
    if (ds < 0 || ds >= 30) return false;
    distance = kDistanceBase[ds] + b.take(kDistanceExtra[ds]);
    return true;
}

enum class FastEnd { block_end, room, fault };

// Symbols straight into the bytes while there is room for any of them.
FastEnd inflate_fast(Bits& b, const BlockCodes& codes, PieceOutput::Fast& f) {
    std::uint8_t* const base = f.base;
    std::size_t size = f.size;
    FastEnd end = FastEnd::room;
    while (size <= f.safe) {
        const int sym = next_symbol(b, codes);
        if (sym >= 0 && sym < 256) {
            base[size++] = static_cast<std::uint8_t>(sym);
            continue;
        }
        if (sym == 256) {
            end = FastEnd::block_end;
            break;
        }
        std::size_t length, distance;
        if (sym < 0 || !read_copy(b, codes, sym, length, distance) || distance > size) {
            end = FastEnd::fault;
            break;
        }
        std::uint8_t* d = base + size;
        const std::uint8_t* from = d - distance;
        if (distance >= 16) {
            // Whole 16-byte chunks: each is read before it can be written.
            for (std::size_t i = 0; i < length; i += 16) std::memcpy(d + i, from + i, 16);
        } else if (distance == 1) {
            std::memset(d, from[0], length);
        } else {
            for (std::size_t i = 0; i < length; ++i) d[i] = from[i];
        }
        size += length;
    }
    f.size = size;
    return end;
}

// The symbols of one block with codes, up to its end: in the fast loop while
// it has room, else one at a time through the piece's checks.
BlockEnd inflate_coded(Bits& b, const BlockCodes& codes, PieceOutput& out) {
    for (;;) {
        PieceOutput::Fast f;
        if (out.fast(f)) {
            const FastEnd end = inflate_fast(b, codes, f);
            out.fast_done(f);
            if (end == FastEnd::fault) return BlockEnd::fault;
            if (end == FastEnd::block_end) return BlockEnd::ok;
        }
        const int sym = next_symbol(b, codes);
        if (sym >= 0 && sym < 256) {
            if (!out.literal(static_cast<std::uint32_t>(sym))) return BlockEnd::fault;
            continue;
        }
        if (sym == 256) return BlockEnd::ok;
        std::size_t length, distance;
        if (sym < 0 || !read_copy(b, codes, sym, length, distance) || !out.copy(length, distance))
            return BlockEnd::fault;
    }
}

BlockEnd inflate_stored(Bits& b, PieceOutput& out) {
    b.align();
    const std::uint32_t len = b.read(16), nlen = b.read(16);
    if ((len ^ 0xffffu) != nlen) return BlockEnd::fault;
    for (std::uint32_t i = 0; i < len; ++i)
        if (!out.literal(b.read(8))) return BlockEnd::fault;
    return b.overrun() ? BlockEnd::fault : BlockEnd::ok;
}

// One block from its header on.
BlockEnd inflate_block(Bits& b, BlockCodes& scratch, PieceOutput& out) {
    const std::uint32_t head = b.read(3);
    const bool final = (head & 1) != 0;
    BlockEnd end;
    switch (head >> 1) {
        case 0: end = inflate_stored(b, out); break;
        case 1: end = inflate_coded(b, fixed_codes(), out); break;
        case 2: end = read_dynamic_codes(b, scratch) ? inflate_coded(b, scratch, out) : BlockEnd::fault; break;
        default: return BlockEnd::fault;
    }
    if (end == BlockEnd::fault || b.overrun()) return BlockEnd::fault;
    return final ? BlockEnd::last : BlockEnd::ok;
}

// Whether a block with its own codes, not the last, starts at `bit` and
// decodes whole, with a window before it.
bool block_starts_at(const std::uint8_t* data, std::size_t size, std::size_t bit, BlockCodes& scratch) {
    Bits b(data, size, bit);
    if ((b.peek() & 7) != 4) return false;  // not last (bit 0 clear), own codes (bits 1-2: 2)
    b.drop(3);
    if (!read_dynamic_codes(b, scratch)) return false;
    PieceOutput trial(true, std::size_t{1} << 24);  // a block's worth is far less
    return inflate_coded(b, scratch, trial) == BlockEnd::ok && !b.overrun();
}

// ---------------------------------------------------------------- pieces

struct Piece {
    std::size_t from = 0;  // bit where its first block starts
    std::size_t to = 0;    // bit where the next piece's first block starts (the last piece: the data's end)
    bool last = false;
    std::unique_ptr<PieceOutput> out;
    bool ok = false;
};

bool inflate_piece(const std::uint8_t* data, std::size_t size, Piece& p) {
    Bits b(data, size, p.from);
    auto scratch = std::make_unique<BlockCodes>();
    for (;;) {
        const std::size_t at = b.position();
        if (!p.last && at >= p.to) return at == p.to && p.out->finish();
        const BlockEnd end = inflate_block(b, *scratch, *p.out);
        if (end == BlockEnd::fault) return false;
        if (end == BlockEnd::last) return p.last && (b.position() + 7) / 8 == size && p.out->finish();
    }
}

// How far from a cut a block start is looked for. zlib's blocks are a few
// tens of kilobytes; a stream without blocks of their own codes (stored or
// fixed ones only) would otherwise cost a look at every bit of every piece.
constexpr std::size_t kSearchBits = std::size_t{256} << 13;  // 256 KB

// The first block start in [from, to), or to when there is none near from.
std::size_t find_block_start(const std::uint8_t* data, std::size_t size, std::size_t from, std::size_t to) {
    auto scratch = std::make_unique<BlockCodes>();
    const std::size_t end = to - from > kSearchBits ? from + kSearchBits : to;
    for (std::size_t bit = from; bit < end; ++bit)
        if (block_starts_at(data, size, bit, *scratch)) return bit;
    return to;
}

std::uint32_t big_endian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

bool zlib_header_ok(std::uint8_t cmf, std::uint8_t flg) {
    return (cmf & 0x0f) == 8 && (cmf >> 4) <= 7 && ((cmf << 8) | flg) % 31 == 0 && (flg & 0x20) == 0;
}

// Pieces cut where blocks start, the first from the data's start: the data
// in `wanted` even stretches, each piece from the first block start in its
// stretch (none: the stretch joins the piece before).
bool cut_pieces(const std::uint8_t* data, std::size_t size, int wanted, int threads, std::size_t limit,
                std::vector<Piece>& pieces) {
    const std::size_t bits = size * 8, n = static_cast<std::size_t>(wanted);
    auto stretch_end = [&](std::size_t k) { return k + 1 == n ? bits : bits / n * (k + 1); };
    std::vector<std::size_t> starts(n, 0);
    for_each_item(threads, wanted - 1, [&](int item, int) {
        const std::size_t k = static_cast<std::size_t>(item) + 1;
        starts[k] = find_block_start(data, size, bits / n * k, stretch_end(k));
    });
    pieces.clear();
    for (std::size_t k = 0; k < n; ++k) {
        if (k > 0 && starts[k] >= stretch_end(k)) continue;
        Piece p;
        p.from = starts[k];
        p.out = std::make_unique<PieceOutput>(k > 0, limit);
        pieces.push_back(std::move(p));
    }
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        pieces[k].last = k + 1 == pieces.size();
        pieces[k].to = pieces[k].last ? bits : pieces[k + 1].from;
    }
    return pieces.size() > 1;
}

// Piece k's window bytes filled in from the 32 KB that end piece k - 1.
void fill_window(std::vector<Piece>& pieces, std::size_t k) {
    PieceOutput& before = *pieces[k - 1].out;
    PieceOutput& out = *pieces[k].out;
    const std::uint8_t* window = before.bytes() + (before.size() - kWindow);
    const std::uint16_t* words = out.head_words();
    std::uint8_t* bytes = out.bytes();
    for (std::size_t i = 0; i < out.head(); ++i)
        if (words[i] >= 256) bytes[i] = window[words[i] - 256];
}

// Every piece's window filled in. A piece whose own window bytes end more
// than 32 KB before its end ends in final bytes; when all do, the pieces are
// filled in at once, else in order.
bool fill_windows(std::vector<Piece>& pieces, int threads) {
    bool apart = true;
    for (std::size_t k = 0; k + 1 < pieces.size(); ++k) {
        const PieceOutput& out = *pieces[k].out;
        if (out.size() < kWindow) return false;
        apart = apart && out.head() + kWindow <= out.size();
    }
    const int count = static_cast<int>(pieces.size()) - 1;
    if (apart) {
        for_each_item(threads, count, [&](int k, int) { fill_window(pieces, static_cast<std::size_t>(k) + 1); });
    } else {
        for (std::size_t k = 1; k < pieces.size(); ++k) fill_window(pieces, k);
    }
    return true;
}

}  // namespace

bool inflate_zlib_split(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, const SplitInflate& how) {
    if constexpr (std::endian::native != std::endian::little) return false;  // the bit buffer's loads
    if (in.size() < 6 || in.size() > SIZE_MAX / 8 || out.empty() || !zlib_header_ok(in[0], in[1])) return false;
    const std::uint8_t* data = in.data() + 2;
    const std::size_t size = in.size() - 6;
    const std::uint32_t adler = big_endian32(in.data() + in.size() - 4);
    const std::size_t min_piece = std::max<std::size_t>(how.min_piece, 64);
    const std::size_t most = std::min<std::size_t>(size / min_piece, 256);
    if (most < 2) return false;
    const int threads = band_threads(how.threads, static_cast<int>(most));
    if (threads < 2) return false;
    try {
        std::vector<Piece> pieces;
        if (!cut_pieces(data, size, threads, threads, out.size(), pieces)) return false;
        pieces[0].out->write_into(out.data(), out.size());
        const int count = static_cast<int>(pieces.size());
        for_each_item(threads, count, [&](int k, int) {
            Piece& p = pieces[static_cast<std::size_t>(k)];
            p.ok = inflate_piece(data, size, p);
        });
        std::vector<std::size_t> at(pieces.size() + 1, 0);
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            if (!pieces[k].ok) return false;
            at[k + 1] = at[k] + pieces[k].out->size();
        }
        if (at.back() != out.size() || !fill_windows(pieces, threads)) return false;
        std::vector<uLong> sums(pieces.size(), 0);
        for_each_item(threads, count, [&](int k, int) {
            const std::size_t i = static_cast<std::size_t>(k);
            PieceOutput& p = *pieces[i].out;
            if (i > 0) std::memcpy(out.data() + at[i], p.bytes(), p.size());
            sums[i] = adler32_z(adler32_z(0, nullptr, 0), out.data() + at[i], p.size());
            if (i > 0) pieces[i].out.reset();
        });
        uLong sum = sums[0];
        for (std::size_t k = 1; k < sums.size(); ++k)
            sum = adler32_combine(sum, sums[k], static_cast<z_off_t>(at[k + 1] - at[k]));
        return sum == adler;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace velum::host::files
