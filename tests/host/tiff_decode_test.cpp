// Our reader of plain strip TIFFs against the library's: every layout at 8 and
// 16 bits, stored, deflated and LZW, with and without the predictor, both byte
// orders, one strip and several; the files it leaves to the library (PackBits,
// separate planes, premultiplied alpha, several pages, turned, damaged) are
// read or refused as the library alone does. Fixtures are written with libtiff.
#include <gtest/gtest.h>

#if VELUM_WITH_VIPS

#include <tiffio.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/image_files/codec.h"
#include "host/image_io.h"
#include "library_images.h"

namespace fs = std::filesystem;
using velum::host::Image;
using velum::host::ImageMetadata;
namespace files = velum::host::files;

namespace {

// The defaults describe a small plain file: 7 x 5, three channels of 8 bits, stored,
// little-endian, one strip. Tests change the fields they are about. The extra field has an effect
// with 2 or 4 channels, where make_tiff writes the tag for it.
struct Fixture {
    int width = 7, height = 5, channels = 3, depth = 8;
    int compression = COMPRESSION_NONE;
    bool predictor = false;
    bool big_endian = false;
    int rows_per_strip = 0;  // 0: one strip
    int planar = PLANARCONFIG_CONTIG;
    int extra = EXTRASAMPLE_UNASSALPHA;
    int orientation = 0;  // 0: no tag
    int pages = 1;
    std::vector<std::uint8_t> icc;
    std::string xmp;
    unsigned seed = 1;
};

// The process id keeps parallel test processes apart. Within one process the name is shared, so a
// user must be done with the file before the next make_tiff call, which overwrites and then
// removes it.
fs::path scratch_file() {
    return fs::temp_directory_path() / ("velum-tiff-decode-" + std::to_string(::getpid()) + ".tif");
}

std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Noise with smooth stretches, so that deflate and the predictor have work to do.
std::vector<std::uint8_t> make_tiff(const Fixture& fx) {
    const fs::path path = scratch_file();
    // The mode letter sets the byte order of the file. Samples are still handed over in the
    // machine's order.
    TIFF* tif = TIFFOpen(path.c_str(), fx.big_endian ? "wb" : "wl");
    EXPECT_NE(tif, nullptr);
    if (!tif) return {};
    std::mt19937 random(fx.seed);
    for (int page = 0; page < fx.pages; ++page) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, fx.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, fx.height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, fx.depth);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, fx.channels);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, fx.channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, fx.planar);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, fx.compression);
        // This must come after the compression tag, because libtiff knows the predictor field once
        // a codec that supports it has been chosen.
        if (fx.predictor) TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, fx.rows_per_strip ? fx.rows_per_strip : fx.height);
        // Two channels are grey and one more, four are RGB and one more. The tag tells readers how
        // to take that last sample.
        if (fx.channels == 2 || fx.channels == 4) {
            const std::uint16_t kind = std::uint16_t(fx.extra);
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
        }
        if (fx.orientation) TIFFSetField(tif, TIFFTAG_ORIENTATION, fx.orientation);
        // The count goes through a variadic call, so it is cast to the exact type libtiff takes
        // from the argument list.
        if (!fx.icc.empty()) TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(fx.icc.size()), fx.icc.data());
        if (!fx.xmp.empty()) TIFFSetField(tif, TIFFTAG_XMLPACKET, std::uint32_t(fx.xmp.size()), fx.xmp.data());
        const int planes = fx.planar == PLANARCONFIG_SEPARATE ? fx.channels : 1;
        // Values in one scanline: 7 pixels of 3 channels make 21 interleaved values, or 7 values
        // in each of three passes when the planes are separate.
        const std::size_t row_values = std::size_t(fx.width) * std::size_t(fx.channels / planes);
        std::vector<std::uint8_t> row(row_values * std::size_t(fx.depth / 8));
        for (int plane = 0; plane < planes; ++plane)
            for (int y = 0; y < fx.height; ++y) {
                for (std::size_t i = 0; i < row_values; ++i) {
                    // Blocks of 7 values by 3 rows alternate between ramp and noise: in rows 0 to
                    // 2 values 0 to 6 are ramp and 7 to 13 noise, and in rows 3 to 5 they swap.
                    const unsigned v = (y / 3 + i / 7) % 2 ? unsigned(random()) : unsigned(i * 301 + y * 5003);
                    if (fx.depth == 8) row[i] = std::uint8_t(v);
                    else std::memcpy(&row[2 * i], &v, 2);  // host order: libtiff writes the file's
                }
                EXPECT_EQ(TIFFWriteScanline(tif, row.data(), std::uint32_t(y), std::uint16_t(plane)), 1);
            }
        EXPECT_EQ(TIFFWriteDirectory(tif), 1);
    }
    // Closing comes before reading back, so that everything libtiff still holds is in the file.
    TIFFClose(tif);
    std::vector<std::uint8_t> bytes = file_bytes(path);
    fs::remove(path);
    return bytes;
}

using velum_test::any_size;
using velum_test::expect_same;
using velum_test::memory;
using velum_test::srgb_profile;

// The reference for the comparisons: the same bytes decoded by the library without our reader.
Image library_image(const std::vector<std::uint8_t>& bytes) {
    return velum_test::library_image(bytes, velum::host::ImageFormat::tiff);
}

// The library's metadata from its header alone, as the host's hook reads it.
bool header_metadata(const std::vector<std::uint8_t>& bytes, ImageMetadata& meta) {
    std::unique_ptr<VipsImage, velum_test::Unref> in(
        vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr));
    // The library's error text piles up in one shared buffer. Clearing it keeps a failed header
    // read here out of a later message.
    vips_error_clear();
    if (!in) return false;
    meta = velum_test::library_metadata(in.get());
    // Anything but an upright image makes the hook say no, which is how a turned file comes to be
    // refused by our reader.
    return meta.orientation == 1;
}

// Our reader on its own.
bool ours(const std::vector<std::uint8_t>& bytes, Image& img, const files::ReadRequest& request = any_size()) {
    // The hook ignores the four numbers it is offered and reads the metadata from the captured
    // bytes. A false result means the file is left to the library, not necessarily that it is
    // damaged.
    return files::read_plain_tiff(
        memory(bytes), request,
        [&](int, int, int, int, ImageMetadata& meta) { return header_metadata(bytes, meta); }, img);
}

// The whole path a user's file takes, with the library behind our reader. Success here alone does
// not tell which of the two decoded the file, so tests call ours as well.
bool through_host(const std::vector<std::uint8_t>& bytes, Image& img, std::string& error) {
    return velum::host::decode_image(bytes, "test.tif", velum::host::default_decode_limits(), img, error);
}

// Builds the value from single bytes, so neither alignment nor the machine's byte order matters.
// The caller must keep all four bytes inside the file.
std::uint32_t read32(const std::vector<std::uint8_t>& b, std::size_t at, bool big) {
    return big ? std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3]
               : std::uint32_t(b[at + 3]) << 24 | std::uint32_t(b[at + 2]) << 16 | std::uint32_t(b[at + 1]) << 8 | b[at];
}

// Where the first strip's offset and byte count are, from the file's first
// directory (libtiff writes them as LONGs, in the entry for one strip).
void first_strip(const std::vector<std::uint8_t>& b, std::size_t& offset_at, std::size_t& count_at) {
    // A TIFF starts with "MM" when big-endian and "II" when little-endian, so one byte settles the
    // order.
    const bool big = b[0] == 'M';
    const std::size_t dir = read32(b, 4, big);
    const std::size_t entries = big ? std::size_t(b[dir]) << 8 | b[dir + 1] : std::size_t(b[dir + 1]) << 8 | b[dir];
    for (std::size_t e = 0; e < entries; ++e) {
        // A directory is a two-byte entry count followed by twelve-byte entries, each with tag,
        // type, count and value. Entry 3 therefore starts 38 bytes after the directory.
        const std::size_t at = dir + 2 + 12 * e;
        const unsigned tag = big ? unsigned(b[at]) << 8 | b[at + 1] : unsigned(b[at + 1]) << 8 | b[at];
        // A single value sits in the entry itself, 8 bytes in; for several values that field holds
        // the position of the array. The results are positions in the file, not the values found
        // there, so that callers can overwrite them.
        const std::size_t first = read32(b, at + 4, big) == 1 ? at + 8 : read32(b, at + 8, big);
        if (tag == TIFFTAG_STRIPOFFSETS) offset_at = first;
        if (tag == TIFFTAG_STRIPBYTECOUNTS) count_at = first;
    }
}

// Overwrites four bytes in the file's own order and leaves its length alone, so the other offsets
// in the file still hold.
void write32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    const bool big = b[0] == 'M';
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (big ? 24 - 8 * i : 8 * i));
}

class TiffDecode : public ::testing::Test {
protected:
    void SetUp() override {
        Image warm;  // starts the library the way the host does
        std::string err;
        // The path does not exist and the failure is ignored. What counts is that the library is
        // running before the tests call it directly.
        velum::host::load_image("/nonexistent", warm, err);
    }
};

TEST_F(TiffDecode, EveryPlainLayoutGivesTheLibrarysImage) {
    struct Coding {
        int compression;
        bool predictor;
    };
    // The predictor is paired with deflate and LZW, the compressions here that support it. Both of
    // TIFF's codes for deflate are included.
    const Coding codings[] = {{COMPRESSION_NONE, false},
                              {COMPRESSION_ADOBE_DEFLATE, false},
                              {COMPRESSION_ADOBE_DEFLATE, true},
                              {COMPRESSION_DEFLATE, true},
                              {COMPRESSION_LZW, false},
                              {COMPRESSION_LZW, true}};
    // With 20 rows in strips of 3 there are seven strips, the last holding 2 rows. A
    // rows_per_strip of 0 gives one strip of the full height.
    struct Shape {
        int width, height, rows_per_strip;
    };
    // One strip, one pixel, several strips with a short last one, one row a strip.
    const Shape shapes[] = {{1, 1, 0}, {7, 5, 0}, {33, 20, 3}, {1001, 4, 1}};
    // Counting up gives each of the 384 files its own noise, yet the same noise in every run, so a
    // failure can be repeated.
    unsigned seed = 1;
    for (int channels = 1; channels <= 4; ++channels)
        for (int depth : {8, 16})
            for (const Coding& c : codings)
                for (bool big : {false, true})
                    for (const Shape& s : shapes) {
                        Fixture fx;
                        fx.width = s.width;
                        fx.height = s.height;
                        fx.rows_per_strip = s.rows_per_strip;
                        fx.channels = channels;
                        fx.depth = depth;
                        fx.compression = c.compression;
                        fx.predictor = c.predictor;
                        fx.big_endian = big;
                        fx.seed = seed++;
                        SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(depth) +
                                     " bits, compression " + std::to_string(c.compression) +
                                     (c.predictor ? " with predictor, " : ", ") + (big ? "MM, " : "II, ") +
                                     std::to_string(s.width) + " x " + std::to_string(s.height) + " in strips of " +
                                     std::to_string(s.rows_per_strip));
                        const std::vector<std::uint8_t> bytes = make_tiff(fx);
                        const Image expected = library_image(bytes);
                        Image mine, host;
                        std::string error;
                        // This has to be asserted on our reader alone: if it wrongly declined the
                        // file, the host could still return the right image through the library.
                        ASSERT_TRUE(ours(bytes, mine));
                        expect_same(mine, expected);
                        ASSERT_TRUE(through_host(bytes, host, error)) << error;
                        expect_same(host, expected);
                    }
}

TEST_F(TiffDecode, OtherLayoutsAreLeftToTheLibrary) {
    struct Case {
        const char* what;
        Fixture fx;
    };
    std::vector<Case> cases;
    // Each case starts from a fresh 13 x 9 fixture in strips of 4 rows, so a change made for one
    // case does not carry over to the next.
    auto add = [&](const char* what, auto change) {
        Fixture fx;
        fx.width = 13;
        fx.height = 9;
        fx.rows_per_strip = 4;
        change(fx);
        cases.push_back({what, fx});
    };
    add("PackBits", [](Fixture& f) { f.compression = COMPRESSION_PACKBITS; });
    add("separate planes", [](Fixture& f) { f.planar = PLANARCONFIG_SEPARATE; });
    // Four channels are needed here, because with the default three make_tiff writes no
    // extra-sample tag.
    add("premultiplied alpha", [](Fixture& f) {
        f.channels = 4;
        f.extra = EXTRASAMPLE_ASSOCALPHA;
    });
    add("two pages", [](Fixture& f) { f.pages = 2; });
    add("turned", [](Fixture& f) { f.orientation = ORIENTATION_RIGHTTOP; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> bytes = make_tiff(c.fx);
        Image mine, host;
        std::string error;
        EXPECT_FALSE(ours(bytes, mine));
        // A refusal must also leave the image empty, with no size set from a file that was then
        // given up.
        EXPECT_EQ(mine.width, 0);
        ASSERT_TRUE(through_host(bytes, host, error)) << error;
        // Stored as 13 x 9 and turned a quarter, the picture comes out 9 wide, while the metadata
        // still reports the file's orientation. It is checked by these two values instead of
        // against library_image.
        if (c.fx.orientation) {
            EXPECT_EQ(host.width, 9);
            EXPECT_EQ(host.metadata.orientation, ORIENTATION_RIGHTTOP);
        } else {
            expect_same(host, library_image(bytes));
        }
    }
}

TEST_F(TiffDecode, MetadataIsTheLibrarys) {
    Fixture fx;
    fx.compression = COMPRESSION_ADOBE_DEFLATE;
    fx.icc = srgb_profile();
    fx.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    // An explicit upright tag must be accepted like a missing one, unlike the turned case.
    fx.orientation = ORIENTATION_TOPLEFT;
    const std::vector<std::uint8_t> bytes = make_tiff(fx);
    Image mine, host;
    std::string error;
    ASSERT_TRUE(ours(bytes, mine));
    ASSERT_TRUE(through_host(bytes, host, error)) << error;
    // The profile must come back byte for byte as it was put in. For the XMP it is enough here
    // that some arrives, and the comparisons with the library's image follow.
    EXPECT_EQ(host.metadata.icc, fx.icc);
    EXPECT_FALSE(host.metadata.xmp.empty());
    expect_same(mine, library_image(bytes));
    expect_same(host, library_image(bytes));
}

TEST_F(TiffDecode, DamagedFilesAreLeftToTheLibraryAndRefusedAsBefore) {
    struct Case {
        const char* what;
        int compression;
        // Each function edits the finished file in place without changing its length, so the
        // directory stays where the header says it is.
        void (*damage)(std::vector<std::uint8_t>&);
        int rows_per_strip = 0;
    };
    const Case cases[] = {
        {"deflated strip damaged", COMPRESSION_ADOBE_DEFLATE,
         [](std::vector<std::uint8_t>& b) {
             std::size_t offset_at = 0, count_at = 0;
             first_strip(b, offset_at, count_at);
             const std::size_t at = read32(b, offset_at, b[0] == 'M');
             // Starting at 2 spares the two-byte zlib header, so the strip still looks like
             // deflate and the fault shows up while inflating. The exclusive-or with a nonzero
             // value changes every byte it touches.
             for (std::size_t i = 2; i < 40; ++i) b[at + i] ^= 0x5A;
         }},
        {"deflated strip cut short", COMPRESSION_ADOBE_DEFLATE,
         [](std::vector<std::uint8_t>& b) {
             std::size_t offset_at = 0, count_at = 0;
             first_strip(b, offset_at, count_at);
             // The strip's data stays in the file, but the directory now says it ends halfway, so
             // the compressed stream stops before the rows are complete.
             write32(b, count_at, read32(b, count_at, b[0] == 'M') / 2);
         }},
        {"LZW strip of several damaged", COMPRESSION_LZW,
         [](std::vector<std::uint8_t>& b) {
             std::size_t offset_at = 0, count_at = 0;
             first_strip(b, offset_at, count_at);
             const std::size_t at = read32(b, offset_at, b[0] == 'M');
             // Runs of one bits read as the nine-bit code 511, which the LZW table cannot hold so
             // near the start of a strip. The first two bytes are kept, as they contain the
             // opening clear code.
             for (std::size_t i = 2; i < 40; ++i) b[at + i] = 0xFF;
         },
         10},
        {"deflated strip of several damaged", COMPRESSION_ADOBE_DEFLATE,
         [](std::vector<std::uint8_t>& b) {
             std::size_t offset_at = 0, count_at = 0;
             first_strip(b, offset_at, count_at);
             const std::size_t at = read32(b, offset_at, b[0] == 'M');
             for (std::size_t i = 2; i < 40; ++i) b[at + i] ^= 0x5A;
         },
         10},
        {"strip past the end", COMPRESSION_NONE,
         [](std::vector<std::uint8_t>& b) {
             std::size_t offset_at = 0, count_at = 0;
             first_strip(b, offset_at, count_at);
             // The stored strip needs 300 x 40 x 3 x 2 = 72000 bytes, but from this offset only 10
             // are left.
             write32(b, offset_at, std::uint32_t(b.size() - 10));
         }},
        {"strip offset far past the end", COMPRESSION_ADOBE_DEFLATE,
         [](std::vector<std::uint8_t>& b) {
             std::size_t offset_at = 0, count_at = 0;
             first_strip(b, offset_at, count_at);
             // From here 16 more bytes reach 2^31, so offset plus count would overflow a signed
             // 32-bit sum; the bounds check has to hold up against that.
             write32(b, offset_at, 0x7FFFFFF0u);
         }},
    };
    for (const Case& c : cases)
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (big ? ", MM" : ", II"));
            Fixture fx;
            // Large enough for the damaged range, bytes 2 to 39, to fall within the first strip.
            // With 10 rows a strip there are four strips and just the first is harmed.
            fx.width = 300;
            fx.height = 40;
            fx.depth = 16;
            fx.big_endian = big;
            fx.compression = c.compression;
            fx.rows_per_strip = c.rows_per_strip;
            std::vector<std::uint8_t> bytes = make_tiff(fx);
            c.damage(bytes);
            Image mine, host;
            std::string error;
            EXPECT_FALSE(ours(bytes, mine));
            EXPECT_FALSE(through_host(bytes, host, error));
            // Both byte orders and every kind of damage must end in the same wording for the user.
            EXPECT_NE(error.find("damaged or truncated data"), std::string::npos) << error;
        }
}

// libtiff repairs some stored strips' byte counts that are too short for their
// rows as it reads the directory (a lone strip's, the last one's) and refuses
// others: we read with the counts it gives, and leave the rest to it.
TEST_F(TiffDecode, ShortStoredStripCountsAreTheLibrarysToRepairOrRefuse) {
    struct Case {
        int rows_per_strip, strip;  // the strip shortened
        bool repaired;
    };
    // With 7 rows in strips of 2 there are four strips, and strip 3 is the last, holding one row.
    // Shortening it or a lone strip is repaired; shortening strip 0 of several is refused.
    const Case cases[] = {{0, 0, true}, {2, 0, false}, {2, 3, true}};
    for (auto [rows_per_strip, strip, repaired] : cases) {
        SCOPED_TRACE(std::to_string(rows_per_strip) + " rows a strip, strip " + std::to_string(strip));
        Fixture fx;
        fx.width = 30;
        fx.height = 7;
        fx.rows_per_strip = rows_per_strip;
        std::vector<std::uint8_t> bytes = make_tiff(fx);
        std::size_t offset_at = 0, count_at = 0;
        first_strip(bytes, offset_at, count_at);
        // The step takes each count as four bytes, so strip 3's lies 12 bytes after the first.
        count_at += 4 * std::size_t(strip);
        // Seven bytes less than the rows need: the lone strip's 30 x 3 x 7 = 630 becomes 623.
        // Reading as little-endian is right because the fixture keeps that default.
        write32(bytes, count_at, read32(bytes, count_at, false) - 7);
        Image mine, host;
        std::string error;
        // Our reader and the host must agree in each case, so a count the library would refuse is
        // not quietly accepted by ours.
        EXPECT_EQ(ours(bytes, mine), repaired);
        EXPECT_EQ(through_host(bytes, host, error), repaired) << error;
        if (repaired) {
            expect_same(mine, library_image(bytes));
            expect_same(host, library_image(bytes));
        } else {
            EXPECT_NE(error.find("damaged or truncated data"), std::string::npos) << error;
        }
    }
}

TEST_F(TiffDecode, TruncatedFilesAreLeftToTheLibrary) {
    for (int compression : {COMPRESSION_NONE, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_LZW}) {
        SCOPED_TRACE(compression);
        Fixture fx;
        fx.width = 200;
        fx.height = 30;
        fx.rows_per_strip = 7;
        fx.compression = compression;
        const std::vector<std::uint8_t> whole = make_tiff(fx);
        // libtiff writes the strips first and the directory last: cut into the strips
        // with the directory moved along would need a writer of our own, so the
        // tail goes and the header points at a directory no longer there.
        for (std::size_t keep : {whole.size() / 2, whole.size() - 1, std::size_t(16)}) {
            SCOPED_TRACE(keep);
            std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + std::ptrdiff_t(keep));
            Image mine, host;
            std::string error;
            EXPECT_FALSE(ours(bytes, mine));
            EXPECT_FALSE(through_host(bytes, host, error));
            // The cuts may fail in different ways, so the test asks for some message and not for a
            // particular wording.
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST_F(TiffDecode, SizeChecksComeBeforeTheData) {
    Fixture fx;
    fx.width = 12;
    fx.height = 8;
    const std::vector<std::uint8_t> bytes = make_tiff(fx);
    files::ReadRequest request = any_size();
    int asked = 0;
    // The callback refuses the size, which must stop the reader. Counting the calls shows that it
    // was asked exactly once, with the size from the directory.
    request.check_size = [&](int w, int h, std::string& reason) {
        ++asked;
        EXPECT_EQ(w, 12);
        EXPECT_EQ(h, 8);
        reason = "too big";
        return false;
    };
    Image mine;
    EXPECT_FALSE(ours(bytes, mine, request));
    EXPECT_EQ(asked, 1);
    request.check_size = {};
    // The image has 12 x 8 = 96 pixels, so 95 is one too few. The callback is cleared first, so
    // that this refusal comes from the limit alone.
    request.limits.max_pixels = 95;
    EXPECT_FALSE(ours(bytes, mine, request));
    Image img;
    std::string error;
    EXPECT_FALSE(velum::host::decode_image(bytes, "small", request.limits, img, error));
    EXPECT_FALSE(error.empty());
}

TEST_F(TiffDecode, FilesOnDiskReadAsFromMemory) {
    Fixture fx;
    fx.width = 257;
    fx.height = 31;
    // 31 rows in strips of 5 give seven strips, the last with a single row, and 16 bits with the
    // predictor add the differencing step to the read.
    fx.rows_per_strip = 5;
    fx.depth = 16;
    fx.compression = COMPRESSION_ADOBE_DEFLATE;
    fx.predictor = true;
    const std::vector<std::uint8_t> bytes = make_tiff(fx);
    // The same name make_tiff used, free again because it removed its file before returning.
    const fs::path path = scratch_file();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is loaded.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
    Image from_disk;
    std::string error;
    ASSERT_TRUE(velum::host::load_image(path.string(), from_disk, error)) << error;
    // The file goes before the comparison, so the loaded image has to hold its samples itself and
    // not depend on the file.
    fs::remove(path);
    expect_same(from_disk, library_image(bytes));
}

}  // namespace

#endif  // VELUM_WITH_VIPS
