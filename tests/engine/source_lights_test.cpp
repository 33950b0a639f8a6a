// The lights of the working copy: a pass that reads them adds the very floats
// of the same pass looking its lights up, and only the vector grey kernel's
// passes write the room lent for them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/disc_pixels.h"
#include "engine/qv_engine.h"
#include "engine/thread_pool.h"

using namespace velum;

namespace {

// An odd width is no multiple of a vector of 4 or 8 pixels, so rows end in a remainder.
constexpr int kW = 97, kH = 83;

// Noisy pixels: some uncovered, some whose coverage scales to 0 while their
// colours stay (light without weight), the rest covered. Masked: the step's
// rows are two bands, the rest inactive and partly never preprocessed.
struct Pass {
    // deep decides which of in8 and in16 is filled; the other stays empty and is passed to the
    // engine as null.
    bool deep, masked;
    std::vector<uint8_t> in8;
    std::vector<uint16_t> in16;
    std::vector<uint8_t> mask = std::vector<uint8_t>(static_cast<std::size_t>(kW) * kH, 255);
    std::vector<int32_t> rows = std::vector<int32_t>(kH, 1);
    std::vector<float> out = std::vector<float>(static_cast<std::size_t>(4) * kW * kH, 0.0f);
    std::vector<float> norm = std::vector<float>(static_cast<std::size_t>(kW) * kH, 0.0f);

    Pass(bool deep_, bool masked_) : deep(deep_), masked(masked_) {
        const std::size_t n = static_cast<std::size_t>(4) * kW * kH;
        if (deep) in16.assign(n, 0); else in8.assign(n, 0);
        // The fixed seed gives two objects with equal flags identical pixels, which the comparison
        // of plain and lit rests on. Unsigned arithmetic wraps modulo 2^32.
        uint32_t s = 7;
        for (int y = 0; y < kH; ++y) {
            // The bands are rows 5 to 29 and 60 to 65, with 30 inactive rows between them.
            const bool reached = !masked || (y >= 5 && y < 30) || (y >= 60 && y < 66);
            rows[y] = reached ? 1 : 0;
            for (int x = 0; x < kW; ++x) {
                s = s * 1664525u + 1013904223u;
                const std::size_t i = static_cast<std::size_t>(y) * kW + x;
                if (!reached) mask[i] = 0;
                else if (x % 7 == 0) mask[i] = 100;
                // The top three bits choose the kind: one pixel in eight stays uncovered and one
                // in eight gets coverage 1.
                const unsigned kind = s >> 29;
                // Leaves the pixel at the zeros from assign.
                if (kind == 0) continue;
                for (int c = 0; c < 4; ++c) {
                    // Each colour uses seven bits of s that neither the others nor kind use. The
                    // sum is odd, from 1 to 255, so a covered pixel has no zero colour. Times 128
                    // the largest is 32640, within the 16-bit levels.
                    const unsigned v = c == 0 ? 255u : 1u + ((s >> (7 * c)) & 0xfeu);
                    if (deep) in16[4 * i + c] = static_cast<uint16_t>(v * 128u);
                    else in8[4 * i + c] = static_cast<uint8_t>(v);
                }
                // 0.3 times a coverage of 1 is 0.
                if (kind == 1 && deep) in16[4 * i] = 1;
                if (kind == 1 && !deep) in8[4 * i] = 1;
            }
        }
    }
    // Hands over pointers into this object and shape, so both must outlive the layer pass, and the
    // vectors must not be resized in between.
    void configure(QVEngine& e, double diameter, std::vector<uint8_t>& shape, int n, bool simd) {
        e.set_weights(0.3f, norm.data());
        e.set_options(simd ? 1 : 0, 0);
        e.set_mask(mask.data(), kW, rows.data());
        e.set_layer(diameter, 1.3, 1.0);
        e.set_source(kW, kH, deep ? nullptr : in8.data(), 4 * kW, deep ? in16.data() : nullptr, 4 * kW,
                     deep ? 32769 : 256);
        e.set_shape(3, n, n, shape.data(), 3 * n);
        e.set_output(out.data(), 4 * kW);
        e.progressProc = nullptr;
    }
};

// Marks floats that nobody wrote. Light is not negative, and -7 is exact in a float, so == is a
// sound test.
constexpr float kUntouched = -7.0f;

}  // namespace

TEST(SourceLights, APassReadingThemAddsTheSameFloatsAsOneLookingUp) {
    // Without the vector kernel the room would stay unwritten and the check for made lights would
    // fail.
    if (!cpu_has_vector_kernel()) GTEST_SKIP() << "no vector kernel on this processor";
    constexpr int kShape = 31;
    std::vector<uint8_t> grey = engine_test::disc_pixels(kShape, false);
    for (bool deep : {false, true})
        for (bool masked : {false, true})
            for (double d : {2.5, 9.0, 21.0})
                for (int threads : {0, 3}) {
                    // Declared before the engines, so it is destroyed after them. With 0 threads
                    // it stays null and the pass runs without a pool.
                    std::unique_ptr<ThreadPool> pool;
                    if (threads > 0) pool = std::make_unique<ThreadPool>(threads);
                    Pass plain(deep, masked), lit(deep, masked);
                    auto a = std::make_unique<QVEngine>();
                    plain.configure(*a, d, grey, kShape, true);
                    a->pool = pool.get();
                    a->layer_pass(1.3, 1.1, 4);
                    ASSERT_EQ(a->status, 0) << a->message;

                    // One float per channel of each pixel, 4 * 97 * 83 = 32204.
                    std::vector<float> room(static_cast<std::size_t>(4) * kW * kH, kUntouched);
                    auto b = std::make_unique<QVEngine>();
                    lit.configure(*b, d, grey, kShape, true);
                    b->pool = pool.get();
                    // The one difference between the two engines; it has to come before
                    // layer_pass.
                    b->lend_lights(room.data(), room.size());
                    b->layer_pass(1.3, 1.1, 4);
                    ASSERT_EQ(b->status, 0) << b->message;
                    EXPECT_EQ(b->leak_check(), 0);
                    // The room belongs to the test, so the engine must have let go of it once the
                    // pass ends.
                    EXPECT_EQ(b->Src_Light_sh, nullptr);

                    const auto what = ::testing::Message() << (deep ? "16-bit" : "8-bit") << (masked ? " masked" : "")
                                                           << " d " << d << ", " << threads << " threads";
                    // First colour of pixel (10, 10). Row 10 lies in the first band, so the masked
                    // pass reads it too.
                    EXPECT_NE(room[4 * (10 * kW + 10) + 1], kUntouched) << "lights not made: " << what;
                    if (masked) {
                        // Row 45 is 16 rows past the first band's end and 15 before the second
                        // band. The widest disc, diameter 21, reaches about 10.5 rows, so no
                        // active row reads it.
                        EXPECT_EQ(room[4 * (45 * kW + 10) + 1], kUntouched) << "an unread row: " << what;
                    }
                    // Compares bits, which is stricter than == and tells 0 from -0. Even adding
                    // the same lights in another order could fail here.
                    EXPECT_EQ(0, std::memcmp(plain.out.data(), lit.out.data(), plain.out.size() * sizeof(float)))
                        << what;
                    EXPECT_EQ(0, std::memcmp(plain.norm.data(), lit.norm.data(), plain.norm.size() * sizeof(float)))
                        << what;
                }
}

// Passes of other kernels, and the copy pass without blur, leave the room alone.
TEST(SourceLights, OnlyTheVectorGreyKernelsPassesWriteTheRoom) {
    constexpr int kShape = 31;
    std::vector<uint8_t> grey = engine_test::disc_pixels(kShape, false), colour = engine_test::disc_pixels(kShape, true);
    struct Case {
        const char* name;
        // A pointer, because configure takes the shape by non-const reference and the engine then
        // points into it.
        std::vector<uint8_t>* shape;
        bool simd;
        double diameter;
    };
    // Each case departs in one respect from a setup that does write the room: the shape's colour,
    // the kernel or the diameter.
    const Case cases[] = {
        {"colour shape", &colour, true, 9.0},
        {"plain kernel", &grey, false, 9.0},
        {"no blur", &grey, true, 1.0},
    };
    for (const Case& c : cases) {
        Pass p(false, false);
        auto e = std::make_unique<QVEngine>();
        p.configure(*e, c.diameter, *c.shape, kShape, c.simd);
        std::vector<float> room(static_cast<std::size_t>(4) * kW * kH, kUntouched);
        // Lent in every case, so an untouched room is the engine's choice and not a lack of memory
        // to write to.
        e->lend_lights(room.data(), room.size());
        e->layer_pass(1.3, 1.1, 4);
        // A pass that failed early would leave the room untouched as well and make the check below
        // meaningless.
        ASSERT_EQ(e->status, 0) << e->message;
        bool untouched = true;
        // Scans every float but reports once per case, not once per float.
        for (float v : room) untouched = untouched && v == kUntouched;
        EXPECT_TRUE(untouched) << c.name;
    }
}
