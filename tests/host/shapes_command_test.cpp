// velumbrant shapes as a user runs it: each shape of the plug-in folder with
// what it is (outline, tint, rim) and the disc sizes it was drawn for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/image_io.h"

namespace velum::host {
namespace {

namespace fs = std::filesystem;

// Calls the host's entry point in-process with "velumbrant" in the program name's place. The name
// is inserted before any pointer is taken, since inserting moves the strings. The by-value vector
// keeps the characters behind argv alive and writable during the call.
int run(std::vector<std::string> args) {
    args.insert(args.begin(), "velumbrant");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return run_command_line(static_cast<int>(argv.size()), argv.data());
}

// Light (r, g, b from 0 to 1) at an offset (dx, dy) from the centre of an opening of radius r; black outside.
using Light = std::function<std::array<double, 3>(double dx, double dy, double r)>;

// The ASSERT macros leave this helper, not the calling test, so after a failure here the test goes
// on and its own expectations fail too.
void write_shape(const fs::path& file, int size, const Light& light) {
    Image img;
    ASSERT_TRUE(img.allocate(size, size, 3, 8));
    // The centre falls on a pixel centre at odd sizes, and the radius stops just short of the
    // outermost pixels. At 61, c is 30.5 and r is 29.9, while the edge pixel lies 30 from the
    // centre, so a black border one pixel wide remains.
    const double r = 0.5 * size - 0.6, c = 0.5 * size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const auto v = light(x + 0.5 - c, y + 0.5 - c, r);
            for (int k = 0; k < 3; ++k) img.set_sample(x, y, k, unsigned(std::lround(std::clamp(v[k], 0.0, 1.0) * 255)));
        }
    fs::create_directories(file.parent_path());
    std::string error;
    ASSERT_TRUE(save_image(file.string(), img, error)) << error;
}

std::array<double, 3> grey(double v) { return {v, v, v}; }

const Light kDisc = [](double dx, double dy, double r) { return grey(std::hypot(dx, dy) <= r ? 0.9 : 0.0); };
// A hexagon with flat top and bottom and corners at (±r, 0) and (±r/2, ±h). The second condition
// is the slanted side: at dy = h it allows |dx| up to r/2, at dy = 0 up to r.
const Light kHexagon = [](double dx, double dy, double r) {
    const double h = r * std::sqrt(3.0) / 2.0;
    const bool in = std::fabs(dy) <= h && std::fabs(dx) * h + std::fabs(dy) * r / 2.0 <= r * h;
    return grey(in ? 0.9 : 0.0);
};
const Light kWarm = [](double dx, double dy, double r) {
    return std::hypot(dx, dy) <= r ? std::array<double, 3>{0.95, 0.8, 0.6} : grey(0.0);
};
// The rim is the outer 15% of the radius. At size 101, r is 49.9, so full light starts beyond
// about 42.4 from the centre.
const Light kRimmed = [](double dx, double dy, double r) {
    const double d = std::hypot(dx, dy);
    return grey(d > r ? 0.0 : d > 0.85 * r ? 1.0 : 0.8);
};

TEST(ShapesCommand, EachShapeSaysWhatItIsAndTheDiscSizesItWasDrawnFor) {
    const fs::path root = fs::temp_directory_path() / ("velum-shapes-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path pattern = root / "plugin" / "pattern";
    // The larger size is written first, so the expected "15 61" shows ordering by size and not by
    // creation.
    write_shape(pattern / "Round" / "061.tif", 61, kDisc);
    write_shape(pattern / "Round" / "015.tif", 15, kDisc);
    write_shape(pattern / "Hexa" / "081.tif", 81, kHexagon);
    write_shape(pattern / "Warm" / "061.tif", 61, kWarm);
    write_shape(pattern / "Rimmed" / "101.tif", 101, kRimmed);
    fs::create_directories(pattern / "NoFiles");
    fs::create_directories(pattern / "Broken");
    std::ofstream(pattern / "Broken" / "041.tif") << "not a picture";

    testing::internal::CaptureStdout();
    EXPECT_EQ(run({"shapes", "--plugins", (root / "plugin").string()}), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    struct Line {
        const char* what;
        std::string line;
    };
    // A leading newline ties the text to the start of a line, and a closing one shows that nothing
    // follows the sizes. Broken has no closing newline because the reason after the colon is left
    // open.
    const Line lines[] = {
        {"the numbers are disc sizes in pixels", "the disc sizes in pixels it was drawn for"},
        {"a round neutral shape with its sizes in order", "\nRound (round, neutral, even): 15 61\n"},
        {"blades are counted", "\nHexa (6 blades, neutral, even): 81\n"},
        {"a tint is seen", "\nWarm (round, tinted, even): 61\n"},
        {"a bright rim is seen", "\nRimmed (round, neutral, bright rim): 101\n"},
        {"a damaged file is said so", "\nBroken (cannot be read: "},
        {"the Quality's part is said", "auto-speed, the default"},
    };
    for (const Line& l : lines) EXPECT_NE(out.find(l.line), std::string::npos) << l.what << "\n" << out;
    EXPECT_EQ(out.find("NoFiles"), std::string::npos) << out;

    testing::internal::CaptureStderr();
    // A plug-in folder that does not exist must give exit code 1 and a message on the error
    // stream.
    EXPECT_EQ(run({"shapes", "--plugins", (root / "none").string()}), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no pattern folder at"), std::string::npos);
    fs::remove_all(root);
}

}  // namespace
}  // namespace velum::host
