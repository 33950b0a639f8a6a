// Shape pixels for engine tests that set a shape directly: blue, green, red, a
// soft disc of edge n, grey or tinted towards its rim.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine_test {

inline std::vector<uint8_t> disc_pixels(int n, bool colour) {
    std::vector<uint8_t> img(static_cast<std::size_t>(3) * n * n);
    const double c = (n - 1) / 2.0, R = n / 2.0 - 1.0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double d = R - std::hypot(x - c, y - c);
            const double v = d >= 2.0 ? 255.0 : d <= 0.0 ? 0.0 : d / 2.0 * 255.0;
            uint8_t* p = &img[3 * (static_cast<std::size_t>(y) * n + x)];
            const bool rim = colour && d < 5.0 && d > 0.0;
            p[2] = static_cast<uint8_t>(v);
            p[1] = static_cast<uint8_t>(rim ? v * 0.6 : v);
            p[0] = static_cast<uint8_t>(rim ? v * 0.3 : v);
        }
    return img;
}

}  // namespace engine_test
