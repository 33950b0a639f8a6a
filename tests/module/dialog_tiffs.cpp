#include <cstdint>
#include <string>
#include <vector>

#include "assets/tiff_write.h"

namespace velum::test {

bool write_test_tiff(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    return velum_assets::write_rgb_tiff(path, width, height, rgb);
}

}  // namespace velum::test
