// The rendering driver: refusals, messages, steps, progress, cancellation
// and out-of-memory paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/allocation.h"
#include "engine/qv_engine.h"
#include "engine/rendering.h"
#include "shapes/shape_loading.h"
#include "tests/engine/rendering_fixture.h"
#include "tests/support/shape_tiffs.h"

using namespace velum;
using velum::testing::TempDir;
using velum::testing::TiffSpec;

namespace {

using velum::testing::Image;
using velum::testing::Rendering;
using velum::testing::g_hostCalls;
using velum::testing::g_cancelAtHostCall;
using velum::testing::host_counting;
using velum::testing::engine_cancels;

constexpr char kBadInput[] = "[QV8.0] Invalid image or settings for rendering";

// ---------------------------------------------------------------- refusals

TEST_F(Rendering, RefusesBrokenDescriptionsAndSettings) {
    Image src(8, 8, 3, false, 50), dst(8, 8, 3, false, 7);
    const Image before = dst;
    struct Case {
        const char* name;
        std::function<void(SourceImageDesc&, TargetImageDesc&, VelumAE&)> change;
    };
    const Case cases[] = {
        {"no samples", [](SourceImageDesc& s, TargetImageDesc&, VelumAE&) { s.data8 = nullptr; }},
        {"both depths", [&](SourceImageDesc& s, TargetImageDesc&, VelumAE&) {
             static const uint16_t deep[1] = {0};
             s.data16 = deep;
         }},
        {"2 planes", [](SourceImageDesc& s, TargetImageDesc&, VelumAE&) { s.planes = 2; }},
        {"5 target planes", [](SourceImageDesc&, TargetImageDesc& t, VelumAE&) { t.planes = 5; }},
        {"no target", [](SourceImageDesc&, TargetImageDesc& t, VelumAE&) { t.data = nullptr; }},
        {"short source rows", [](SourceImageDesc& s, TargetImageDesc&, VelumAE&) { s.rowBytes = 23; }},
        {"short target rows", [](SourceImageDesc&, TargetImageDesc& t, VelumAE&) { t.rowBytes = 10; }},
        {"zero width", [](SourceImageDesc& s, TargetImageDesc&, VelumAE&) { s.width = 0; }},
        {"hardness 0", [](SourceImageDesc&, TargetImageDesc&, VelumAE& a) { a.hardness = 0.0; }},
        {"brightness -1", [](SourceImageDesc&, TargetImageDesc&, VelumAE& a) { a.brightness = -1.0; }},
        {"bokeh NaN", [](SourceImageDesc&, TargetImageDesc&, VelumAE& a) { a.bokehAmount = std::nan(""); }},
        {"focus inf", [](SourceImageDesc&, TargetImageDesc&, VelumAE& a) { a.onFocusDistance = INFINITY; }},
    };
    for (const Case& c : cases) {
        SourceImageDesc s = src.source();
        TargetImageDesc t = dst.target();
        const RenderSettings saved = *ae;
        c.change(s, t, *ae);
        EXPECT_EQ(ae->rendering(s, msg, t), 1) << c.name;
        EXPECT_STREQ(msg.text, kBadInput) << c.name;
        EXPECT_TRUE(dst == before) << c.name;
        static_cast<RenderSettings&>(*ae) = saved;
    }
}

TEST_F(Rendering, DistanceLayerOfAnotherSizeIsRefused) {
    Image src(8, 8, 3, false, 50), dst(8, 8, 3, false, 7);
    use_distance(8, 7, [](int, int) { return 30; });
    EXPECT_EQ(render(src, dst), 1);
    EXPECT_STREQ(msg.text, "[QV8.0] Distance layer and target layer have different image sizes  ");
    use_distance(8, 8, [](int, int) { return 30; });
    ae->distanceInput.data8 = nullptr;  // a chosen layer whose buffer is missing
    EXPECT_EQ(render(src, dst), 1);
    EXPECT_STREQ(msg.text, "[QV8.0] Distance layer and target layer have different image sizes  ");
}

// The owner may free the layer's values once the render has copied them: the
// render reads them no more, so values spoiled then change nothing.
TEST_F(Rendering, TheDistanceViewIsLetGoOnceCopied) {
    Image src(24, 18, 3, false, 0), kept(24, 18, 3, false, 7), letGo(24, 18, 3, false, 7);
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 24; ++x)
            for (int c = 0; c < 3; ++c) src.set(x, y, c, (x * 37 + y * 11 + c * 5) % 256);
    const auto depth = [](int x, int y) { return (x * 9 + y * 4) % 256; };
    ae->onFocusDistance = 100.0;
    use_distance(24, 18, depth);
    ASSERT_EQ(render(src, kept), 0) << msg.text;
    use_distance(24, 18, depth);
    struct Spoiler {
        std::vector<uint8_t>* values;
        int calls = 0;
    } spoiler{&distance};
    ae->distanceInput.context = &spoiler;
    ae->distanceInput.copied = [](void* c) {
        auto* s = static_cast<Spoiler*>(c);
        ++s->calls;
        std::fill(s->values->begin(), s->values->end(), uint8_t{255});
    };
    ASSERT_EQ(render(src, letGo), 0) << msg.text;
    EXPECT_EQ(spoiler.calls, 1);
    EXPECT_TRUE(letGo == kept);
    EXPECT_FALSE(kept == Image(24, 18, 3, false, 7));
}

TEST_F(Rendering, SixteenBitDistancesAreMappedOntoTheByteScale) {
    Image src(6, 6, 3, false, 50), dst(6, 6, 3, false, 7);
    const Image before = dst;
    const struct { uint16_t value; double focus; } cases[] = {{32768, 255.0}, {50000, 255.0}, {16384, 127.0}, {0, 0.0}};
    for (const auto& c : cases) {
        std::vector<uint16_t> deep(6 * 6, c.value);
        ae->distanceLayerIndex = 1;
        ae->distanceInput = DistanceInput{};
        ae->distanceInput.rowBytes = 12;
        ae->distanceInput.width = ae->distanceInput.height = 6;
        ae->distanceInput.data16 = deep.data();
        ae->onFocusDistance = c.focus;  // every pixel in focus: nothing to blur
        EXPECT_EQ(render(src, dst), 0) << c.value;
        EXPECT_TRUE(dst == before) << c.value;
        ae->onFocusDistance = c.focus == 0.0 ? 1.0 : c.focus - 1.0;  // one value off: blurred
        EXPECT_EQ(render(src, dst), 0) << c.value << ": " << msg.text;
        EXPECT_FALSE(dst == before) << c.value;
        dst = before;
    }
}

std::vector<int> g_reported;
int engine_recording(int done, int) {
    g_reported.push_back(done);
    return 0;
}

TEST_F(Rendering, PassProgressIsMappedOntoTheWholeRender) {
    Image src(20, 20, 3, false, 90), dst(20, 20, 3, false);
    use_distance(20, 20, [](int x, int) { return x < 10 ? 0 : 255; });  // two steps, both blurred
    ae->onFocusDistance = 128.0;
    g_reported.clear();
    set_progress_hooks(ProgressHooks{nullptr, engine_recording});
    ASSERT_EQ(render(src, dst), 0) << msg.text;
    ASSERT_FALSE(g_reported.empty());
    EXPECT_EQ(*std::min_element(g_reported.begin(), g_reported.end()), 0);
    EXPECT_GE(*std::max_element(g_reported.begin(), g_reported.end()), 50);
    EXPECT_LE(*std::max_element(g_reported.begin(), g_reported.end()), 100);
}

// A job brings its own settings, distance view, hooks and stats: the renderer
// takes them as its own, and the image is the one rendering() gives with them.
TEST_F(Rendering, JobIsRenderedWithItsOwnSettingsHooksAndStats) {
    Image src(20, 20, 3, false, 90), viaJob(20, 20, 3, false), viaRenderer(20, 20, 3, false);
    for (int x = 0; x < 20; ++x) src.set(x, 10, 0, 255);
    use_distance(20, 20, [](int x, int) { return x < 10 ? 0 : 255; });  // two steps, both blurred
    RenderJob job;
    job.source = src.source();
    job.target = viaJob.target();
    job.distance = ae->distanceInput;
    job.settings = *ae;
    job.settings.bokehAmount = 9.0;
    job.settings.onFocusDistance = 128.0;
    job.progress = ProgressHooks{host_counting, engine_recording};
    RenderStats stats;
    job.stats = &stats;
    ae->distanceInput = DistanceInput{};  // the job's view is used, not the renderer's
    ae->bokehAmount = 30.0;
    g_reported.clear();
    ASSERT_EQ(ae->render(job, msg), 0) << msg.text;
    EXPECT_GT(g_hostCalls, 0);  // the installed hooks are the fixture's silent ones
    ASSERT_FALSE(g_reported.empty());
    EXPECT_GE(*std::max_element(g_reported.begin(), g_reported.end()), 50);
    EXPECT_EQ(stats.passes, 2);
    EXPECT_EQ(stats.width, 20);
    EXPECT_DOUBLE_EQ(ae->bokehAmount, 9.0);
    EXPECT_DOUBLE_EQ(ae->onFocusDistance, 128.0);
    EXPECT_EQ(ae->distanceInput.data8, distance.data());
    EXPECT_EQ(ae->stats, &stats);
    ae->stats = nullptr;
    ASSERT_EQ(render(src, viaRenderer), 0) << msg.text;
    EXPECT_TRUE(viaJob == viaRenderer);
    EXPECT_FALSE(viaJob == Image(20, 20, 3, false));
}

TEST_F(Rendering, PrecisionUpTo260IsAcceptedAnd261Refused) {
    Image src(8, 8, 3, false, 50), dst(8, 8, 3, false, 7);
    const Image before = dst;
    use_distance(8, 8, [](int x, int) { return x * 30; });
    ae->bokehAmount = 0.0;  // passes the step check, then has nothing to blur
    ae->distancePrecision = 260;
    EXPECT_EQ(render(src, dst), 0);
    EXPECT_STREQ(msg.text, "");
    ae->distancePrecision = 261;
    EXPECT_EQ(render(src, dst), 1);
    EXPECT_STREQ(msg.text, "[QV8.0] Too many distance steps");
    EXPECT_TRUE(dst == before);
}

TEST_F(Rendering, NothingToBlurLeavesTheTargetUntouched) {
    Image src(9, 9, 3, false, 50), dst(9, 9, 3, false, 7);
    const Image before = dst;
    ae->shapeFilePath[0] = '\0';  // not even a shape is needed
    ae->bokehAmount = 0.0;
    EXPECT_EQ(render(src, dst), 0);
    EXPECT_TRUE(dst == before);
    ae->bokehAmount = 40.0;
    ae->onFocusDistance = 77.0;
    use_distance(9, 9, [](int, int) { return 77; });
    EXPECT_EQ(render(src, dst), 0);
    EXPECT_TRUE(dst == before);
}

TEST_F(Rendering, ShapeMustLoadAndCoverTheNeedOnOneSide) {
    Image src(24, 24, 3, false, 50), dst(24, 24, 3, false, 7);
    const Image before = dst;
    const std::string missing = (dir.path() / "none.tif").string();
    std::snprintf(ae->shapeFilePath, sizeof ae->shapeFilePath, "%s", missing.c_str());
    EXPECT_EQ(render(src, dst), 1);
    EXPECT_EQ(std::string(msg.text), "[QV8.0] Iris Shape Not Loarded  (file not found: " + missing + ")");
    use_shape("small", velum::testing::disc_shape(19));  // need is 21
    EXPECT_EQ(render(src, dst), 1);
    EXPECT_STREQ(msg.text, "[QV8.0] Shape Image size < MaxEffect  ");
    EXPECT_TRUE(dst == before);

    TiffSpec low;  // wide enough, too low
    low.width = 61;
    low.height = 9;
    low.samples = 1;
    low.pixels.assign(61 * 9, 255);
    use_shape("low", low);
    EXPECT_EQ(render(src, dst), 0);
    EXPECT_STREQ(msg.text, "");
    EXPECT_FALSE(dst == before);
}

TEST_F(Rendering, EveryFailedAllocationIsReportedAndReleased) {
    Image src(16, 12, 3, false, 80), dst(16, 12, 3, false, 7);
    const Image before = dst;
    struct Case {
        bool layer;
        long nth;
        const char* message;
        int result;
    };
    // Order: local distance, shape image, input, mask, row counts, column scratch, output, weights,
    // the working copy of every pass.
    const Case cases[] = {
        {true, 1, "[QV8.0] Can not allocate local distance space", 3},
        {false, 1, "[QV8.0] Iris Shape Not Loarded  (not enough memory for 41 x 41 pixels: ", 1},
        {false, 2, "[QV8.0] Can not allocate input buffer (not enough memory)", 3},
        {false, 3, "[QV8.0] Can not allocate mask space", 3},
        {false, 4, "[QV8.0] Can not allocate mask space", 3},
        {false, 5, "[QV8.0] Can not allocate mask space", 3},
        {false, 6, "[QV8.0] Can not allocate output buffer (not enough memory)", 3},
        {false, 7, "[QV8.0] Can not allocate normalization buffer", 3},
        {false, 8, "[QV8.0Eng] Can not allocate Src_Data_sh at pre_process_RGB() (not enough memory)", 3},
    };
    for (const Case& c : cases)
        for (bool byException : {false, true}) {
            if (c.layer)
                use_distance(16, 12, [](int x, int) { return x * 10; });
            else
                ae->distanceLayerIndex = 0;
            {
                ScopedAllocFailure fail(c.nth, byException);
                EXPECT_EQ(render(src, dst), c.result) << c.nth << " " << byException;
            }
            // A refused shape's message ends with the file.
            const std::string expected =
                c.result == 1 ? c.message + std::string(ae->shapeFilePath) + ")" : std::string(c.message);
            EXPECT_EQ(std::string(msg.text), expected) << c.nth;
            EXPECT_TRUE(dst == before) << c.nth;
            EXPECT_EQ(live_allocations(), liveBefore) << c.nth;
        }
}

TEST_F(Rendering, UnsmoothedMaskStillRenders) {
    Image src(16, 12, 3, false, 80), dst(16, 12, 3, false, 7);
    use_distance(16, 12, [](int x, int) { return x * 10; });
    ScopedAllocFailure fail(9);  // the first step's box-average scratch
    EXPECT_EQ(render(src, dst), 0);
    EXPECT_NEAR(dst.at(5, 5, 0), 80, 1);
}

TEST_F(Rendering, CancelLeavesTheTargetUntouched) {
    Image src(20, 20, 3, false, 80), dst(20, 20, 3, false, 7);
    const Image before = dst;
    for (int at : {1, 2}) {  // at the start, after the step table
        g_hostCalls = 0;
        g_cancelAtHostCall = at;
        set_progress_hooks(ProgressHooks{host_counting, nullptr});
        EXPECT_EQ(render(src, dst), 2) << at;
        EXPECT_STREQ(msg.text, "");
        EXPECT_TRUE(dst == before);
    }
    set_progress_hooks(ProgressHooks{nullptr, engine_cancels});  // inside the pass
    EXPECT_EQ(render(src, dst), 2);
    EXPECT_STREQ(msg.text, "");
    EXPECT_TRUE(dst == before);
}

// ---------------------------------------------------------------- what a render produces

TEST_F(Rendering, FlatImageStaysFlatUpToEveryBorder) {
    struct Case {
        const char* name;
        bool deep;
        bool layer;
        int planes;
    };
    const Case cases[] = {
        {"8-bit", false, false, 3}, {"8-bit steps", false, true, 3}, {"16-bit", true, false, 3},
        {"16-bit steps", true, true, 3}, {"4 planes", false, true, 4},
    };
    for (const Case& c : cases) {
        const int scale = c.deep ? 128 : 1;
        Image src(37, 29, c.planes, c.deep), dst(37, 29, c.planes, c.deep);
        src.fill_rgb(90 * scale, 160 * scale, 220 * scale);
        if (c.planes == 4)
            for (int y = 0; y < 29; ++y)
                for (int x = 0; x < 37; ++x) src.set(x, y, 0, c.deep ? 32768 : 255);
        if (c.layer)
            use_distance(37, 29, [](int x, int y) { return (x / 9 + y / 10) * 40; });
        else
            ae->distanceLayerIndex = 0;
        ae->bokehAmount = 12.0;
        ASSERT_EQ(render(src, dst), 0) << c.name << ": " << msg.text;
        for (int y = 0; y < 29; ++y)
            for (int x = 0; x < 37; ++x)
                for (int ch = c.planes - 3; ch < c.planes; ++ch)
                    ASSERT_NEAR(dst.at(x, y, ch), src.at(x, y, ch), scale) << c.name << " at " << x << "," << y;
    }
}

// Lit pixels (any channel above 0) of a render of one white pixel on black.
std::vector<bool> lit_of(const Image& img) {
    std::vector<bool> lit(static_cast<std::size_t>(img.width) * img.height);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            lit[y * img.width + x] = img.at(x, y, 0) > 0 || img.at(x, y, 1) > 0 || img.at(x, y, 2) > 0;
    return lit;
}

TEST_F(Rendering, BrightPixelBecomesADiscOfTheShapeAndTheStepDiameter) {
    struct Case {
        const char* name;
        TiffSpec shape;
        // Inside test of the shape at a diameter, relative to the disc centre.
        std::function<bool(double dx, double dy, double r)> inside;
        bool layer;
    };
    auto disc = [](double dx, double dy, double r) { return dx * dx + dy * dy <= r * r; };
    auto hexagon = [](double dx, double dy, double r) {
        const double h = r * std::sqrt(3.0) / 2.0;
        return std::fabs(dy) <= h && std::fabs(dx) * h + std::fabs(dy) * r / 2.0 <= r * h;
    };
    const Case cases[] = {
        {"disc", velum::testing::disc_shape(41), disc, false},
        {"hexagon", velum::testing::hexagon_shape(41), hexagon, false},
        {"disc at a distance step", velum::testing::disc_shape(41), disc, true},
    };
    for (const Case& c : cases) {
        use_shape("s", c.shape);
        Image src(61, 61, 3, false, 0), dst(61, 61, 3, false, 0);
        src.set(30, 30, 0, 255);
        src.set(30, 30, 1, 255);
        src.set(30, 30, 2, 255);
        double diameter = 21.0;
        if (c.layer) {
            // The pixel sits at distance 255 on black in focus: 255 * 20 / 255 + 1 = 21.
            use_distance(61, 61, [](int x, int y) { return x == 30 && y == 30 ? 255 : 0; });
            ae->bokehAmount = 20.0;
        } else {
            ae->distanceLayerIndex = 0;
            ae->bokehAmount = 20.0;
        }
        ASSERT_EQ(render(src, dst), 0) << c.name << ": " << msg.text;
        const std::vector<bool> lit = lit_of(dst);
        const double r = diameter / 2.0;
        int count = 0;
        for (int y = 0; y < 61; ++y)
            for (int x = 0; x < 61; ++x) {
                const double dx = x - 30.0, dy = y - 30.0;
                count += lit[y * 61 + x];
                if (c.inside(dx, dy, r - 1.0)) {
                    EXPECT_TRUE(lit[y * 61 + x]) << c.name << " " << x << "," << y;
                }
                if (!c.inside(dx, dy, r + 1.0)) {
                    EXPECT_FALSE(lit[y * 61 + x]) << c.name << " " << x << "," << y;
                }
            }
        int row = 0;
        for (int x = 0; x < 61; ++x) row += lit[30 * 61 + x];
        EXPECT_NEAR(row, diameter, 1.0) << c.name;
        EXPECT_GT(count, 0) << c.name;
    }
}

TEST_F(Rendering, TintAndOrientationOfTheShapeReachTheImage) {
    // Red and blue pass the whole disc, green only its upper half: a white point
    // light becomes a magenta disc with a white upper half, upper half up.
    TiffSpec s = velum::testing::tinted_disc_shape(41, 255, 255, 255);
    for (int y = 21; y < 41; ++y)
        for (int x = 0; x < 41; ++x) s.pixels[(y * 41 + x) * 3 + 1] = 0;
    use_shape("half", s);
    Image src(61, 61, 3, false, 0), dst(61, 61, 3, false, 0);
    for (int c = 0; c < 3; ++c) src.set(30, 30, c, 255);
    ASSERT_EQ(render(src, dst), 0) << msg.text;
    EXPECT_GT(dst.at(30, 24, 0), 0);
    EXPECT_GT(dst.at(30, 24, 1), 0);  // green above the centre
    EXPECT_GT(dst.at(30, 36, 0), 0);
    EXPECT_EQ(dst.at(30, 36, 1), 0);  // and none below it
    EXPECT_GT(dst.at(30, 36, 2), 0);
    // Green's light is spread over half the area, so it is brighter there than red.
    EXPECT_GT(dst.at(30, 24, 1), dst.at(30, 24, 0));
}

TEST_F(Rendering, SixteenBitOutputStaysOnItsScale) {
    Image src(30, 30, 3, true), dst(30, 30, 3, true, 1);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            for (int c = 0; c < 3; ++c) src.set(x, y, c, ((x * 977 + y * 131 + c * 3001) % 3) == 0 ? 32768 : (x * y * 37) % 32769);
    src.set(3, 3, 0, 65535);  // outside the scale on input too
    ASSERT_EQ(render(src, dst), 0) << msg.text;
    int top = 0;
    for (uint16_t v : dst.p16) {
        ASSERT_LE(v, 32768);
        top = std::max<int>(top, v);
    }
    EXPECT_GT(top, 20000);
}

TEST_F(Rendering, FourPlanePreviewTargetCarriesTheLeadingSample) {
    Image src(30, 30, 4, false), dst(30, 30, 4, false);
    src.fill_rgb(40, 80, 120);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) src.set(x, y, 0, x < 15 ? 255 : 200);
    ASSERT_EQ(render(src, dst), 0) << msg.text;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            ASSERT_EQ(dst.at(x, y, 0), src.at(x, y, 0)) << x << "," << y;
            ASSERT_NEAR(dst.at(x, y, 1), 40, 1);
            ASSERT_NEAR(dst.at(x, y, 3), 120, 1);
        }
    // Alpha bokeh: channel 0 is the converted coverage light instead.
    ae->alphaBokeh = 1;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) src.set(x, y, 0, 255);
    ASSERT_EQ(render(src, dst), 0) << msg.text;
    EXPECT_NEAR(dst.at(15, 15, 0), 255, 2);
    ASSERT_NEAR(dst.at(15, 15, 2), 80, 1);
}

TEST_F(Rendering, InnerRectangleRendersItsMarginToo) {
    Image src(40, 40, 3, false), dst(40, 40, 3, false, 3);
    src.fill_rgb(100, 100, 100);
    SourceImageDesc s = src.source();
    s.left = s.top = 15;
    s.right = s.bottom = 25;
    ae->bokehAmount = 10.0;  // margin 5
    ASSERT_EQ(ae->rendering(s, msg, dst.target()), 0) << msg.text;
    EXPECT_NEAR(dst.at(10, 10, 0), 100, 1);  // inside the margin
    EXPECT_NEAR(dst.at(29, 29, 0), 100, 1);
    EXPECT_EQ(dst.at(9, 20, 0), 3);  // outside it
    EXPECT_EQ(dst.at(30, 20, 0), 3);
}

TEST_F(Rendering, NarrowAndTallRegionsRender) {
    const int sizes[][2] = {{1, 1}, {1, 30}, {30, 1}, {2, 12000}};
    for (const auto& sz : sizes) {
        Image src(sz[0], sz[1], 3, false), dst(sz[0], sz[1], 3, false);
        src.fill_rgb(60, 60, 60);
        use_distance(sz[0], sz[1], [](int x, int y) { return (x + y) % 2 ? 200 : 0; });
        ae->onFocusDistance = 100.0;  // every step is blurred
        ae->bokehAmount = 4.0;
        ASSERT_EQ(render(src, dst), 0) << sz[0] << "x" << sz[1] << ": " << msg.text;
        for (int y = 0; y < sz[1]; ++y)
            for (int x = 0; x < sz[0]; ++x) ASSERT_NEAR(dst.at(x, y, 0), 60, 1) << sz[0] << "x" << sz[1];
    }
}

}  // namespace
