// A zlib stream inflated on several threads at once.
//
// Deflate has no index: where a piece of the stream starts, and what the 32 KB
// before it held, are only known once everything before it is inflated. So
// the stream is cut at even distances, and from each cut the first bit where
// a block with its own codes starts is looked for (its header and one whole
// block must decode). Every piece is then inflated on a thread of its own; a
// copy that reaches back before its piece records which byte of the unknown
// window it takes. Once the pieces are done, their windows are filled in
// order from the piece before, the pieces laid end to end, and the stream's
// Adler-32 checked over the whole.
//
// A piece must end exactly where the next one was found to start: a start
// found by chance inside a block shows there, and so does every other
// surprise. Then, or for any fault of the stream, the result is false and the
// caller inflates the stream in one piece, whose verdict stands. Codes are
// taken only as zlib takes them (complete, or a single one-bit code), so a
// stream this accepts is one the one-piece inflate accepts too, with the same
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace velum::host::files {

struct SplitInflate {
    int threads = 0;                           // 0: the host's rule (band_threads)
    // Compressed bytes a piece has at least (64 at the least). A piece must
    // also give at least 32 KB, its successor's window.
    std::size_t min_piece = std::size_t{1} << 21;
};

// Inflates the zlib stream `in` into exactly out.size() bytes, every byte of
// `in` taken. False when it cannot tell (too short to cut, a cut it could not
// confirm, any fault): out's bytes are then unspecified.
bool inflate_zlib_split(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                        const SplitInflate& how = SplitInflate{});

}  // namespace velum::host::files
