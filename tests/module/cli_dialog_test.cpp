// velumbrant render and preview end to end: the real module in a plug-in
// folder, image files in and out, the options played on the real dialog.
#if !defined(_WIN32)
#include <pty.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "host/commands.h"
#include "host/presets.h"
#include "host/image_io.h"
#include "module_fixture.h"
#include "tests/module/dialog_fixture.h"

namespace velum::test {
namespace {

// Each test writes its inputs, runs commands in this process through run_cli and then checks the
// files in root, the messages or the stored settings. Ring gets only the 21 disc, while 06 gets
// both sizes.
class DialogCommands : public ModuleFixture {
protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        write_disc(pluginDir / "pattern" / "06" / "011.tif", 11);
        write_disc(pluginDir / "pattern" / "06" / "021.tif", 21);
        write_disc(pluginDir / "pattern" / "Ring" / "021.tif", 21);
        out = (root / "out.png").string();
    }
    // An image with a bright dot in each half, and a depth map: left half 0, right half 255.
    void write_inputs(int w, int h, int depth) {
        // Both pictures share one size and one bit depth. The assertions return from this helper
        // alone, so a failure here is reported but does not by itself end the calling test.
        host::Image img, d;
        ASSERT_TRUE(img.allocate(w, h, 3, depth));
        ASSERT_TRUE(d.allocate(w, h, 1, depth));
        // Full value is 255 at 8 bits and 32768, not 65535, at 16 bits. The distance map uses the
        // same scale as the image.
        const unsigned top = depth == 8 ? 255u : 32768u;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The remainder keeps the pattern below half of the full value, at most 126 at 8
                // bits, so the two dots set later stand out from it.
                for (int c = 0; c < 3; ++c) img.set_sample(x, y, c, (x * 5 + y * 3 + c * 40) % (top / 2));
                d.set_sample(x, y, 0, x < w / 2 ? 0u : top);
            }
        // For 48 x 32 the dots fall at (12, 16) in channel 0 and (36, 16) in channel 1, one on
        // each side of the distance step at x = 24.
        img.set_sample(w / 4, h / 2, 0, top);
        img.set_sample(3 * w / 4, h / 2, 1, top);
        std::string error;
        // Only the image's name and type follow the bit depth. The map is depth.png both times,
        // and that name is what the messages later give as the layer "depth".
        image = (root / (depth == 8 ? "in.png" : "in16.tif")).string();
        depthFile = (root / "depth.png").string();
        ASSERT_TRUE(host::save_image(image, img, error)) << error;
        ASSERT_TRUE(host::save_image(depthFile, d, error)) << error;
    }
    // The extra options go behind the fixed ones, so a test can pass a second -o and have it count
    // instead of the first. The paths are read at the time of the call: image, depthFile and out
    // must be set before it. For a preview the caller replaces the first word.
    std::vector<std::string> render_args(std::vector<std::string> more) {
        std::vector<std::string> a = {"render", image, "--distance", depthFile, "--plugins", pluginDir.string(),
                                      "--settings", settings, "-o", out};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
    // The settings record the last successful run stored.
    ParameterBlock stored() {
        // A small document is enough, since nothing is rendered here; the session only serves to
        // read the settings file into a parameter block.
        host::Document doc = make_document(4, 4);
        host::FilterSession s(doc);
        load(s);
        std::string notice;
        s.load_settings(settings, notice);
        // When the session has no stored block the caller gets this zeroed one, so a test that
        // expects a nonzero value fails instead of reading through a null pointer.
        ParameterBlock pb{};
        if (auto* b = stored_block(s)) pb = *b;
        return pb;
    }
    std::string image, depthFile, out;
};

TEST_F(DialogCommands, Render8BitBlursTheFarHalfAndKeepsTheFocusedHalf) {
    write_inputs(48, 32, 8);
    // Focus 255 is the distance of the right half, which therefore has to stay sharp while the
    // left half, at 0, is blurred.
    ASSERT_EQ(run_cli(render_args({"--focus", "255", "--amount", "6", "--shape", "06", "--quality", "high"})), 0);
    host::Image a, b;
    std::string error;
    ASSERT_TRUE(host::load_image(image, a, error));
    ASSERT_TRUE(host::load_image(out, b, error)) << error;
    ASSERT_EQ(b.depth, 8);
    bool farChanged = false;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            for (int c = 0; c < 3; ++c) {
                // Four columns next to the step are left out on each side: columns 28 to 47 must
                // be equal sample by sample, and in columns 0 to 19 one changed sample is enough.
                if (x >= 24 + 4) {
                    ASSERT_EQ(a.sample(x, y, c), b.sample(x, y, c)) << x << "," << y;
                }
                if (x < 20 && a.sample(x, y, c) != b.sample(x, y, c)) farChanged = true;
            }
    EXPECT_TRUE(farChanged);
    const ParameterBlock pb = stored();
    EXPECT_EQ(pb.onFocusDistance, 255.0f);
    EXPECT_EQ(pb.bokehAmount, 6.0f);
    // The quality is stored as a number; "high" on the command line becomes 5.
    EXPECT_EQ(pb.quality, 5);

    // a repeat run with the stored settings gives the same picture
    const std::string again = (root / "again.png").string();
    // No look options are given, only files and folders, so amount, focus, shape and quality can
    // come from nowhere but the settings file.
    ASSERT_EQ(run_cli({"repeat", image, "--distance", depthFile, "--plugins", pluginDir.string(), "--settings",
                       settings, "-o", again}),
              0);
    host::Image c;
    ASSERT_TRUE(host::load_image(again, c, error)) << error;
    EXPECT_EQ(b.samples8, c.samples8);
}

// The right half is near and in focus. Depth-ordered edges (the default) keep
// every sample of it; classic edges let the far half's blur spread into it; the
// choice is stored with the other settings and kept by later runs.
TEST_F(DialogCommands, EdgesAndNearEndReachTheRenderAndAreStored) {
    write_inputs(48, 32, 8);
    std::string error;
    host::Image in;
    ASSERT_TRUE(host::load_image(image, in, error)) << error;
    // Counts the samples of the right half that differ from the input, out of 24 x 32 x 3 = 2304.
    // It loads whatever is in out at that moment, so each call belongs directly after the run it
    // judges.
    auto near_half_changed = [&] {
        host::Image img;
        EXPECT_TRUE(host::load_image(out, img, error)) << error;
        int n = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 24; x < 48; ++x)
                for (int c = 0; c < 3; ++c) n += img.sample(x, y, c) != in.sample(x, y, c);
        return n;
    };
    // The look stays the same for all the runs below, so a different count can only come from the
    // edge and near end options or from what was stored.
    const std::vector<std::string> look = {"--focus", "255", "--amount", "12", "--shape", "06"};
    // Takes its list by value because it appends the common look to it before render_args adds the
    // file options in front.
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.end(), look.begin(), look.end());
        return render_args(more);
    };
    ASSERT_EQ(run_cli(with({"--reset"})), 0);
    EXPECT_EQ(near_half_changed(), 0);
    ParameterBlock pb = stored();
    EXPECT_EQ(pb.settingsMarker, kSettingsMarker);
    EXPECT_EQ(pb.edgeMode, kEdgesDepthOrdered);
    EXPECT_EQ(pb.nearEnd, kNearWhite);

    ASSERT_EQ(run_cli(with({"--edges", "classic"})), 0);
    const int classic = near_half_changed();
    // This count is kept because the --last run must reproduce it exactly; a count merely above
    // zero would not show that the same edges were used.
    EXPECT_GT(classic, 0);
    EXPECT_EQ(stored().edgeMode, kEdgesClassic);
    // --last keeps the stored edges; a plain render starts from the defaults again.
    ASSERT_EQ(run_cli(with({"--last"})), 0);
    EXPECT_EQ(near_half_changed(), classic);
    ASSERT_EQ(run_cli(with({})), 0);
    EXPECT_EQ(near_half_changed(), 0);
    // The record holds classic edges again before the next run, so the depth-ordered value read
    // after it must have been written by that run.
    ASSERT_EQ(run_cli(with({"--edges", "classic"})), 0);

    // Black near: the blurred half is the nearer one and spreads over the sharp one.
    ASSERT_EQ(run_cli(with({"--edges", "depth", "--near-end", "black"})), 0);
    // With the near end turned round, the focused right half at 255 is the farther one. Depth
    // ordering then lets the blur of the left half cover it, where the same edges left it
    // untouched before.
    EXPECT_GT(near_half_changed(), 0);
    pb = stored();
    EXPECT_EQ(pb.edgeMode, kEdgesDepthOrdered);
    EXPECT_EQ(pb.nearEnd, kNearBlack);
}

TEST_F(DialogCommands, ThreadCountDoesNotChangeTheImageAndStatsNameEveryStage) {
    write_inputs(64, 40, 8);
    std::string error;
    std::vector<std::vector<uint8_t>> results;
    // Both runs start from the defaults with --reset and differ only in the thread count, so the
    // two pictures can be compared whole.
    for (const char* threads : {"1", "3"}) {
        testing::internal::CaptureStderr();
        ASSERT_EQ(run_cli(render_args({"--focus", "0", "--amount", "9", "--reset", "--threads", threads, "--stats"})),
                  0);
        const std::string said = testing::internal::GetCapturedStderr();
        // The timing report goes to stderr and has to name each of these stages; a stage renamed
        // in the report needs its new name here.
        for (const char* stage : {"load files", "scan", "distance steps", "passes", "output", "write"})
            EXPECT_NE(said.find(stage), std::string::npos) << stage << " missing from: " << said;
        EXPECT_NE(said.find(std::string(threads) + " threads"), std::string::npos) << said;
        host::Image img;
        ASSERT_TRUE(host::load_image(out, img, error)) << error;
        results.push_back(img.samples8);
    }
    // The commands run inside this process, so a value left in these variables would reach the
    // runs that follow.
    unsetenv("VELUMBRANT_THREADS");
    unsetenv("VELUMBRANT_STATS");
    EXPECT_EQ(results[0], results[1]);
    // Zero, a negative number, 257, a word and a fraction are each refused as a mistake in the
    // command line, with status 2.
    for (const char* bad : {"0", "-2", "257", "two", "1.5"})
        EXPECT_EQ(run_cli(render_args({"--threads", bad})), 2) << bad;
}

TEST_F(DialogCommands, Render16BitKeepsTheFocusedFileValuesExactly) {
    write_inputs(40, 24, 16);
    // Set before render_args is called, because that copies the path into the arguments. A TIFF is
    // used so that the output can be checked at 16 bits.
    out = (root / "out16.tif").string();
    ASSERT_EQ(run_cli(render_args({"--focus", "0", "--amount", "5", "--reset"})), 0);
    host::Image a, b;
    std::string error;
    ASSERT_TRUE(host::load_image(image, a, error));
    ASSERT_TRUE(host::load_image(out, b, error)) << error;
    ASSERT_EQ(b.depth, 16);
    bool nearChanged = false;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x)
            for (int c = 0; c < 3; ++c) {
                // The three channels of a pixel lie side by side, row after row: channel 1 of
                // pixel (2, 1) is at (1 * 40 + 2) * 3 + 1 = 127.
                const size_t i = (size_t(y) * 40 + x) * 3 + c;
                if (x < 20 - 4) {
                    // The comparison uses file_values and asks for equality, so even a difference
                    // of one step in a focused sample fails. Focus 0 puts the left half in focus,
                    // the other way round from the 8-bit test.
                    ASSERT_EQ(a.file_values[i], b.file_values[i]) << x << "," << y;
                }
                if (x > 24 && a.file_values[i] != b.file_values[i]) nearChanged = true;
            }
    EXPECT_TRUE(nearChanged);
}

TEST_F(DialogCommands, FocusAtZoomsAndScrollsToThePointAndPicksItsDistance) {
    host::Image img, d;
    ASSERT_TRUE(img.allocate(700, 500, 3, 8));
    ASSERT_TRUE(d.allocate(700, 500, 1, 8));
    // Two neighbouring pixels get different distances, so landing one column to the right of the
    // first point would store 9 instead of 128.
    d.set_sample(650, 450, 0, 128);
    d.set_sample(651, 450, 0, 9);
    std::string error;
    image = (root / "big.png").string();
    depthFile = (root / "depth.png").string();
    ASSERT_TRUE(host::save_image(image, img, error));
    ASSERT_TRUE(host::save_image(depthFile, d, error));
    ASSERT_EQ(run_cli(render_args({"--focus-at", "650,450", "--amount", "0"})), 0);
    EXPECT_EQ(stored().onFocusDistance, 128.0f);
    // inside a selection, and on a view narrower than the window
    ASSERT_EQ(run_cli(render_args({"--focus-at", "651,450", "--amount", "0", "--select", "600,400,100,100"})), 0);
    EXPECT_EQ(stored().onFocusDistance, 9.0f);
}

TEST_F(DialogCommands, ValuesOutsideTheFieldsLimitsAreBroughtToTheLimits) {
    write_inputs(16, 16, 8);
    // Numbers that can be read but lie too far out do not stop the run: 9 becomes 2, 500 becomes
    // 128 and 0.01 becomes 0.4, and these limited values are what gets stored.
    ASSERT_EQ(run_cli(render_args({"--amount", "0", "--hardness", "9", "--precision", "500", "--brightness",
                                   "0.01"})),
              0);
    const ParameterBlock pb = stored();
    EXPECT_EQ(pb.hardness, 2.0f);
    EXPECT_EQ(pb.distancePrecision, 128);
    EXPECT_EQ(pb.brightness, 0.4f);
}

TEST_F(DialogCommands, PreviewWritesThePictureAndTheDialogAndLeavesTheImage) {
    write_inputs(48, 32, 8);
    const std::string dialog = (root / "dialog.png").string();
    // This render stores amount 6 first. The preview then asks for 12, so a preview that did store
    // its settings would show up in the last check.
    ASSERT_EQ(run_cli(render_args({"--focus", "255", "--amount", "6"})), 0);
    const ParameterBlock before = stored();
    std::vector<std::string> args = render_args({"--amount", "12", "--dialog", dialog});
    // Preview takes the same options as render here, so only the command word is exchanged.
    args[0] = "preview";
    ASSERT_EQ(run_cli(args), 0);
    host::Image p, dlg;
    std::string error;
    ASSERT_TRUE(host::load_image(out, p, error)) << error;
    ASSERT_TRUE(host::load_image(dialog, dlg, error)) << error;
    // The sizes are those of the preview area and of the whole dialog and do not follow the image,
    // which is only 48 x 32.
    EXPECT_EQ(p.width, 300);
    EXPECT_EQ(p.height, 300);
    EXPECT_EQ(dlg.width, 630);
    EXPECT_EQ(dlg.height, 370);
    // the rendered 48 x 32 window is drawn where the centred view sits, at
    // (126, 134); the rest of the render buffer is grey
    EXPECT_EQ(p.sample(126 + 48 + 5, 134 + 5, 0), 0x80u);
    EXPECT_EQ(p.sample(126 + 5, 134 + 32 + 5, 1), 0x80u);
    EXPECT_NE(p.sample(126 + 5, 134 + 5, 0), 0x80u);
    EXPECT_EQ(stored().bokehAmount, before.bokehAmount);  // a preview stores nothing
}

TEST_F(DialogCommands, BadInputIsRefusedWithNothingWritten) {
    write_inputs(16, 16, 8);
    // Status 2 stands for a command line that is wrong in itself, such as a bad number or an
    // unknown word. Status 1 stands for one that reads well but fails against the files, the
    // shapes, the layers or the image.
    EXPECT_EQ(run_cli(render_args({"--shape", "Hexagon"})), 1);
    EXPECT_EQ(run_cli(render_args({"--layer", "nodepth"})), 1);
    EXPECT_EQ(run_cli(render_args({"--amount", "abc"})), 2);
    EXPECT_EQ(run_cli(render_args({"--amount", "3x"})), 2);
    EXPECT_EQ(run_cli(render_args({"--quality", "best"})), 2);
    EXPECT_EQ(run_cli(render_args({"--edges", "soft"})), 2);
    EXPECT_EQ(run_cli(render_args({"--near-end", "grey"})), 2);
    EXPECT_EQ(run_cli(render_args({"--edges"})), 2);
    // The two options both set the focus distance, so giving them together is refused instead of
    // one silently winning.
    EXPECT_EQ(run_cli(render_args({"--focus", "3", "--focus-at", "4,4"})), 2);
    EXPECT_EQ(run_cli(render_args({"--focus-at", "4"})), 2);
    // The image is 16 x 16, so column 40 is outside it. Column 0 in the next case is refused with
    // the same status.
    EXPECT_EQ(run_cli(render_args({"--focus-at", "40,4"})), 1);
    EXPECT_EQ(run_cli(render_args({"--focus-at", "0,4"})), 1);
    // Without a distance layer there is no distance to pick at the point, even though the point
    // lies inside the image.
    EXPECT_EQ(run_cli(render_args({"--layer", "none", "--focus-at", "4,4"})), 1);
    EXPECT_EQ(run_cli(render_args({"--select", "20,20,5,5"})), 1);
    EXPECT_EQ(run_cli({"render", (root / "missing.png").string(), "--plugins", pluginDir.string(), "-o", out}), 1);
    EXPECT_EQ(run_cli({"render", image, "--distance", (root / "missing.png").string(), "--plugins",
                       pluginDir.string(), "-o", out}),
              1);
    // There is no -o at all here, so the command has nowhere to write and is refused before the
    // plug-in matters.
    EXPECT_EQ(run_cli({"render", image, "--plugins", pluginDir.string()}), 2);
    // One check at the end covers all the cases, because none of them may create out and nothing
    // removes it in between.
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(DialogCommands, OutputsThatCannotBeWrittenAreRefusedBeforeTheRun) {
    write_inputs(16, 16, 8);
    const std::string missing = (root / "missing" / "x.png").string();
    const std::string dialog = (root / "dialog.png").string();
    std::vector<std::string> previewMissingDialog = render_args({"--dialog", missing});
    previewMissingDialog[0] = "preview";
    std::vector<std::string> previewBadDialog = render_args({"--dialog", (root / "dialog.bmp").string()});
    previewBadDialog[0] = "preview";
    // The later -o replaces the fixed one, which makes the preview's picture fall on its own
    // input.
    std::vector<std::string> previewOver = render_args({"-o", image});
    previewOver[0] = "preview";
    std::vector<std::string> previewTwice = render_args({"--dialog", out});
    previewTwice[0] = "preview";
    std::string imageBefore, depthBefore;
    {
        // The bytes of both inputs are kept, since a command that opened its target too early
        // could empty an input even though it reports a refusal. The inner block closes the
        // streams before any command runs.
        std::ifstream a(image, std::ios::binary), b(depthFile, std::ios::binary);
        imageBefore.assign(std::istreambuf_iterator<char>(a), {});
        depthBefore.assign(std::istreambuf_iterator<char>(b), {});
    }
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string named;  // the path the message names
    };
    // A missing folder gives status 1; an unknown picture type, or an output that would hit an
    // input or the other output, gives 2. In the last case the expected text is the reason and not
    // a path.
    const Case cases[] = {
        {"render into a missing folder",
         {"render", image, "--plugins", pluginDir.string(), "--settings", settings, "-o", missing}, 1, missing},
        {"repeat into a missing folder",
         {"repeat", image, "--plugins", pluginDir.string(), "--settings", settings, "-o", missing}, 1, missing},
        {"preview picture fine, dialog picture in a missing folder", previewMissingDialog, 1, missing},
        {"dialog picture of an unknown kind", previewBadDialog, 2, (root / "dialog.bmp").string()},
        {"render over its distance file", render_args({"-o", depthFile}), 2, depthFile},
        {"repeat over its distance file",
         {"repeat", image, "--distance", depthFile, "--plugins", pluginDir.string(), "--settings", settings, "-o",
          depthFile},
         2, depthFile},
        {"preview over its image", previewOver, 2, image},
        {"preview picture and dialog picture in one file", previewTwice, 2, "same file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_cli(c.args), c.status);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.named), std::string::npos) << err;
        // Checked for the preview too, where the picture itself could have been written: a dialog
        // picture that cannot be written must stop both.
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(missing));
        std::ifstream a(image, std::ios::binary), b(depthFile, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), imageBefore);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(b), {}), depthBefore);
    }
}

TEST_F(DialogCommands, AnOutputThatIsTheImageNeedsOverwrite) {
    write_inputs(16, 16, 8);
    const auto read = [](const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    const std::string before = read(image);
    const std::string link = (root / "link.png").string();
    std::error_code ec;
    // Some systems or file systems do not allow symbolic links. The error code form keeps that
    // from throwing, and the link case is then left out.
    fs::create_symlink(image, link, ec);
    const bool haveLink = !ec;
    // Names the same file with an extra "." in the path, so comparing the two paths as text would
    // not notice that output and input are one.
    const std::string respelt = (root / "." / "in.png").string();
    const std::vector<std::string> repeat = {"repeat", image, "--plugins", pluginDir.string(), "--settings",
                                             settings, "-o", respelt};
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        bool replaced;
    };
    // The --overwrite case has to stay last. It changes the image, and each refused case before it
    // compares the image with the bytes read at the start.
    std::vector<Case> cases = {
        {"render onto its image", render_args({"-o", image}), 2, false},
        {"render onto another spelling of its image", render_args({"-o", respelt}), 2, false},
        {"repeat onto its image", repeat, 2, false},
        {"render onto its image with --overwrite", render_args({"-o", image, "--amount", "8", "--overwrite"}), 0,
         true},
    };
    // Goes in at the front for that reason: appended at the end, it would run after the image had
    // been replaced.
    if (haveLink) cases.insert(cases.begin(), {"render onto a link to its image", render_args({"-o", link}), 2, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_cli(c.args), c.status);
        const std::string err = testing::internal::GetCapturedStderr();
        if (!c.replaced) {
            EXPECT_NE(err.find("is the input image"), std::string::npos) << err;
            EXPECT_NE(err.find("--overwrite"), std::string::npos) << err;
        }
        // One comparison serves both outcomes: the bytes must differ after an allowed overwrite
        // and be the same after a refusal.
        EXPECT_EQ(read(image) != before, c.replaced);
    }
}

TEST_F(DialogCommands, AFailedRenderLeavesTheEarlierOutputWhole) {
    write_inputs(16, 16, 8);
    ASSERT_EQ(run_cli(render_args({"--amount", "5"})), 0);
    std::ifstream f(out, std::ios::binary);
    const std::string before(std::istreambuf_iterator<char>(f), {});
    // The unknown shape makes this second run fail while a good output from the first already
    // stands at the same path.
    EXPECT_EQ(run_cli(render_args({"--shape", "Hexagon"})), 1);
    std::ifstream g(out, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(g), {}), before);
    // Looks through root itself, where out lies, so a temporary file left beside the output by the
    // failed run is found by its name.
    for (const auto& entry : fs::directory_iterator(root))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(DialogCommands, RepeatAfterADistanceLayerRunNeedsADistanceFile) {
    write_inputs(16, 16, 8);
    const std::vector<std::string> repeat = {"repeat", image, "--plugins", pluginDir.string(),
                                             "--settings", settings, "-o", out};
    // The same command with the distance file added, so the refused and the accepted repeat differ
    // in nothing else.
    std::vector<std::string> repeatWith = repeat;
    repeatWith.insert(repeatWith.end(), {"--distance", depthFile});
    const std::vector<std::string> renderFlat = {"render", image, "--plugins", pluginDir.string(),
                                                 "--settings", settings, "--amount", "4", "-o", out};
    struct Step {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string named;  // a text the message holds
    };
    // The order matters, since each step meets the settings left by the last successful one.
    // Giving the file once does not lift the demand for it: the next repeat without it is refused
    // again. Only a render without a distance layer ends that.
    const Step steps[] = {
        {"render with a distance layer", render_args({"--amount", "4"}), 0, ""},
        {"repeat without its distance file", repeat, 2, "distance file " + depthFile},
        {"repeat given the distance file says what it rendered with", repeatWith, 0,
         "settings: shape 06, amount 4.00, focus 0.00, hardness 1.00, brightness 1.00, precision 10, quality "
         "Auto(Speed), edges depth, near end white, distance depth (" + fs::absolute(depthFile).string() + ")"},
        {"repeat without it again", repeat, 2, "distance file " + depthFile},
        {"render without a distance layer", renderFlat, 0, ""},
        {"repeat of that run", repeat, 0, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Removing the earlier output first makes the existence check below speak for this step
        // alone.
        fs::remove(out);
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_cli(step.args), step.status);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(step.named), std::string::npos) << err;
        EXPECT_EQ(fs::exists(out), step.status == 0);
    }
}

TEST_F(DialogCommands, RenderStartsFromTheDefaultsAndSaysWhatItRenderedWith) {
    write_inputs(16, 16, 8);
    struct Step {
        const char* what;
        std::vector<std::string> more;
        std::string line;  // a part of the settings line
    };
    // The steps build on each other: --last takes up the precision 128 of the step before it,
    // whereas a render with neither --last nor the option goes back to 10. Moving a step changes
    // what the following ones find stored.
    const Step steps[] = {
        {"an unusual run", {"--precision", "128", "--amount", "7", "--shape", "Ring"}, "shape Ring, amount 7.00"},
        {"the next plain render", {}, "shape 06, amount 20.00"},
        {"a plain render's precision", {}, "precision 10,"},
        {"the unusual run again", {"--precision", "128", "--threads", "2"}, "precision 128,"},
        {"--last keeps it", {"--last"}, "precision 128,"},
        {"--last keeps the threads out", {"--last", "--threads", "3"}, "threads 3"},
        {"and names the distance file", {}, "distance depth (" + fs::absolute(depthFile).string() + ")"},
        {"--reset is a plain render", {"--reset"}, "precision 10,"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_cli(render_args(step.more)), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        const size_t at = err.find("velumbrant: settings: ");
        ASSERT_NE(at, std::string::npos) << err;
        // Only the settings line itself is searched, from its prefix to the line's end, so the
        // same words elsewhere in the output cannot satisfy the check.
        EXPECT_NE(err.substr(at, err.find('\n', at) - at).find(step.line), std::string::npos) << err;
        EXPECT_NE(err.find("velumbrant: wrote " + fs::absolute(out).string() + "\n"), std::string::npos) << err;
    }
}

TEST_F(DialogCommands, MessagesSayWhatIsWrongInTheUsersTerms) {
    write_inputs(16, 16, 8);
    const std::string missing = (root / "missing_depth.png").string();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    // An option in the place of a value is reported as a missing value, but a leading minus alone
    // does not make an option: -2,-2,10,10 is taken as a selection. That selection works without a
    // distance layer, while one starting above the image is refused when a layer is in use.
    const Case cases[] = {
        {"an option without its value", {"render", image, "--amount", "-o", out}, 2,
         "option --amount needs a value (found the option -o in its place)"},
        {"an option without its value at the end", render_args({"--focus"}), 2, "option --focus needs a value"},
        {"repeat's option without its value", {"repeat", image, "--settings", "-o", out}, 2,
         "option --settings needs a value"},
        {"a negative number is a value", render_args({"--select", "-2,-2,10,10", "--layer", "none"}), 0, ""},
        {"a missing distance file",
         {"render", image, "--distance", missing, "--plugins", pluginDir.string(), "-o", out}, 1,
         "cannot read distance file \"" + missing + "\""},
        {"a selection that starts above the image with a distance layer", render_args({"--select", "2,-2,10,10"}), 1,
         "the selection starts at 2,-2, left of or above the image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(out);
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_cli(c.args), c.status);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        // The success status and the output file must agree in each case; the removal above keeps
        // an earlier case's file from hiding a failure.
        EXPECT_EQ(fs::exists(out), c.status == 0);
    }
}

// A damaged iris shape file is named, by render and by preview, and nothing is written.
TEST_F(DialogCommands, ADamagedShapeFileIsNamed) {
    write_inputs(16, 16, 8);
    const fs::path damaged = pluginDir / "pattern" / "Ring" / "021.tif";
    // Replaces the good disc the fixture wrote. The stream is a temporary, closed at the end of
    // the statement, so the damaged bytes are in the file before a command reads it.
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << "II*\0 cut short";
    const std::vector<std::string> preview = {"preview", image, "--distance", depthFile, "--shape", "Ring",
                                              "--amount", "12", "--plugins", pluginDir.string(), "-o", out};
    for (const auto& args : {render_args({"--shape", "Ring", "--amount", "12"}), preview}) {
        SCOPED_TRACE(args[0]);
        fs::remove(out);
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_cli(args), 1);
        const std::string err = testing::internal::GetCapturedStderr();
        // The text has to match the filter's own message letter for letter, spelling included.
        EXPECT_NE(err.find("Iris Shape Not Loarded"), std::string::npos) << err;
        // Folder and file name are joined by fs::path, so the separator is the platform's own.
        // Naming the folder matters because 06 holds a file called 021.tif too.
        EXPECT_NE(err.find((fs::path("Ring") / "021.tif").string()), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(DialogCommands, PreviewThatTheFilterCouldNotRenderWritesNothing) {
    write_inputs(48, 32, 8);
    fs::create_directories(pluginDir / "pattern" / "Broken");
    // Both sizes are junk, so the run meets an unreadable shape whichever of the two it picks.
    for (const char* name : {"011.tif", "021.tif"}) std::ofstream(pluginDir / "pattern" / "Broken" / name) << "junk";
    std::vector<std::string> args = render_args({"--shape", "Broken", "--focus", "255", "--amount", "6", "--dialog",
                                                 (root / "dialog.png").string()});
    args[0] = "preview";
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_cli(args), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Iris Shape Not Loarded"), std::string::npos) << err;
    // Neither the preview picture nor the dialog picture may appear: the failure has to be known
    // before the first of them is written.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(root / "dialog.png"));
}

// Signals and terminals as POSIX has them; Windows builds leave these two out.
#if !defined(_WIN32)
TEST_F(DialogCommands, CtrlCDuringTheRunIsReportedAsCancelledWithNothingWritten) {
    write_inputs(200, 150, 8);
    std::vector<std::string> preview = render_args({"--focus", "255", "--amount", "20"});
    preview[0] = "preview";
    // A repeat run needs the settings of a run that completed.
    testing::internal::CaptureStderr();
    ASSERT_EQ(run_cli(render_args({"--focus", "255", "--amount", "20"})), 0);
    testing::internal::GetCapturedStderr();
    fs::remove(out);
    // The distance file is given because the stored run used a distance layer, and a repeat
    // without it would be refused before there was anything to cancel.
    const std::vector<std::string> repeat = {"repeat", image, "--distance", depthFile, "--plugins",
                                             pluginDir.string(), "--settings", settings, "-o", out};
    for (const auto& args : {render_args({"--focus", "255", "--amount", "20"}), preview, repeat}) {
        SCOPED_TRACE(args[0]);
        // A signal that comes after the run must not end the test program.
        struct sigaction ignore {}, old{};
        // The handler does nothing, and its address also serves as the mark by which the other
        // thread sees that the run has installed a different one.
        ignore.sa_handler = [](int) {};
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &old);
        std::atomic<bool> finished{false};
        std::thread press([&] {
            // Ctrl+C as soon as the run has put up its own handler.
            while (!finished) {
                struct sigaction now {};
                sigaction(SIGINT, nullptr, &now);
                if (now.sa_handler != ignore.sa_handler) {
                    kill(getpid(), SIGINT);
                    return;
                }
            }
        });
        testing::internal::CaptureStderr();
        const int status = run_cli(args);
        const std::string err = testing::internal::GetCapturedStderr();
        // Ends the loop of the other thread in case the run never changed the handler; without it
        // the join would wait forever.
        finished = true;
        press.join();
        // The old handler comes back only after the join, when no further signal can be sent that
        // might meet the default action and end the process.
        sigaction(SIGINT, &old, nullptr);
        EXPECT_EQ(status, 1);
        EXPECT_NE(err.find("cancelled; nothing written"), std::string::npos) << err;
        // The cancelled run must not also be reported as a failure that points to an earlier
        // message.
        EXPECT_EQ(err.find("see its message above"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(out));
    }
}

// On a terminal the render shows a bar; it moves only forward, is drawn only
// when it changes, and a finished render ends it at 100%.
TEST_F(DialogCommands, ProgressBarOnATerminalMovesForwardAndEndsAtOneHundred) {
    write_inputs(120, 80, 8);
    int master = -1, terminal = -1;
    // A pseudo-terminal makes stderr a terminal for the command, while the test reads from the
    // other end what would appear on the screen.
    ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    std::string shown;
    // Reads while the command runs, since a terminal holds only a limited amount of unread output
    // and a full one would block the writer.
    std::thread reader([&] {
        char buf[4096];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) shown.append(buf, size_t(n));
    });
    // Flushed before each swap of descriptor 2, so that earlier text stays out of the terminal and
    // the run's last text still reaches it.
    std::fflush(stderr);
    const int savedStderr = dup(2);
    dup2(terminal, 2);
    const int status = run_cli(render_args({"--focus", "128", "--amount", "20", "--reset"}));
    std::fflush(stderr);
    dup2(savedStderr, 2);
    close(savedStderr);
    // The reader's loop ends only when no descriptor of the terminal side is left. The dup2 above
    // has released descriptor 2, so this is the last one; joining before this close would hang.
    close(terminal);  // the reader sees the end
    reader.join();
    close(master);
    ASSERT_EQ(status, 0) << shown;
    std::vector<int> percents;
    // Each drawing is found by its brackets and the number is read from behind the closing one;
    // atoi skips spaces and stops at the percent sign, so "] 42%" gives 42.
    for (size_t at = shown.find('['); at != std::string::npos; at = shown.find('[', at + 1)) {
        const size_t close = shown.find(']', at);
        ASSERT_NE(close, std::string::npos) << shown;
        percents.push_back(std::atoi(shown.c_str() + close + 1));
    }
    ASSERT_GE(percents.size(), 2u) << shown;
    // The search looks for a neighbouring pair whose first number is greater than or equal to the
    // second. Finding none means the numbers rise strictly: 10, 20, 20 fails because of the
    // repeated 20, as 20, 10 would.
    EXPECT_TRUE(std::adjacent_find(percents.begin(), percents.end(), std::greater_equal<int>()) == percents.end())
        << shown;
    EXPECT_EQ(percents.back(), 100) << shown;
}
#endif  // !_WIN32

// Presets as a user keeps and uses them: a short text file of options in the
// config folder, listed by `velumbrant presets`, under the options given.
TEST_F(DialogCommands, PresetsKeepNamedSettingsAndStartARenderFromThem) {
    write_inputs(16, 16, 8);
    // The user's config folder for this test only.
    struct ConfigFolder {
        std::string xdg, appData;
        explicit ConfigFolder(const fs::path& folder) {
            for (auto [name, old] : {std::pair{"XDG_CONFIG_HOME", &xdg}, std::pair{"APPDATA", &appData}}) {
                // The old value is copied into a string before the variable is changed, as the
                // pointer from getenv need not stay valid after that.
                if (const char* v = std::getenv(name)) *old = v;
                host::set_environment(name, folder.string());
            }
        }
        ~ConfigFolder() {
            host::set_environment("XDG_CONFIG_HOME", xdg);
            host::set_environment("APPDATA", appData);
        }
    } config(root / "config");
    // Asked for only after config exists, so the answer lies in the test's folder.
    const fs::path folder = host::presets_folder();
    struct Step {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string says;  // on stderr, or (for presets) stdout
    };
    // The first step creates the preset that the later ones list and use. The override step
    // changes only the amount and keeps hardness 1.50, and the plain render after it shows that a
    // preset does not become the new default.
    const Step steps[] = {
        {"a render keeps its settings",
         render_args({"--amount", "13", "--hardness", "1.5", "--quality", "high", "--edges", "classic",
                      "--save-preset", "soft"}),
         0, "kept these settings as the preset soft"},
        {"the list shows them", {"presets"}, 0,
         "soft: --shape 06 --quality high --amount 13.00 --focus 0.00 --hardness 1.50 --brightness 1.00 "
         "--precision 10 --edges classic --near-end white"},
        {"a render starts from them", render_args({"--preset", "soft"}), 0,
         "amount 13.00, focus 0.00, hardness 1.50, brightness 1.00, precision 10, quality High, edges classic"},
        {"an option given wins", render_args({"--preset", "soft", "--amount", "5"}), 0,
         "amount 5.00, focus 0.00, hardness 1.50"},
        {"a plain render is not touched by them", render_args({}), 0, "amount 20.00, focus 0.00, hardness 1.00"},
        {"a preset nobody kept", render_args({"--preset", "hard"}), 2, "no preset named hard"},
        {"a name that is a path", render_args({"--save-preset", "../soft"}), 2, "a preset name is 1 to 64 letters"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_cli(step.args), step.status);
        // The list goes to stdout and the messages go to stderr; joining them lets one check serve
        // each kind of step.
        const std::string said = testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
        EXPECT_NE(said.find(step.says), std::string::npos) << said;
    }
    const fs::path file = folder / "soft.preset";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_LT(fs::file_size(file), 400u);
    EXPECT_FALSE(fs::exists(root / "soft.preset"));  // not beside the image, nor under ".."

    // A hand-edited preset is checked as the command line is.
    std::ofstream(folder / "bad.preset") << "--amount lots\n";
    std::ofstream(folder / "odd.preset") << "--output elsewhere.png\n";
    // The message gives the line within the preset, which is where the user has to correct it, and
    // the status is 2 as for a mistake on the command line.
    for (const auto& [name, says] : {std::pair{"bad", "line 1: --amount wants a number, not 'lots'"},
                                     std::pair{"odd", "line 1: no setting --output"}}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_cli(render_args({"--preset", name})), 2);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(says), std::string::npos) << err;
    }
}

// Many photos in one call, each with its own distance file found by a pattern:
// one line per file, a bad file does not stop the rest and is named at the end.
TEST_F(DialogCommands, BatchRendersEachImageWithItsOwnDistanceFile) {
    write_inputs(16, 16, 8);
    const fs::path in = root / "photos", outDir = root / "blurred";
    fs::create_directories(in);
    fs::create_directories(outDir);
    // Shell words in a name stay a name: nothing runs them.
    const std::string odd = "$(touch pwned) `touch pwned`;x";
    for (const std::string& stem : {std::string("a"), std::string("b"), odd}) {
        fs::copy_file(image, in / (stem + ".png"));
        fs::copy_file(depthFile, in / (stem + "_depth.png"));
    }
    // This image has no partner ending in _depth.png, so its distance file cannot be found.
    fs::copy_file(image, in / "nodepth.png");
    const std::string a = (in / "a.png").string(), b = (in / "b.png").string(), c = (in / "nodepth.png").string(),
                      weird = (in / (odd + ".png")).string();
    // The braces stay in the argument as they are; the command fills in each image's own name, so
    // a.png is rendered with a_depth.png. The inputs show that this file is looked for beside the
    // image and not in the working folder.
    auto batch = [&](std::vector<std::string> images, std::string outArg) {
        std::vector<std::string> args = {"render"};
        args.insert(args.end(), images.begin(), images.end());
        args.insert(args.end(), {"--distance", "{stem}_depth.png", "--amount", "6", "--plugins", pluginDir.string(),
                                 "--settings", settings, "-o", outArg});
        return args;
    };
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> says;
        std::vector<std::string> written, notWritten;  // in the output folder
    };
    // The folder is accepted with and without a closing slash. In the clash case root has no
    // a.png, yet the status is 2 for the clash and not 1 for a missing file, so the output names
    // are compared before the images are read.
    const Case cases[] = {
        {"every image with its own distance file", batch({a, b, weird}, outDir.string() + "/"), 0,
         {"[1/3] " + a, "[3/3] " + weird, "rendered 3 images into"},
         {"a.png", "b.png", odd + ".png"}, {}},
        {"one without a distance file fails alone", batch({a, c, b}, outDir.string()), 1,
         {"[2/3] " + c, "cannot read distance file", "1 of 3 images failed (see above): " + c}, {"a.png", "b.png"},
         {"nodepth.png"}},
        {"two images of one name", batch({a, (root / "in.png").string(), (root / "photos" / ".." / "a.png").string()},
                                         outDir.string()),
         2, {"would both be written to"}, {}, {}},
        {"a folder that is not there", batch({a, b}, (root / "missing").string() + "/"), 1,
         {"the output folder"}, {}, {}},
        {"several images into one file", batch({a, b}, (root / "one.png").string()), 2,
         {"several IMAGEs are written into a folder"}, {}, {}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        // The folder is emptied for each case, otherwise a.png from the first case would pass for
        // a result of the second.
        fs::remove_all(outDir);
        fs::create_directories(outDir);
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_cli(t.args), t.status);
        const std::string err = testing::internal::GetCapturedStderr();
        for (const std::string& say : t.says) EXPECT_NE(err.find(say), std::string::npos) << say << "\n" << err;
        for (const std::string& name : t.written) EXPECT_TRUE(fs::exists(outDir / name)) << name;
        for (const std::string& name : t.notWritten) EXPECT_FALSE(fs::exists(outDir / name)) << name;
    }
    // The blur reached the far half of each image written.
    host::Image source, result;
    std::string error;
    ASSERT_TRUE(host::load_image(image, source, error)) << error;
    fs::remove_all(outDir);
    fs::create_directories(outDir);
    // Rendered again by itself because the last cases left the folder empty; the odd name is used
    // so that its picture is also shown to be really processed.
    ASSERT_EQ(run_cli(batch({weird}, outDir.string())), 0);
    ASSERT_TRUE(host::load_image((outDir / (odd + ".png")).string(), result, error)) << error;
    EXPECT_NE(source.samples8, result.samples8);
    // A touch would write into the working folder of whatever ran it, so that folder and each
    // folder used by the batch are searched.
    for (const fs::path& where : {fs::current_path(), in, outDir, root})
        EXPECT_FALSE(fs::exists(where / "pwned")) << where;
}

}  // namespace
}  // namespace velum::test
