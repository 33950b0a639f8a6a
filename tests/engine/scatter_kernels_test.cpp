// The gather kernels against a direct sum, and the kernels against each other.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/qv_engine.h"
#include "engine/scatter_kernels.h"
#include "scatter_fixture.h"

using namespace velum;
using namespace scatter_test;

namespace {

// Incremental: row by row; Table: through the pass's edge table where it applies.
enum class Mode { Full, Incremental, Table };

struct Case {
    const char* name;
    Shape shape;
    int W, H;
    bool deep;
};

// Peak light of the curve, the scale of every tolerance below.
double peak(const Scene& sc) { return photon_ref(sc.levels() - 1, sc.levels(), 1.5, 1.0); }

// Runs a kernel over every pixel, row by row, in full or incremental mode.
void walk(QVEngine& e, GatherKernel k, Mode mode, std::vector<float>& out) {
    out.assign(5 * e.width * e.height, 0.0f);
    EdgeTable table;
    const bool withTable = mode == Mode::Table && build_edge_table(e, table);
    if (mode == Mode::Table && e.coreNotFlat == 0) {
        EXPECT_TRUE(withTable);
    }
    for (int y = 0; y < e.height; ++y) {
        GatherState st;
        if (withTable) st.edges = &table;
        for (int x = 0; x < e.width; ++x) {
            e.curX = x;
            e.curY = y;
            (e.*k)(st, mode == Mode::Full || x == 0, &out[5 * (y * e.width + x)]);
        }
    }
    release_edge_table(table);
}

void expect_matches_reference(const Case& c, GatherKernel k, Mode mode, unsigned seed) {
    auto e = std::make_unique<QVEngine>();
    Scene sc = random_scene(c.W, c.H, c.deep, seed);
    Installed inst(*e, c.shape, sc);
    std::vector<float> got;
    walk(*e, k, mode, got);
    const double tol = 1e-5 * peak(sc);
    int bad = 0;
    for (int y = 0; y < c.H; ++y)
        for (int x = 0; x < c.W; ++x) {
            const Ref ref = reference(c.shape, sc, x, y);
            for (int ch = 0; ch < 5; ++ch) {
                const float g = got[5 * (y * c.W + x) + ch];
                if (std::abs(g - ref.r[ch]) > tol && bad++ < 5)
                    ADD_FAILURE() << c.name << " x=" << x << " y=" << y << " ch=" << ch << " got " << g
                                  << " want " << ref.r[ch];
            }
        }
    EXPECT_EQ(bad, 0) << c.name;
}

std::vector<Case> cases() {
    return {
        // Disc cut by all four edges (image smaller than two discs).
        {"disc 15 on 23x17", disc(15), 23, 17, false},
        {"disc 15 on 23x17, 16-bit", disc(15), 23, 17, true},
        // Pattern wider and taller than the image: both sides cut at once.
        {"disc 21 on 9x7", disc(21), 9, 7, false},
        {"smallest pattern 3x3", disc(3), 8, 6, false},
        // Rows that do not cover the centre column.
        {"hexagon turned 15 degrees", hexagon(17, 15.0), 25, 19, false},
        {"off-centre disc", disc(17, 4.0, 0.25), 25, 19, false},
        {"L shape (non-convex, off-centre rows)", ell(13), 21, 16, false},
        // Non-flat core: always gathered in full.
        {"noise pattern", noise(11, 7), 19, 14, false},
        {"noise pattern, 16-bit", noise(7, 3), 13, 9, true},
        // Colour shapes: uniform tint (no full core) and white core with tinted rim.
        {"tinted disc", tinted(disc(13), 255, 180, 90), 21, 16, false},
        {"tinted hexagon, white core", tinted(hexagon(15, 15.0), 255, 120, 60, true), 22, 17, false},
        {"tinted off-centre disc, white core", tinted(disc(15, 3.0, 0.3), 90, 255, 180, true), 20, 18, false},
        {"tinted disc, 16-bit", tinted(disc(9), 255, 180, 90), 14, 11, true},
    };
}

GatherKernel plain_for(const Shape& s) { return s.colour ? &QVEngine::gather_colour : &QVEngine::gather_grey; }

}  // namespace

TEST(GatherKernels, FullModeMatchesBruteForce) {
    unsigned seed = 1;
    for (const Case& c : cases()) expect_matches_reference(c, plain_for(c.shape), Mode::Full, seed++);
}

// Carrying the sums along a row must be exact wherever a pattern row enters or
// leaves the image, including rows whose span lies off the centre column.
TEST(GatherKernels, IncrementalModeMatchesBruteForce) {
    unsigned seed = 100;
    for (const Case& c : cases()) {
        expect_matches_reference(c, plain_for(c.shape), Mode::Incremental, seed++);
        expect_matches_reference(c, plain_for(c.shape), Mode::Table, seed++);
    }
}

TEST(GatherKernels, VectorGreyKernelMatchesPlainKernel) {
    if (!cpu_has_vector_kernel()) GTEST_SKIP() << "processor lacks AVX2";
    unsigned seed = 200;
    for (const Case& c : cases()) {
        if (c.shape.colour) continue;
        for (Mode mode : {Mode::Full, Mode::Incremental, Mode::Table}) {
            auto e = std::make_unique<QVEngine>();
            Scene sc = random_scene(c.W, c.H, c.deep, seed++);
            Installed inst(*e, c.shape, sc);
            std::vector<float> plain, vec;
            walk(*e, &QVEngine::gather_grey, mode, plain);
            walk(*e, &QVEngine::gather_grey_simd, mode, vec);
            const double tol = 1e-6 * peak(sc);
            for (size_t i = 0; i < plain.size(); ++i)
                ASSERT_NEAR(vec[i], plain[i], tol) << c.name << " value " << i;
        }
    }
    // Random patterns of every odd size against random images.
    std::mt19937 rng(5);
    for (int n = 3; n <= 19; n += 2) {
        auto e = std::make_unique<QVEngine>();
        Scene sc = random_scene(5 + static_cast<int>(rng() % 20), 3 + static_cast<int>(rng() % 15), false, seed++);
        const Shape sh = noise(n, seed);
        Installed inst(*e, sh, sc);
        std::vector<float> plain, vec;
        walk(*e, &QVEngine::gather_grey, Mode::Full, plain);
        walk(*e, &QVEngine::gather_grey_simd, Mode::Full, vec);
        for (size_t i = 0; i < plain.size(); ++i) ASSERT_NEAR(vec[i], plain[i], 1e-6 * peak(sc)) << n;
    }
}

// A flat region keeps its level up to every border and corner: each channel and
// the weight are divided by the weight inside the image of their own plane, and
// pattern rows lying wholly beside the image count as outside.
TEST(GatherKernels, FlatRegionKeepsItsLevelUpToTheBorder) {
    const struct {
        const char* name;
        Shape shape;
    } shapes[] = {
        {"grey disc", disc(15)},
        {"off-centre disc", disc(17, 4.0, 0.25)},
        {"L shape", ell(13)},
        {"hexagon turned 15 degrees", hexagon(17, 15.0)},
        {"tinted disc (255,180,90)", tinted(disc(15), 255, 180, 90)},
        {"tinted off-centre disc", tinted(disc(17, 4.0, 0.25), 255, 180, 90, true)},
    };
    for (const auto& s : shapes) {
        for (bool deep : {false, true}) {
            const uint16_t v = deep ? 16448 : 128;
            auto e = std::make_unique<QVEngine>();
            Scene sc = flat_scene(19, 15, deep, v);
            Installed inst(*e, s.shape, sc);
            const double level = photon_ref(v, sc.levels(), 1.5, 1.0);
            const double weight = photon_ref(e->midTone, sc.levels(), 1.5, 1.0);
            for (Mode mode : {Mode::Full, Mode::Incremental, Mode::Table}) {
                std::vector<float> got;
                walk(*e, plain_for(s.shape), mode, got);
                for (int i = 0; i < sc.W * sc.H; ++i) {
                    // A shape off its centre may hold no cell over the image at all.
                    if (reference(s.shape, sc, i % sc.W, i / sc.W).r[4] == 0.0) {
                        for (int ch = 0; ch < 5; ++ch) ASSERT_EQ(got[5 * i + ch], 0.0f);
                        continue;
                    }
                    for (int ch = 0; ch < 4; ++ch)
                        ASSERT_NEAR(got[5 * i + ch], level, 1e-5 * level)
                            << s.name << (deep ? " 16-bit" : "") << " pixel " << i << " ch " << ch;
                    ASSERT_NEAR(got[5 * i + 4], weight, 1e-5 * weight) << s.name << " pixel " << i;
                }
            }
        }
    }
}

// A plane with no byte at all gathers nothing and divides by nothing.
TEST(GatherKernels, ColourPlaneWithoutBytesGivesZero) {
    auto e = std::make_unique<QVEngine>();
    Shape sh = tinted(disc(9), 255, 180, 0);
    Scene sc = flat_scene(12, 10, false, 200);
    Installed inst(*e, sh, sc);
    e->planeNorm[3] = 1.0f;  // whatever an earlier pattern left behind
    std::vector<float> got;
    walk(*e, &QVEngine::gather_colour, Mode::Incremental, got);
    const double level = photon_ref(200, 256, 1.5, 1.0);
    for (int i = 0; i < sc.W * sc.H; ++i) {
        EXPECT_NEAR(got[5 * i + 2], level, 1e-5 * level);
        EXPECT_EQ(got[5 * i + 3], 0.0f);
    }
}

// A state that does not belong to the pixel to the left is never continued.
TEST(GatherKernels, StateOfAnotherPixelIsGatheredInFull) {
    auto e = std::make_unique<QVEngine>();
    const Shape sh = disc(11);
    Scene sc = random_scene(20, 12, false, 9);
    Installed inst(*e, sh, sc);
    GatherState st;
    float r[5];
    e->curY = 4;
    e->curX = 5;
    e->gather_grey(st, true, r);
    e->curX = 9;  // jumped: the sums of x = 5 must not be carried over
    e->gather_grey(st, false, r);
    const Ref ref = reference(sh, sc, 9, 4);
    for (int ch = 0; ch < 5; ++ch) EXPECT_NEAR(r[ch], ref.r[ch], 1e-5 * peak(sc));
}
