// Our reader of plain PNGs against the library's: every colour type at 8 and
// 16 bits, every filter, odd and wide rows, metadata; damaged files are left to
// the library, so they are refused (or taken) with its words as before. Fixtures
// are made with libpng in memory, its filters chosen with png_set_filter.
#include <gtest/gtest.h>

#if VELUM_WITH_VIPS

#include <png.h>
#include <vips/vips.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/document_files.h"
#include "host/image_files/codec.h"
#include "host/image_io.h"
#include "library_images.h"

namespace fs = std::filesystem;
using velum::host::Image;
using velum::host::ImageMetadata;
namespace files = velum::host::files;

namespace {

struct Fixture {
    int width = 1, height = 1, colour_type = PNG_COLOR_TYPE_RGB, depth = 8;
    int filters = PNG_FILTER_NONE;
    std::vector<std::uint8_t> icc, exif;
    std::string xmp;
    unsigned seed = 1;
};

void append(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
void flush(png_structp) {}

int channels_of(int colour_type) {
    switch (colour_type) {
        case PNG_COLOR_TYPE_GRAY: return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        default: return 4;
    }
}

// Noise with smooth stretches, so that every filter has work to do.
std::vector<std::uint8_t> make_png(const Fixture& fx) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, append, flush);
    png_set_IHDR(png, info, png_uint_32(fx.width), png_uint_32(fx.height), fx.depth, fx.colour_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, fx.filters);
    if (!fx.icc.empty())
        png_set_iCCP(png, info, "icc", PNG_COMPRESSION_TYPE_BASE, fx.icc.data(), png_uint_32(fx.icc.size()));
    if (!fx.exif.empty()) png_set_eXIf_1(png, info, png_uint_32(fx.exif.size()), const_cast<png_bytep>(fx.exif.data()));
    png_text text{};
    if (!fx.xmp.empty()) {
        text.compression = PNG_ITXT_COMPRESSION_NONE;
        text.key = const_cast<char*>("XML:com.adobe.xmp");
        text.text = const_cast<char*>(fx.xmp.c_str());
        text.itxt_length = fx.xmp.size();
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    const std::size_t row_bytes = std::size_t(fx.width) * channels_of(fx.colour_type) * (fx.depth / 8);
    std::vector<png_byte> row(row_bytes);
    std::mt19937 random(fx.seed);
    for (int y = 0; y < fx.height; ++y) {
        for (std::size_t i = 0; i < row_bytes; ++i)
            row[i] = (y / 3 + i / 7) % 2 ? png_byte(random()) : png_byte(i * 3 + std::size_t(y) * 5);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

using velum_test::any_size;
using velum_test::expect_same;
using velum_test::memory;
using velum_test::srgb_profile;

Image library_image(const std::vector<std::uint8_t>& bytes) {
    return velum_test::library_image(bytes, velum::host::ImageFormat::png);
}

// Our reader on its own; a file with metadata chunks is declined by this hook.
bool ours(const std::vector<std::uint8_t>& bytes, Image& img) {
    return files::read_plain_png(memory(bytes), any_size(), [](int, int, int, int, ImageMetadata&) { return false; },
                                 img);
}

bool through_host(const std::vector<std::uint8_t>& bytes, Image& img, std::string& error) {
    return velum::host::decode_image(bytes, "test.png", velum::host::default_decode_limits(), img, error);
}

// A little-endian EXIF block with one tag, the orientation.
std::vector<std::uint8_t> exif_with_orientation(int orientation) {
    return {'I', 'I', 42, 0, 8, 0, 0, 0,  // header, first directory at 8
            1, 0,                          // one entry
            0x12, 0x01, 3, 0, 1, 0, 0, 0, std::uint8_t(orientation), 0, 0, 0,  // orientation, SHORT, 1 value
            0, 0, 0, 0};                   // no next directory
}

class PngDecode : public ::testing::Test {
protected:
    void SetUp() override {
        Image warm;  // starts the library the way the host does
        std::string err;
        velum::host::load_image("/nonexistent", warm, err);
    }
};

TEST_F(PngDecode, EveryPlainLayoutAndFilterGivesTheLibrarysImage) {
    const int colour_types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                PNG_COLOR_TYPE_RGB_ALPHA};
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH,
                           PNG_ALL_FILTERS};
    const std::pair<int, int> sizes[] = {{1, 1}, {7, 5}, {33, 9}, {2501, 3}, {3, 700}};
    unsigned seed = 1;
    for (int ct : colour_types)
        for (int depth : {8, 16})
            for (int filter : filters)
                for (auto [w, h] : sizes) {
                    Fixture fx;
                    fx.width = w;
                    fx.height = h;
                    fx.colour_type = ct;
                    fx.depth = depth;
                    fx.filters = filter;
                    fx.seed = seed++;
                    SCOPED_TRACE("colour type " + std::to_string(ct) + ", " + std::to_string(depth) +
                                 " bits, filters " + std::to_string(filter) + ", " + std::to_string(w) + " x " +
                                 std::to_string(h));
                    const std::vector<std::uint8_t> bytes = make_png(fx);
                    const Image expected = library_image(bytes);
                    Image mine, host;
                    std::string error;
                    ASSERT_TRUE(ours(bytes, mine));
                    expect_same(mine, expected);
                    ASSERT_TRUE(through_host(bytes, host, error)) << error;
                    expect_same(host, expected);
                }
}

TEST_F(PngDecode, EverySixteenBitValueMapsAsTheLibrarysReadDoes) {
    std::vector<std::uint8_t> bytes;
    {
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &bytes, append, flush);
        png_set_IHDR(png, info, 256, 256, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_byte row[512];
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                row[2 * x] = png_byte(y);
                row[2 * x + 1] = png_byte(x);
            }
            png_write_row(png, row);
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
    }
    Image img;
    ASSERT_TRUE(ours(bytes, img));
    for (std::uint32_t f = 0; f < 65536; ++f) {
        ASSERT_EQ(img.file_values[f], f);
        ASSERT_EQ(img.samples16[f], velum::host::host_from_file16(f)) << f;
    }
}

TEST_F(PngDecode, MetadataIsTheLibrarysAndOrientedFilesAreLeftToIt) {
    struct Case {
        const char* what;
        bool icc;
        int orientation;  // 0: no EXIF
        bool xmp;
        bool ours;  // our reader decodes the pixels
    };
    const Case cases[] = {
        {"profile", true, 0, false, true},
        {"EXIF, upright", false, 1, false, true},
        {"XMP", false, 0, true, true},
        {"profile, EXIF and XMP", true, 1, true, true},
        {"EXIF, turned", true, 6, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture fx;
        fx.width = 9;
        fx.height = 4;
        fx.filters = PNG_ALL_FILTERS;
        if (c.icc) fx.icc = srgb_profile();
        if (c.orientation) fx.exif = exif_with_orientation(c.orientation);
        if (c.xmp) fx.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
        const std::vector<std::uint8_t> bytes = make_png(fx);
        Image host;
        std::string error;
        ASSERT_TRUE(through_host(bytes, host, error)) << error;
        EXPECT_EQ(host.metadata.icc.empty(), !c.icc);
        EXPECT_EQ(host.metadata.exif.empty(), !c.orientation);
        EXPECT_EQ(host.metadata.xmp.empty(), !c.xmp);
        EXPECT_EQ(host.metadata.orientation, std::max(c.orientation, 1));
        EXPECT_EQ(host.width, c.orientation >= 5 ? 4 : 9);
        if (c.orientation < 5) expect_same(host, library_image(bytes));
        // With the library's header read as the host makes it, ours decodes
        // every upright file and declines the turned one.
        Image mine;
        int asked = 0;
        const bool decoded = files::read_plain_png(
            memory(bytes), any_size(),
            [&](int, int, int, int, ImageMetadata& meta) {
                ++asked;
                meta = library_image(bytes).metadata;
                return meta.orientation == 1;
            },
            mine);
        EXPECT_EQ(decoded, c.ours);
        EXPECT_EQ(asked, 1);
        if (decoded) expect_same(mine, host);
    }
}

// ------------------------------------------------------------- damage

struct Chunk {
    std::size_t at;  // offset of its length field
    std::uint32_t length;
    std::string type;
};

std::vector<Chunk> chunks_of(const std::vector<std::uint8_t>& b) {
    std::vector<Chunk> out;
    for (std::size_t at = 8; at + 12 <= b.size();) {
        const std::uint32_t n = files::big_endian32(b.data() + at);
        out.push_back({at, n, std::string(b.begin() + std::ptrdiff_t(at + 4), b.begin() + std::ptrdiff_t(at + 8))});
        at += 12 + n;
    }
    return out;
}

const Chunk& find(const std::vector<Chunk>& cs, const std::string& type) {
    for (const Chunk& c : cs)
        if (c.type == type) return c;
    ADD_FAILURE() << "no " << type;
    return cs.front();
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}

// The chunk's CRC made right again after its bytes were changed.
void fix_crc(std::vector<std::uint8_t>& b, const Chunk& c) {
    put32(b, c.at + 8 + c.length, std::uint32_t(crc32(0, b.data() + c.at + 4, c.length + 4)));
}

// A chunk of the type with the body, inserted at offset at.
void insert_chunk(std::vector<std::uint8_t>& b, std::size_t at, const std::string& type,
                  const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> c(12 + body.size());
    put32(c, 0, std::uint32_t(body.size()));
    std::memcpy(c.data() + 4, type.data(), 4);
    std::copy(body.begin(), body.end(), c.begin() + 8);
    put32(c, 8 + body.size(), std::uint32_t(crc32(0, c.data() + 4, uInt(body.size() + 4))));
    b.insert(b.begin() + std::ptrdiff_t(at), c.begin(), c.end());
}

// One zlib stream of the rows the header promises, in one IDAT (the filter bytes
// say None): the data a lying header or extra data is made from.
std::vector<std::uint8_t> idat_stream(std::size_t rows, std::size_t row_bytes, std::size_t extra = 0) {
    std::vector<std::uint8_t> raw(rows * (row_bytes + 1), 7);
    for (std::size_t y = 0; y < rows; ++y) raw[y * (row_bytes + 1)] = 0;
    uLongf n = compressBound(uLong(raw.size()));
    std::vector<std::uint8_t> z(n);
    compress(z.data(), &n, raw.data(), uLong(raw.size()));
    z.resize(n);
    z.insert(z.end(), extra, 0x55);
    return z;
}

// The file with its image data replaced by one IDAT holding z.
std::vector<std::uint8_t> with_data(std::vector<std::uint8_t> b, const std::vector<std::uint8_t>& z) {
    std::vector<Chunk> cs = chunks_of(b);
    std::size_t first = 0, end = 0;
    for (const Chunk& c : cs)
        if (c.type == "IDAT") {
            if (!first) first = c.at;
            end = c.at + 12 + c.length;
        }
    b.erase(b.begin() + std::ptrdiff_t(first), b.begin() + std::ptrdiff_t(end));
    insert_chunk(b, first, "IDAT", z);
    return b;
}

TEST_F(PngDecode, DamagedFilesAreLeftToTheLibraryAndRefusedAsBefore) {
    Fixture fx;
    fx.width = 40;
    fx.height = 30;
    fx.filters = PNG_ALL_FILTERS;
    const std::vector<std::uint8_t> good = make_png(fx);
    const std::vector<Chunk> cs = chunks_of(good);
    const std::size_t row_bytes = 40 * 3;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* refusal;  // the start of the message; null when the file is read
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, std::vector<std::uint8_t> b, const char* refusal) {
        cases.push_back({what, std::move(b), refusal});
    };
    {
        auto b = good;
        b[find(cs, "IDAT").at + 8 + find(cs, "IDAT").length] ^= 1;
        add("image data CRC", b, "damaged or truncated data");
    }
    {
        auto b = good;
        b[find(cs, "IHDR").at + 8 + 13] ^= 1;
        add("header CRC", b, "cannot decode the file");
    }
    {
        auto b = good;
        b[find(cs, "IEND").at + 8] ^= 1;
        add("end CRC", b, "damaged or truncated data");
    }
    {
        auto b = good;
        insert_chunk(b, find(cs, "IDAT").at, "tEXt", {'a', 0, 'b'});
        b[find(cs, "IDAT").at + 8 + 3] ^= 1;  // the new chunk's CRC
        add("side chunk CRC", b, nullptr);
    }
    {
        auto b = good;
        b.resize(find(cs, "IDAT").at + 8 + find(cs, "IDAT").length / 2);
        add("truncated image data", b, "damaged or truncated data");
    }
    {
        auto b = good;
        put32(b, find(cs, "IHDR").at + 8, 41);  // a header one pixel wider than the data
        fix_crc(b, find(cs, "IHDR"));
        add("header wider than the data", b, "damaged or truncated data");
    }
    add("data for fewer rows", with_data(good, idat_stream(29, row_bytes)), "damaged or truncated data");
    add("data for more rows", with_data(good, idat_stream(31, row_bytes)), nullptr);
    add("bytes after the data's stream", with_data(good, idat_stream(30, row_bytes, 9)), nullptr);
    {
        auto z = idat_stream(30, row_bytes);
        auto raw = std::vector<std::uint8_t>(30 * (row_bytes + 1), 7);
        raw[0] = 5;  // no such filter
        uLongf n = compressBound(uLong(raw.size()));
        z.assign(n, 0);
        compress(z.data(), &n, raw.data(), uLong(raw.size()));
        z.resize(n);
        add("unknown filter", with_data(good, z), "damaged or truncated data");
    }
    {
        auto b = good;
        b.resize(find(cs, "IEND").at);
        add("no end chunk", b, "damaged or truncated data (the file's end chunk is missing)");
    }
    {
        auto b = good;
        b.insert(b.end(), {1, 2, 3});
        add("bytes after the end", b, nullptr);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image mine;
        EXPECT_FALSE(ours(c.bytes, mine));
        EXPECT_EQ(mine.width, 0);
        Image host;
        std::string error;
        const bool read = through_host(c.bytes, host, error);
        if (c.refusal) {
            EXPECT_FALSE(read);
            EXPECT_NE(error.find(std::string("\": ") + c.refusal), std::string::npos) << error;
        } else {
            EXPECT_TRUE(read) << error;
        }
    }
}

TEST_F(PngDecode, SizeChecksComeFromTheHeaderBeforeTheData) {
    Fixture fx;
    fx.width = 12;
    fx.height = 8;
    const std::vector<std::uint8_t> bytes = make_png(fx);
    int asked = 0;
    files::ReadRequest request = any_size();
    request.check_size = [&](int w, int h, std::string& reason) {
        ++asked;
        EXPECT_EQ(w, 12);
        EXPECT_EQ(h, 8);
        reason = "wrong size";
        return false;
    };
    Image img;
    EXPECT_FALSE(files::read_plain_png(memory(bytes), request, {}, img));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(img.samples8.empty());
    request.check_size = {};
    request.limits.max_pixels = 95;
    EXPECT_FALSE(files::read_plain_png(memory(bytes), request, {}, img));
    std::string error;
    EXPECT_FALSE(velum::host::decode_image(bytes, "small", request.limits, img, error));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

// The photo's error comes first, then the distance files' in their order,
// though they are read at the same time.
TEST_F(PngDecode, DocumentErrorsKeepTheirOrderWhenFilesAreReadTogether) {
    const fs::path dir = fs::temp_directory_path() / ("velum_png_doc_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    auto write = [&](const std::string& name, const std::vector<std::uint8_t>& b) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        return (dir / name).string();
    };
    Fixture photo;
    photo.width = 20;
    photo.height = 10;
    Fixture grey = photo;
    grey.colour_type = PNG_COLOR_TYPE_GRAY;
    Fixture other = grey;
    other.width = 21;
    std::vector<std::uint8_t> damaged = make_png(grey);
    damaged.resize(damaged.size() - 30);
    const std::string p = write("photo.png", make_png(photo)), d = write("depth.png", make_png(grey)),
                      wrong = write("wrong.png", make_png(other)), bad = write("bad.png", damaged),
                      badPhoto = write("bad_photo.png", damaged);
    velum::host::OpenedDocument doc;
    std::string error;
    ASSERT_TRUE(velum::host::open_document(p, {d, d}, doc, error)) << error;
    EXPECT_EQ(doc.doc.layers.size(), 2u);
    EXPECT_FALSE(velum::host::open_document(p, {d, wrong, bad}, doc, error));
    EXPECT_EQ(error.rfind("cannot use distance file \"" + wrong + "\": it is 21 x 10 pixels", 0), 0u) << error;
    EXPECT_FALSE(velum::host::open_document(p, {bad, wrong}, doc, error));
    EXPECT_EQ(error.rfind("cannot read distance file \"" + bad + "\"", 0), 0u) << error;
    EXPECT_FALSE(velum::host::open_document(badPhoto, {bad, wrong}, doc, error));
    EXPECT_EQ(error.rfind("cannot read image \"" + badPhoto + "\"", 0), 0u) << error;
    fs::remove_all(dir);
}

}  // namespace

#endif
