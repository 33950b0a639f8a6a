// The buffers a filter reads and writes during a run: every request lands on
// the right pixels and planes whether it is served in place or through a
// buffer of its own, the output stays apart from the document until commit,
// and 16-bit output above the host's scale is taken as white.
#include "host/filter_pixels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using velum::host::Document;
using velum::host::FilterPixels;
using velum::host::RequestedRects;

Document make_document(int depth, int planes, int width = 7, int height = 5) {
    Document d;
    d.width = width;
    d.height = height;
    d.planes = planes;
    d.depth = depth;
    const size_t n = size_t(d.width) * d.height * planes;
    for (size_t i = 0; i < n; ++i) {
        if (depth == 8) d.pixels8.push_back(static_cast<uint8_t>(i % 251));
        else d.pixels16.push_back(static_cast<uint16_t>(i * 97 % 32769));
    }
    return d;
}

unsigned sample(const Document& d, int x, int y, int c) {
    const size_t at = (size_t(y) * d.width + x) * d.planes + c;
    return d.depth == 8 ? d.pixels8[at] : d.pixels16[at];
}

// Sample c of pixel (x, y) of a request, through the record's own layout.
unsigned read_at(const void* data, const FilterRecord& r, bool in, int x, int y, int c, int depth) {
    const auto* row = static_cast<const uint8_t*>(data) + ptrdiff_t(y) * (in ? r.inRowBytes : r.outRowBytes);
    const uint8_t* at = row + ptrdiff_t(x) * (in ? r.inColumnBytes : r.outColumnBytes) +
                        ptrdiff_t(c) * (in ? r.inPlaneBytes : r.outPlaneBytes);
    if (depth == 8) return *at;
    uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
}

void write_at(void* data, const FilterRecord& r, int x, int y, int c, int depth, unsigned v) {
    auto* at = static_cast<uint8_t*>(data) + ptrdiff_t(y) * r.outRowBytes + ptrdiff_t(x) * r.outColumnBytes +
               ptrdiff_t(c) * r.outPlaneBytes;
    if (depth == 8) {
        *at = static_cast<uint8_t>(v);
    } else {
        const uint16_t s = static_cast<uint16_t>(v);
        std::memcpy(at, &s, 2);
    }
}

struct Case {
    const char* what;
    int depth, planes, lo, hi;
    VRect rect;
};

TEST(FilterPixels, RequestsReadTheDocumentAndWriteOnlyTheirPixelsAndPlanes) {
    const Case cases[] = {
        {"every plane, whole image, 8-bit", 8, 3, 0, 2, {0, 0, 5, 7}},
        {"every plane, a rectangle, 16-bit", 16, 3, 0, 2, {1, 2, 4, 6}},
        {"colour planes of four, 8-bit", 8, 4, 0, 2, {0, 1, 5, 7}},
        {"the fourth plane alone, 16-bit", 16, 4, 3, 3, {2, 0, 5, 3}},
        {"one middle plane, 8-bit", 8, 3, 1, 1, {1, 1, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document doc = make_document(c.depth, c.planes);
        const Document original = doc;
        FilterPixels pixels;
        pixels.begin(doc);
        FilterRecord r{};
        r.inLoPlane = r.outLoPlane = static_cast<int16>(c.lo);
        r.inHiPlane = r.outHiPlane = static_cast<int16>(c.hi);
        std::string error;
        ASSERT_TRUE(pixels.deliver(r, RequestedRects{c.rect, c.rect, {}}, error)) << error;
        const int w = c.rect.right - c.rect.left, h = c.rect.bottom - c.rect.top, n = c.hi - c.lo + 1;
        const unsigned top = c.depth == 8 ? 255 : 32768;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < n; ++k) {
                    const unsigned was = sample(doc, c.rect.left + x, c.rect.top + y, c.lo + k);
                    ASSERT_EQ(read_at(r.inData, r, true, x, y, k, c.depth), was);
                    ASSERT_EQ(read_at(r.outData, r, false, x, y, k, c.depth), was);
                    write_at(r.outData, r, x, y, k, c.depth, top - was);
                }
        ASSERT_TRUE(pixels.store(r, c.rect, error)) << error;
        EXPECT_EQ(doc.pixels8, original.pixels8);  // unchanged until commit
        EXPECT_EQ(doc.pixels16, original.pixels16);
        pixels.commit(doc);
        for (int y = 0; y < doc.height; ++y)
            for (int x = 0; x < doc.width; ++x)
                for (int p = 0; p < doc.planes; ++p) {
                    const bool inside = x >= c.rect.left && x < c.rect.right && y >= c.rect.top &&
                                        y < c.rect.bottom && p >= c.lo && p <= c.hi;
                    const unsigned was = sample(original, x, y, p);
                    ASSERT_EQ(sample(doc, x, y, p), inside ? top - was : was) << x << "," << y << " plane " << p;
                }
    }
}

TEST(FilterPixels, SixteenBitOutputAboveTheHostScaleIsWhiteInPlaceAndThroughABuffer) {
    for (const int lo : {0, 1}) {
        SCOPED_TRACE(lo == 0 ? "in place" : "through a buffer");
        Document doc = make_document(16, 3);
        FilterPixels pixels;
        pixels.begin(doc);
        FilterRecord r{};
        r.outLoPlane = static_cast<int16>(lo);
        r.outHiPlane = 2;
        const VRect all{0, 0, doc.height, doc.width};
        std::string error;
        ASSERT_TRUE(pixels.deliver(r, RequestedRects{{}, all, {}}, error)) << error;
        write_at(r.outData, r, 3, 2, 0, 16, 65535);
        write_at(r.outData, r, 4, 2, 0, 16, 32769);
        ASSERT_TRUE(pixels.store(r, all, error)) << error;
        pixels.commit(doc);
        EXPECT_EQ(sample(doc, 3, 2, lo), 32768u);
        EXPECT_EQ(sample(doc, 4, 2, lo), 32768u);
    }
}

// A camera-size document's output goes into lent storage of its size, and
// starts as the document's pixels, not the storage's old values, whatever
// the storage's size.
TEST(FilterPixels, LentStorageOfTheDocumentsSizeHoldsTheOutput) {
    const Document doc = make_document(16, 3, 1600, 1000);
    const size_t n = doc.pixels16.size();
    for (const size_t lent : {n, n - 3}) {
        SCOPED_TRACE(lent == n ? "the document's size" : "another size");
        std::vector<uint16_t> storage(lent, 7);
        const uint16_t* at = storage.data();
        FilterPixels pixels;
        pixels.lend_storage16(std::move(storage));
        pixels.begin(doc);
        FilterRecord r{};
        r.outHiPlane = 2;
        std::string error;
        ASSERT_TRUE(pixels.deliver(r, RequestedRects{{}, {0, 0, doc.height, doc.width}, {}}, error)) << error;
        // (Storage of another size is freed first, so a fresh buffer may land where it was.)
        if (lent == n) {
            EXPECT_EQ(r.outData, at);
        }
        Document out = doc;
        pixels.commit(out);
        EXPECT_EQ(out.pixels16, doc.pixels16);
    }
}

TEST(FilterPixels, RequestsOutsideTheImageAndChangedOutputRowsAreRefused) {
    Document doc = make_document(8, 3);
    FilterPixels pixels;
    pixels.begin(doc);
    FilterRecord r{};
    r.inHiPlane = r.outHiPlane = 2;
    std::string error;
    EXPECT_FALSE(pixels.deliver(r, RequestedRects{{0, 0, 6, 7}, {}, {}}, error));
    EXPECT_EQ(error, "the plug-in asked for pixels outside the image");
    r.outHiPlane = 3;
    EXPECT_FALSE(pixels.deliver(r, RequestedRects{{}, {0, 0, 5, 7}, {}}, error));
    EXPECT_EQ(error, "the plug-in asked for pixels outside the image");
    r.outHiPlane = 2;
    ASSERT_TRUE(pixels.deliver(r, RequestedRects{{}, {0, 0, 5, 7}, {}}, error)) << error;
    r.outRowBytes += 3;
    EXPECT_FALSE(pixels.store(r, {0, 0, 5, 7}, error));
    EXPECT_EQ(error, "the plug-in changed the output buffer");
}

}  // namespace
