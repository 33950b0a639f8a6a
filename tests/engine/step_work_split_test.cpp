// How a step's work is split over threads never shows in its result: the
// caller's own task beside a job, the working copy's rows handed out across
// bands, column jobs cut to the pool's size.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "engine/qv_engine.h"
#include "engine/rendering_steps.h"
#include "engine/source_preprocessing.h"
#include "engine/thread_pool.h"

using namespace velum;

TEST(ThreadPoolBeside, SideRunsOnceOnTheCallerAndEveryItemOnce) {
    for (int threads : {1, 2, 5}) {
        ThreadPool pool(threads);
        for (int count : {0, 1, 2, 1000}) {
            const auto caller = std::this_thread::get_id();
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
            std::atomic<int> callerItemsBeforeSide{0};
            int sides = 0;
            bool sideDone = false, sideElsewhere = false;
            EXPECT_TRUE(pool.for_each_beside(
                count,
                [&](int i, int) {
                    runs[static_cast<std::size_t>(i)].fetch_add(1);
                    if (std::this_thread::get_id() == caller && !sideDone) callerItemsBeforeSide.fetch_add(1);
                },
                [&] {
                    ++sides;
                    sideElsewhere |= std::this_thread::get_id() != caller;
                    sideDone = true;
                }));
            EXPECT_EQ(sides, 1) << threads << " threads, " << count << " items";
            EXPECT_FALSE(sideElsewhere);
            EXPECT_EQ(callerItemsBeforeSide.load(), 0) << "the caller takes items only after its own task";
            for (int i = 0; i < count; ++i) EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << i;
        }
    }
}

namespace {

// A pass input of V x O pixels (8- or 16-bit) with some rows inactive, its
// working copy lent and filled with a marker first, so that rows left
// unwritten compare too.
struct PreProcessCase {
    int V, O;
    bool deep;
    std::vector<uint8_t> src8;
    std::vector<uint16_t> src16;
    std::vector<int32_t> rowActive;
    PreProcessCase(int V_, int O_, bool deep_, std::mt19937& rng) : V(V_), O(O_), deep(deep_) {
        const std::size_t n = static_cast<std::size_t>(V) * O * 4;
        if (deep) {
            src16.resize(n);
            for (uint16_t& v : src16) v = static_cast<uint16_t>(rng() % 5 == 0 ? 0 : rng() % 32769);
        } else {
            src8.resize(n);
            for (uint8_t& v : src8) v = static_cast<uint8_t>(rng() % 5 == 0 ? 0 : rng());
        }
        rowActive.resize(static_cast<std::size_t>(O));
        for (int32_t& r : rowActive) r = rng() % 4 == 0 ? 1 : 0;
    }
    std::vector<uint16_t> run(ThreadPool* pool) {
        auto e = std::make_unique<QVEngine>();
        std::vector<uint16_t> work(static_cast<std::size_t>(V) * O * 4, 0xabcd);
        e->pool = pool;
        e->set_weights(0.3f, nullptr);
        e->set_mask(nullptr, 0, rowActive.data());
        e->set_layer(9.0, 1.0, 1.0);
        if (deep)
            e->set_source(V, O, nullptr, 0, src16.data(), 4 * V, 32769);
        else
            e->set_source(V, O, src8.data(), 4 * V, nullptr, 0, 256);
        e->lend_working_copy(work.data(), work.size());
        int sides = 0;
        EXPECT_EQ(pre_process_RGB_beside(*e, [&] { ++sides; }), 1);
        EXPECT_EQ(sides, 1);
        e->release_all();
        e->lend_working_copy(nullptr, 0);
        return work;
    }
};

}  // namespace

TEST(PreProcessSplit, EveryThreadCountFillsTheCopyAsOneThread) {
    std::mt19937 rng(3);
    struct Size { int V, O; };
    // 2048 pixels a row: 128 rows a 2 MB band, so 300 rows make two full bands and a part.
    const Size sizes[] = {{1, 1}, {1, 7}, {2048, 300}, {3000, 2}, {700, 23}};
    for (const Size& s : sizes)
        for (bool deep : {false, true}) {
            PreProcessCase c(s.V, s.O, deep, rng);
            const std::vector<uint16_t> want = c.run(nullptr);
            for (int threads : {1, 2, 3, 7}) {
                ThreadPool pool(threads);
                EXPECT_EQ(c.run(&pool), want) << s.V << "x" << s.O << (deep ? " 16-bit, " : " 8-bit, ") << threads
                                              << " threads";
            }
        }
}

TEST(PreProcessSplit, CoverageScalingIsTheLongDoubleExpressionForEverySample) {
    // Every 16-bit coverage value in one row, through scales that round both ways.
    const int V = 65536;
    std::vector<uint16_t> src(static_cast<std::size_t>(V) * 4, 1);
    for (int x = 0; x < V; ++x) src[4 * static_cast<std::size_t>(x)] = static_cast<uint16_t>(x);
    for (float scale : {0.3f, 1.0f / 0.3f, 1.0f, 0.7f, 0.999999f, 123.456f, 1e-3f}) {
        auto e = std::make_unique<QVEngine>();
        e->set_weights(scale, nullptr);
        e->set_mask(nullptr, 0, nullptr);
        e->set_source(V, 1, nullptr, 0, src.data(), 4 * V, 32769);
        ASSERT_EQ(e->pre_process_RGB(), 1);
        int wrong = 0;
        for (int x = 1; x < V; ++x) {
            const long double scaled = static_cast<long double>(scale) * x + 0.5L;
            const auto want = static_cast<uint16_t>(static_cast<long>(scaled));
            wrong += e->Src_Data_sh[4 * static_cast<std::size_t>(x)] != want;
        }
        EXPECT_EQ(wrong, 0) << "scale " << scale;
        e->release_all();
    }
}

TEST(PreProcessSplit, SideDoesNotRunWhenTheCopyIsRefused) {
    std::vector<uint8_t> src(16, 9);
    auto e = std::make_unique<QVEngine>();
    e->set_source(2, 2, src.data(), 8, nullptr, 0, 256);
    ASSERT_EQ(e->pre_process_RGB(), 1);
    int sides = 0;
    EXPECT_EQ(pre_process_RGB_beside(*e, [&] { ++sides; }), 0);
    EXPECT_EQ(e->status, 17);
    EXPECT_EQ(sides, 0);
    e->release_all();
}

TEST(ColumnSplit, LayerMaskAndHiddenFillEqualTheOneThreadFormsForEveryPoolSize) {
    // Widths where the column items narrow at some pool sizes and not at others.
    std::mt19937 rng(17);
    for (int V : {16, 100, 1000, 2100, 5000}) {
        const int O = 37, half = 6;
        std::vector<uint8_t> start(static_cast<std::size_t>(V) * O);
        for (uint8_t& m : start) m = rng() % 50 == 0 ? 255 : 0;
        // Distances: members 10, in front 200, behind 5.
        std::vector<uint8_t> dist(start.size());
        for (uint8_t& d : dist) d = "\x0a\x0a\xc8\xc8\xc8\x05"[rng() % 6];
        std::vector<uint8_t> in(start.size() * 4), own(start.size() * 3);
        for (std::size_t i = 0; i < start.size(); ++i) {
            in[4 * i] = dist[i] == 10 ? static_cast<uint8_t>(1 + rng() % 255) : 0;
            in[4 * i + 1] = static_cast<uint8_t>(rng());
            own[3 * i] = static_cast<uint8_t>(rng());
        }
        int16_t reach[256];
        std::fill(std::begin(reach), std::end(reach), int16_t{-1});
        reach[200] = 9;
        HiddenFill f;
        f.dist = dist.data();
        f.stride = static_cast<std::size_t>(V);
        f.lo = 10;
        f.hi = 11;
        f.reach = reach;
        f.own8 = own.data();
        f.ownRow = 3 * static_cast<std::size_t>(V);
        f.ownPlanes = 3;

        struct Result {
            std::vector<uint8_t> mask, fillMask, in;
            std::vector<int32_t> rows, fillRows;
            bool operator==(const Result&) const = default;
        };
        auto run = [&](ThreadPool& pool) {
            Result r{start, start, in, std::vector<int32_t>(O, 1), std::vector<int32_t>(O, 2)};
            std::vector<int> scratch(static_cast<std::size_t>(V) * pool.size() + 1);
            grow_layer_mask(pool, r.mask.data(), V, O, half, r.rows.data(), scratch.data());
            fill_hidden_background(pool, f, V, O, r.in.data(), nullptr, r.fillMask.data(), r.fillRows.data());
            return r;
        };
        ThreadPool one(1);
        const Result want = run(one);
        ASSERT_NE(want.in, in) << "the case mirrors some members";
        ASSERT_NE(want.mask, start) << "and grows the mask";
        for (int threads : {2, 3, 8, 15}) {
            ThreadPool pool(threads);
            EXPECT_TRUE(run(pool) == want) << V << " columns, " << threads << " threads";
        }
    }
}
