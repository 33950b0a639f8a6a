// pre_process_RGB: scaling, the lent working copy, refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "engine/allocation.h"
#include "engine/qv_engine.h"
#include "engine/thread_pool.h"

using namespace velum;

namespace {

// The destructor gives the buffers back even when a failed ASSERT leaves the test early.
struct Pass {
    std::unique_ptr<QVEngine> e = std::make_unique<QVEngine>();
    ~Pass() { e->release_all(); }
};

}  // namespace

TEST(PreProcess, EightBitCoverageScaling) {
    // c0 -> trunc(0.3 * c0 + 0.5); colours are kept whenever c0 > 0.
    struct Case {
        uint8_t c0;
        uint16_t want;
    } cases[] = {{255, 77}, {1, 0}, {2, 1}, {100, 30}, {128, 38}};
    // With weight 0.3, 255 gives 77.0 and so 77, 1 gives 0.8 and so 0, 2 gives 1.1 and so 1, 100
    // gives 30.5 and so 30, and 128 gives 38.9 and so 38.
    for (const Case& c : cases) {
        Pass p;
        std::vector<uint8_t> src = {c.c0, 10, 20, 30};
        p.e->set_weights(0.3f, nullptr);
        p.e->set_mask(nullptr, 0, nullptr);
        p.e->set_source(1, 1, src.data(), 4, nullptr, 4, 256);
        ASSERT_EQ(p.e->pre_process_RGB(), 1);
        // The working copy holds 16-bit words for 8-bit input too.
        const uint16_t* out = p.e->Src_Data_sh;
        EXPECT_EQ(out[0], c.want) << int(c.c0);
        EXPECT_EQ(out[1], 10);
        EXPECT_EQ(out[2], 20);
        EXPECT_EQ(out[3], 30);
    }
}

TEST(PreProcess, SixteenBitAndZeroCoverage) {
    Pass p;
    // The first pixel has full coverage, and 0.3 * 32768 = 9830.4 is stored as 9830. The second
    // has coverage 0 but nonzero colours, which must not get through.
    std::vector<uint16_t> src = {32768, 1000, 32768, 5, 0, 77, 88, 99};
    const auto copy = src;
    p.e->set_weights(0.3f, nullptr);
    p.e->set_mask(nullptr, 0, nullptr);
    // The stride counts 16-bit words, not bytes: two pixels of four.
    p.e->set_source(2, 1, nullptr, 0, src.data(), 8, 32769);
    ASSERT_EQ(p.e->pre_process_RGB(), 1);
    const uint16_t* out = p.e->Src_Data_sh;
    EXPECT_EQ(out[0], 9830);
    EXPECT_EQ(out[1], 1000);
    EXPECT_EQ(out[2], 32768);
    EXPECT_EQ(out[3], 5);
    for (int k = 4; k < 8; ++k) EXPECT_EQ(out[k], 0) << "a pixel outside the step is all zero";
    EXPECT_EQ(src, copy) << "the input is left unchanged";
}

TEST(PreProcess, InactiveRowsAreZeroed) {
    const int w = 3, h = 3;
    // Coverage and colours are all 200, and weight 1 maps 200 to 200, so any other value in the
    // copy is a fault of the row handling.
    std::vector<uint8_t> src(w * h * 4, 200);
    for (bool withRows : {true, false}) {
        Pass p;
        // Any nonzero entry makes a row active, so the 2 must behave like the 1. Without the array
        // all rows are active.
        int32_t rows[3] = {1, 0, 2};
        p.e->set_weights(1.0f, nullptr);
        p.e->set_mask(nullptr, 0, withRows ? rows : nullptr);
        p.e->set_source(w, h, src.data(), w * 4, nullptr, 0, 256);
        ASSERT_EQ(p.e->pre_process_RGB(), 1);
        // The copy's stride, again in words and without padding: 12 for three pixels.
        EXPECT_EQ(p.e->srcStride, w * 4);
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < w * 4; ++i) {
                const uint16_t want = (withRows && y == 1) ? 0 : 200;
                ASSERT_EQ(p.e->Src_Data_sh[y * w * 4 + i], want) << "row " << y;
            }
    }
}

TEST(PreProcess, Failures) {
    std::vector<uint8_t> src(16, 9);
    {
        Pass p;
        p.e->set_source(2, 2, src.data(), 8, nullptr, 0, 256);
        ASSERT_EQ(p.e->pre_process_RGB(), 1);
        uint16_t* first = p.e->Src_Data_sh;
        // A second call without a release in between is refused, as overwriting the pointer would
        // lose the first buffer.
        EXPECT_EQ(p.e->pre_process_RGB(), 0);
        EXPECT_EQ(p.e->status, 17);
        EXPECT_STREQ(p.e->message, "Src_Data_sh is not NULL before allocation at pre_process_RGB()");
        EXPECT_EQ(p.e->Src_Data_sh, first) << "the held buffer is neither lost nor replaced";
    }
    for (bool by_exception : {false, true}) {
        Pass p;
        const long live = live_allocations();
        p.e->set_source(2, 2, src.data(), 8, nullptr, 0, 256);
        // Fails the first allocation, once by a null result and once by an exception; both must
        // end in the same status and message. Declared after p, the guard is gone before p
        // releases its buffers.
        ScopedAllocFailure guard(1, by_exception);
        EXPECT_EQ(p.e->pre_process_RGB(), 0);
        EXPECT_EQ(p.e->status, 16);
        EXPECT_STREQ(p.e->message,
                     "Can not allocate Src_Data_sh at pre_process_RGB() (not enough memory)");
        EXPECT_EQ(p.e->Src_Data_sh, nullptr);
        EXPECT_EQ(live_allocations(), live);
    }
}

// A working copy lent for a render is filled in place of a fresh one, and handed
// back when the pass releases its buffers: nothing is allocated or freed, and the
// engine holds nothing afterwards. A lent copy too small for the pass is not used.
TEST(PreProcess, LentWorkingCopyIsFilledAndHandedBack) {
    std::vector<uint8_t> src(2 * 2 * 4, 40);
    struct Case {
        // The 2 by 2 step needs 16 words: 16 fits exactly, 64 has room to spare and 15 is one
        // short.
        std::size_t lentWords;
        bool used;
    } cases[] = {{16, true}, {64, true}, {15, false}};
    for (const Case& c : cases) {
        Pass p;
        // The 7 differs from the source's 40, so lent[0] tells later whether the copy was written.
        std::vector<uint16_t> lent(c.lentWords, 7);
        p.e->set_weights(1.0f, nullptr);
        p.e->set_mask(nullptr, 0, nullptr);
        p.e->set_source(2, 2, src.data(), 8, nullptr, 0, 256);
        p.e->lend_working_copy(lent.data(), lent.size());
        // Baselines for two checks: calls shows whether a buffer was requested at all, live
        // whether one is still held at the end.
        const long calls = alloc_calls(), live = live_allocations();
        ASSERT_EQ(p.e->pre_process_RGB(), 1);
        EXPECT_EQ(p.e->Src_Data_sh == lent.data(), c.used) << c.lentWords;
        // A copy that is too small is no error; the engine makes its own buffer with one
        // allocation.
        EXPECT_EQ(alloc_calls() - calls, c.used ? 0 : 1) << c.lentWords;
        for (int i = 0; i < 16; ++i) ASSERT_EQ(p.e->Src_Data_sh[i], 40) << i;
        // Must free the engine's own buffer in the 15-word case but merely drop the pointer in the
        // others, since that memory belongs to the vector.
        p.e->release_all();
        EXPECT_EQ(p.e->leak_check(), 0);
        EXPECT_EQ(live_allocations(), live) << c.lentWords;
        EXPECT_EQ(lent[0], c.used ? 40 : 7) << "the lent copy stays with its owner";
        // lent is declared after p and destroyed first, so the loan is withdrawn before p's
        // destructor calls release_all.
        p.e->lend_working_copy(nullptr, 0);
    }
}

// The driver's items ride in the working copy's job: each runs once, on a
// thread of the pool with its own worker index, and reset_layer drops them.
TEST(PreProcess, DriverItemsRunOnceEachInTheCopysJob) {
    // 37 items do not divide evenly among four threads, so an error in sharing them out would show
    // as a missed or repeated item.
    const int w = 5, h = 40, items = 37;
    std::vector<uint8_t> src(w * h * 4, 200);
    for (int threads : {1, 4}) {
        ThreadPool pool(threads);
        Pass p;
        p.e->pool = &pool;
        // Written from several threads at once, hence the atomics. threads is set before the job
        // starts and just read during it.
        struct Seen {
            std::atomic<int> runs[items] = {};
            std::atomic<bool> badWorker{false};
            int threads = 0;
        } seen;
        seen.threads = pool.size();
        p.e->set_weights(1.0f, nullptr);
        p.e->set_mask(nullptr, 0, nullptr);
        p.e->set_source(w, h, src.data(), w * 4, nullptr, 0, 256);
        // The callback captures nothing and reaches its state through the pointer passed back as
        // o, so seen has to live until the job is over.
        p.e->set_driver_items(items, &seen, [](void* o, int item, int worker) {
            Seen& s = *static_cast<Seen*>(o);
            // Counting, not setting a flag, makes a second run of the same item visible as 2.
            s.runs[item].fetch_add(1);
            if (worker < 0 || worker >= s.threads) s.badWorker = true;
        });
        // The counters are read right after this, so the call must not return before the last item
        // has finished.
        ASSERT_EQ(p.e->pre_process_RGB(), 1);
        for (int i = 0; i < items; ++i) EXPECT_EQ(seen.runs[i].load(), 1) << "item " << i << ", threads " << threads;
        EXPECT_FALSE(seen.badWorker.load());
        for (int i = 0; i < w * h * 4; ++i) ASSERT_EQ(p.e->Src_Data_sh[i], 200) << i;
        // Without this release the next pre_process_RGB would be refused with status 17.
        p.e->release_all();

        p.e->reset_layer();
        // Succeeds without another set_source, so reset_layer drops the items but leaves the
        // source in place.
        ASSERT_EQ(p.e->pre_process_RGB(), 1);
        // Still 1 from the first job; a kept item would now show 2.
        for (int i = 0; i < items; ++i) EXPECT_EQ(seen.runs[i].load(), 1) << "reset_layer dropped the items";
        p.e->pool = nullptr;
    }
}
