// Loading iris shape files: accepted layouts and every refusal.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/allocation.h"
#include "engine/rendering.h"
#include "shapes/shape_loading.h"
#include "tests/support/shape_tiffs.h"

using namespace velum;
using velum::testing::RawTag;
using velum::testing::TempDir;
using velum::testing::TiffSpec;

namespace {

class ShapeLoading : public ::testing::Test {
protected:
    // Taken here rather than in an initialiser, so that the count starts after all members, the
    // VelumAE included, have been constructed.
    void SetUp() override { liveBefore = live_allocations(); }
    void TearDown() override {
        // The image is given back before counting; whatever is still live beyond liveBefore was
        // lost by a load.
        velum::release(ae->shapePixels);
        EXPECT_EQ(live_allocations(), liveBefore);
    }
    std::string write(const std::string& name, const TiffSpec& s) {
        const std::string p = (dir.path() / name).string();
        // A non-fatal check, since the fatal ASSERT macros can not be used in a function that
        // returns a value. The path is returned even if writing failed.
        EXPECT_TRUE(velum::testing::write_tiff(p, s)) << name;
        return p;
    }
    // B, G, R of pixel (x, y) of the loaded image.
    const uint8_t* px(int x, int y) const { return ae->shapePixels + y * ae->shapeRowBytes + 3 * x; }

    TempDir dir;
    TiffErrorRecorder errors;  // keeps libtiff's complaints off the test output
    std::unique_ptr<VelumAE> ae = std::make_unique<VelumAE>();
    long liveBefore = 0;
};

TEST_F(ShapeLoading, GreyShapeGivesEqualBytesPerPixel) {
    const TiffSpec s = velum::testing::disc_shape(21);
    ae->load_shape(write("021.tif", s).c_str());
    ASSERT_NE(ae->shapePixels, nullptr);
    EXPECT_EQ(ae->shapeInfo.width, 21);
    EXPECT_EQ(ae->shapeInfo.height, 21);
    // shapeInfo describes the file, not the memory: one sample per pixel there, yet three bytes
    // per pixel here, which makes a row 3 * 21 = 63 bytes without padding.
    EXPECT_EQ(ae->shapeInfo.samplesPerPixel, 1);
    EXPECT_EQ(ae->shapeInfo.bitsPerSample, 8);
    EXPECT_EQ(ae->shapeRowBytes, 63);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) {
            const uint8_t v = s.pixels[y * 21 + x];
            ASSERT_EQ(px(x, y)[0], v);
            ASSERT_EQ(px(x, y)[1], v);
            ASSERT_EQ(px(x, y)[2], v);
        }
}

TEST_F(ShapeLoading, ColourShapeIsStoredBlueGreenRed) {
    for (int samples : {3, 4}) {
        TiffSpec s;
        s.width = 2;
        s.height = 1;
        s.samples = samples;
        // With four samples the last of each pixel, 99 and 7, must be skipped. Both variants then
        // give the same six bytes, with 10, 20, 30 turned round to 30, 20, 10.
        s.pixels = samples == 3 ? std::vector<uint8_t>{255, 0, 0, 10, 20, 30}
                                : std::vector<uint8_t>{255, 0, 0, 99, 10, 20, 30, 7};
        ae->load_shape(write("rgb.tif", s).c_str());
        ASSERT_NE(ae->shapePixels, nullptr) << samples;
        // Compares both pixels at once. The parentheses round the expected vector keep the macro
        // from splitting it at its commas.
        EXPECT_EQ(std::vector<uint8_t>(px(0, 0), px(0, 0) + 6), (std::vector<uint8_t>{0, 0, 255, 30, 20, 10}))
            << samples;
    }
}

TEST_F(ShapeLoading, EveryWidthIsStoredTopRowFirst) {
    // Asymmetric: only the top row is lit, and the first column of the bottom row.
    for (int width : {1000, 2000}) {
        TiffSpec s;
        s.width = width;
        s.height = 3;
        s.samples = 1;
        s.pixels.assign(static_cast<std::size_t>(width) * 3, 0);
        // The top row and the single 77 at the start of the bottom row can not be confused: an
        // image stored upside down would show 0 at the end of its first row, and a mirrored one
        // would move the 77.
        std::fill(s.pixels.begin(), s.pixels.begin() + width, 200);
        s.pixels[2 * width] = 77;
        ae->load_shape(write("wide.tif", s).c_str());
        ASSERT_NE(ae->shapePixels, nullptr) << width;
        // The far end of the row is read, so a row length that is wrong for this width shows up
        // here.
        EXPECT_EQ(px(width - 1, 0)[0], 200) << width;
        EXPECT_EQ(px(0, 1)[0], 0) << width;
        EXPECT_EQ(px(0, 2)[1], 77) << width;
        EXPECT_EQ(px(1, 2)[1], 0) << width;
    }
}

TEST_F(ShapeLoading, CompressedAndMinIsWhiteFilesDecodeToTheSameImage) {
    const TiffSpec plain = velum::testing::tinted_disc_shape(31, 250, 120, 10);
    ae->load_shape(write("plain.tif", plain).c_str());
    ASSERT_NE(ae->shapePixels, nullptr);
    // Copied out because the next load replaces the image. The size is 31 rows of 3 * 31 = 93
    // bytes.
    const std::vector<uint8_t> expected(ae->shapePixels.get(), ae->shapePixels + 31 * 93);
    for (int compression : {COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS}) {
        TiffSpec s = plain;
        s.compression = compression;
        ae->load_shape(write("c.tif", s).c_str());
        ASSERT_NE(ae->shapePixels, nullptr) << compression;
        EXPECT_EQ(std::vector<uint8_t>(ae->shapePixels.get(), ae->shapePixels + 31 * 93), expected) << compression;
    }
    TiffSpec grey = velum::testing::hexagon_shape(15);
    // Stores the shape inverted and declares it as min-is-white, so the loader has to invert it
    // back: the bright centre is 0 in the file and 255 in memory.
    for (uint8_t& v : grey.pixels) v = static_cast<uint8_t>(255 - v);
    grey.photometric = PHOTOMETRIC_MINISWHITE;
    ae->load_shape(write("white.tif", grey).c_str());
    ASSERT_NE(ae->shapePixels, nullptr);
    EXPECT_EQ(px(7, 7)[0], 255);  // centre lets light through
    EXPECT_EQ(px(0, 0)[0], 0);
}

TEST_F(ShapeLoading, UnsupportedFilesLoadNoImage) {
    struct Case {
        const char* name;
        TiffSpec spec;
        const char* refusal;  // the limit the file broke
    };
    // The starting point for each refusal: a 24 x 24 file in which only the depth or the sample
    // count is varied.
    auto base = [](int samples, int bits) {
        TiffSpec s;
        s.width = s.height = 24;
        s.samples = samples;
        s.bits = bits;
        return s;
    };
    std::vector<Case> cases = {
        {"16 bits", base(3, 16), "16 bits per sample; 8 are needed"},
        {"1 bit", base(1, 1), "1 bits per sample; 8 are needed"},
        {"4 bits", base(1, 4), "4 bits per sample; 8 are needed"},
        {"2 samples", base(2, 8), "2 samples per pixel; 1, 3 or 4 are needed"},
        {"5 samples", base(5, 8), "5 samples per pixel; 1, 3 or 4 are needed"},
    };
    // One sample of 8 bits passes the limits on depth and count, so only the palette colour type
    // can cause the refusal. The tiled, separate and CMYK cases below likewise break a single rule
    // each.
    TiffSpec palette = base(1, 8);
    palette.photometric = PHOTOMETRIC_PALETTE;
    cases.push_back({"palette", palette, "one sample per pixel that is not a grey level"});
    TiffSpec tiled = base(3, 8);
    tiled.tiled = true;
    cases.push_back({"tiled", tiled, "tiled TIFF files are not read; strips are needed"});
    TiffSpec separate = base(3, 8);
    separate.separate = true;
    cases.push_back({"separate planes", separate, "samples stored in separate planes are not read"});
    TiffSpec cmyk = base(4, 8);
    cmyk.photometric = PHOTOMETRIC_SEPARATED;
    cases.push_back({"cmyk", cmyk, "colours that are not RGB"});
    for (const Case& c : cases) {
        // A loaded image must not survive a refused one.
        ae->load_shape(write("ok.tif", velum::testing::disc_shape(9)).c_str());
        // The good load matters twice: the null pointer afterwards proves that the old image was
        // dropped, and the empty refusal proves that the reason from the previous round was
        // cleared.
        ASSERT_NE(ae->shapePixels, nullptr);
        EXPECT_STREQ(ae->shapeInfo.refusal, "");
        ae->load_shape(write("bad.tif", c.spec).c_str());
        EXPECT_EQ(ae->shapePixels, nullptr) << c.name;
        EXPECT_STREQ(ae->shapeInfo.refusal, c.refusal) << c.name;
    }
}

// Hand-made headers: the sizes and strips a writer would never produce.
std::vector<RawTag> grey_tags(uint32_t width, uint32_t height, uint32_t stripBytes, std::size_t entries = 9) {
    // The strip data follows the tag directory, so its offset depends on the number of tags. The
    // default for entries must match the nine tags listed below.
    const uint32_t data = static_cast<uint32_t>(velum::testing::raw_data_offset(entries));
    // Each entry is tag, type (3 for 16-bit, 4 for 32-bit), count and value, in the ascending tag
    // order that TIFF requires. Tag 278 is given the full height, so the whole image is one strip,
    // and 279 states its length whether or not the data is really there.
    return {{256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 8},         {259, 3, 1, 1},
            {262, 3, 1, 1},     {273, 4, 1, data},   {277, 3, 1, 1},         {278, 4, 1, height},
            {279, 4, 1, stripBytes}};
}

TEST_F(ShapeLoading, HostileAndBrokenFilesLoadNoImage) {
    const std::string p = (dir.path() / "raw.tif").string();
    struct Case {
        const char* name;
        std::vector<RawTag> tags;
        std::size_t dataBytes;
        const char* refusal;
    };
    // The first two must be refused from the header alone, before memory is sought for the size
    // they claim; 4097 is one pixel over the limit. The truncated strip promises 64 * 64 = 4096
    // bytes but holds 100, so even row 0 fails, although its own 64 bytes are present.
    const Case cases[] = {
        {"huge header", grey_tags(100000, 100000, 64), 64,
         "100000 x 100000 pixels is more than the 4096 x 4096 a shape may have"},
        {"over the pixel limit", grey_tags(4097, 4096, 64), 64,
         "4097 x 4096 pixels is more than the 4096 x 4096 a shape may have"},
        {"zero width", grey_tags(0, 8, 8), 8, nullptr},
        {"zero height", grey_tags(8, 0, 8), 8, nullptr},
        {"truncated strip", grey_tags(64, 64, 64 * 64), 100, "row 0 can not be decoded"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(velum::testing::write_raw_tiff(p, c.tags, std::vector<uint8_t>(c.dataBytes, 200)));
        ae->load_shape(p.c_str());
        EXPECT_EQ(ae->shapePixels, nullptr) << c.name;
        // libtiff itself refuses some of them at open; every refusal has a reason.
        if (c.refusal) {
            EXPECT_STREQ(ae->shapeInfo.refusal, c.refusal) << c.name;
        }
        // Where the wording is left open by a null refusal, some reason must still be given.
        EXPECT_STRNE(ae->shapeInfo.refusal, "") << c.name;
    }
    // The same layout with its whole strip present does load, so the refusals above are real.
    ASSERT_TRUE(velum::testing::write_raw_tiff(p, grey_tags(64, 64, 64 * 64), std::vector<uint8_t>(64 * 64, 200)));
    ae->load_shape(p.c_str());
    ASSERT_NE(ae->shapePixels, nullptr);
    // The last byte of the last pixel, so the image was filled to its end.
    EXPECT_EQ(px(63, 63)[2], 200);

    const std::string text = dir.touch("notes.tif", "this is not a TIFF file");
    ae->load_shape(text.c_str());
    EXPECT_EQ(ae->shapePixels, nullptr);
    EXPECT_STREQ(ae->shapeInfo.refusal, "not a readable TIFF file");
    ae->load_shape((dir.path() / "missing.tif").string().c_str());
    EXPECT_EQ(ae->shapePixels, nullptr);
    EXPECT_STREQ(ae->shapeInfo.refusal, "file not found");
    ae->load_shape("");
    EXPECT_EQ(ae->shapePixels, nullptr);
    EXPECT_STREQ(ae->shapeInfo.refusal, "no shape file chosen");
    // A null path must be survived like an empty one.
    ae->load_shape(nullptr);
    EXPECT_EQ(ae->shapePixels, nullptr);
    EXPECT_GT(errors.count(), 0);  // recorded, not printed
}

TEST_F(ShapeLoading, TruncatedWrittenFileLoadsNoImage) {
    TiffSpec s = velum::testing::disc_shape(64);
    s.compression = COMPRESSION_LZW;
    const std::string p = write("t.tif", s);
    // Half the file is gone, whether that hits the directory or the compressed strips. Only the
    // missing image is checked, as the reason depends on which of them is lost.
    std::filesystem::resize_file(p, std::filesystem::file_size(p) / 2);
    ae->load_shape(p.c_str());
    EXPECT_EQ(ae->shapePixels, nullptr);
}

TEST_F(ShapeLoading, FailedAllocationLoadsNoImage) {
    // Written before the guard exists, so that the first allocation to fail belongs to load_shape.
    const std::string p = write("021.tif", velum::testing::disc_shape(21));
    for (bool byException : {false, true}) {
        ScopedAllocFailure fail(1, byException);
        ae->load_shape(p.c_str());
        EXPECT_EQ(ae->shapePixels, nullptr) << byException;
        // The message names the size, so the header has to be read before the memory is requested.
        EXPECT_STREQ(ae->shapeInfo.refusal, "not enough memory for 21 x 21 pixels");
    }
    // With the guards gone the same file loads, which shows that the failures left nothing behind
    // to block it.
    ae->load_shape(p.c_str());
    EXPECT_NE(ae->shapePixels, nullptr);
}

// A shape that lets no light through would blur everything black.
TEST_F(ShapeLoading, OnlyAShapeWithSomeLightCarriesLight) {
    TiffSpec black;
    black.width = black.height = 9;
    black.samples = 3;
    ae->load_shape(write("black.tif", black).c_str());
    ASSERT_NE(ae->shapePixels, nullptr);
    // An all-black file is still a valid image and loads without refusal; whether it is of use as
    // a shape is a separate question that the caller has to ask.
    EXPECT_FALSE(shape_carries_light(*ae));
    black.pixels.assign(9 * 9 * 3, 0);
    // In the file this is the blue sample of the bottom right pixel, in memory px(8, 8)[0]. A
    // single level of light there must be enough, so the search has to reach the last pixel and
    // look at all its channels.
    black.pixels.back() = 1;  // the last byte of the last row: faint blue
    ae->load_shape(write("faint.tif", black).c_str());
    EXPECT_TRUE(shape_carries_light(*ae));
    velum::release(ae->shapePixels);
    // With no image loaded the answer is no as well, so callers need no check of their own for a
    // failed load.
    EXPECT_FALSE(shape_carries_light(*ae));
}

}  // namespace
