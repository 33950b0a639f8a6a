// What the tests of our own image readers compare with: the image as libvips
// alone decodes it, and the fields an Image must match it in.
#pragma once

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/image_files/codec.h"
#include "host/image_io.h"

namespace velum_test {

struct Unref {
    void operator()(void* p) const {
        if (p) g_object_unref(p);
    }
};

inline std::vector<std::uint8_t> blob(VipsImage* in, const char* name) {
    const void* data = nullptr;
    size_t n = 0;
    if (vips_image_get_typeof(in, name) == 0 || vips_image_get_blob(in, name, &data, &n) != 0) return {};
    return {static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + n};
}

inline velum::host::ImageMetadata library_metadata(VipsImage* in) {
    velum::host::ImageMetadata meta;
    meta.icc = blob(in, VIPS_META_ICC_NAME);
    meta.exif = blob(in, VIPS_META_EXIF_NAME);
    meta.xmp = blob(in, VIPS_META_XMP_NAME);
    meta.iptc = blob(in, VIPS_META_IPTC_NAME);
    meta.orientation = std::clamp(vips_image_get_orientation(in), 1, 8);
    return meta;
}

// The image as libvips alone decodes it, for comparison.
inline velum::host::Image library_image(const std::vector<std::uint8_t>& bytes, velum::host::ImageFormat format) {
    velum::host::Image img;
    std::unique_ptr<VipsImage, Unref> in(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr));
    EXPECT_TRUE(in) << vips_error_buffer();
    if (!in) return img;
    img.width = vips_image_get_width(in.get());
    img.height = vips_image_get_height(in.get());
    img.channels = vips_image_get_bands(in.get());
    img.depth = vips_image_get_format(in.get()) == VIPS_FORMAT_UCHAR ? 8 : 16;
    img.format = format;
    size_t n = 0;
    void* mem = vips_image_write_to_memory(in.get(), &n);
    EXPECT_NE(mem, nullptr) << vips_error_buffer();
    if (img.depth == 8) {
        img.samples8.assign(static_cast<std::uint8_t*>(mem), static_cast<std::uint8_t*>(mem) + n);
    } else {
        img.file_values.assign(static_cast<std::uint16_t*>(mem), static_cast<std::uint16_t*>(mem) + n / 2);
        for (std::uint16_t f : img.file_values) img.samples16.push_back(velum::host::host_from_file16(f));
    }
    g_free(mem);
    img.metadata = library_metadata(in.get());
    return img;
}

inline void expect_same(const velum::host::Image& a, const velum::host::Image& b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_EQ(a.depth, b.depth);
    EXPECT_EQ(a.format, b.format);
    EXPECT_TRUE(a.samples8 == b.samples8);
    EXPECT_TRUE(a.samples16 == b.samples16);
    EXPECT_TRUE(a.file_values == b.file_values);
    EXPECT_EQ(a.metadata.icc, b.metadata.icc);
    EXPECT_EQ(a.metadata.exif, b.metadata.exif);
    EXPECT_EQ(a.metadata.xmp, b.metadata.xmp);
    EXPECT_EQ(a.metadata.iptc, b.metadata.iptc);
    EXPECT_EQ(a.metadata.orientation, b.metadata.orientation);
}

inline velum::host::files::Source memory(const std::vector<std::uint8_t>& bytes) {
    velum::host::files::Source src;
    src.bytes = bytes;
    src.size = bytes.size();
    return src;
}

inline velum::host::files::ReadRequest any_size() {
    velum::host::files::ReadRequest request;
    request.limits = velum::host::default_decode_limits();
    return request;
}

inline std::vector<std::uint8_t> srgb_profile() {
    VipsBlob* b = nullptr;
    EXPECT_EQ(vips_profile_load("srgb", &b, nullptr), 0);
    size_t n = 0;
    const auto* data = static_cast<const std::uint8_t*>(vips_blob_get(b, &n));
    std::vector<std::uint8_t> out(data, data + n);
    vips_area_unref(VIPS_AREA(b));
    return out;
}

}  // namespace velum_test
