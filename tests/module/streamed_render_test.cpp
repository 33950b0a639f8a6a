// The real module's output written behind its render: whatever band height the
// host's maxSpace makes it use, the PNG or TIFF the stream puts in place is the
// one the ordinary save writes after the run, 8 and 16 bits, with and without a
// selected area.
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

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

class StreamedRender : public ModuleFixture {
protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        link_folder(fs::path(VELUM_PLUGIN_DIR) / "pattern", pluginDir / "pattern");
    }
    void TearDown() override {
        ::unsetenv("VELUMBRANT_THREADS");
        ModuleFixture::TearDown();
    }
};

TEST_F(StreamedRender, EveryBandHeightGivesTheFileOfTheSaveAfterTheRun) {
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
