// The plug-in's folder, flag files, host suites and distance buffer, run
// in-process against the host's procedures so that the plug-in's own state can
// be inspected.
#include <algorithm>
#include <array>

#include "entry/distance_buffer.h"
#include "entry/distance_sources.h"
#include "entry/plugin_file.h"
#include "engine/allocation.h"
#include "engine/rendering.h"
#include "entry/filtering_pass.h"
#include "entry/host_services.h"
#include "entry/plugin_entry.h"
#include "entry/plugin_folder.h"
#include "hostapi/host_suites.h"
#include "entry/progress_hooks.h"
#include "module_fixture.h"
#include "tests/support/shape_tiffs.h"

namespace velum::test {
namespace {

using host::FilterSession;

void VELUM_HOSTCALL in_process_main(int16 selector, void* record, intptr_t* data, int16* result) {
    plugin_main(selector, record, data, result);
}

class InProcess : public ::testing::Test {
protected:
    void SetUp() override {
        root = make_temp_dir();
        ASSERT_FALSE(root.empty());
        folder = root / "plugin";
        fs::create_directories(folder);
        reset_module_state();
        release_all_suites();
    }
    void TearDown() override {
        release_all_suites();
        reset_module_state();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // A session whose plug-in is the core library itself, "loaded" from moduleName.
    void start(FilterSession& s, const std::string& moduleName = "Velumbrant.8bf") {
        touch(folder / moduleName);
        s.use_entry(in_process_main, (folder / moduleName).string());
        s.showProgress = false;
        s.prepare_record();
        s.make_current();
        set_host(s.record().sSPBasic, s.record().plugInRef);
        filter_run().filterRecord = &s.record();
        params().filterRecord = &s.record();
    }
    // The canvas and the layer's origin, in both forms the record carries them.
    static void set_canvas(FilterSession& s, VPoint whole, VPoint origin = VPoint{0, 0}) {
        s.record().wholeSize = Point{static_cast<int16>(whole.v), static_cast<int16>(whole.h)};
        s.record().floatCoord = Point{static_cast<int16>(origin.v), static_cast<int16>(origin.h)};
        s.big_document().wholeSize32 = whole;
        s.big_document().floatCoord32 = origin;
    }
    fs::path root, folder;
};

TEST_F(InProcess, FolderIsTheModulesWhateverTheCaseOfItsExtension) {
    host::Document doc = make_document(8, 6);
    for (const char* name : {"Velumbrant.8bf", "Velumbrant.8BF", "Velumbrant.8Bf"}) {
        reset_module_state();
        FilterSession s(doc);
        start(s, name);
        find_plugin_folder();
        EXPECT_EQ(fs::path(params().pluginFolder), folder) << name;
        EXPECT_EQ(fs::path(params().pluginFileSpec), folder) << name;
        EXPECT_EQ(fs::path(params().patternFolder), folder / "pattern") << name;
        EXPECT_STREQ(renderer().pluginFolder, params().pluginFolder);
    }
    // Another extension leaves the whole path, so nothing below it is found.
    reset_module_state();
    FilterSession s(doc);
    start(s, "Velumbrant.dll");
    find_plugin_folder();
    EXPECT_EQ(fs::path(params().pluginFolder), folder / "Velumbrant.dll");
}

TEST_F(InProcess, FlagFilesSwitchTheRendererAtEveryPassStart) {
    host::Document doc = make_document(8, 6);
    FilterSession s(doc);
    start(s);
    beginRun();
    EXPECT_EQ(renderer().useSimd, 1);
    EXPECT_EQ(renderer().alphaBokeh, 0);
    EXPECT_EQ(renderer().useMicro, 0);
    touch(folder / "no_simd");
    touch(folder / "alpha_boke");
    touch(folder / "use_micro");
    beginRun();
    EXPECT_EQ(renderer().useSimd, 0);
    EXPECT_EQ(renderer().alphaBokeh, 1);
    EXPECT_EQ(renderer().useMicro, 1);
    fs::remove(folder / "no_simd");
    fs::remove(folder / "use_micro");
    beginRun();
    EXPECT_EQ(renderer().useSimd, 1);
    EXPECT_EQ(renderer().alphaBokeh, 1);
    EXPECT_EQ(renderer().useMicro, 0);
}

TEST_F(InProcess, DiagnosticFlagWritesAndChecksTheTestFile) {
    EXPECT_STREQ(diagnostic_flag_name(), "HnJi141.421");
    host::Document doc = make_document(8, 6);
    FilterSession s(doc);
    start(s);
    beginRun();
    EXPECT_EQ(params().cacheSelfTest, 0);
    EXPECT_FALSE(fs::exists(folder / "bokeh" / "abc.tmp"));

    touch(folder / diagnostic_flag_name());
    fs::create_directories(folder / "bokeh");
    beginRun();
    EXPECT_EQ(params().cacheSelfTest, 1);
    EXPECT_TRUE(s.alerts().empty());
    std::ifstream in(folder / "bokeh" / "abc.tmp", std::ios::binary);
    std::array<float, 100> values{};
    in.read(reinterpret_cast<char*>(values.data()), sizeof values);
    ASSERT_EQ(in.gcount(), 400);
    EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
    for (int i = 0; i < 100; ++i) EXPECT_EQ(values[i], i * 999.0f);
}

TEST_F(InProcess, DiagnosticTestThatCannotWriteAlertsTwiceAndGoesOn) {
    host::Document doc = make_document(8, 6);
    FilterSession s(doc);
    start(s);
    touch(folder / diagnostic_flag_name());
    touch(folder / "bokeh");  // a file where the folder should be: nothing opens below it
    touch(folder / "use_micro");
    beginRun();
    EXPECT_EQ(s.alerts(), (std::vector<std::string>{"Fail to open cash file as wb", "Fail to open cash file as r+b"}));
    EXPECT_EQ(renderer().useMicro, 1);  // the pass went on
}

TEST_F(InProcess, LayerTableListsPixelLayersFromEntryOne) {
  for (const bool big : {true, false}) {
    SCOPED_TRACE(big ? "with bigDocumentData" : "16-bit geometry only");
    host::Document doc = make_document(8, 6);
    add_distance_layer(doc, "adjust", [](int, int) { return 1; });
    add_distance_layer(doc, "depth", [](int, int) { return 2; });
    doc.layers[0].pixelBased = false;
    FilterSession s(doc);
    s.bigDocuments = big;
    start(s);
    params().layerList[7] = reinterpret_cast<const ReadLayerDesc*>(&doc);  // left by an earlier pass
    // As start leaves them; the 16-bit field alone is not enough when the host
    // offers the 32-bit one.
    s.record().inRect = s.record().filterRect;
    if (big) s.big_document().inRect32 = s.big_document().filterRect32;
    beginRun();
    ASSERT_EQ(params().layerListCount, 3);
    EXPECT_EQ(params().layerList[0], nullptr);
    EXPECT_STREQ(params().layerList[1]->name, "Background");
    EXPECT_STREQ(params().layerList[2]->name, "depth");
    EXPECT_EQ(params().layerList[7], nullptr);
    EXPECT_EQ(params().imageWidth, 8);
    EXPECT_EQ(params().imageHeight, 6);
    EXPECT_EQ(params().visibleWidth, 8);
    EXPECT_EQ(params().visibleHeight, 6);
    // A layer larger than the canvas shows only the canvas.
    set_canvas(s, VPoint{4, 5});
    beginRun();
    EXPECT_EQ(params().imageWidth, 8);
    EXPECT_EQ(params().visibleWidth, 5);
    EXPECT_EQ(params().visibleHeight, 4);
  }
}

TEST_F(InProcess, LayerListIsReadOnlyFromADescriptionThatHasOne) {
    host::Document doc = make_document(8, 6);
    add_distance_layer(doc, "depth", [](int, int) { return 2; });
    FilterSession s(doc);
    start(s);
    // Version 1 of the document description ends before layersDescriptor.
    s.record().documentInfo->maxVersion = 1;
    beginRun();
    EXPECT_EQ(params().layerListCount, 1);
}

struct DistanceCase {
    int width, height, depth;
};

TEST_F(InProcess, DistanceBufferHoldsTheRawSamplesOfTheLayer) {
    const DistanceCase cases[] = {{40, 30, 8}, {40, 30, 16}, {10, 10, 8}, {400, 300, 16}};
    for (const DistanceCase& c : cases) {
        reset_module_state();
        host::Document doc = make_document(c.width, c.height, c.depth);
        auto value = [&](int x, int y) { return c.depth == 8 ? (x * 7 + y) % 256 : (x * 331 + y * 7) % 32769; };
        add_distance_layer(doc, "depth", value);
        FilterSession s(doc);
        start(s);
        beginRun();
        ParameterBlock& pb = params();
        pb.distanceLayerIndex = 2;
        ASSERT_EQ(allocDistanceBuffer(), 0);
        // At least the preview's 300 x 300 bytes, whatever the layer (ASan checks the size).
        std::memset(pb.distanceBuffer, 0, 300 * 300);
        readDistanceLayer();
        EXPECT_EQ(pb.distanceSampleBytes, c.depth / 8);
        EXPECT_EQ(pb.distanceRowBytes, c.width * c.depth / 8);
        EXPECT_EQ(pb.distanceBounds[2], c.height);
        EXPECT_EQ(pb.distanceBounds[3], c.width);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                unsigned got;
                if (c.depth == 8) got = pb.distanceBuffer[y * pb.distanceRowBytes + x];
                else {
                    uint16_t v;
                    std::memcpy(&v, pb.distanceBuffer + y * pb.distanceRowBytes + 2 * x, 2);
                    got = v;
                }
                ASSERT_EQ(got, unsigned(value(x, y))) << c.width << "x" << c.height << " at " << x << "," << y;
            }
        release(pb.distanceBuffer);
    }
}

TEST_F(InProcess, NoneUnreadableAndStaleLayersReadNothing) {
    host::Document doc = make_document(20, 10);
    add_distance_layer(doc, "depth", [](int, int) { return 9; });
    doc.layers[0].readable = false;
    FilterSession s(doc);
    start(s);
    beginRun();
    ParameterBlock& pb = params();
    const long live = live_allocations();
    pb.distanceLayerIndex = 0;
    EXPECT_EQ(allocDistanceBuffer(), 6);
    EXPECT_EQ(pb.distanceBuffer, nullptr);
    EXPECT_EQ(live_allocations(), live);

    pb.distanceLayerIndex = 2;  // the unreadable layer
    ASSERT_EQ(allocDistanceBuffer(), 0);
    readDistanceLayer();
    EXPECT_EQ(pb.distanceRowBytes, 0);
    release(pb.distanceBuffer);

    pb.distanceLayerIndex = 40;  // from another document
    EXPECT_EQ(selected_distance_layer(), nullptr);
}

TEST_F(InProcess, DistanceBufferThatCannotBeAllocatedReportsSix) {
    for (bool byException : {false, true}) {
        reset_module_state();
        host::Document doc = make_document(20, 10);
        add_distance_layer(doc, "depth", [](int, int) { return 9; });
        FilterSession s(doc);
        start(s);
        beginRun();
        ParameterBlock& pb = params();
        pb.distanceLayerIndex = 2;
        s.clear_alerts();
        {
            ScopedAllocFailure fail(1, byException);
            EXPECT_EQ(allocDistanceBuffer(), 6);
        }
        EXPECT_EQ(pb.distanceBuffer, nullptr);
        EXPECT_EQ(pb.runStatus, 6);
        EXPECT_STREQ(pb.statusText, "Can not allocate distance buffer");
        EXPECT_EQ(s.alerts(), (std::vector<std::string>{"Error allocating distance buffer"}));

        // The whole render reports it too and ends with 6.
        s.clear_alerts();
        {
            ScopedAllocFailure fail(1, byException);
            EXPECT_EQ(renderFullImage(), 6);
        }
        EXPECT_EQ(s.alerts(), (std::vector<std::string>{"Error allocating distance buffer",
                                                        "Can not allocale distance buffer for Full filter"}));
    }
}

TEST_F(InProcess, SuitesAreAcquiredOnceAndUnknownOnesFail) {
    host::Document doc = make_document(8, 6);
    FilterSession s(doc);
    start(s);
    host::suites().clear_log();
    const void* a = try_acquire_suite(Suite::GetPath);
    const void* b = try_acquire_suite(Suite::GetPath);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(host::suites().acquired_log().size(), 1u);
    // The dialog suites are not part of this host.
    host::suites().remove("ADM Dialog Suite", 5);
    EXPECT_EQ(try_acquire_suite(Suite::ADMDialog), nullptr);
    EXPECT_EQ(suite_ref(Suite::ADMDialog).lastError, kSPSuiteNotFoundError);
    bool raised = false;
    try {
        acquire_suite(Suite::ADMDialog);
    } catch (const SuiteFailure& f) {
        raised = f.error == kSPSuiteNotFoundError;
    }
    EXPECT_TRUE(raised);
    release_all_suites();
    EXPECT_EQ(host::suites().outstanding(kPSGetPathSuite, kPSGetPathSuiteVersion1), 0);

    set_host(nullptr, nullptr);
    EXPECT_EQ(try_acquire_suite(Suite::GetPath), nullptr);
    EXPECT_EQ(suite_ref(Suite::GetPath).lastError, kSPBadParameterError);
}

// A host's handle table may count fewer procedures than ours declares: the
// plug-in calls none past the count, so a lock the host did not list is no lock.
TEST_F(InProcess, HandleProceduresPastTheHostsCountAreNotCalled) {
    host::Document doc = make_document(8, 6);
    FilterSession s(doc);
    start(s);
    HandleProcs shorter = *s.record().handleProcs;
    shorter.numHandleProcs = 4;  // new, dispose, size, set size: no lock
    s.record().handleProcs = &shorter;
    EXPECT_EQ(s.call(filterSelectorParameters), errReportString);
    ASSERT_EQ(s.alerts().size(), 1u);
    EXPECT_EQ(s.alerts()[0], "No pointer to user handle in CVelumbrantApp::Parameters");
    shorter.numHandleProcs = 0;  // not even new
    s.clear_data_slot();
    s.clear_alerts();
    EXPECT_EQ(s.call(filterSelectorParameters), errReportString);
    ASSERT_EQ(s.alerts().size(), 1u);
    EXPECT_EQ(s.alerts()[0], "Fail to create user handle in CVelumbrantApp::Parameters");
}

TEST_F(InProcess, LongErrorTextIsShownButNotCopied) {
    host::Document doc = make_document(8, 6);
    FilterSession s(doc);
    start(s);
    Str255& errorString = *s.record().errorString;
    std::memset(errorString, 0, sizeof errorString);
    app().filterRecord = &s.record();
    const std::string longText(256, 'x');
    app().report(longText.c_str());
    EXPECT_EQ(errorString[0], 0);
    app().report(std::string(255, 'y').c_str());
    EXPECT_EQ(errorString[0], 255);
}

TEST_F(InProcess, ProgressHooksAreSilentWhileMutedOrWithoutRecord) {
    host::Document doc = make_document(8, 6);
    FilterSession s(doc);
    start(s);
    std::vector<std::pair<int, int>> seen;
    s.onProgress = [&](int32 d, int32 t) { seen.emplace_back(d, t); };
    install_progress_hooks();
    const ProgressHooks& hooks = progress_hooks();
    ASSERT_NE(hooks.host_progress, nullptr);
    params().muteProgress = 1;
    EXPECT_EQ(hooks.host_progress(5, 10), 0);
    EXPECT_EQ(hooks.engine_progress(5, 10), 0);
    EXPECT_TRUE(seen.empty());
    params().muteProgress = 0;
    EXPECT_EQ(hooks.engine_progress(75, 100), 0);
    EXPECT_EQ(hooks.host_progress(7, 100), 0);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{75, 100}, {7, 100}}));
    s.request_abort();
    EXPECT_NE(hooks.host_progress(8, 100), 0);
    params().filterRecord = nullptr;
    EXPECT_EQ(hooks.host_progress(9, 100), 0);
    EXPECT_EQ(seen.size(), 3u);
}

}  // namespace
}  // namespace velum::test

namespace velum::test {
namespace {

// A floating layer larger than the canvas: only the canvas area, from the
// canvas's top-left corner, is rendered.
TEST_F(InProcess, LayerLargerThanTheCanvasRendersOnlyTheCanvas) {
    link_folder(fs::path(VELUM_PLUGIN_DIR) / "pattern", folder / "pattern");
    host::Document doc = make_document(20, 12);
    add_distance_layer(doc, "depth", [](int, int) { return 255; });
    FilterSession s(doc);
    start(s);
    ASSERT_EQ(s.call(1), 0);
    app().skipDialog = 1;  // as after a reload: no dialog
    ASSERT_NE(stored_block(s), nullptr);
    fill_settings(*stored_block(s), fs::path(VELUM_PLUGIN_DIR) / "pattern", 3.0f, 2);
    ASSERT_EQ(s.call(2), 0);
    // The canvas is 10 x 8; the layer's top-left lies at (-4, -2).
    set_canvas(s, VPoint{8, 10}, VPoint{-2, -4});
    ASSERT_EQ(s.call(3), 0);
    std::vector<uint8_t> in = doc.pixels8, outData = doc.pixels8;
    s.record().inData = in.data();
    s.record().inRowBytes = 20 * 3;
    s.record().outData = outData.data();
    s.record().outRowBytes = 20 * 3;
    // These buffers are the whole delivery: a host without bands.
    s.record().advanceState = nullptr;
    ASSERT_EQ(s.call(4), 0);
    EXPECT_TRUE(s.alerts().empty()) << s.alerts().front();
    int inside = 0, outside = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
            bool changed = false;
            for (int c = 0; c < 3; ++c) changed |= outData[(y * 20 + x) * 3 + c] != in[(y * 20 + x) * 3 + c];
            const bool canvas = x >= 4 && x < 14 && y >= 2 && y < 10;
            (canvas ? inside : outside) += changed;
        }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(inside, 10 * 8 / 2);
}

}  // namespace
}  // namespace velum::test

#include "entry/filter_dialog.h"

namespace velum::test {
namespace {

// Without the host's alert a failure's text is raised instead, for the
// selector dispatch to hand over as the host's error string.
TEST_F(InProcess, PreviewBuffersThatCannotBeHadEndThePassWithTheirNumber) {
    struct Case {
        long failAt;       // allocation to fail, 0 none
        bool inbufferSet;  // a buffer left from before
        bool noAlert;      // the host has no ADM basic suite
        int status;
        const char* text;
        const char* alert;  // shown, or raised without the alert
    };
    const Case cases[] = {
        {1, false, false, 4, "Can not allocate preview input buffer", "Can not allocate preview input buffer"},
        {2, false, false, 8, "Can not allocate preview output buffer", "Can not allocate preview output buffer"},
        {1, false, true, 4, "Can not allocate preview input buffer", "Can not allocate preview input buffer"},
        {2, false, true, 8, "Can not allocate preview output buffer", "Can not allocate preview output buffer"},
        {0, true, false, 3, "", "Inbuffer is not NULL before allocation"},
    };
    for (const Case& c : cases) {
        reset_module_state();
        release_all_suites();
        host::Document doc = make_document(8, 6);
        FilterSession s(doc);
        start(s);
        FilterRun& run = filter_run();
        run.skipDialog = 1;
        beginRun();
        if (c.noAlert) host::suites().remove("ADM Basic Suite", 3);
        const long live = live_allocations();
        if (c.inbufferSet) params().Inbuffer = try_alloc<uint8_t>(16);
        std::string raised;
        try {
            ScopedAllocFailure fail(c.failAt ? c.failAt : 1000000);
            run_dialog(run);
        } catch (const RaisedText& r) {
            raised = r.text;
        }
        EXPECT_EQ(run.runStatus, c.status);
        EXPECT_STREQ(run.statusText, c.text);
        EXPECT_EQ(c.noAlert ? std::vector<std::string>{raised} : s.alerts(), std::vector<std::string>{c.alert});
        if (!c.noAlert) {
            EXPECT_EQ(raised, "");
        }
        // Every exit releases what was there, a leftover buffer included.
        EXPECT_EQ(live_allocations(), live);
        EXPECT_EQ(params().Inbuffer, nullptr);
        EXPECT_EQ(params().Outbuffer, nullptr);
    }
}

}  // namespace
}  // namespace velum::test

namespace velum::test {
namespace {

// A host without layers: a grey image file chosen in the dialog is the
// distance, scaled to the image (here a 4 x 1 file: left half near, right far).
TEST_F(InProcess, GreyImageFileIsTheDistanceWhereTheHostGivesNoLayers) {
    link_folder(fs::path(VELUM_PLUGIN_DIR) / "pattern", folder / "pattern");
    const std::string file = (root / "depth.tif").string();
    {
        testing::TiffSpec t;
        t.width = 4;
        t.height = 1;
        t.samples = 1;
        t.pixels = {0, 0, 255, 255};
        ASSERT_TRUE(testing::write_tiff(file, t));
    }
    for (bool withFile : {false, true}) {
        SCOPED_TRACE(withFile);
        reset_module_state();
        forget_distance_file();
        host::Document doc = make_document(40, 24);
        const host::Document original = doc;
        FilterSession s(doc);
        s.set_profile(*host::find_host_profile("psfilterpdn"));
        start(s);
        // This host gives no plug-in file service: the module's own file, as the module takes it at load.
        set_module_file((folder / "Velumbrant.8bf").string().c_str());
        ASSERT_EQ(s.call(1), 0);
        app().skipDialog = 1;  // as after a reload: no dialog
        ASSERT_NE(stored_block(s), nullptr);
        fill_settings(*stored_block(s), folder / "pattern", 6.0f, withFile ? 1 : 0);
        if (withFile) {
            char error[256] = {};
            ASSERT_TRUE(choose_distance_file(params(), file.c_str(), error, sizeof error)) << error;
            EXPECT_EQ(params().distanceLayerIndex, 1);
        }
        ASSERT_EQ(s.run(false).outcome, host::RunOutcome::done);
        int leftChanged = 0, rightChanged = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 40; ++x)
                for (int c = 0; c < 3; ++c) {
                    const size_t i = (size_t(y) * 40 + x) * 3 + c;
                    if (x < 8) leftChanged += doc.pixels8[i] != original.pixels8[i];
                    if (x >= 32) rightChanged += doc.pixels8[i] != original.pixels8[i];
                }
        // Focus at 0: with the file the near half stays sharp; without it all blurs.
        EXPECT_GT(rightChanged, 0);
        if (withFile) {
            EXPECT_EQ(leftChanged, 0);
        } else {
            EXPECT_GT(leftChanged, 0);
        }
    }
    forget_distance_file();
    set_module_file("");
}

// A host without a transparency port that passes a fourth plane offers the
// layer's transparency; one that passes three planes does not.
TEST_F(InProcess, TransparencyPlaneIsListedOnlyWhereTheHostPassesIt) {
    link_folder(fs::path(VELUM_PLUGIN_DIR) / "pattern", folder / "pattern");
    struct Case {
        const char* profile;
        int planes;
        bool listed;
    };
    const Case cases[] = {{"psfilterpdn", 4, true}, {"psfilterpdn", 3, false}, {"editor", 3, false}, {"editor", 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " planes " + std::to_string(c.planes));
        reset_module_state();
        host::Document doc = make_document(16, 12, 8, c.planes);
        FilterSession s(doc);
        s.set_profile(*host::find_host_profile(c.profile));
        start(s);
        set_module_file((folder / "Velumbrant.8bf").string().c_str());
        ASSERT_EQ(s.call(1), 0);
        app().skipDialog = 1;
        ASSERT_NE(stored_block(s), nullptr);
        fill_settings(*stored_block(s), folder / "pattern", 0.0f, 0);
        ASSERT_EQ(s.run(false).outcome, host::RunOutcome::done);
        int found = 0;
        for (int i = 1; i < params().layerListCount; ++i)
            if (std::string(params().layerList[i]->name) == kTransparencySourceName) ++found;
        EXPECT_EQ(found, c.listed ? 1 : 0);
    }
    set_module_file("");
}

}  // namespace
}  // namespace velum::test

namespace velum::test {
namespace {

// The preview's view of a chosen file: the document's samples at the zoom.
TEST_F(InProcess, ChosenFileIsSampledForThePreviewAtItsScale) {
    const std::string file = (root / "ramp.tif").string();
    testing::TiffSpec t;
    t.width = 4;
    t.height = 2;
    t.samples = 1;
    t.pixels = {0, 10, 20, 30, 40, 50, 60, 70};
    ASSERT_TRUE(testing::write_tiff(file, t));
    host::Document doc = make_document(4, 2);
    FilterSession s(doc);
    start(s);
    char error[256] = {};
    ASSERT_TRUE(choose_distance_file(params(), file.c_str(), error, sizeof error)) << error;
    const ReadLayerDesc* chosen = params().layerList[params().distanceLayerIndex];
    uint8_t view[4] = {};
    // Half size: every other sample of the first row (the second lies past the document).
    ASSERT_TRUE(sample_module_source(chosen, &s.record(), 0.5, 0, 0, 2, 2, view));
    EXPECT_EQ(std::vector<uint8_t>(view, view + 4), (std::vector<uint8_t>{0, 20, 0, 0}));
    // Past the document: 0.
    ASSERT_TRUE(sample_module_source(chosen, &s.record(), 1.0, 3, 1, 2, 1, view));
    EXPECT_EQ(view[0], 70);
    EXPECT_EQ(view[1], 0);
    // A layer the host reads is not the module's.
    ReadLayerDesc hostLayer{};
    EXPECT_FALSE(sample_module_source(&hostLayer, &s.record(), 1.0, 0, 0, 1, 1, view));
    forget_distance_file();
}

}  // namespace
}  // namespace velum::test
