// Reading a layer through its port gives the same samples however it is read:
// at its own depth (whole rows at once) or converted, into packed or padded
// rows, for rectangles inside the layer and reaching past its edges.
#include "host/channel_ports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hostapi/host_suites.h"

namespace {

using velum::host::suites;

const PSChannelPortsSuite1* ports_suite() {
    velum::host::register_channel_ports(suites());
    const void* s = nullptr;
    if (suites().acquire(kPSChannelPortsSuite, kPSChannelPortsSuiteVersion3, &s) != kSPNoError) return nullptr;
    suites().release(kPSChannelPortsSuite, kPSChannelPortsSuiteVersion3);
    return static_cast<const PSChannelPortsSuite1*>(s);
}

unsigned expected(int depthFrom, int depthTo, unsigned v) {
    if (depthFrom == depthTo) return v;
    return depthFrom == 8 ? (v * 32768u + 127u) / 255u : (v * 255u + 16384u) / 32768u;
}

TEST(ChannelPorts, EveryWayOfReadingALayerGivesItsSamples) {
    struct Case {
        const char* what;
        int portDepth, destDepth, padBytes;
        VRect rect;
    };
    const Case cases[] = {
        {"8-bit at its depth, whole", 8, 8, 0, {0, 0, 6, 9}},
        {"16-bit at its depth, padded rows, inside", 16, 16, 6, {1, 2, 5, 7}},
        {"8-bit at its depth, past the top-left corner", 8, 8, 3, {-2, -3, 4, 5}},
        {"16-bit at its depth, past the bottom-right corner", 16, 16, 0, {3, 4, 8, 12}},
        {"8-bit read as 16-bit", 8, 16, 0, {-1, 0, 6, 9}},
        {"16-bit read as 8-bit", 16, 8, 2, {0, -1, 7, 9}},
    };
    const PSChannelPortsSuite1* s = ports_suite();
    ASSERT_NE(s, nullptr);
    constexpr int W = 9, H = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> s8(W * H);
        std::vector<uint16_t> s16(W * H);
        for (int i = 0; i < W * H; ++i) {
            s8[i] = static_cast<uint8_t>(i * 7 + 3);
            s16[i] = static_cast<uint16_t>(i * 601 % 32769);
        }
        ChannelPortOpaque port;
        port.data8 = c.portDepth == 8 ? s8.data() : nullptr;
        port.data16 = c.portDepth == 16 ? s16.data() : nullptr;
        port.width = W;
        port.height = H;
        port.depth = c.portDepth;
        const int w = c.rect.right - c.rect.left, h = c.rect.bottom - c.rect.top, bytes = c.destDepth / 8;
        const int rowBytes = w * bytes + c.padBytes;
        std::vector<uint8_t> out(size_t(rowBytes) * h, 0xEE);
        PixelMemoryDesc dest{out.data(), rowBytes * 8, c.destDepth, 0, c.destDepth};
        VRect rect = c.rect;
        ASSERT_EQ(s->ReadPixelsFromLevel(&port, 0, &rect, &dest), kSPNoError);
        EXPECT_EQ(rect.top, std::max(c.rect.top, 0));
        EXPECT_EQ(rect.left, std::max(c.rect.left, 0));
        EXPECT_EQ(rect.bottom, std::min(c.rect.bottom, H));
        EXPECT_EQ(rect.right, std::min(c.rect.right, W));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int sx = c.rect.left + x, sy = c.rect.top + y;
                const uint8_t* at = out.data() + size_t(y) * rowBytes + size_t(x) * bytes;
                unsigned got = *at;
                if (bytes == 2) {
                    uint16_t v;
                    std::memcpy(&v, at, 2);
                    got = v;
                }
                const bool inside = sx >= 0 && sy >= 0 && sx < W && sy < H;
                const unsigned untouched = bytes == 2 ? 0xEEEEu : 0xEEu;
                const unsigned src = inside ? (c.portDepth == 8 ? s8[sy * W + sx] : s16[sy * W + sx]) : 0;
                ASSERT_EQ(got, inside ? expected(c.portDepth, c.destDepth, src) : untouched) << x << "," << y;
            }
    }
}

}  // namespace
