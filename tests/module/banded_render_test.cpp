// The real module in our host, asked for the image band by band through
// advanceState: whatever the host's maxSpace makes of the bands and however
// many threads render them, the document comes out as from the render in one
// piece; 8 and 16 bits, with and without a distance layer, both edge modes,
// with and without a transparency plane; and written behind the render, the
// file of the save after the run.
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "engine/depth_compositing.h"
#include "host/document_files.h"
#include "host/streamed_save.h"
#include "module_fixture.h"

namespace velum::test {
namespace {

using host::FilterSession;
using host::RunOutcome;

std::vector<char> bytes_of(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class BandedRender : public ModuleFixture {
protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        link_folder(fs::path(VELUM_PLUGIN_DIR) / "pattern", pluginDir / "pattern");
    }
    void TearDown() override {
        ::unsetenv("VELUMBRANT_THREADS");
        ModuleFixture::TearDown();
    }
    struct Run {
        host::Document doc;
        int advanceStates = 0;
    };
    // The document after a run with these settings, maxSpace and threads.
    Run render(const host::Document& doc, bool layer, int32_t edges, long long maxSpace, int threads) {
        ::setenv("VELUMBRANT_THREADS", std::to_string(threads).c_str(), 1);
        Run out{doc};
        FilterSession s(out.doc);
        load(s);
        store_settings(s, 26.0f, layer ? 2 : 0);
        ParameterBlock* pb = stored_block(s);
        EXPECT_NE(pb, nullptr);
        if (!pb) return out;
        pb->onFocusDistance = 90.0f;
        pb->edgeMode = edges;
        s.maxSpace = maxSpace;
        const host::RunResult r = s.run(false);
        EXPECT_EQ(r.outcome, RunOutcome::done) << r.message;
        EXPECT_TRUE(s.alerts().empty());
        out.advanceStates = s.advance_states();
        return out;
    }
};

TEST_F(BandedRender, EveryMaxSpaceAndThreadCountGivesTheDocumentOfTheRenderInOnePiece) {
    struct Case {
        const char* name;
        int depth, planes;
        bool layer;
        int32_t edges;
    };
    const Case cases[] = {
        {"8-bit, uniform", 8, 3, false, kEdgesDepthOrdered},
        {"16-bit, uniform", 16, 3, false, kEdgesDepthOrdered},
        {"8-bit, depth-ordered", 8, 3, true, kEdgesDepthOrdered},
        {"8-bit, classic", 8, 3, true, kEdgesClassic},
        {"16-bit, depth-ordered", 16, 3, true, kEdgesDepthOrdered},
        {"16-bit, classic", 16, 3, true, kEdgesClassic},
        {"8-bit with transparency, depth-ordered", 8, 4, true, kEdgesDepthOrdered},
    };
    constexpr int W = 44, H = 97;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::Document doc = make_document(W, H, c.depth, c.planes);
        const int full = c.depth == 8 ? 255 : 32768;
        // Horizontal bands of distance with a far blob in a near one.
        add_distance_layer(doc, "depth", [&](int x, int y) {
            int v = ((y / 7) * 41) % 256;
            if ((x - 22) * (x - 22) + (y - 50) * (y - 50) < 200) v = 250;
            if ((x - 22) * (x - 22) + (y - 50) * (y - 50) < 40) v = 5;
            return v * full / 255;
        });
        const Run whole = render(doc, c.layer, c.edges, INT64_MAX, 1);
        ASSERT_FALSE(whole.doc.pixels8 == doc.pixels8 && whole.doc.pixels16 == doc.pixels16) << "nothing was blurred";
        // A small document fits in one band when the space allows it.
        EXPECT_EQ(whole.advanceStates, 1);
        // Too little for any band (one row each), a few rows, a few dozen.
        struct Try {
            long long space;
            int threads;
        };
        for (const auto [space, threads] : {Try{1, 1}, Try{40000, 5}, Try{150000, 1}, Try{150000, 5}}) {
            const Run banded = render(doc, c.layer, c.edges, space, threads);
            EXPECT_GT(banded.advanceStates, 1) << space;
            EXPECT_TRUE(banded.doc.pixels8 == whole.doc.pixels8 && banded.doc.pixels16 == whole.doc.pixels16)
                << "maxSpace " << space << ", " << threads << " threads, " << banded.advanceStates << " bands";
            if (space == 1) {
                EXPECT_EQ(banded.advanceStates, H);
            }
        }
    }
}

// The same bands written behind the render: the PNG or TIFF the stream puts in
// place is the one the ordinary save writes after the run, with and without a
// selected area.
TEST_F(BandedRender, EveryBandHeightWrittenBehindTheRenderGivesTheFileOfTheSaveAfterTheRun) {
    constexpr int W = 44, H = 97;
    ::setenv("VELUMBRANT_THREADS", "3", 1);
    for (const int depth : {8, 16}) {
        for (const char* ext : {".png", ".tif"}) {
            for (const bool select : {false, true}) {
                for (const int64_t space : {int64_t{INT64_MAX}, int64_t{1}, int64_t{40000}}) {
                    SCOPED_TRACE(std::to_string(depth) + "-bit " + ext + (select ? ", a selected area" : "") +
                                 ", maxSpace " + std::to_string(space));
                    host::OpenedDocument opened;
                    opened.doc = make_document(W, H, depth, 3);
                    if (select) opened.doc.selection = VRect{20, 6, 80, 40};
                    opened.source.width = W;
                    opened.source.height = H;
                    opened.source.channels = 3;
                    opened.source.depth = depth;
                    FilterSession s(opened.doc);
                    load(s);
                    store_settings(s, 26.0f, 0);
                    s.maxSpace = space;
                    const fs::path out = root / (std::string("out") + ext);
                    const fs::path ordinary = root / (std::string("ordinary") + ext);
                    host::StreamedSave stream;
                    stream.start(s, opened, out.string());
                    ASSERT_TRUE(stream.started());
                    const host::RunResult r = s.run(false);
                    ASSERT_EQ(r.outcome, RunOutcome::done) << r.message;
                    EXPECT_EQ(s.advance_states() > 1, space != INT64_MAX);
                    EXPECT_TRUE(stream.finish());
                    std::string error;
                    ASSERT_TRUE(host::save_document(opened, ordinary.string(), error)) << error;
                    EXPECT_TRUE(bytes_of(out) == bytes_of(ordinary));
                }
            }
        }
    }
}

}  // namespace
}  // namespace velum::test
