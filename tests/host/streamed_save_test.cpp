// The file written behind the render: a stand-in plug-in writes its output band
// by band (through advanceState or one band a continue), and the file the stream
// puts in place is the ordinary save's, byte for byte with the writers' own bands
// and sample for sample with small ones; a plug-in that goes back above the rows
// already final leaves the file to the ordinary save; a run that fails or is
// cancelled, and a write that fails, leave no file behind and an earlier one as
// it was.
#include "host/streamed_save.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "host/document_files.h"
#include "host/filter_session.h"
#include "host/image_io.h"
#include "tests/host/file_size_limit.h"

namespace fs = std::filesystem;
using namespace velum::host;

namespace {

// What the stand-in plug-in does in a run.
struct Plan {
    std::vector<VRect> bands;  // output rectangles in order
    bool perContinue = false;  // one band a continue instead of advanceState
    bool handsBackFirst = true;  // starts by asking for the whole filter area, as our plug-in does
    int failAfter = -1;        // the continue fails after this many bands
    int planes = 3, depth = 8;
    VRect area{};
};
Plan gPlan;
int gNext = 0;

void set_rects(FilterRecord& r, const VRect& v) {
    r.inRect = r.outRect = Rect{int16(v.top), int16(v.left), int16(v.bottom), int16(v.right)};
    r.inLoPlane = r.outLoPlane = 0;
    r.inHiPlane = r.outHiPlane = int16(gPlan.planes - 1);
}

// Every fourth pixel left as it was (16-bit: keeps its file value); the others
// changed, at 16 bits sometimes above the host's scale.
void write_band(FilterRecord& r, const VRect& v) {
    for (int y = v.top; y < v.bottom; ++y)
        for (int x = v.left; x < v.right; ++x) {
            if ((x + y) % 4 == 0) continue;
            for (int c = 0; c < gPlan.planes; ++c) {
                const std::ptrdiff_t in = std::ptrdiff_t(y - v.top) * r.inRowBytes +
                                          std::ptrdiff_t(x - v.left) * r.inColumnBytes + c * r.inPlaneBytes;
                const std::ptrdiff_t out = std::ptrdiff_t(y - v.top) * r.outRowBytes +
                                           std::ptrdiff_t(x - v.left) * r.outColumnBytes + c * r.outPlaneBytes;
                const auto* src = static_cast<const uint8_t*>(r.inData) + in;
                auto* dst = static_cast<uint8_t*>(r.outData) + out;
                if (gPlan.depth == 8) {
                    *dst = static_cast<uint8_t>(*src ^ (x * 7 + y * 3 + c));
                } else {
                    uint16_t s;
                    std::memcpy(&s, src, 2);
                    const uint16_t d = static_cast<uint16_t>(s * 3u + x * 11u + y * 5u + c);
                    std::memcpy(dst, &d, 2);
                }
            }
        }
}

void VELUM_HOSTCALL stand_in(int16 selector, void* record, intptr_t*, int16* result) {
    auto& r = *static_cast<FilterRecord*>(record);
    *result = noErr;
    if (selector == filterSelectorStart) {
        gNext = 0;
        set_rects(r, gPlan.handsBackFirst ? gPlan.area : gPlan.bands[0]);
        return;
    }
    if (selector != filterSelectorContinue) return;
    auto one = [&](const VRect& v) {
        write_band(r, v);
        ++gNext;
        r.progressProc(gNext, int32(gPlan.bands.size()));
        if (gNext == gPlan.failAfter) *result = -30;
        if (r.abortProc()) *result = userCanceledErr;
        return *result == noErr;
    };
    if (gPlan.perContinue) {
        if (one(gPlan.bands[size_t(gNext)]) && size_t(gNext) < gPlan.bands.size())
            set_rects(r, gPlan.bands[size_t(gNext)]);
        else
            set_rects(r, VRect{});
        return;
    }
    for (const VRect& v : gPlan.bands) {
        set_rects(r, v);
        if (r.advanceState() != noErr) {
            *result = -31;
            return;
        }
        if (!one(v)) return;
    }
    set_rects(r, VRect{});
}

// Bands of `rows` over the area, full width, top to bottom.
std::vector<VRect> bands_of(const VRect& area, int rows) {
    std::vector<VRect> out;
    for (int y = area.top; y < area.bottom; y += rows)
        out.push_back(VRect{y, area.left, std::min(y + rows, area.bottom), area.right});
    return out;
}

std::vector<char> bytes_of(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class StreamedSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("velum-streamed-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // A noisy photo of the plan's depth, opened as the command line opens it,
    // alone in the folder.
    void open_photo(OpenedDocument& opened, int w, int h, int channels, const std::string& ext) {
        for (const auto& e : fs::directory_iterator(root)) fs::remove(e.path());
        Image img;
        ASSERT_TRUE(img.allocate(w, h, channels, gPlan.depth));
        std::mt19937 rng(7);
        if (gPlan.depth == 8) {
            for (auto& s : img.samples8) s = static_cast<uint8_t>(rng());
        } else {
            img.file_values.resize(img.sample_count());
            for (auto& v : img.file_values) v = static_cast<uint16_t>(rng());
            for (size_t i = 0; i < img.sample_count(); ++i) img.samples16[i] = host_from_file16(img.file_values[i]);
        }
        std::string error;
        const fs::path in = root / ("in" + ext);
        ASSERT_TRUE(save_image(in.string(), img, error)) << error;
        ASSERT_TRUE(open_document(in.string(), {}, opened, error)) << error;
        gPlan.planes = opened.doc.planes;
    }

    // One run with the stream beside it; true when the stream put the file in place.
    bool run(OpenedDocument& opened, const fs::path& out, RunOutcome expected, std::size_t bandBytes = 0,
             int abortAfter = 0) {
        gPlan.area = opened.doc.filter_rect();
        FilterSession session(opened.doc);
        session.use_entry(stand_in, (root / "Stand-in.8bf").string());
        session.showProgress = false;
        session.abortAfterReports = abortAfter;
        StreamedSave stream;
        stream.start(session, opened, out.string(), 3, bandBytes, 2);
        EXPECT_TRUE(stream.started());
        const RunResult r = session.run(false);
        EXPECT_EQ(r.outcome, expected) << r.message;
        if (r.outcome != RunOutcome::done) {
            stream.cancel();
            return false;
        }
        return stream.finish();
    }

    // Nothing in the folder but these names.
    void expect_only(std::vector<std::string> names) {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(root)) found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(found, names);
    }

    fs::path root;
};

TEST_F(StreamedSaveTest, TheFileBehindTheRenderIsTheOrdinarySave) {
    struct Case {
        const char* what;
        const char* ext;
        int depth, channels, bandRows;
        bool perContinue, select, backAbove;
    };
    const Case cases[] = {
        {"PNG 8-bit, bands of 1 row", ".png", 8, 3, 1, false, false, false},
        {"PNG 16-bit, bands of 7 rows", ".png", 16, 3, 7, false, false, false},
        {"TIFF 8-bit, one band", ".tif", 8, 3, 1000, false, false, false},
        {"TIFF 16-bit, bands of 13 rows", ".tif", 16, 3, 13, false, false, false},
        {"PNG 8-bit with alpha as a plane, a band a continue", ".png", 8, 4, 5, true, false, false},
        {"TIFF 16-bit, a selected area", ".tif", 16, 3, 6, false, true, false},
        {"PNG 8-bit, a selected area, a band a continue", ".png", 8, 3, 4, true, true, false},
        {"PNG 16-bit, back above the final rows", ".png", 16, 3, 9, false, false, true},
        {"TIFF 8-bit, back above the final rows", ".tif", 8, 3, 9, false, false, true},
    };
    for (const Case& c : cases) {
        for (std::size_t bandBytes : {std::size_t{0}, std::size_t{1}, std::size_t{3000}}) {
            SCOPED_TRACE(std::string(c.what) + ", writer bands of " + std::to_string(bandBytes) + " bytes");
            gPlan = Plan{};
            gPlan.depth = c.depth;
            gPlan.perContinue = c.perContinue;
            gPlan.handsBackFirst = !c.perContinue;
            OpenedDocument opened;
            open_photo(opened, 61, 47, c.channels, c.ext);
            if (c.channels == 4) pass_alpha_as_plane(opened);
            if (c.select) opened.doc.selection = VRect{9, 5, 40, 50};
            gPlan.bands = bands_of(opened.doc.filter_rect(), c.bandRows);
            if (c.backAbove) {
                // After two bands, one that starts again inside the first (final by then).
                gPlan.bands.insert(gPlan.bands.begin() + 2, VRect{3, 0, 12, 61});
            }
            const fs::path out = root / ("out" + std::string(c.ext)), ordinary = root / ("ordinary" + std::string(c.ext));
            const std::vector<uint16_t> fileValues = opened.source.file_values;
            const bool streamed = run(opened, out, RunOutcome::done, bandBytes);
            EXPECT_EQ(streamed, !c.backAbove);
            // Held as bits during the run, the file's values come back exactly.
            EXPECT_TRUE(opened.source.file_values == fileValues);
            std::string error;
            if (!streamed) {
                ASSERT_TRUE(save_document(opened, out.string(), error)) << error;
            }
            if (c.depth == 16) {
                // Every sample the run left keeps its file value, every other one is the host scale's.
                std::vector<uint16_t> expected;
                file_values_for_save(opened.doc.pixels16, fileValues, expected);
                Image written;
                ASSERT_TRUE(load_image(out.string(), written, error)) << error;
                EXPECT_TRUE(written.file_values == expected);
                size_t kept = 0;
                for (size_t i = 0; i < fileValues.size(); ++i)
                    kept += opened.doc.pixels16[i] == host_from_file16(fileValues[i]);
                EXPECT_TRUE(kept > 0 && kept < fileValues.size()) << kept;
            }
            ASSERT_TRUE(save_document(opened, ordinary.string(), error)) << error;
            if (bandBytes == 0) {
                EXPECT_TRUE(bytes_of(out) == bytes_of(ordinary));
            } else {
                Image a, b;
                ASSERT_TRUE(load_image(out.string(), a, error)) << error;
                ASSERT_TRUE(load_image(ordinary.string(), b, error)) << error;
                EXPECT_TRUE(a.samples8 == b.samples8 && a.file_values == b.file_values && a.width == b.width);
            }
            expect_only({"in" + std::string(c.ext), out.filename().string(), ordinary.filename().string()});
        }
    }
}

TEST_F(StreamedSaveTest, ARunThatFailsOrIsCancelledWritesNothingAndKeepsAnEarlierFile) {
    for (const char* ext : {".png", ".tif"}) {
        for (const bool cancel : {false, true}) {
            SCOPED_TRACE(std::string(ext) + (cancel ? ", cancelled" : ", failed"));
            gPlan = Plan{};
            gPlan.depth = 16;
            OpenedDocument opened;
            open_photo(opened, 40, 90, 3, ext);
            gPlan.bands = bands_of(opened.doc.filter_rect(), 3);
            if (!cancel) gPlan.failAfter = 20;
            const fs::path out = root / (std::string("earlier") + ext);
            { std::ofstream(out, std::ios::binary) << "earlier"; }
            const std::vector<uint16_t> fileValues = opened.source.file_values;
            EXPECT_FALSE(run(opened, out, cancel ? RunOutcome::cancelled : RunOutcome::failed, 1, cancel ? 20 : 0));
            EXPECT_TRUE(opened.source.file_values == fileValues);
            EXPECT_EQ(bytes_of(out), (std::vector<char>{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
            expect_only({std::string("in") + ext, out.filename().string()});
        }
    }
}

#ifndef _WIN32
// A full disk: the stream gives up, and the ordinary save after the run says so
// as it always has, leaving nothing behind.
TEST_F(StreamedSaveTest, AWriteThatFailsIsTheOrdinarySavesMessageAfterTheRun) {
    for (const char* ext : {".png", ".tif"}) {
        SCOPED_TRACE(ext);
        gPlan = Plan{};
        gPlan.depth = 16;
        OpenedDocument opened;
        open_photo(opened, 300, 200, 3, ext);
        gPlan.bands = bands_of(opened.doc.filter_rect(), 16);
        const fs::path out = root / (std::string("out") + ext);
        bool streamed = true, saved_ok = true;
        std::string error;
        {
            const velum::test::FileSizeLimit limit(16 << 10);
            streamed = run(opened, out, RunOutcome::done);
            saved_ok = save_document(opened, out.string(), error);
        }
        EXPECT_FALSE(streamed);
        EXPECT_FALSE(saved_ok);
        EXPECT_EQ(error.rfind("cannot write image \"" + out.string() + "\": ", 0), 0u) << error;
        expect_only({std::string("in") + ext});
    }
}
#endif

}  // namespace
