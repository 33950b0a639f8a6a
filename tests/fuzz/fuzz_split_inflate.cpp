// zlib streams from anywhere, inflated in pieces: whatever the pieces give is
// what the one-piece inflate gives, and the pieces never read or write out of
// bounds, however the stream is cut.
#include <cstdint>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "fuzz_file.h"
#include "host/image_files/parallel_inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velum::host::files;
    // First four bytes: the output's size (below 512 KB), then the stream.
    if (size < 5) return 0;
    std::uint32_t want;
    std::memcpy(&want, data, sizeof want);
    want %= 1u << 19;
    const std::span<const std::uint8_t> stream(data + 4, size - 4);
    std::vector<std::uint8_t> out(want + 1), reference(want + 1);
    const std::span<std::uint8_t> into(out.data(), want);
    for (std::size_t piece : {std::size_t{64}, std::size_t{700}})
        if (inflate_zlib_split(stream, into, SplitInflate{3, piece})) {
            uLongf got = want;
            uLong used = static_cast<uLong>(stream.size());
            VELUM_FUZZ_EXPECT(uncompress2(reference.data(), &got, stream.data(), &used) == Z_OK);
            VELUM_FUZZ_EXPECT(got == want && used == stream.size());
            VELUM_FUZZ_EXPECT(std::memcmp(out.data(), reference.data(), want) == 0);
        }
    return 0;
}
