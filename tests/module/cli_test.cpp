// The velumbrant command line: usage errors, refusals without output, and a
// repeat run that writes its result.
#include <fstream>
#include <iterator>

#include "host/commands.h"
#include "host/image_io.h"
#include "module_fixture.h"

namespace velum::test {
namespace {

// Runs the host program's command line inside the test process and checks its exit status, its
// output file and, in some tests, its printed text. A test builds an argument list, often from
// repeat_args, and passes it to run, which puts the program name in front and hands over an argv
// array. The fixture first writes the input image and two distance images under root. A repeat
// that should succeed needs store_settings first, since repeat_args names the settings file it
// saves. Status 2 goes with a refused argument or environment value, 1 with well-formed arguments
// whose work cannot be done.
int run(std::vector<std::string> args) {
    args.insert(args.begin(), "velumbrant");
    std::vector<char*> argv;
    // The pointers refer into the strings of args, so the program name has to be inserted before
    // this loop; a later insert would move the strings and leave the pointers stale.
    for (std::string& a : args) argv.push_back(a.data());
    return host::run_command_line(static_cast<int>(argv.size()), argv.data());
}

class CommandLine : public ModuleFixture {
protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        image = (root / "in.png").string();
        out = (root / "out.png").string();
        host::Image img;
        ASSERT_TRUE(img.allocate(24, 16, 3, 8));
        // Values wrap at 256, so sample 20 is 260 stored as 4. The varied pattern lets a later
        // comparison notice blank or shifted output.
        for (size_t i = 0; i < img.samples8.size(); ++i) img.samples8[i] = uint8_t(i * 13);
        std::string error;
        ASSERT_TRUE(host::save_image(image, img, error)) << error;
        host::Image depth;
        ASSERT_TRUE(depth.allocate(24, 16, 1, 8));
        ASSERT_TRUE(host::save_image((root / "depth.png").string(), depth, error)) << error;
        // The same Image is allocated again at 10 by 16, against the input's 24 by 16, to get a
        // distance image of the wrong size.
        ASSERT_TRUE(depth.allocate(10, 16, 1, 8));
        ASSERT_TRUE(host::save_image((root / "small.png").string(), depth, error)) << error;
    }
    // Settings of a run without dialog that changes nothing (amount 0).
    void store_settings() {
        host::Document doc = make_document(4, 4);
        host::FilterSession s(doc);
        load(s);
        create_handle(s);
        // The amount goes in after create_handle and before save_settings, so the saved file
        // carries 0.
        stored_block(s)->bokehAmount = 0.0f;
        std::string error;
        ASSERT_TRUE(s.save_settings(settings, error)) << error;
    }
    // The order matters to callers: RefusalsLeaveNoOutput replaces element 3, the plug-in folder,
    // and other tests append options at the end.
    std::vector<std::string> repeat_args() {
        return {"repeat", image, "--plugins", pluginDir.string(), "--settings", settings, "-o", out};
    }
    std::string image, out;
};

TEST_F(CommandLine, UsageErrorsExitTwo) {
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(run({"render-all"}), 2);
    EXPECT_EQ(run({"repeat", image, "--bogus", "-o", out}), 2);
    EXPECT_EQ(run({"repeat", image}), 2);
    EXPECT_EQ(run({"repeat", image, "-o", (root / "out.bmp").string()}), 2);
    // A third number of 0 and a list of three numbers are both usage errors, unlike a selection
    // that merely misses the image, which ends with 1.
    EXPECT_EQ(run({"repeat", image, "--select", "1,2,0,4", "-o", out}), 2);
    EXPECT_EQ(run({"repeat", image, "--select", "1,2,3", "-o", out}), 2);
    // Nothing is removed between the runs, so one check at the end covers each of them that named
    // out.
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(CommandLine, RepeatWithoutStoredSettingsWritesNothing) {
    // The arguments are well formed, but store_settings was not called, hence 1 and not 2.
    EXPECT_EQ(run(repeat_args()), 1);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(CommandLine, RepeatRunsWithTheStoredSettingsAndWritesTheImage) {
    store_settings();
    std::vector<std::string> args = repeat_args();
    // The selection starts at -2,-2, outside the image, and is still accepted because it reaches
    // into it.
    args.insert(args.end(), {"--distance", (root / "depth.png").string(), "--select", "-2,-2,10,10"});
    EXPECT_EQ(run(args), 0);
    host::Image a, b;
    std::string error;
    ASSERT_TRUE(host::load_image(image, a, error));
    ASSERT_TRUE(host::load_image(out, b, error)) << error;
    // Decoded samples are compared, not file bytes, so the way the PNG was packed does not matter.
    EXPECT_EQ(a.samples8, b.samples8);
}

TEST_F(CommandLine, RepeatTakesAThreadCapAsRenderDoes) {
    store_settings();
    const struct {
        const char* threads;
        int status;
    } cases[] = {{"2", 0}, {"1", 0}, {"0", 2}, {"many", 2}, {"257", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threads);
        // Output of the previous pass must go, or a refused count such as 0 would seem to have
        // written a file.
        fs::remove(out);
        std::vector<std::string> args = repeat_args();
        args.insert(args.end(), {"--threads", c.threads});
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(args), c.status);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fs::exists(out), c.status == 0);
        if (c.status != 0) EXPECT_NE(err.find("--threads wants a whole number"), std::string::npos) << err;
        else EXPECT_NE(err.find("velumbrant: wrote "), std::string::npos) << err;
    }
}

TEST_F(CommandLine, AThreadCapInTheEnvironmentThatIsNoCountIsRefused) {
    store_settings();
    const char* before = std::getenv("VELUMBRANT_THREADS");
    // The text is copied because changing the environment may invalidate the pointer from getenv.
    const std::string kept = before ? before : "";
    for (const char* value : {"abc", "0", "-3", "4x"}) {
        SCOPED_TRACE(value);
        host::set_environment("VELUMBRANT_THREADS", value);
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(repeat_args()), 2);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string("VELUMBRANT_THREADS wants a whole number from 1 to 256, not '") + value),
                  std::string::npos)
            << err;
        EXPECT_FALSE(fs::exists(out));
    }
    // The variable belongs to the whole process, so later tests would otherwise see the last
    // refused value, 4x.
    host::set_environment("VELUMBRANT_THREADS", kept);
}

TEST_F(CommandLine, RefusalsLeaveNoOutput) {
    store_settings();
    std::vector<std::string> args = repeat_args();
    args.insert(args.end(), {"--distance", (root / "small.png").string()});
    EXPECT_EQ(run(args), 1);  // distance image of another size
    args = repeat_args();
    args.insert(args.end(), {"--select", "100,100,5,5"});
    EXPECT_EQ(run(args), 1);  // selection outside the image
    args = repeat_args();
    args[3] = (root / "nowhere").string();
    EXPECT_EQ(run(args), 1);  // no plug-in
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(CommandLine, HostProfilesAreChosenByNameAndRefuseWhatTheirHostLacks) {
    store_settings();
    struct Case {
        std::vector<std::string> more;
        int status;
    };
    const std::string depth = (root / "depth.png").string();
    const Case cases[] = {
        {{"--host-profile", "photoshop"}, 2},                   // not a profile
        {{"--host-profile"}, 2},                                // no value
        {{"--host-profile", "psfilterpdn", "--distance", depth}, 2},  // no document layers there
        {{"--host-profile", "psfilterpdn"}, 0},                 // the stored settings, without dialog
        {{"--host-profile", "8bfhost"}, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = repeat_args();
        // The extra options come last, so a lone --host-profile has nothing after it to take as
        // its value.
        args.insert(args.end(), c.more.begin(), c.more.end());
        EXPECT_EQ(run(args), c.status) << args.back();
        EXPECT_EQ(fs::exists(out), c.status == 0) << args.back();
        fs::remove(out);
    }
    // render plays the dialog: without a dialog manager its options cannot apply.
    EXPECT_EQ(run({"render", image, "--host-profile", "pspihost", "--amount", "3", "--plugins", pluginDir.string(),
                   "-o", out}),
              2);
    EXPECT_EQ(run({"preview", image, "--host-profile", "pspi", "--plugins", pluginDir.string(), "-o", out}), 2);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(CommandLine, ShapesListsThePatternFolder) {
    EXPECT_EQ(run({"shapes", "--plugins", pluginDir.string()}), 1);
    fs::create_directories(pluginDir / "pattern" / "Circle");
    touch(pluginDir / "pattern" / "Circle" / "021.tif");
    // A file that is not a TIFF lies beside the shape to show that it does not make the listing
    // fail.
    touch(pluginDir / "pattern" / "Circle" / "readme.txt");
    EXPECT_EQ(run({"shapes", "--plugins", pluginDir.string()}), 0);
}

// What --help and the help page promise of the shapes' colour and rim is what
// each Quality gives: nobody is told of a look the defaults cannot give.
TEST_F(CommandLine, HelpAndHelpPageSayWhichQualityKeepsAShapesTintAndRim) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(run({"render", "--help"}), 0);
    const std::string help = testing::internal::GetCapturedStdout();
    // The page is read from VELUM_PLUGIN_DIR, not from the fixture's pluginDir. If it cannot be
    // opened, page stays empty and the claims about it fail.
    std::ifstream in(fs::path(VELUM_PLUGIN_DIR) / "help" / "index.html", std::ios::binary);
    const std::string page{std::istreambuf_iterator<char>(in), {}};
    struct Claim {
        const char* what;
        const std::string* text;
        std::string says;
    };
    // Claims are matched as exact substrings, spaces and line breaks included, so rewrapping the
    // help text can fail this test.
    const Claim claims[] = {
        {"high keeps both", &help, "high          every shade at every size: tint and rim always"},
        {"the default flattens large discs", &help, "as low from 50: large discs are flat, so Tinted06 renders as 06"},
        {"auto-quality up to 49", &help, "from 10 to 49\n                (tint and rim kept)"},
        {"the way out", &help, "give --quality high"},
        {"every command", &help, "velumbrant presets"},
        {"the page: high keeps both", &page, "<span class=\"ui\">High</span> keeps both at every size"},
        {"the page: the default", &page, "<code>Tinted06</code> looks like <code>06</code>"},
    };
    for (const Claim& c : claims) EXPECT_NE(c.text->find(c.says), std::string::npos) << c.what;
}

}  // namespace
}  // namespace velum::test
