// The shape library scan and the choice of a shape file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "entry/parameter_block.h"
#include "shapes/path_separator.h"
#include "entry/shape_table.h"
#include "shapes/shape_library.h"
#include "tests/support/shape_tiffs.h"

using namespace velum;
using velum::testing::TempDir;

namespace {

const std::string kSep(1, kPathSeparator);

// Concatenation without operator+ chains (g++ 12 warns falsely about those at -O3).
std::string cat(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (std::string_view p : parts) s.append(p);
    return s;
}

// Hands over a fixed list of paths, the way a host lists its files.
class ListLister : public FileLister {
public:
    std::vector<std::string> paths;
    void for_each_file(const char*, const std::function<bool(const char*)>& visit) override {
        for (const std::string& p : paths)
            if (!visit(p.c_str())) return;
    }
};

class ShapeScan : public ::testing::Test {
protected:
    void SetUp() override {
        load_parameter_defaults(params());
        set_root(cat({kSep, "plug"}));
    }
    void TearDown() override { set_file_lister(nullptr); }
    void set_root(const std::string& root) {
        std::snprintf(params().pluginFileSpec, sizeof params().pluginFileSpec, "%s", root.c_str());
        std::snprintf(params().patternFolder, sizeof params().patternFolder, "%s%cpattern", root.c_str(),
                      kPathSeparator);
    }
    std::string in_pattern(const std::string& shape, const std::string& file) const {
        return cat({params().patternFolder, kSep, shape, kSep, file});
    }
    std::vector<int> sizes(int shape) const {
        std::vector<int> v;
        for (int i = 0; i < kMaxShapeSizes && params().shapeSizes[shape][i] > 0; ++i)
            v.push_back(params().shapeSizes[shape][i]);
        return v;
    }
    ListLister list;
};

TEST_F(ShapeScan, ListsShapesAndSizesInListOrder) {
    list.paths = {in_pattern("Circle", "021.tif"), in_pattern("Circle", "101.tif"),
                  in_pattern("Hexagon", "051.tif")};
    scan_shapes(list);
    const ParameterBlock& pb = params();
    ASSERT_EQ(pb.shapeCount, 2);
    EXPECT_STREQ(pb.shapeNames[0], "Circle");
    EXPECT_STREQ(pb.shapeNames[1], "Hexagon");
    EXPECT_EQ(sizes(0), (std::vector<int>{21, 101}));
    EXPECT_EQ(sizes(1), (std::vector<int>{51}));
    EXPECT_EQ(pb.shapeLargestSize[0], 101);
    EXPECT_EQ(pb.shapeLargestSize[1], 51);
}

TEST_F(ShapeScan, SkipsFilesThatAreNotShapeFiles) {
    list.paths = {
        in_pattern("Circle", "Thumbs.db"),
        in_pattern("Circle", "readme.txt"),
        cat({params().patternFolder, kSep, "x.tif"}),                      // directly in pattern
        cat({kSep, "elsewhere", kSep, "Circle", kSep, "033.tif"}),         // outside the pattern folder
        cat({params().patternFolder, "s", kSep, "A", kSep, "044.tif"}),    // "patterns"
        cat({params().patternFolder, kSep, kSep, "055.tif"}),              // no shape name
        in_pattern("Circle", cat({"sub", kSep, "066.tif"})),               // below a shape folder
        in_pattern("Circle", "21.tif"),
        in_pattern("Circle", "150.TIF"),
        in_pattern("Circle", "1024.Tif"),
    };
    scan_shapes(list);
    ASSERT_EQ(params().shapeCount, 1);
    EXPECT_STREQ(params().shapeNames[0], "Circle");
    EXPECT_EQ(sizes(0), (std::vector<int>{21, 150, 1024}));
}

TEST_F(ShapeScan, NoShapeGivesCountZero) {
    list.paths = {in_pattern("Circle", "readme.txt")};
    scan_shapes(list);
    EXPECT_EQ(params().shapeCount, 0);
}

TEST_F(ShapeScan, InterruptedShapeFolderIsEnteredTwice) {
    list.paths = {in_pattern("A", "011.tif"), in_pattern("B", "021.tif"), in_pattern("A", "031.tif")};
    scan_shapes(list);
    ASSERT_EQ(params().shapeCount, 3);
    EXPECT_STREQ(params().shapeNames[2], "A");
    EXPECT_EQ(sizes(2), (std::vector<int>{31}));
}

TEST_F(ShapeScan, SixtyFifthShapeEndsTheScanWithSixtyFourListed) {
    ParameterBlock& pb = params();
    std::memset(pb.reserved3, 0x5a, sizeof pb.reserved3);
    for (int i = 0; i < 65; ++i) list.paths.push_back(in_pattern(cat({"S", std::to_string(i)}), "021.tif"));
    scan_shapes(list);
    EXPECT_EQ(pb.shapeCount, 64);
    EXPECT_STREQ(pb.shapeNames[63], "S63");
    EXPECT_EQ(pb.shapeSizes[63][0], 21);
    for (unsigned char c : pb.reserved3) ASSERT_EQ(c, 0x5a);
}

TEST_F(ShapeScan, KeepsAtMost512SizesButTheLargestCountsThemAll) {
    for (int i = 1; i <= 513; ++i) list.paths.push_back(in_pattern("Many", cat({std::to_string(i), ".tif"})));
    scan_shapes(list);
    ASSERT_EQ(params().shapeCount, 1);
    EXPECT_EQ(params().shapeSizes[0][511], 512);
    EXPECT_EQ(params().shapeLargestSize[0], 513);
}

TEST_F(ShapeScan, RescanClearsTheOldSizes) {
    list.paths = {in_pattern("A", "011.tif"), in_pattern("A", "021.tif")};
    scan_shapes(list);
    list.paths = {in_pattern("A", "031.tif")};
    scan_shapes(list);
    EXPECT_EQ(sizes(0), (std::vector<int>{31}));
    EXPECT_EQ(params().shapeLargestSize[0], 31);
}

TEST_F(ShapeScan, SkipsPathsAndNamesTooLongForTheirFields) {
    const std::string longName(kShapeNameBytes, 'n');  // one more than fits
    list.paths = {in_pattern(longName, "011.tif"), in_pattern("x", cat({std::string(520, '1'), ".tif"})),
                  in_pattern("ok", "021.tif")};
    scan_shapes(list);
    ASSERT_EQ(params().shapeCount, 1);
    EXPECT_STREQ(params().shapeNames[0], "ok");
}

TEST_F(ShapeScan, DefaultListerWalksTheFolderTreeOneFolderAtATime) {
    TempDir dir;
    set_root(dir.str());
    // Created interleaved on purpose; the walk still lists each folder's files together.
    for (const char* f : {"pattern/Hexagon/051.tif", "pattern/Circle/101.tif", "pattern/Hexagon/009.TIF",
                          "pattern/Circle/021.tif", "pattern/Circle/Thumbs.db", "pattern/x.tif",
                          "help/index.html", "bokeh/XqAb40.bin"})
        dir.touch(f);
    scan_shapes();
    const ParameterBlock& pb = params();
    ASSERT_EQ(pb.shapeCount, 2);
    EXPECT_STREQ(pb.shapeNames[0], "Circle");
    EXPECT_STREQ(pb.shapeNames[1], "Hexagon");
    EXPECT_EQ(sizes(0), (std::vector<int>{21, 101}));
    EXPECT_EQ(sizes(1), (std::vector<int>{9, 51}));
}

// ---------------------------------------------------------------- choosing a file

class ShapeChoice : public ShapeScan {
protected:
    void SetUp() override {
        ShapeScan::SetUp();
        list.paths = {in_pattern("Circle", "021.tif"), in_pattern("Circle", "101.tif"),
                      in_pattern("Circle", "051.tif"), in_pattern("Hex", "031.tif")};
        scan_shapes(list);
        params().irisShapeIndex = 0;
    }
    std::string chosen(float amount) {
        params().bokehAmount = amount;
        choose_shape_file();
        return params().shapeFilePath;
    }
};

TEST_F(ShapeChoice, PicksTheSmallestSizeThatCoversTheNeed) {
    EXPECT_EQ(chosen(20.0f), in_pattern("Circle", "021.tif"));   // need 21
    EXPECT_EQ(chosen(21.0f), in_pattern("Circle", "051.tif"));   // need 23
    EXPECT_EQ(chosen(60.0f), in_pattern("Circle", "101.tif"));   // need 61
    EXPECT_EQ(chosen(200.0f), in_pattern("Circle", "021.tif"));  // nothing fits: the first
    params().irisShapeIndex = 1;
    EXPECT_EQ(chosen(5.0f), in_pattern("Hex", "031.tif"));
}

TEST_F(ShapeChoice, ShortFileNameIsChosenWithThreeDigits) {
    list.paths = {in_pattern("Circle", "21.tif")};
    scan_shapes(list);
    EXPECT_EQ(chosen(20.0f), in_pattern("Circle", "021.tif"));
}

TEST_F(ShapeChoice, NegativeIndexKeepsThePathAndAnIndexBeyondTheTableEmptiesIt) {
    std::strcpy(params().shapeFilePath, "kept");
    params().irisShapeIndex = -1;
    EXPECT_EQ(chosen(20.0f), "kept");
    for (int index : {2, 64, 100000}) {
        params().irisShapeIndex = index;
        EXPECT_EQ(chosen(20.0f), "") << index;
    }
}

TEST(ShapeNeed, IsTheCeilingOfAmountPlusOneMadeOdd) {
    const struct { double amount; int need; } cases[] = {
        {0.0, 1}, {20.0, 21}, {21.0, 23}, {1.5, 3}, {2.0, 3}, {20.2, 23}, {1.0e30, 10000001},
    };
    for (const auto& c : cases) EXPECT_EQ(shape_need(c.amount), c.need) << c.amount;
}

}  // namespace

namespace {

// A table of the caller's own, smaller than the record's: 2 shapes, names of
// at most 5 characters, 3 sizes each, with guard values around every array.
struct SmallTable {
    static constexpr int kShapes = 2, kNameBytes = 6, kSizes = 3, kGuard = 77;
    char names[kShapes + 1][kNameBytes] = {};
    int32_t largest[kShapes + 1] = {kGuard, kGuard, kGuard};
    int32_t sizes[kShapes + 1][kSizes] = {};
    int32_t count = -1;
    SmallTable() {
        for (int32_t& v : sizes[kShapes]) v = kGuard;
        std::memset(names[kShapes], 'g', kNameBytes);
    }
    ShapeTable view() {
        ShapeTable t;
        t.names = &names[0][0];
        t.nameBytes = kNameBytes;
        t.largestSize = largest;
        t.sizes = &sizes[0][0];
        t.maxSizes = kSizes;
        t.maxShapes = kShapes;
        t.count = &count;
        return t;
    }
};

}  // namespace

TEST_F(ShapeScan, TableOfTheCallersOwnSizeIsFilledWithinItsLimits) {
    SmallTable small;
    list.paths = {in_pattern("Toolong", "021.tif"),  // 7 characters: skipped
                  in_pattern("Disc", "021.tif"),     in_pattern("Disc", "031.tif"), in_pattern("Disc", "041.tif"),
                  in_pattern("Disc", "051.tif"),  // a fourth size: only the largest counts
                  in_pattern("Star", "011.tif"),     in_pattern("Ring", "011.tif")};  // a third shape ends it
    const ParameterBlock& pb = params();
    scan_shapes(list, ShapeFolders{pb.pluginFileSpec, pb.patternFolder}, small.view());
    ASSERT_EQ(small.count, 2);
    EXPECT_STREQ(small.names[0], "Disc");
    EXPECT_STREQ(small.names[1], "Star");
    EXPECT_EQ(small.largest[0], 51);
    EXPECT_EQ(small.largest[1], 11);
    EXPECT_EQ(std::vector<int>(small.sizes[0], small.sizes[0] + 3), (std::vector<int>{21, 31, 41}));
    EXPECT_EQ(std::vector<int>(small.sizes[1], small.sizes[1] + 3), (std::vector<int>{11, 0, 0}));
    EXPECT_EQ(small.largest[2], SmallTable::kGuard);
    EXPECT_EQ(std::vector<int>(small.sizes[2], small.sizes[2] + 3), std::vector<int>(3, SmallTable::kGuard));
    EXPECT_EQ(small.names[2][0], 'g');

    char path[64] = "unchanged";
    choose_shape_file(small.view(), "P", 0, 25.0, path, sizeof path);  // needs 27: 31 is the smallest above
    EXPECT_EQ(std::string(path), cat({"P", kSep, "Disc", kSep, "031.tif"}));
    choose_shape_file(small.view(), "P", 1, 25.0, path, 8);  // does not fit: emptied
    EXPECT_STREQ(path, "");
    std::snprintf(path, sizeof path, "unchanged");
    choose_shape_file(small.view(), "P", -1, 25.0, path, sizeof path);
    EXPECT_STREQ(path, "unchanged");
    choose_shape_file(small.view(), "P", 2, 25.0, path, sizeof path);  // beyond the table
    EXPECT_STREQ(path, "");
}
