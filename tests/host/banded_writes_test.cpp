// The PNG and TIFF writers that deflate bands of rows on several threads: every
// band boundary and thread count gives a file that libpng and libtiff read back,
// without a warning, to the very samples written; EXIF comes out upright; a write
// that fails stops cleanly and leaves no half file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <png.h>
#include <tiffio.h>

#include "host/image_files/parallel_writers.h"
#include "host/image_io.h"
#include "tests/host/file_size_limit.h"

namespace fs = std::filesystem;
using velum::host::Image;
using velum::host::files::BandedWrite;

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Samples that use every value, so that the filters' and predictor's differences
// wrap around in both directions.
Image noise_image(int w, int h, int channels, int depth, unsigned seed) {
    Image img;
    EXPECT_TRUE(img.allocate(w, h, channels, depth));
    std::mt19937 rng(seed);
    if (depth == 8) {
        for (auto& s : img.samples8) s = static_cast<std::uint8_t>(rng());
    } else {
        img.file_values.resize(img.sample_count());
        for (auto& v : img.file_values) v = static_cast<std::uint16_t>(rng());
    }
    return img;
}

// The samples as the file holds them: bytes at 8 bits, native 16-bit values at 16.
std::vector<std::uint16_t> expected_values(const Image& img) {
    if (img.depth == 16) return img.file_values;
    return {img.samples8.begin(), img.samples8.end()};
}

struct Decoded {
    int width = 0, height = 0, channels = 0, depth = 0;
    std::vector<std::uint16_t> values;
    int warnings = 0;
    std::string error;
};

struct PngReadState {
    std::jmp_buf jump;
    Decoded* out;
};

void png_failed(png_structp png, png_const_charp msg) {
    auto* s = static_cast<PngReadState*>(png_get_error_ptr(png));
    s->out->error = msg ? msg : "error";
    std::longjmp(s->jump, 1);
}
void png_warned(png_structp png, png_const_charp) { ++static_cast<PngReadState*>(png_get_error_ptr(png))->out->warnings; }

// libpng, CRCs and the Adler-32 checked (a wrong check is an error for it).
bool read_png_rows(std::FILE* f, png_structp png, png_infop info, PngReadState& state, std::vector<std::uint8_t>& row) {
    if (setjmp(state.jump)) return false;
    Decoded& d = *state.out;
    png_init_io(png, f);
    png_read_info(png, info);
    d.width = static_cast<int>(png_get_image_width(png, info));
    d.height = static_cast<int>(png_get_image_height(png, info));
    d.channels = png_get_channels(png, info);
    d.depth = png_get_bit_depth(png, info);
    row.resize(png_get_rowbytes(png, info));
    for (int y = 0; y < d.height; ++y) {
        png_read_row(png, row.data(), nullptr);
        const std::size_t n = static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.channels);
        for (std::size_t i = 0; i < n; ++i)
            d.values.push_back(d.depth == 16 ? static_cast<std::uint16_t>(row[2 * i] << 8 | row[2 * i + 1]) : row[i]);
    }
    png_read_end(png, info);
    return true;
}

Decoded read_png_strictly(const std::string& path) {
    Decoded d;
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        d.error = "cannot open";
        return d;
    }
    PngReadState state{};
    state.out = &d;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, png_failed, png_warned);
    png_infop info = png_create_info_struct(png);
    png_infop end_info = png_create_info_struct(png);
    std::vector<std::uint8_t> row;
    // The default refuses a wrong IDAT Adler-32 only as a benign error; be strict.
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    read_png_rows(f.get(), png, info, state, row);
    png_destroy_read_struct(&png, &info, &end_info);
    return d;
}

struct TiffReadState {
    Decoded* out;
};
int tiff_failed(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
    char text[300];
    std::vsnprintf(text, sizeof text, fmt, ap);
    static_cast<TiffReadState*>(user)->out->error = text;
    return 1;
}
int tiff_warned(TIFF*, void* user, const char*, const char*, va_list) {
    ++static_cast<TiffReadState*>(user)->out->warnings;
    return 1;
}

Decoded read_tiff_strictly(const std::string& path) {
    Decoded d;
    TiffReadState state{&d};
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(opts, tiff_failed, &state);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, tiff_warned, &state);
    TIFF* t = TIFFOpenExt(path.c_str(), "r", opts);
    TIFFOpenOptionsFree(opts);
    if (!t) return d;
    std::uint32_t w = 0, h = 0;
    std::uint16_t spp = 0, bps = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bps);
    d.width = static_cast<int>(w);
    d.height = static_cast<int>(h);
    d.channels = spp;
    d.depth = bps;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize(t)));
    for (std::uint32_t y = 0; y < h && d.error.empty(); ++y) {
        if (TIFFReadScanline(t, line.data(), y, 0) < 0) break;
        const std::size_t n = std::size_t{w} * spp;
        for (std::size_t i = 0; i < n; ++i) {
            std::uint16_t v = line[i];
            if (bps == 16) std::memcpy(&v, line.data() + 2 * i, 2);
            d.values.push_back(v);
        }
    }
    TIFFClose(t);
    return d;
}

class BandedWrites : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("velum_banded_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(std::random_device{}()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    fs::path dir;
};

using Writer = bool (*)(std::FILE*, const Image&, std::span<const std::uint16_t>, const BandedWrite&, std::string&);

struct Format {
    const char* ext;
    Writer write;
    Decoded (*read)(const std::string&);
};
const Format formats[] = {{".png", velum::host::files::write_png_banded, read_png_strictly},
                          {".tif", velum::host::files::write_tiff_banded, read_tiff_strictly}};

TEST_F(BandedWrites, EveryBandLayoutReadsBackToTheSamplesWritten) {
    struct Shape {
        int width, height;
    };
    // One pixel, one row, one column, odd sizes, and fewer rows than threads.
    const Shape shapes[] = {{1, 1}, {37, 1}, {1, 29}, {13, 7}, {101, 3}, {64, 64}};
    struct Cut {
        int threads;
        std::size_t band_bytes;  // 1: a band per row
    };
    const Cut cuts[] = {{1, 0}, {1, 1}, {16, 1}, {3, 200}, {16, 0}};
    unsigned seed = 1;
    for (const Format& format : formats)
        for (const Shape& shape : shapes)
            for (int channels = 1; channels <= 4; ++channels)
                for (const int depth : {8, 16})
                    for (const Cut& cut : cuts) {
                        SCOPED_TRACE(testing::Message() << format.ext << " " << shape.width << "x" << shape.height
                                                        << " channels " << channels << " depth " << depth
                                                        << " threads " << cut.threads << " band " << cut.band_bytes);
                        const Image img = noise_image(shape.width, shape.height, channels, depth, seed++);
                        const std::string p = path(std::string("out") + format.ext);
                        std::string reason;
                        {
                            FilePtr f(std::fopen(p.c_str(), "wb"));
                            ASSERT_TRUE(f);
                            ASSERT_TRUE(format.write(f.get(), img, img.file_values, {cut.threads, cut.band_bytes},
                                                     reason))
                                << reason;
                        }
                        const Decoded d = format.read(p);
                        ASSERT_EQ(d.error, "");
                        EXPECT_EQ(d.warnings, 0);
                        EXPECT_EQ(d.width, shape.width);
                        EXPECT_EQ(d.height, shape.height);
                        EXPECT_EQ(d.channels, channels);
                        EXPECT_EQ(d.depth, depth);
                        EXPECT_EQ(d.values, expected_values(img));
                    }
}

TEST_F(BandedWrites, OneFileWhateverTheThreadCount) {
    // The bands are cut by size alone: threads change only who compresses them.
    const Image img = noise_image(211, 97, 3, 16, 7);
    for (const Format& format : formats) {
        SCOPED_TRACE(format.ext);
        std::vector<std::vector<char>> files;
        for (const int threads : {1, 2, 5, 16}) {
            const std::string p = path(std::string("t") + std::to_string(threads) + format.ext);
            std::string reason;
            {
                FilePtr f(std::fopen(p.c_str(), "wb"));
                ASSERT_TRUE(format.write(f.get(), img, img.file_values, {threads, 4000}, reason)) << reason;
            }
            std::ifstream in(p, std::ios::binary);
            files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        for (const auto& file : files) EXPECT_EQ(file, files.front());
    }
}

// An EXIF block as JPEG files carry it, in either byte order: IFD0 with the
// orientation and a pointer to the Exif IFD, which holds the pixel dimensions.
std::vector<std::uint8_t> exif_block(bool big_endian, std::uint16_t orientation, std::uint32_t px,
                                     std::uint16_t py) {
    std::vector<std::uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
    auto u16 = [&](unsigned v) {
        const std::uint8_t lo = std::uint8_t(v), hi = std::uint8_t(v >> 8);
        b.push_back(big_endian ? hi : lo);
        b.push_back(big_endian ? lo : hi);
    };
    auto u32 = [&](std::uint32_t v) {
        if (big_endian) u16(v >> 16), u16(v & 0xFFFF);
        else u16(v & 0xFFFF), u16(v >> 16);
    };
    b.push_back(big_endian ? 'M' : 'I');
    b.push_back(big_endian ? 'M' : 'I');
    u16(42), u32(8);
    u16(2);  // IFD0 at 8
    u16(0x0112), u16(3), u32(1), u16(orientation), u16(0);
    u16(0x8769), u16(4), u32(1), u32(8 + 2 + 24 + 4);
    u32(0);
    u16(2);  // Exif IFD at 38
    u16(0xA002), u16(4), u32(1), u32(px);
    u16(0xA003), u16(3), u32(1), u16(py), u16(0);
    u32(0);
    return b;
}

TEST_F(BandedWrites, PngSaysUprightAndKeepsItsMetadata) {
    for (const bool big_endian : {false, true}) {
        SCOPED_TRACE(big_endian ? "MM" : "II");
        Image img = noise_image(5, 3, 3, 8, 3);
        img.metadata.exif = exif_block(big_endian, 6, 3, 5);  // from a photo turned upright from 3 x 5
        img.metadata.xmp = {'<', 'x', '/', '>'};
        const std::string p = path("meta.png");
        std::string reason;
        {
            FilePtr f(std::fopen(p.c_str(), "wb"));
            ASSERT_TRUE(velum::host::files::write_png_banded(f.get(), img, {}, {}, reason)) << reason;
        }
        const Decoded d = read_png_strictly(p);
        EXPECT_EQ(d.error, "");
        EXPECT_EQ(d.warnings, 0);
        std::ifstream in(p, std::ios::binary);
        const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::vector<std::uint8_t> upright = exif_block(big_endian, 1, 5, 3);
        const std::string expected_exif(upright.begin() + 6, upright.end());  // without the JPEG prefix
        const std::size_t at = file.find("eXIf");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(file.substr(at + 4, expected_exif.size()), expected_exif);
        EXPECT_NE(file.find(std::string("iTXtXML:com.adobe.xmp\0\0\0\0\0<x/>", 30)), std::string::npos);
    }
}

TEST_F(BandedWrites, AFailedWriteStopsEveryThreadAndSaysSo) {
#ifdef _WIN32
    GTEST_SKIP() << "no /dev/full";
#else
    // Many bands on many threads into a device that takes nothing.
    const Image img = noise_image(300, 200, 4, 16, 5);
    for (const Format& format : formats) {
        SCOPED_TRACE(format.ext);
        FilePtr f(std::fopen("/dev/full", "wb"));
        ASSERT_TRUE(f);
        std::setvbuf(f.get(), nullptr, _IONBF, 0);
        std::string reason;
        EXPECT_FALSE(format.write(f.get(), img, img.file_values, {8, 5000}, reason));
        EXPECT_NE(reason, "");
    }
#endif
}

TEST_F(BandedWrites, ASaveThatRunsOutOfRoomLeavesTheOldFileAndNoTemporary) {
#ifdef _WIN32
    GTEST_SKIP() << "no file size limit";
#else
    std::string err;
    for (const char* name : {"old.png", "old.tif"}) {
        SCOPED_TRACE(name);
        const Image small = noise_image(4, 4, 3, 8, 1);
        ASSERT_TRUE(velum::host::save_image(path(name), small, err)) << err;
        std::ifstream in(path(name), std::ios::binary);
        const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();

        // Writes past 64 KB fail (EFBIG) as on a full disk.
        const Image big = noise_image(400, 300, 3, 8, 2);  // 360 KB that do not compress
        bool saved_ok = false;
        {
            const velum::test::FileSizeLimit limit(64 << 10);
            saved_ok = velum::host::save_image(path(name), big, err);
        }

        EXPECT_FALSE(saved_ok);
        EXPECT_NE(err.find(name), std::string::npos) << err;
        std::ifstream again(path(name), std::ios::binary);
        EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()) == before);
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "left behind: " << e.path();
    }
#endif
}

}  // namespace
