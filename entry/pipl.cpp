// The property list's bytes, built from its fields in the layout hosts read.
#include "entry/pipl.h"

#include <array>

namespace {

using Bytes = std::array<unsigned char, velum::kPiPLSize>;

struct Writer {
    Bytes b{};
    std::size_t at = 0;
    constexpr void u8(unsigned v) { b[at++] = static_cast<unsigned char>(v); }
    constexpr void u16(unsigned v) { u8(v & 0xff); u8((v >> 8) & 0xff); }
    constexpr void u32(unsigned long v) { u16(v & 0xffff); u16((v >> 16) & 0xffff); }
    // Four-character codes go in byte-reversed, as a little-endian 32-bit value.
    constexpr void code(const char (&c)[5]) { for (int i = 3; i >= 0; --i) u8(static_cast<unsigned char>(c[i])); }
    // Property header; `length` is the stored data length, already a multiple of 4.
    constexpr void property(const char (&key)[5], unsigned length) {
        code("8BIM");
        code(key);
        u32(0);
        u32(length);
    }
    constexpr void pad_to(std::size_t end) { while (at < end) u8(0); }
    constexpr void pascal(const char* s, unsigned length) {
        std::size_t end = at + length, n = 0;
        while (s[n]) ++n;
        u8(static_cast<unsigned>(n));
        for (std::size_t i = 0; i < n; ++i) u8(static_cast<unsigned char>(s[i]));
        pad_to(end);
    }
    constexpr void cstring(const char* s, unsigned length) {
        std::size_t end = at + length;
        for (std::size_t i = 0; s[i]; ++i) u8(static_cast<unsigned char>(s[i]));
        pad_to(end);  // includes the terminating zero
    }
};

constexpr Bytes build(const char (&codeKey)[5]) {
    Writer w;
    w.u16(1);   // resource version
    w.u32(0);   // list version
    w.u32(10);  // property count

    w.property("kind", 4);
    w.code("8BFM");
    w.property("name", 16);
    w.pascal("Velumbrant8.0", 16);
    w.property("catg", 24);
    w.pascal("Ostrend Optical Lab.", 24);
    w.property("vers", 4);
    w.u32(0x00040000);
    w.property("mode", 4);
    w.u8(0x51);
    w.u8(0x00);
    w.pad_to(w.at + 2);
    w.property("enbl", 76);
    w.cstring("in (PSHOP_ImageMode, MultichannelMode, RGBMode) ||PSHOP_ImageDepth == 8", 76);
    w.property(codeKey, 12);
    w.cstring("PluginMain", 12);
    w.property("enbl", 8);
    w.cstring("true", 8);
    w.property("ms32", 8);
    w.u32(2000000);
    w.u32(2000000);
    w.property("fici", 28);
    for (int i = 0; i < 7; ++i) {
        w.u8(10);
        w.u8(1);
        w.u8(0);
        w.u8(0);
    }
    return w.at == velum::kPiPLSize ? w.b : Bytes{};
}

constexpr Bytes kX86 = build("wx86");
constexpr Bytes kX64 = build("8664");
static_assert(kX86[0] == 1 && kX64[0] == 1, "the property list must fill its 354 bytes exactly");

}  // namespace

const std::array<unsigned char, velum::kPiPLSize>& velum::pipl_bytes(PiPLPlatform platform) {
    return platform == PiPLPlatform::x64 ? kX64 : kX86;
}

// Constant-initialised, so a host that reads the symbol before any code of the
// module has run still sees the bytes.
#if defined(_WIN64)
extern "C" constinit const std::array<unsigned char, velum::kPiPLSize> PiPLResource = kX64;
#else
extern "C" constinit const std::array<unsigned char, velum::kPiPLSize> PiPLResource = kX86;
#endif
