#include "host/image_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <png.h>
#include <tiffio.h>
#include <zlib.h>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace fs = std::filesystem;
using velum::host::Image;
using velum::host::ImageFormat;

namespace {

// Brute-force references of the 16-bit scale mapping.
std::uint16_t ref_host(std::uint32_t f) { return static_cast<std::uint16_t>(std::lround(f * 32768.0 / 65535.0)); }
std::uint16_t ref_file(std::uint32_t h) {
    return static_cast<std::uint16_t>(std::floor(h * 65535.0 / 32768.0 + 0.5));
}

std::vector<unsigned char> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void write_bytes(const fs::path& p, const std::vector<unsigned char>& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A deterministic image; 16-bit images get arbitrary file values (all 65536 levels
// occur), their host samples derived from those.
Image make_image(int w, int h, int channels, int depth, unsigned seed = 1) {
    Image img;
    EXPECT_TRUE(img.allocate(w, h, channels, depth));
    std::mt19937 rng(seed);
    if (depth == 8) {
        for (auto& s : img.samples8) s = static_cast<std::uint8_t>(rng());
    } else {
        img.file_values.resize(img.sample_count());
        for (auto& f : img.file_values) f = static_cast<std::uint16_t>(rng());
        for (std::size_t i = 0; i < img.sample_count(); ++i) img.samples16[i] = ref_host(img.file_values[i]);
    }
    return img;
}

// A smooth picture that JPEG keeps close to the original.
Image make_gradient(int w, int h, int channels) {
    Image img;
    EXPECT_TRUE(img.allocate(w, h, channels, 8));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) img.set_sample(x, y, c, static_cast<unsigned>(x * 3 + y * 2 + c * 20));
    return img;
}

class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        // Unique per run: other checkouts on the machine run the same tests at once.
        dir = fs::temp_directory_path() / ("velum_host_io_" + name + "_" + std::to_string(std::random_device{}()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir;
};

// ------------------------------------------------------------- fixture writers

void write_palette_png(const std::string& path, bool with_trns) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, 4, 2, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color pal[3] = {{255, 0, 0}, {0, 128, 0}, {10, 20, 30}};
    png_set_PLTE(png, info, pal, 3);
    png_byte alpha[3] = {255, 0, 77};
    if (with_trns) png_set_tRNS(png, info, alpha, 3, nullptr);
    png_write_info(png, info);
    png_byte rows[2][4] = {{0, 1, 2, 0}, {2, 2, 1, 0}};
    for (auto& r : rows) png_write_row(png, r);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Independent of the code under test: 16-bit grey PNG rows in the file's own
// big-endian byte order.
void write_grey16_png(const std::string& path, const std::vector<std::uint16_t>& values, int w) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    const int h = static_cast<int>(values.size()) / w;
    png_set_IHDR(png, info, w, h, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(w) * 2);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint16_t v = values[static_cast<std::size_t>(y * w + x)];
            row[2 * x] = static_cast<png_byte>(v >> 8);
            row[2 * x + 1] = static_cast<png_byte>(v & 0xFF);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

struct TiffKind {
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::uint16_t spp = 3;
    std::uint16_t bps = 8;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    bool tiled = false;
    bool colormap = false;
    std::uint16_t compression = COMPRESSION_NONE;
};

// Writes w x h pixels whose interleaved samples are given (bps 8 or 16), in any
// layout asked for.
void write_tiff(const std::string& path, int w, int h, const TiffKind& s, const std::vector<std::uint16_t>& samples) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.spp);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bps);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.planar);
    TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
    if (s.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
    const int colours = s.photometric == PHOTOMETRIC_RGB ? 3 : s.photometric == PHOTOMETRIC_SEPARATED ? 4 : 1;
    if (s.spp > colours) {
        std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    std::vector<std::uint16_t> r(256), g(256), b(256);
    if (s.colormap) {
        for (int i = 0; i < 256; ++i) {
            r[i] = static_cast<std::uint16_t>(i * 257);
            g[i] = static_cast<std::uint16_t>((255 - i) * 257);
            b[i] = static_cast<std::uint16_t>((i / 2) * 257);
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    const int bytes = s.bps / 8;
    const bool sep = s.planar == PLANARCONFIG_SEPARATE;
    auto put = [&](std::vector<unsigned char>& buf, std::size_t at, std::uint16_t v) {
        if (bytes == 1) buf[at] = static_cast<unsigned char>(v);
        else std::memcpy(&buf[at * 2], &v, 2);
    };
    const int planes = sep ? s.spp : 1;
    const int per = sep ? 1 : s.spp;
    if (s.tiled) {
        const int tw = 16, th = 16;
        TIFFSetField(t, TIFFTAG_TILEWIDTH, tw);
        TIFFSetField(t, TIFFTAG_TILELENGTH, th);
        std::vector<unsigned char> tile(static_cast<std::size_t>(tw * th * per * bytes));
        for (int p = 0; p < planes; ++p)
            for (int ty = 0; ty < h; ty += th)
                for (int tx = 0; tx < w; tx += tw) {
                    std::fill(tile.begin(), tile.end(), 0);
                    for (int y = 0; y < th && ty + y < h; ++y)
                        for (int x = 0; x < tw && tx + x < w; ++x)
                            for (int c = 0; c < per; ++c)
                                put(tile, static_cast<std::size_t>((y * tw + x) * per + c),
                                    samples[static_cast<std::size_t>(((ty + y) * w + tx + x) * s.spp + (sep ? p : c))]);
                    ASSERT_GE(TIFFWriteTile(t, tile.data(), tx, ty, 0, static_cast<std::uint16_t>(p)), 0);
                }
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 3);
        std::vector<unsigned char> line(static_cast<std::size_t>(w * per * bytes));
        for (int p = 0; p < planes; ++p)
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < per; ++c)
                        put(line, static_cast<std::size_t>(x * per + c),
                            samples[static_cast<std::size_t>((y * w + x) * s.spp + (sep ? p : c))]);
                ASSERT_GE(TIFFWriteScanline(t, line.data(), y, static_cast<std::uint16_t>(p)), 0);
            }
    }
    TIFFClose(t);
}

void write_cmyk_jpeg(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = 8;
    c.image_height = 8;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(8 * 4, 100);
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

void expect_same_samples(const Image& a, const Image& b) {
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    ASSERT_EQ(a.channels, b.channels);
    ASSERT_EQ(a.depth, b.depth);
    EXPECT_EQ(a.samples8, b.samples8);
    EXPECT_EQ(a.samples16, b.samples16);
}

// ------------------------------------------------------------- the scale mapping

TEST(Scale16, MatchesRoundedReferenceBothWays) {
    for (std::uint32_t f = 0; f <= 65535; ++f) ASSERT_EQ(velum::host::host_from_file16(f), ref_host(f)) << f;
    for (std::uint32_t h = 0; h <= 32768; ++h) {
        ASSERT_EQ(velum::host::file_from_host16(h), ref_file(h)) << h;
        ASSERT_EQ(velum::host::host_from_file16(velum::host::file_from_host16(h)), h) << h;
    }
    EXPECT_EQ(velum::host::host_from_file16(65535), 32768);
    EXPECT_EQ(velum::host::file_from_host16(32768), 65535);
}

TEST(Scale16, SaveKeepsOriginalsOnlyWhereUnchanged) {
    const std::vector<std::uint16_t> originals = {0, 1, 2, 40000, 65535, 65534};
    std::vector<std::uint16_t> host;
    for (auto f : originals) host.push_back(ref_host(f));
    host[3] = 123;  // changed by the filter
    std::vector<std::uint16_t> out;
    velum::host::file_values_for_save(host, originals, out);
    EXPECT_EQ(out, (std::vector<std::uint16_t>{0, 1, 2, ref_file(123), 65535, 65534}));
    // Without originals every value comes from the host scale.
    velum::host::file_values_for_save(host, {}, out);
    for (std::size_t i = 0; i < host.size(); ++i) EXPECT_EQ(out[i], ref_file(host[i]));
}

// Every file value comes back from its host value and its bit, and a save
// through the bits writes what it writes through the values, from any first
// sample (words of 64 bits, so starts inside and across them).
TEST(Scale16, BitsGiveBackEveryFileValueAndTheSameSave) {
    std::vector<std::uint16_t> values(65536), loaded(65536);
    for (std::uint32_t f = 0; f <= 65535; ++f) {
        values[f] = static_cast<std::uint16_t>(f);
        loaded[f] = velum::host::host_from_file16(f);
        ASSERT_EQ(loaded[f], (f + 1) >> 1) << f;
    }
    std::vector<std::uint64_t> bits;
    ASSERT_TRUE(velum::host::pack_file_value_bits(loaded, values, bits));
    EXPECT_EQ(bits.size(), 1024u);
    std::vector<std::uint16_t> back = loaded;
    velum::host::unpack_file_value_bits(back, bits);
    EXPECT_TRUE(back == values);

    std::vector<std::uint16_t> host = loaded;
    for (std::size_t i = 0; i < host.size(); i += 3) host[i] = static_cast<std::uint16_t>((host[i] * 7u + 5u) % 32769u);
    struct Run {
        std::size_t first, count;
    };
    for (const Run r : {Run{0, 65536}, Run{1, 63}, Run{63, 2}, Run{100, 1000}, Run{65535, 1}}) {
        SCOPED_TRACE(r.first);
        const std::span<const std::uint16_t> h = std::span(host).subspan(r.first, r.count);
        std::vector<std::uint16_t> byValues(r.count), byBits(r.count);
        velum::host::file_values_for_save(h, std::span(values).subspan(r.first, r.count), byValues.data());
        velum::host::file_values_for_save(h, std::span(loaded).subspan(r.first, r.count), bits, r.first,
                                          byBits.data());
        EXPECT_TRUE(byBits == byValues);
    }

    // Images that end inside a word of bits.
    for (const std::size_t n : {std::size_t{1000}, std::size_t{69}, std::size_t{5}}) {
        SCOPED_TRACE(n);
        const std::span<const std::uint16_t> v = std::span(values).subspan(65536 - n), l = std::span(loaded).subspan(65536 - n);
        std::vector<std::uint64_t> few;
        ASSERT_TRUE(velum::host::pack_file_value_bits(l, v, few));
        std::vector<std::uint16_t> got(l.begin(), l.end());
        velum::host::unpack_file_value_bits(got, few);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), v.begin()));
    }

    // The ends of the scale in whole words: the top and the values about the
    // middle, each as loaded and changed, and changed to values past the top
    // (a plug-in may write them).
    {
        const std::uint16_t ends[] = {0, 1, 16383, 16384, 16385, 32767, 32768, 32769, 49152, 49153, 65535};
        std::vector<std::uint16_t> h, o, l;
        for (int i = 0; i < 128; ++i) {
            const std::uint16_t f = static_cast<std::uint16_t>(i % 2 ? 65535 - i : i * 257);
            o.push_back(f);
            l.push_back(velum::host::host_from_file16(f));
            h.push_back(i % 3 ? l.back() : ends[i % 11]);
        }
        for (int i = 0; i < 7; ++i) {
            // Either file value of the end, 2h - 1 or 2h, within the file's scale.
            o[std::size_t(64 + i)] = static_cast<std::uint16_t>(std::clamp(2 * ends[i] - i % 2, 0, 65535));
            l[std::size_t(64 + i)] = h[std::size_t(64 + i)] = ends[i];
        }
        std::vector<std::uint64_t> b;
        ASSERT_TRUE(velum::host::pack_file_value_bits(l, o, b));
        std::vector<std::uint16_t> byValues(128), byBits(128);
        velum::host::file_values_for_save(h, o, byValues.data());
        velum::host::file_values_for_save(h, l, b, 0, byBits.data());
        EXPECT_TRUE(byBits == byValues);
    }

    // Samples that are not the host values of their file values have no bits,
    // wherever they lie in a word.
    for (const std::size_t at : {std::size_t{63}, std::size_t{65535}}) {
        std::vector<std::uint16_t> off = loaded;
        off[at] = static_cast<std::uint16_t>(off[at] ^ 1);
        EXPECT_FALSE(velum::host::pack_file_value_bits(off, values, bits));
    }
    loaded[7] = static_cast<std::uint16_t>(loaded[7] + 1);
    EXPECT_FALSE(velum::host::pack_file_value_bits(loaded, values, bits));
    EXPECT_TRUE(bits.empty());
    EXPECT_FALSE(velum::host::pack_file_value_bits(std::span(loaded).first(5), values, bits));
}

// ------------------------------------------------------------- round trips

struct RoundTrip {
    const char* name;
    int channels;
    int depth;
};

class RoundTrips : public ImageFiles, public ::testing::WithParamInterface<std::tuple<std::string, RoundTrip>> {};

TEST_P(RoundTrips, LosslessFormatsKeepEverySample) {
    const auto& [ext, rt] = GetParam();
    const Image src = make_image(37, 23, rt.channels, rt.depth);
    std::string err;
    const std::string p = path(std::string("a") + ext);
    ASSERT_TRUE(velum::host::save_image(p, src, err)) << err;
    Image back;
    ASSERT_TRUE(velum::host::load_image(p, back, err)) << err;
    expect_same_samples(src, back);
    EXPECT_EQ(back.file_values, src.file_values);  // 16-bit: the file's own values, bit-exact
    EXPECT_EQ(back.format, ext == ".png" ? ImageFormat::png : ImageFormat::tiff);
    EXPECT_EQ(entries(), std::vector<std::string>{std::string("a") + ext});

    if (rt.depth == 16) {
        // A render that changes one sample: that sample maps from the host scale,
        // every other one keeps its file value.
        Image edited = back;
        const std::size_t k = 5 * static_cast<std::size_t>(rt.channels);
        edited.samples16[k] = static_cast<std::uint16_t>((edited.samples16[k] + 1000) % 32769);
        const std::string q = path(std::string("b") + ext);
        ASSERT_TRUE(velum::host::save_image(q, edited, err)) << err;
        Image again;
        ASSERT_TRUE(velum::host::load_image(q, again, err)) << err;
        std::vector<std::uint16_t> expected = src.file_values;
        expected[k] = ref_file(edited.samples16[k]);
        EXPECT_EQ(again.file_values, expected);
        EXPECT_EQ(again.samples16, edited.samples16);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTrips,
                         ::testing::Combine(::testing::Values(std::string(".png"), std::string(".tif")),
                                            ::testing::Values(RoundTrip{"grey8", 1, 8}, RoundTrip{"greyalpha8", 2, 8},
                                                              RoundTrip{"rgb8", 3, 8}, RoundTrip{"rgba8", 4, 8},
                                                              RoundTrip{"grey16", 1, 16}, RoundTrip{"greyalpha16", 2, 16},
                                                              RoundTrip{"rgb16", 3, 16}, RoundTrip{"rgba16", 4, 16})),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == ".png" ? "png_" : "tiff_") +
                                    std::get<1>(info.param).name;
                         });

TEST_F(ImageFiles, ExtensionPicksFormatInAnyCase) {
    const Image src = make_image(5, 4, 3, 8);
    std::string err;
    const std::pair<const char*, ImageFormat> cases[] = {{"a.PNG", ImageFormat::png},  {"b.Tiff", ImageFormat::tiff},
                                                         {"c.TIF", ImageFormat::tiff}, {"d.JPG", ImageFormat::jpeg},
                                                         {"e.jpeg", ImageFormat::jpeg}};
    for (const auto& [name, fmt] : cases) {
        ASSERT_TRUE(velum::host::save_image(path(name), src, err)) << name << ": " << err;
        Image back;
        ASSERT_TRUE(velum::host::load_image(path(name), back, err)) << err;
        EXPECT_EQ(back.format, fmt) << name;
    }
}

TEST_F(ImageFiles, JpegRoundTripIsCloseAndDropsAlpha) {
    std::string err;
    for (int channels : {1, 3, 4}) {
        const Image src = make_gradient(40, 30, channels);
        ASSERT_TRUE(velum::host::save_image(path("g.jpg"), src, err)) << err;
        Image back;
        ASSERT_TRUE(velum::host::load_image(path("g.jpg"), back, err)) << err;
        ASSERT_EQ(back.channels, channels == 4 ? 3 : channels);
        ASSERT_EQ(back.depth, 8);
        int worst = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                for (int c = 0; c < back.channels; ++c)
                    worst = std::max(worst, std::abs(static_cast<int>(back.sample(x, y, c)) -
                                                     static_cast<int>(src.sample(x, y, c))));
        EXPECT_LE(worst, 6) << channels;
    }
}

TEST_F(ImageFiles, SixteenBitJpegIsWrittenAsEightBit) {
    Image src;
    ASSERT_TRUE(src.allocate(16, 16, 3, 16));
    for (auto& s : src.samples16) s = 16384;  // mid grey on the host scale
    std::string err;
    ASSERT_TRUE(velum::host::save_image(path("h.jpg"), src, err)) << err;
    Image back;
    ASSERT_TRUE(velum::host::load_image(path("h.jpg"), back, err)) << err;
    EXPECT_EQ(back.depth, 8);
    for (auto s : back.samples8) EXPECT_NEAR(s, 128, 1);
}

TEST_F(ImageFiles, SixteenBitPngFromAnotherWriter) {
    std::vector<std::uint16_t> values = {0, 1, 2, 255, 256, 32767, 32768, 65534, 65535, 12345, 54321, 7};
    write_grey16_png(path("w.png"), values, 4);
    Image img;
    std::string err;
    ASSERT_TRUE(velum::host::load_image(path("w.png"), img, err)) << err;
    ASSERT_EQ(img.channels, 1);
    ASSERT_EQ(img.depth, 16);
    EXPECT_EQ(img.file_values, values);
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(img.samples16[i], ref_host(values[i]));
    // Saved unchanged, the file's bytes decode to the very same values.
    ASSERT_TRUE(velum::host::save_image(path("x.png"), img, err)) << err;
    Image back;
    ASSERT_TRUE(velum::host::load_image(path("x.png"), back, err)) << err;
    EXPECT_EQ(back.file_values, values);
}

// ------------------------------------------------------------- layouts read

TEST_F(ImageFiles, PalettePngBecomesRgbOrRgba) {
    std::string err;
    write_palette_png(path("p.png"), false);
    Image img;
    ASSERT_TRUE(velum::host::load_image(path("p.png"), img, err)) << err;
    ASSERT_EQ(img.channels, 3);
    ASSERT_EQ(img.depth, 8);
    EXPECT_EQ(img.sample(1, 0, 1), 128u);
    EXPECT_EQ(img.sample(0, 1, 0), 10u);
    EXPECT_EQ(img.sample(0, 1, 2), 30u);
    EXPECT_EQ(img.sample(3, 1, 0), 255u);

    write_palette_png(path("t.png"), true);
    ASSERT_TRUE(velum::host::load_image(path("t.png"), img, err)) << err;
    ASSERT_EQ(img.channels, 4);
    EXPECT_EQ(img.sample(1, 0, 3), 0u);
    EXPECT_EQ(img.sample(2, 0, 3), 77u);
    EXPECT_EQ(img.sample(0, 0, 3), 255u);
}

TEST_F(ImageFiles, PalettePngWithoutColourTableIsRefused) {
    // A valid grey PNG relabelled as a palette image: the palette chunk is missing.
    Image grey = make_image(6, 3, 1, 8);
    std::string err;
    ASSERT_TRUE(velum::host::save_image(path("g.png"), grey, err)) << err;
    auto bytes = read_bytes(path("g.png"));
    ASSERT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "IHDR");
    bytes[25] = 3;  // colour type
    const uLong crc = crc32(0, bytes.data() + 12, 17);
    for (int i = 0; i < 4; ++i) bytes[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    write_bytes(path("np.png"), bytes);
    Image img;
    EXPECT_FALSE(velum::host::load_image(path("np.png"), img, err));
    EXPECT_NE(err.find("colour table"), std::string::npos) << err;
    EXPECT_NE(err.find("np.png"), std::string::npos) << err;
    EXPECT_EQ(img.width, 0);
}

TEST_F(ImageFiles, GreyPngOpensAsOneChannel) {
    std::FILE* f = std::fopen(path("bw.png").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, 8, 1, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_byte row[1] = {0xA5};
    png_write_row(png, row);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);

    Image img;
    std::string err;
    ASSERT_TRUE(velum::host::load_image(path("bw.png"), img, err)) << err;
    ASSERT_EQ(img.channels, 1);
    ASSERT_EQ(img.depth, 8);
    EXPECT_EQ(img.samples8, (std::vector<std::uint8_t>{255, 0, 255, 0, 0, 255, 0, 255}));
}

TEST_F(ImageFiles, InterlacedPngReadsLikeAPlainOne) {
    const Image src = make_image(13, 11, 3, 8, 5);
    std::FILE* f = std::fopen(path("i.png").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, 13, 11, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    for (int y = 0; y < 11; ++y) rows.push_back(const_cast<png_bytep>(src.samples8.data()) + y * 13 * 3);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);

    Image img;
    std::string err;
    ASSERT_TRUE(velum::host::load_image(path("i.png"), img, err)) << err;
    expect_same_samples(src, img);
}

struct TiffLayout {
    const char* name;
    TiffKind kind;
};

TEST_F(ImageFiles, TiffLayoutsAllReadAlike) {
    const int w = 21, h = 19;
    const TiffLayout layouts[] = {
        {"rgb8 strips", {PHOTOMETRIC_RGB, 3, 8, PLANARCONFIG_CONTIG, false, false, COMPRESSION_NONE}},
        {"rgb8 separate", {PHOTOMETRIC_RGB, 3, 8, PLANARCONFIG_SEPARATE, false, false, COMPRESSION_NONE}},
        {"rgb8 tiles", {PHOTOMETRIC_RGB, 3, 8, PLANARCONFIG_CONTIG, true, false, COMPRESSION_NONE}},
        {"rgba16 separate tiles", {PHOTOMETRIC_RGB, 4, 16, PLANARCONFIG_SEPARATE, true, false, COMPRESSION_LZW}},
        {"rgb16 lzw", {PHOTOMETRIC_RGB, 3, 16, PLANARCONFIG_CONTIG, false, false, COMPRESSION_LZW}},
        {"grey16 deflate", {PHOTOMETRIC_MINISBLACK, 1, 16, PLANARCONFIG_CONTIG, false, false, COMPRESSION_ADOBE_DEFLATE}},
        {"greyalpha8 packbits", {PHOTOMETRIC_MINISBLACK, 2, 8, PLANARCONFIG_CONTIG, false, false, COMPRESSION_PACKBITS}},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.name);
        std::mt19937 rng(7);
        std::vector<std::uint16_t> samples(static_cast<std::size_t>(w * h * l.kind.spp));
        for (auto& s : samples) s = static_cast<std::uint16_t>(l.kind.bps == 8 ? rng() % 256 : rng() % 65536);
        write_tiff(path("l.tif"), w, h, l.kind, samples);
        Image img;
        std::string err;
        ASSERT_TRUE(velum::host::load_image(path("l.tif"), img, err)) << err;
        ASSERT_EQ(img.width, w);
        ASSERT_EQ(img.height, h);
        ASSERT_EQ(img.channels, l.kind.spp);
        ASSERT_EQ(img.depth, l.kind.bps);
        if (l.kind.bps == 8) {
            EXPECT_EQ(std::vector<std::uint16_t>(img.samples8.begin(), img.samples8.end()), samples);
        } else {
            EXPECT_EQ(img.file_values, samples);
            for (std::size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(img.samples16[i], ref_host(samples[i]));
        }
    }
}

TEST_F(ImageFiles, TiffWhiteIsZeroAndPaletteAreConverted) {
    std::string err;
    Image img;
    write_tiff(path("mw.tif"), 3, 1, {PHOTOMETRIC_MINISWHITE, 1, 8}, {0, 200, 255});
    ASSERT_TRUE(velum::host::load_image(path("mw.tif"), img, err)) << err;
    EXPECT_EQ(img.samples8, (std::vector<std::uint8_t>{255, 55, 0}));

    write_tiff(path("mw16.tif"), 2, 1, {PHOTOMETRIC_MINISWHITE, 1, 16}, {0, 65535});
    ASSERT_TRUE(velum::host::load_image(path("mw16.tif"), img, err)) << err;
    EXPECT_EQ(img.samples16, (std::vector<std::uint16_t>{32768, 0}));

    TiffKind pal{PHOTOMETRIC_PALETTE, 1, 8};
    pal.colormap = true;
    write_tiff(path("pal.tif"), 2, 1, pal, {0, 200});
    ASSERT_TRUE(velum::host::load_image(path("pal.tif"), img, err)) << err;
    ASSERT_EQ(img.channels, 3);
    EXPECT_EQ(img.samples8, (std::vector<std::uint8_t>{0, 255, 0, 200, 55, 100}));
}

TEST_F(ImageFiles, JpegCompressedYCbCrTiffIsReadAsRgb) {
    const Image src = make_gradient(40, 32, 3);
    TIFF* t = TIFFOpen(path("y.tif").c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 40);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 32);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(t, TIFFTAG_JPEGQUALITY, 95);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<std::uint8_t> line(40 * 3);
    for (int y = 0; y < 32; ++y) {
        std::memcpy(line.data(), src.samples8.data() + y * 40 * 3, line.size());
        ASSERT_GE(TIFFWriteScanline(t, line.data(), y, 0), 0);
    }
    TIFFClose(t);

    Image img;
    std::string err;
    ASSERT_TRUE(velum::host::load_image(path("y.tif"), img, err)) << err;
    ASSERT_EQ(img.channels, 3);
    int worst = 0;
    for (std::size_t i = 0; i < img.samples8.size(); ++i)
        worst = std::max(worst, std::abs(int(img.samples8[i]) - int(src.samples8[i])));
    EXPECT_LE(worst, 8);

    // Without the JPEG codec to convert it, YCbCr is refused.
    write_tiff(path("yraw.tif"), 4, 4, {PHOTOMETRIC_YCBCR, 3, 8}, std::vector<std::uint16_t>(48, 100));
    EXPECT_FALSE(velum::host::load_image(path("yraw.tif"), img, err));
    EXPECT_NE(err.find("YCbCr"), std::string::npos) << err;
}

// ------------------------------------------------------------- refusals

TEST_F(ImageFiles, UnsupportedColourSpacesAreRefused) {
    std::string err;
    Image img;
    write_tiff(path("cmyk.tif"), 4, 4, {PHOTOMETRIC_SEPARATED, 4, 8}, std::vector<std::uint16_t>(64, 9));
    EXPECT_FALSE(velum::host::load_image(path("cmyk.tif"), img, err));
    EXPECT_NE(err.find("CMYK"), std::string::npos) << err;
    EXPECT_NE(err.find("cmyk.tif"), std::string::npos) << err;

    write_cmyk_jpeg(path("cmyk.jpg"));
    EXPECT_FALSE(velum::host::load_image(path("cmyk.jpg"), img, err));
    EXPECT_NE(err.find("CMYK"), std::string::npos) << err;

    {
        // A 4-bit palette image without its colour map.
        TIFF* t = TIFFOpen(path("nomap.tif").c_str(), "w");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 4);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
        unsigned char line[2] = {0x12, 0x34};
        ASSERT_GE(TIFFWriteScanline(t, line, 0, 0), 0);
        TIFFClose(t);
    }
    EXPECT_FALSE(velum::host::load_image(path("nomap.tif"), img, err));
    EXPECT_NE(err.find("colour map"), std::string::npos) << err;

    write_tiff(path("lab.tif"), 4, 4, {PHOTOMETRIC_CIELAB, 3, 8}, std::vector<std::uint16_t>(48, 1));
    EXPECT_FALSE(velum::host::load_image(path("lab.tif"), img, err));
    EXPECT_NE(err.find("Lab"), std::string::npos) << err;

    write_bytes(path("text.png"), {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    EXPECT_FALSE(velum::host::load_image(path("text.png"), img, err));
    EXPECT_NE(err.find("not a "), std::string::npos) << err;
    EXPECT_NE(err.find("PNG, TIFF"), std::string::npos) << err;

    EXPECT_FALSE(velum::host::load_image(path("missing.png"), img, err));
    EXPECT_NE(err.find("missing.png"), std::string::npos) << err;
    EXPECT_EQ(img.width, 0);
}

TEST_F(ImageFiles, TruncatedOrCorruptFilesAreRefused) {
    std::string err;
    const Image rgb = make_image(64, 48, 3, 8);
    const Image rgb16 = make_image(64, 48, 3, 16);
    const Image smooth = make_gradient(64, 48, 3);
    const std::pair<const char*, const Image*> files[] = {
        {"t.png", &rgb}, {"t16.png", &rgb16}, {"t.jpg", &smooth}, {"t.tif", &rgb}, {"t16.tif", &rgb16}};
    for (const auto& [name, img] : files) {
        ASSERT_TRUE(velum::host::save_image(path(name), *img, err)) << err;
        const auto good = read_bytes(path(name));
        for (double keep : {0.01, 0.3, 0.6, 0.95}) {
            const auto cut = static_cast<std::size_t>(good.size() * keep);
            write_bytes(path(name), std::vector<unsigned char>(good.begin(), good.begin() + cut));
            Image back;
            EXPECT_FALSE(velum::host::load_image(path(name), back, err)) << name << " cut at " << cut;
            EXPECT_NE(err.find(name), std::string::npos) << err;
            EXPECT_EQ(back.width, 0);
        }
        // The last bytes only (end marker, checksum) missing.
        write_bytes(path(name), std::vector<unsigned char>(good.begin(), good.end() - 2));
        Image back;
        if (std::string(name).find(".tif") == std::string::npos) {
            EXPECT_FALSE(velum::host::load_image(path(name), back, err)) << name;
        }
    }
    // Compressed TIFF data damaged in place, directory intact.
    ASSERT_TRUE(velum::host::save_image(path("c.tif"), rgb, err)) << err;
    auto bytes = read_bytes(path("c.tif"));
    bytes[8] ^= 0xFF;  // the first strip's compressed data follows the file header
    bytes[9] ^= 0xFF;
    write_bytes(path("c.tif"), bytes);
    Image back;
    EXPECT_FALSE(velum::host::load_image(path("c.tif"), back, err));
    EXPECT_NE(err.find("c.tif"), std::string::npos) << err;
}

TEST_F(ImageFiles, DamagedBytesNeverCrashTheReaders) {
    // Single damaged bytes anywhere in each kind of file: either a clean refusal or
    // an image of sane shape; the sanitizer build catches any stray access.
    std::string err;
    const Image rgba16 = make_image(32, 24, 4, 16);
    const Image grey = make_image(32, 24, 1, 8);
    const Image smooth = make_gradient(32, 24, 3);
    const std::pair<const char*, const Image*> files[] = {
        {"m.png", &rgba16}, {"m8.png", &grey}, {"m.tif", &rgba16}, {"m8.tif", &grey}, {"m.jpg", &smooth}};
    std::mt19937 rng(3);
    for (const auto& [name, img] : files) {
        ASSERT_TRUE(velum::host::save_image(path(name), *img, err)) << err;
        const auto good = read_bytes(path(name));
        for (int trial = 0; trial < 60; ++trial) {
            auto bytes = good;
            bytes[rng() % bytes.size()] = static_cast<unsigned char>(rng());
            write_bytes(path(name), bytes);
            Image back;
            if (velum::host::load_image(path(name), back, err)) {
                EXPECT_EQ(back.sample_count(), back.depth == 8 ? back.samples8.size() : back.samples16.size());
            } else {
                EXPECT_EQ(back.width, 0);
                EXPECT_NE(err.find(name), std::string::npos) << err;
            }
        }
    }
}

TEST_F(ImageFiles, PngClaimingMoreDataThanItCanHoldIsRefused) {
    const Image small = make_image(8, 8, 3, 8);
    std::string err;
    ASSERT_TRUE(velum::host::save_image(path("s.png"), small, err)) << err;
    auto bytes = read_bytes(path("s.png"));
    const unsigned char big[8] = {0, 0, 0x3E, 0x80, 0, 0, 0x3E, 0x80};  // 16000 x 16000
    std::copy(big, big + 8, bytes.begin() + 16);
    const uLong crc = crc32(0, bytes.data() + 12, 17);
    for (int i = 0; i < 4; ++i) bytes[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    write_bytes(path("s.png"), bytes);
    Image back;
    EXPECT_FALSE(velum::host::load_image(path("s.png"), back, err));
    EXPECT_NE(err.find("truncated or corrupt"), std::string::npos) << err;
}

// One flat colour packs far below a byte per pixel in a 1-bit file: the size check
// must count the file's packed rows, not the expanded ones.
TEST_F(ImageFiles, FlatLowBitDepthPngsAreNotMistakenForTruncatedOnes) {
    struct Case {
        const char* what;
        int colourType;
        int w, h;
    };
    const Case cases[] = {{"1-bit palette", PNG_COLOR_TYPE_PALETTE, 1000, 800},
                          {"1-bit grey", PNG_COLOR_TYPE_GRAY, 1000, 800},
                          {"1-bit palette, wide", PNG_COLOR_TYPE_PALETTE, 4000, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path("flat.png");
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, f);
        png_set_compression_level(png, 9);
        png_set_IHDR(png, info, c.w, c.h, 1, c.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_color pal[2] = {{128, 64, 32}, {0, 0, 0}};
        if (c.colourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, pal, 2);
        png_write_info(png, info);
        std::vector<png_byte> row((c.w + 7) / 8, 0);
        for (int y = 0; y < c.h; ++y) png_write_row(png, row.data());
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        ASSERT_LT(fs::file_size(file) * 1100 + 65536, std::uint64_t(c.w) * 3 * c.h);  // far below 1 byte per pixel
        Image back;
        std::string err;
        ASSERT_TRUE(velum::host::load_image(file, back, err)) << err;
        EXPECT_EQ(back.width, c.w);
        EXPECT_EQ(back.height, c.h);
        const unsigned expected = c.colourType == PNG_COLOR_TYPE_PALETTE ? 128u : 0u;
        EXPECT_EQ(back.sample(c.w - 1, c.h - 1, 0), expected);
    }
}

// ------------------------------------------------------------- saving safely

TEST_F(ImageFiles, UnknownExtensionIsRefusedUpFront) {
    const Image img = make_image(4, 4, 3, 8);
    std::string err;
    for (const char* name : {"out.bmp", "out", "out.png.txt"}) {
        EXPECT_FALSE(velum::host::save_image(path(name), img, err)) << name;
        EXPECT_NE(err.find("extension"), std::string::npos) << err;
    }
    EXPECT_TRUE(entries().empty());
}

TEST_F(ImageFiles, FailedSaveLeavesExistingOutputAndNoTemporary) {
    std::string err;
    const Image img = make_image(8, 8, 3, 16);
    ASSERT_TRUE(velum::host::save_image(path("out.png"), img, err)) << err;
    const auto before = read_bytes(path("out.png"));

    // Refused before writing: originals that do not match the image.
    const std::vector<std::uint16_t> wrong(7, 1);
    EXPECT_FALSE(velum::host::save_image(path("out.png"), img, wrong, err));
    EXPECT_NE(err.find("out.png"), std::string::npos) << err;

    // Fails after the whole file was written: the target cannot be replaced.
    fs::create_directories(dir / "busy.tif" / "inside");
    EXPECT_FALSE(velum::host::save_image(path("busy.tif"), img, err));
    EXPECT_NE(err.find("busy.tif"), std::string::npos) << err;
    EXPECT_TRUE(fs::is_directory(dir / "busy.tif" / "inside"));

    // A folder that does not exist.
    EXPECT_FALSE(velum::host::save_image(path("nowhere/out.jpg"), img, err));
    EXPECT_NE(err.find("nowhere"), std::string::npos) << err;

    EXPECT_EQ(read_bytes(path("out.png")), before);
    EXPECT_EQ(entries(), (std::vector<std::string>{"busy.tif", "out.png"}));

    // A successful save replaces the old file.
    const Image other = make_image(3, 2, 1, 8, 9);
    ASSERT_TRUE(velum::host::save_image(path("out.png"), other, err)) << err;
    Image back;
    ASSERT_TRUE(velum::host::load_image(path("out.png"), back, err)) << err;
    expect_same_samples(other, back);
    EXPECT_EQ(entries(), (std::vector<std::string>{"busy.tif", "out.png"}));
}

TEST_F(ImageFiles, ExplicitOriginalsOverrideTheImagesOwn) {
    std::string err;
    const Image src = make_image(6, 5, 3, 16);
    Image rendered;  // a fresh buffer: no file values of its own
    ASSERT_TRUE(rendered.allocate(6, 5, 3, 16));
    rendered.samples16 = src.samples16;
    rendered.samples16[0] = static_cast<std::uint16_t>(src.samples16[0] ^ 1);
    ASSERT_TRUE(velum::host::save_image(path("r.tif"), rendered, src.file_values, err)) << err;
    Image back;
    ASSERT_TRUE(velum::host::load_image(path("r.tif"), back, err)) << err;
    std::vector<std::uint16_t> expected = src.file_values;
    expected[0] = ref_file(rendered.samples16[0]);
    EXPECT_EQ(back.file_values, expected);
}

// ------------------------------------------------------------- distance files

TEST_F(ImageFiles, DistanceFileTakesFirstChannelAndChecksSize) {
    std::string err;
    Image rgb = make_image(10, 6, 3, 8);
    ASSERT_TRUE(velum::host::save_image(path("d.png"), rgb, err)) << err;
    Image d;
    ASSERT_TRUE(velum::host::load_distance_image(path("d.png"), 10, 6, d, err)) << err;
    ASSERT_EQ(d.channels, 1);
    ASSERT_EQ(d.depth, 8);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(d.sample(x, y, 0), rgb.sample(x, y, 0));

    Image grey16 = make_image(10, 6, 1, 16);
    ASSERT_TRUE(velum::host::save_image(path("d16.tif"), grey16, err)) << err;
    ASSERT_TRUE(velum::host::load_distance_image(path("d16.tif"), 10, 6, d, err)) << err;
    EXPECT_EQ(d.depth, 16);
    EXPECT_EQ(d.samples16, grey16.samples16);

    EXPECT_FALSE(velum::host::load_distance_image(path("d.png"), 12, 6, d, err));
    EXPECT_NE(err.find("d.png"), std::string::npos) << err;
    EXPECT_NE(err.find("10 x 6"), std::string::npos) << err;
    EXPECT_NE(err.find("12 x 6"), std::string::npos) << err;
    EXPECT_EQ(d.width, 0);

    EXPECT_FALSE(velum::host::load_distance_image(path("none.png"), 10, 6, d, err));
    EXPECT_NE(err.find("none.png"), std::string::npos) << err;
}

}  // namespace
