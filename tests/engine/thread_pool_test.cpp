// The thread pool: every item once, polls, the thread count.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/thread_pool.h"

using namespace velum;

namespace {

void set_variable(const char* value) {
#ifdef _WIN32
    static std::string text;  // _putenv keeps the string itself
    text = std::string(kThreadsVariable) + "=" + (value ? value : "");
    _putenv(text.c_str());
#else
    if (value)
        setenv(kThreadsVariable, value, 1);
    else
        unsetenv(kThreadsVariable);
#endif
}

struct ThreadsVariable {
    explicit ThreadsVariable(const char* value) { set_variable(value); }
    ~ThreadsVariable() {
        set_variable(nullptr);
        set_render_threads(0);
    }
};

}  // namespace

TEST(ThreadPool, EveryItemRunsOnceOnAThreadOfThePool) {
    for (int threads : {1, 2, 5}) {
        ThreadPool pool(threads);
        EXPECT_EQ(pool.size(), threads);
        for (int count : {0, 1, 2, 7, 1000}) {
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
            std::atomic<int> badWorker{0};
            EXPECT_TRUE(pool.for_each(count, [&](int i, int w) {
                runs[static_cast<std::size_t>(i)].fetch_add(1);
                if (w < 0 || w >= pool.size()) badWorker.fetch_add(1);
            }));
            for (int i = 0; i < count; ++i) EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << threads << " " << i;
            EXPECT_EQ(badWorker.load(), 0);
        }
    }
}

TEST(ThreadPool, OneThreadRunsInOrderOnTheCaller) {
    ThreadPool pool(1);
    std::vector<int> order;
    const auto caller = std::this_thread::get_id();
    bool elsewhere = false;
    pool.for_each(5, [&](int i, int) {
        order.push_back(i);
        elsewhere |= std::this_thread::get_id() != caller;
    });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(elsewhere);
}

TEST(ThreadPool, PollRunsOnTheCallerAndStopsTheJob) {
    ThreadPool pool(4);
    const auto caller = std::this_thread::get_id();
    constexpr int kCount = 100000;
    std::atomic<int> done{0};
    std::atomic<bool> stopped{false};
    bool pollElsewhere = false;
    int polls = 0;
    // Workers hold their items until the poll has asked to stop, so the job
    // cannot run out of items before the stop arrives.
    const bool complete = pool.for_each(
        kCount,
        [&](int, int) {
            if (std::this_thread::get_id() != caller)
                while (!stopped.load()) std::this_thread::yield();
            done.fetch_add(1);
        },
        [&] {
            pollElsewhere |= std::this_thread::get_id() != caller;
            if (++polls < 3) return false;
            stopped.store(true);
            return true;
        });
    EXPECT_FALSE(complete);
    EXPECT_FALSE(pollElsewhere);
    EXPECT_LT(done.load(), kCount);
    // A stopped job leaves the pool ready for the next one.
    std::atomic<int> next{0};
    EXPECT_TRUE(pool.for_each(50, [&](int, int) { next.fetch_add(1); }));
    EXPECT_EQ(next.load(), 50);
}

TEST(ThreadPool, ManyShortJobsInARow) {
    ThreadPool pool(6);
    long long total = 0;
    for (int job = 0; job < 2000; ++job) {
        std::atomic<long long> sum{0};
        pool.for_each(job % 17, [&](int i, int) { sum.fetch_add(i + 1); });
        total += sum.load();
    }
    long long want = 0;
    for (int job = 0; job < 2000; ++job) want += static_cast<long long>(job % 17) * (job % 17 + 1) / 2;
    EXPECT_EQ(total, want);
}

TEST(ThreadPool, ThreadCountFromOverrideVariableOrCores) {
    const unsigned cores = std::thread::hardware_concurrency();
    const int all = cores == 0 ? 1 : static_cast<int>(cores);
    {
        ThreadsVariable v(nullptr);
        EXPECT_EQ(render_thread_count(), std::min(all, 256));
    }
    {
        ThreadsVariable v("3");
        EXPECT_EQ(render_thread_count(), 3);
        set_render_threads(5);  // the program's own choice wins
        EXPECT_EQ(render_thread_count(), 5);
    }
    for (const char* bad : {"0", "-2", "two", "4x", ""}) {
        ThreadsVariable v(bad);
        EXPECT_EQ(render_thread_count(), std::min(all, 256)) << bad;
    }
    {
        ThreadsVariable v("100000");
        EXPECT_EQ(render_thread_count(), 256);
    }
}
