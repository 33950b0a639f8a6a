// The driver's building blocks: step table, masks, tone sampler.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/rendering_steps.h"
#include "engine/thread_pool.h"

using namespace velum;

namespace {

// Checks the distance step table, the layer mask operations and the hidden background fill against
// results worked out by hand and against slow, direct references. The step tests flag which of the
// 256 distance values occur, build a table from the flags and compare its half-open ranges. The
// mask tests give the same seeded random bytes to the function under test and to a reference, then
// demand equal results. The fill tests turn rows of letters into buffers that a run changes in
// place, so each case object is run once.
struct Occurs {
    bool v[256] = {};
};

Occurs all_values() {
    Occurs o;
    std::fill(std::begin(o.v), std::end(o.v), true);
    return o;
}

std::unique_ptr<DistanceSteps> steps_for(const Occurs& o, int precision, double focus, double bokeh) {
    auto s = std::make_unique<DistanceSteps>();
    build_distance_steps(o.v, precision, focus, bokeh, *s);
    return s;
}

std::vector<std::pair<int, int>> bounds(const DistanceSteps& s) {
    std::vector<std::pair<int, int>> b;
    for (int k = 0; k < s.count; ++k) b.emplace_back(s.step[k].lo, s.step[k].hi);
    return b;
}

TEST(DistanceSteps, PrecisionTenWithEveryValuePresent) {
    const auto s = steps_for(all_values(), 10, 128.0, 255.0);
    EXPECT_EQ(s->coarse, 23);  // 256 / 11
    EXPECT_EQ(s->fine, 2);
    // The near range reaches 20 to either side of the focus here: 128 - 20 = 108 and 128 + 20 =
    // 148.
    EXPECT_EQ(s->nearLo, 108);
    EXPECT_EQ(s->nearHi, 148);
    // The coarse step that starts at 92 is still below nearLo, so it keeps its full width and ends
    // at 115, past 108. Fine steps therefore begin at 115; the last one starts at 147, within
    // nearHi, and ends at 149, where the coarse width resumes.
    std::vector<std::pair<int, int>> expected = {{0, 23}, {23, 46}, {46, 69}, {69, 92}, {92, 115}};
    for (int lo = 115; lo < 149; lo += 2) expected.emplace_back(lo, lo + 2);
    for (int lo = 149; lo < 241; lo += 23) expected.emplace_back(lo, lo + 23);
    expected.emplace_back(241, 256);  // the last step ends at 256
    EXPECT_EQ(bounds(*s), expected);
    // Diameter: distance of the centre from the focus, scaled by bokeh / 255, plus 1.
    EXPECT_DOUBLE_EQ(s->step[0].centre, 11.0);
    EXPECT_NEAR(s->step[0].diameter, 117.0 + 1.0, 1e-9);
    // Diameters grow with distance from the focus, so the largest sits at one end of the table:
    // here the last step, centre 248, with 120 + 1 = 121.
    EXPECT_NEAR(s->maxDiameter, std::max(s->step[0].diameter, s->step[s->count - 1].diameter), 1e-9);
}

TEST(DistanceSteps, NearRangeIsClippedToTheScale) {
    const auto low = steps_for(all_values(), 10, 0.0, 10.0);
    EXPECT_EQ(low->nearLo, 0);
    EXPECT_EQ(low->nearHi, 20);
    EXPECT_EQ(bounds(*low)[0], std::make_pair(0, 2));
    const auto high = steps_for(all_values(), 10, 250.0, 10.0);
    EXPECT_EQ(high->nearLo, 230);
    EXPECT_EQ(high->nearHi, 255);
}

TEST(DistanceSteps, SingleValueGivesOneNonEmptyStep) {
    for (int v : {0, 100, 255}) {
        Occurs o;
        o.v[v] = true;
        const auto s = steps_for(o, 10, 0.0, 30.0);
        int nonEmpty = 0;
        for (int k = 0; k < s->count; ++k)
            if (s->step[k].hi > s->step[k].lo) {
                ++nonEmpty;
                EXPECT_EQ(s->step[k].lo, v);
                EXPECT_EQ(s->step[k].hi, v + 1);
                EXPECT_DOUBLE_EQ(s->step[k].centre, v);
            }
        EXPECT_EQ(nonEmpty, 1) << v;
    }
}

TEST(DistanceSteps, StepsAreTrimmedToValuesThatOccur) {
    Occurs o;
    o.v[0] = o.v[5] = o.v[40] = true;
    const auto s = steps_for(o, 0, 200.0, 25.5);  // coarse 3, fine 1
    EXPECT_EQ(s->coarse, 3);
    // Each coarse range shrinks to the values present in it, and ranges without one are dropped.
    // The table still closes with an empty step at 256.
    const std::vector<std::pair<int, int>> expected = {{0, 1}, {5, 6}, {40, 41}, {256, 256}};
    EXPECT_EQ(bounds(*s), expected);
    EXPECT_NEAR(s->maxDiameter, 200.0 * 0.1 + 1.0, 1e-9);
}

TEST(DistanceSteps, EveryStepHoldsAValueAndTheStepsCoverAllValuesInOrder) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        Occurs o;
        for (bool& b : o.v) b = (rng() % 5) == 0;
        o.v[rng() % 256] = true;
        const int precision = static_cast<int>(rng() % 262) - 1;  // -1 .. 260
        const auto s = steps_for(o, precision, rng() % 256, 40.0);
        ASSERT_GE(s->count, 1);
        ASSERT_LE(s->count, kMaxDistanceSteps);
        bool covered[256] = {};
        for (int k = 0; k < s->count; ++k) {
            const DistanceStep& st = s->step[k];
            if (k > 0) {
                ASSERT_GE(st.lo, s->step[k - 1].hi);
            }
            // An empty step may sit at 256, as in the trimming test, and o.v[256] would be past
            // the end of the array.
            if (st.hi <= st.lo) continue;
            ASSERT_TRUE(o.v[st.lo]);
            ASSERT_TRUE(o.v[st.hi - 1]);
            for (int v = st.lo; v < st.hi; ++v) covered[v] = true;
        }
        // One direction is enough: a step may also span values that do not occur, as long as its
        // two ends do.
        for (int v = 0; v < 256; ++v)
            if (o.v[v]) {
                ASSERT_TRUE(covered[v]) << v;
            }
    }
}

TEST(DistanceSteps, WithoutALayerOneStepCoversEverything) {
    DistanceSteps s;
    single_distance_step(-20.0, s);
    ASSERT_EQ(s.count, 1);
    EXPECT_EQ(s.step[0].lo, 0);
    EXPECT_EQ(s.step[0].hi, 256);
    EXPECT_EQ(s.step[0].centre, 128.0);
    EXPECT_EQ(s.step[0].diameter, 21.0);
    EXPECT_EQ(s.maxDiameter, 21.0);
}

// ---------------------------------------------------------------- layer mask

// Straight from the definition: a row grows half left and half + 1 right of
// each lit pixel; a column then grows half up and down from the row result.
void reference_mask(std::vector<uint8_t>& m, int V, int O, int half, std::vector<int32_t>& rowActive) {
    // The row result goes to a separate buffer, so a pixel lit by growth does not grow again. With
    // half 0 a lit pixel p still lights p + 1.
    std::vector<uint8_t> h(m.size(), 0);
    for (int y = 0; y < O; ++y)
        for (int p = 0; p < V; ++p)
            if (m[y * V + p] == 255)
                for (int x = std::max(p - half, 0); x <= std::min(p + half + 1, V - 1); ++x) h[y * V + x] = 255;
    // Pixels lit by the row growth enter the mask here without being counted; rowActive rises just
    // for those the column growth adds.
    m = h;
    for (int y = 0; y < O; ++y)
        for (int x = 0; x < V; ++x) {
            if (h[y * V + x] == 255) continue;
            // The search reads h, not m, so pixels lit earlier in this pass cannot spread further,
            // and the break counts a pixel once however many lit neighbours its column has.
            for (int k = std::max(y - half, 0); k <= std::min(y + half, O - 1); ++k)
                if (h[k * V + x] == 255) {
                    m[y * V + x] = 255;
                    ++rowActive[y];
                    break;
                }
        }
}

TEST(LayerMask, GrowthMatchesTheDefinition) {
    std::mt19937 rng(11);
    const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {17, 13}, {40, 3}, {3, 40}};
    // Half 50 exceeds every size, so the growth is clipped at both borders; density 60 leaves
    // small masks mostly or wholly dark.
    for (const auto& sz : sizes)
        for (int half : {0, 1, 2, 5, 50})
            for (int density : {2, 10, 60}) {
                const int V = sz[0], O = sz[1];
                std::vector<uint8_t> m(V * O);
                for (uint8_t& c : m) c = (rng() % density) == 0 ? 255 : 0;
                std::vector<int32_t> active(O), refActive(O);
                // Counts start at 0 to 2 rather than at 0, so overwriting them instead of adding
                // to them would show up.
                for (int y = 0; y < O; ++y) active[y] = refActive[y] = static_cast<int32_t>(rng() % 3);
                std::vector<uint8_t> ref = m;
                reference_mask(ref, V, O, half, refActive);
                std::vector<int> scratch(V + 1);
                grow_layer_mask(m.data(), V, O, half, active.data(), scratch.data());
                ASSERT_EQ(m, ref) << V << "x" << O << " half " << half;
                ASSERT_EQ(active, refActive) << V << "x" << O << " half " << half;
            }
}

void reference_box(std::vector<uint8_t>& m, int V, int O) {
    std::vector<uint8_t> out(m.size());
    for (int y = 0; y < O; ++y)
        for (int x = 0; x < V; ++x) {
            // c counts the cells inside the image: 9 in the interior, 4 in a corner of a 2 x 2 or
            // larger mask, 1 for a single pixel. The integer division below drops the fraction.
            int s = 0, c = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int yy = y + dy, xx = x + dx;
                    if (yy < 0 || yy >= O || xx < 0 || xx >= V) continue;
                    s += m[yy * V + xx];
                    ++c;
                }
            out[y * V + x] = static_cast<uint8_t>(s / c);
        }
    m = out;
}

TEST(LayerMask, BoxAverageMatchesTheNeighbourhoodMeanAtEverySize) {
    std::mt19937 rng(3);
    const int sizes[][2] = {{1, 1}, {1, 2}, {2, 1}, {1, 7}, {7, 1}, {2, 2}, {3, 3}, {23, 11}};
    for (const auto& sz : sizes) {
        const int V = sz[0], O = sz[1];
        std::vector<uint8_t> m(V * O);
        for (uint8_t& c : m) c = static_cast<uint8_t>(rng());
        std::vector<uint8_t> ref = m;
        reference_box(ref, V, O);
        std::vector<uint8_t> temp(V * O);
        std::vector<int> colSum(V + 1);
        box_average_mask(m.data(), V, O, temp.data(), colSum.data());
        ASSERT_EQ(m, ref) << V << "x" << O;
    }
    // The defined results of the narrow regions, spelled out.
    uint8_t one[1] = {200};
    uint8_t temp[4];
    int colSum[4];
    box_average_mask(one, 1, 1, temp, colSum);
    EXPECT_EQ(one[0], 200);
    uint8_t column[3] = {255, 0, 0};
    box_average_mask(column, 1, 3, temp, colSum);
    // Truncated means of the cells that exist: (255 + 0) / 2 = 127, (255 + 0 + 0) / 3 = 85, (0 +
    // 0) / 2 = 0.
    EXPECT_EQ(std::vector<uint8_t>(column, column + 3), (std::vector<uint8_t>{127, 85, 0}));
}

}  // namespace

// ---------------------------------------------------------------- hidden background

namespace {

// A step of distance value 10 in front of which value 200 lies; value 5 lies
// behind it. Letters: 'm' member, 'f' in front, 'b' behind. Each member pixel's
// coverage is 10 x its column + its row + 1, its red 200; the source's red is
// 100 in front of the step.
struct FillCase {
    int V, O;
    // in holds 4 bytes per pixel, coverage first and red second; own holds 3, red first; dist and
    // mask hold one.
    std::vector<uint8_t> dist, in, mask, own;
    std::vector<int32_t> rowActive;
    FillCase(const std::vector<std::string>& rows)
        : V(static_cast<int>(rows[0].size())), O(static_cast<int>(rows.size())) {
        for (int y = 0; y < O; ++y)
            for (int x = 0; x < V; ++x) {
                const char c = rows[y][x];
                dist.push_back(c == 'm' ? 10 : c == 'f' ? 200 : 5);
                // The coverage doubles as a label telling which member a byte came from. It is
                // unique in the small cases but wraps past 255 in the 700-wide one, where two runs
                // are just compared with each other.
                const uint8_t cover = c == 'm' ? static_cast<uint8_t>(10 * x + y + 1) : 0;
                for (uint8_t v : {cover, uint8_t(c == 'm' ? 200 : 0), uint8_t(0), uint8_t(0)}) in.push_back(v);
                for (uint8_t v : {uint8_t(c == 'f' ? 100 : 0), uint8_t(0), uint8_t(0)}) own.push_back(v);
                mask.push_back(c == 'm' ? 255 : 0);
            }
        rowActive.assign(static_cast<std::size_t>(O), 0);
    }
    void run(ThreadPool& pool, int reach) {
        int16_t reachOf[256];
        // A reach of -1 marks distance values that are not to be filled; 200 alone gets a real
        // reach, so 'b' pixels stay as they are.
        std::fill(std::begin(reachOf), std::end(reachOf), int16_t{-1});
        reachOf[200] = static_cast<int16_t>(reach);
        HiddenFill f;
        f.dist = dist.data();
        f.stride = static_cast<std::size_t>(V);
        f.lo = 10;
        f.hi = 11;
        f.reach = reachOf;
        f.own8 = own.data();
        f.ownRow = 3 * static_cast<std::size_t>(V);
        f.ownPlanes = 3;
        fill_hidden_background(pool, f, V, O, in.data(), nullptr, mask.data(), rowActive.data());
    }
    // Which member a pixel holds (its coverage), and its red.
    int member_at(int x, int y) const { return in[4 * (static_cast<std::size_t>(y) * V + x)]; }
    int tone(int x, int y) const { return in[4 * (static_cast<std::size_t>(y) * V + x) + 1]; }
};

}  // namespace

TEST(HiddenBackground, MembersAreMirroredAcrossTheOutlineUpToTheReach) {
    ThreadPool pool(1);
    // One outline: the members nearest it come back first; beyond the reach nothing.
    FillCase one({"mmmmmffffff"});
    one.run(pool, 4);
    // The outline lies between x = 4 and 5, so pixel x copies member 9 - x: 5 takes 4 (41) and 8
    // takes 1 (11). Pixel 9 is fifth from the outline, beyond the reach of 4.
    const int expectOne[] = {1, 11, 21, 31, 41, 41, 31, 21, 11, 0, 0};
    for (int x = 0; x < one.V; ++x) EXPECT_EQ(one.member_at(x, 0), expectOne[x]) << x;
    EXPECT_EQ(one.rowActive[0], 4);
    EXPECT_EQ(one.mask[8], 255);
    EXPECT_EQ(one.mask[9], 0);
    // The colour turns from the mirrored member's into the pixel's own with depth.
    EXPECT_EQ(one.tone(4, 0), 200);
    // The tone moves from 200 towards the pixel's own 100 by 1 / (reach + 1) per pixel of depth:
    // 100 / 5 = 20, giving 180 at depth 1 and 120 at depth 4.
    EXPECT_EQ(one.tone(5, 0), 180);
    EXPECT_EQ(one.tone(8, 0), 120);
    // Two outlines: each pixel takes the nearer; a pixel behind the step ends a run.
    FillCase two({"mmmffffffmmm", "mmffbffffmmm"});
    two.run(pool, 4);
    // In row 0 the six front pixels split three and three. In row 1, 'b' at x = 4 cuts off the
    // left run, and x = 5 stays 0 since its mirror image from the right would be x = 12, outside
    // the row.
    const int expectTwo[2][12] = {{1, 11, 21, 21, 11, 1, 111, 101, 91, 91, 101, 111},
                                  {2, 12, 12, 2, 0, 0, 112, 102, 92, 92, 102, 112}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 12; ++x) EXPECT_EQ(two.member_at(x, y), expectTwo[y][x]) << x << "," << y;
    EXPECT_EQ(two.rowActive[1], 5);
    // A mirror image that would need pixels that are not members is left out.
    FillCase narrow({"bmfff"});
    narrow.run(pool, 3);
    EXPECT_EQ(narrow.member_at(2, 0), 11);
    EXPECT_EQ(narrow.member_at(3, 0), 0);
    EXPECT_EQ(narrow.member_at(4, 0), 0);
}

TEST(HiddenBackground, ColumnsFillWhatTheRowsCannotReach) {
    ThreadPool pool(1);
    FillCase c({"mmm", "mmm", "fff", "fff", "fff"});
    c.run(pool, 2);
    // Rows 2 to 4 hold no member, so the fill has to come down the columns: the outline lies
    // between rows 1 and 2, and row y copies row 3 - y.
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(c.member_at(x, 2), 10 * x + 2) << x;  // row 1 mirrored
        EXPECT_EQ(c.member_at(x, 3), 10 * x + 1) << x;  // row 0
        EXPECT_EQ(c.member_at(x, 4), 0) << x;           // beyond the reach
    }
    EXPECT_EQ(c.rowActive[2], 3);
    EXPECT_EQ(c.rowActive[3], 3);
    EXPECT_EQ(c.rowActive[4], 0);
}

TEST(HiddenBackground, ThreadsGiveTheOneThreadResult) {
    std::mt19937 rng(5);
    std::vector<std::string> rows(120, std::string(700, 'b'));
    for (auto& r : rows)
        for (char& ch : r) ch = "mmfffb"[rng() % 6];
    FillCase a(rows), b(rows);
    ThreadPool one(1), many(4);
    a.run(one, 7);
    b.run(many, 7);
    EXPECT_EQ(a.in, b.in);
    EXPECT_EQ(a.mask, b.mask);
    EXPECT_EQ(a.rowActive, b.rowActive);
}

TEST(HiddenBackground, OnlyStepsFullyInFrontAreContinuedBehind) {
    auto s = std::make_unique<DistanceSteps>();
    s->count = 4;
    const int bounds[4][2] = {{0, 10}, {100, 110}, {150, 150}, {200, 210}};  // the third is empty
    for (int j = 0; j < 4; ++j) {
        s->step[j].lo = bounds[j][0];
        s->step[j].hi = bounds[j][1];
        s->step[j].centre = (bounds[j][0] + bounds[j][1] - 1) * 0.5;
    }
    const int stepReach[4] = {1, 101, 7, 1000};
    int16_t reach[256];
    // White near, a gap of 150 needed: only the step at 200 lies fully in front
    // of the one at 0, and its reach is held to the limit.
    EXPECT_EQ(front_reach(*s, stepReach, 0, false, 150.0, reach), kMaxHiddenReach);
    EXPECT_EQ(reach[205], kMaxHiddenReach);
    EXPECT_EQ(reach[105], -1);
    // Value 150 belongs to no step with content, so the reach of 7 given to the empty step appears
    // nowhere.
    EXPECT_EQ(reach[150], -1);
    EXPECT_EQ(reach[5], -1);
    // Black near: from the step at 200 both others lie in front by more than 50.
    EXPECT_EQ(front_reach(*s, stepReach, 3, true, 50.0, reach), 101);
    // The return value checked above is the larger of the two reaches in front, 1 and 101, and
    // neither is cut. Values of the step itself keep -1.
    EXPECT_EQ(reach[5], 1);
    EXPECT_EQ(reach[105], 101);
    EXPECT_EQ(reach[205], -1);
}
