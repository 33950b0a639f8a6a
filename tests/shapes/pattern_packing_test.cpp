// Pattern packing and row bounds.
#include "shapes/pattern_packing.h"

#include <cstring>

#include "tests/shapes/pattern_test_support.h"

namespace velum::testing {
namespace {

// A 3-byte blue, green, red image with optional row padding.
struct ShapeImage {
    int w, h, bpp, rowBytes;
    std::vector<uint8_t> px;
    ShapeImage(int w_, int h_, int bpp_ = 3, int pad = 0)
        : w(w_), h(h_), bpp(bpp_), rowBytes(w_ * bpp_ + pad), px(static_cast<std::size_t>(rowBytes) * h_, 0) {}
    uint8_t* at(int x, int y) { return &px[static_cast<std::size_t>(y) * rowBytes + x * bpp]; }
    void set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* p = at(x, y);
        p[0] = b;
        if (bpp > 1) p[1] = g;
        if (bpp > 2) p[2] = r;
    }
};

class PatternPacking : public EngineTest {
protected:
    void pack(ShapeImage& img) {
        e->set_shape(img.bpp, img.w, img.h, img.px.data(), img.rowBytes);
        e->pack_pattern_alpha();
        e->pattern_bounds();
    }
    const uint8_t* pixel(int x, int y) const {
        return e->Pattern + (static_cast<std::size_t>(y) * e->shapeWidth + x) * e->planes;
    }
};

TEST_F(PatternPacking, ColourPixelKeepsFourPlanesInRedRedGreenBlueOrder) {
    ShapeImage img(4, 3, 3, 5);  // padded rows must be skipped, not read as pixels
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) img.set(x, y, 90, 90, 90);
    img.set(2, 1, 200, 100, 50);
    std::memset(&img.px[12], 77, 5);  // padding of row 0
    pack(img);
    ASSERT_EQ(e->status, 0);
    ASSERT_EQ(e->planes, 4);
    const uint8_t* p = pixel(2, 1);
    EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{200, 200, 100, 50}));
    const uint8_t* q = pixel(0, 1);
    EXPECT_EQ(std::vector<int>(q, q + 4), (std::vector<int>{90, 90, 90, 90}));
}

TEST_F(PatternPacking, NeutralShapeReducesToTwoGreyPlanes) {
    ShapeImage img(5, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const auto v = static_cast<uint8_t>(x * 40 + y);
            img.set(x, y, v, v, v);
        }
    pack(img);
    ASSERT_EQ(e->planes, 2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const int v = x * 40 + y;
            EXPECT_EQ(pixel(x, y)[0], v);
            EXPECT_EQ(pixel(x, y)[1], v);
        }
}

TEST_F(PatternPacking, WidePixelsUseTheirFirstThreeBytes) {
    ShapeImage img(2, 2, 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            img.set(x, y, 30, 20, 10);
            img.at(x, y)[3] = 99;
        }
    pack(img);
    ASSERT_EQ(e->planes, 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(std::vector<int>(pixel(x, y), pixel(x, y) + 4), (std::vector<int>{30, 30, 20, 10}));
}

TEST_F(PatternPacking, OneBytePixelsPackAsGrey) {
    ShapeImage img(3, 1, 1);
    img.px = {0, 7, 250};
    pack(img);
    ASSERT_EQ(e->planes, 2);
    EXPECT_EQ(std::vector<int>(e->Pattern, e->Pattern + 6), (std::vector<int>{0, 0, 7, 7, 250, 250}));
}

TEST_F(PatternPacking, RowBoundsCoverEveryPlane) {
    ShapeImage img(12, 4);
    img.set(7, 1, 10, 10, 10);  // lit only in column 7
    img.set(2, 2, 0, 0, 5);     // blue only
    img.set(9, 2, 0, 6, 0);     // green only
    img.set(0, 3, 1, 0, 0);
    img.set(11, 3, 0, 0, 1);
    pack(img);
    EXPECT_EQ(e->planes, 4);
    const int first[] = {kRowUnlitFirst, 7, 2, 0};
    const int last[] = {kRowUnlitLast, 7, 9, 11};
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(e->patternRowFirst[y], first[y]) << "row " << y;
        EXPECT_EQ(e->patternRowLast[y], last[y]) << "row " << y;
    }
    EXPECT_EQ(kRowUnlitFirst, 999999);
    EXPECT_EQ(kRowUnlitLast, -999999);
}

TEST_F(PatternPacking, BoundsWithoutPatternDoNothing) {
    e->planes = 4;
    e->pattern_bounds();
    EXPECT_EQ(e->planes, 4);
    EXPECT_EQ(e->Pattern, nullptr);
}

TEST_F(PatternPacking, LeftoverPatternIsReplacedNotLost) {
    ShapeImage img(3, 3);
    img.set(1, 1, 50, 60, 70);
    pack(img);
    pack(img);  // the fixture's teardown proves the first buffers were freed
    EXPECT_EQ(e->status, 0);
    EXPECT_EQ(std::vector<int>(pixel(1, 1), pixel(1, 1) + 4), (std::vector<int>{50, 50, 60, 70}));
}

TEST_F(PatternPacking, UnusableShapeFailsWithStatus2) {
    struct Case {
        int planes, w, h, rowBytes;
        bool pixels;
    };
    const Case cases[] = {{3, 4, 4, 12, false}, {3, 0, 4, 12, true}, {3, 4, -1, 12, true},
                          {0, 4, 4, 12, true},  {3, 4, 4, 11, true}};
    std::vector<uint8_t> px(64, 1);
    for (const Case& c : cases) {
        e->status = 0;
        e->set_shape(c.planes, c.w, c.h, c.pixels ? px.data() : nullptr, c.rowBytes);
        e->pack_pattern_alpha();
        EXPECT_EQ(e->status, 2);
        EXPECT_STREQ(e->message, "Can not allocate local Pattern[] in pack_pattern_alpha");
        EXPECT_EQ(e->Pattern, nullptr);
    }
}

TEST_F(PatternPacking, EachFailedAllocationGivesStatus2) {
    ShapeImage img(6, 5);
    img.set(3, 3, 1, 2, 3);
    for (long nth = 1; nth <= 3; ++nth) {
        for (bool byException : {false, true}) {
            e->status = 0;
            e->set_shape(3, img.w, img.h, img.px.data(), img.rowBytes);
            {
                ScopedAllocFailure guard(nth, byException);
                e->pack_pattern_alpha();
            }
            EXPECT_EQ(e->status, 2) << nth;
            EXPECT_STREQ(e->message, "Can not allocate local Pattern[] in pack_pattern_alpha");
            EXPECT_EQ(e->Pattern == nullptr, nth == 1);
            EXPECT_EQ(e->patternRowFirst == nullptr, nth == 2);
            EXPECT_EQ(e->patternRowLast == nullptr, nth == 3);
            e->pattern_bounds();  // must cope with a missing row array
            e->release_all();
        }
    }
}

}  // namespace
}  // namespace velum::testing
