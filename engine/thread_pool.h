// A small pool of worker threads for one render.
//
// The render that owns the pool runs jobs on it: a job is a count of items
// (rows, columns, stripes) handed out one at a time to the workers and to the
// calling thread, which takes items itself. Only the calling thread calls poll(),
// between its items and while it waits for the workers' last ones, so progress
// and abort reach the host on the thread that called the plug-in. A poll that
// returns true stops the job: no new items are handed out, the items already
// taken finish, and run() returns false.
//
// Items must be independent (each writes only its own part of the output).
// Workers must not allocate owned buffers or call the host. Nothing throws: a
// thread that cannot be started leaves a smaller pool (size() 1 = everything runs
// on the calling thread). The destructor stops and joins every worker, so no
// thread outlives the render that created the pool.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace velum {

// Name of the environment variable that caps the threads of a render; a positive
// integer N means at most N threads (the calling one included).
inline constexpr const char kThreadsVariable[] = "VELUMBRANT_THREADS";

// Threads a render uses: the override of set_render_threads when it is positive,
// else VELUMBRANT_THREADS when it holds a positive integer, else every core
// (std::thread::hardware_concurrency, at least 1). At most 256.
int render_thread_count();
// Programmatic override for hosts and tests; 0 restores the variable/default.
void set_render_threads(int threads);

// A borrowed callable: body(item, worker) with worker in [0, size()).
struct PoolBody {
    void* object = nullptr;
    void (*call)(void* object, int item, int worker) = nullptr;
    void operator()(int item, int worker) const { call(object, item, worker); }
};
// A borrowed poll of the calling thread: true = stop the job.
struct PoolPoll {
    void* object = nullptr;
    bool (*call)(void* object) = nullptr;
    bool operator()() const { return call && call(object); }
};

// A borrowed task of the calling thread's own.
struct PoolTask {
    void* object = nullptr;
    void (*call)(void* object) = nullptr;
    void operator()() const {
        if (call) call(object);
    }
};

class ThreadPool {
public:
    using Body = PoolBody;
    using Poll = PoolPoll;

    // threads counts the calling thread; threads - 1 workers are started.
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Threads taking part in a job, the calling one included.
    int size() const { return static_cast<int>(workers_.size()) + 1; }

    // Runs body for every item of [0, count) and returns true, or false when poll
    // stopped the job. Must be called from the thread that created the pool.
    bool run(int count, Body body, Poll poll = {});
    // As run, but the calling thread first does side() while the workers start
    // on the items, then takes items itself: serial work that needs none of
    // the items' results hides behind them. side must not use the pool; it
    // runs on the calling thread, so it may allocate.
    bool run_beside(int count, Body body, PoolTask side, Poll poll = {});

    // Convenience: any callable f(item, worker); p() -> bool.
    template <class F>
    bool for_each(int count, F&& f) {
        using Fn = std::remove_reference_t<F>;
        return run(count, Body{const_cast<void*>(static_cast<const void*>(&f)),
                               [](void* o, int i, int w) { (*static_cast<Fn*>(o))(i, w); }});
    }
    template <class F, class P>
    bool for_each(int count, F&& f, P&& p) {
        using Fn = std::remove_reference_t<F>;
        using Pn = std::remove_reference_t<P>;
        return run(count,
                   Body{const_cast<void*>(static_cast<const void*>(&f)),
                        [](void* o, int i, int w) { (*static_cast<Fn*>(o))(i, w); }},
                   Poll{const_cast<void*>(static_cast<const void*>(&p)),
                        [](void* o) -> bool { return (*static_cast<Pn*>(o))(); }});
    }

    template <class F, class S>
    bool for_each_beside(int count, F&& f, S&& side) {
        using Fn = std::remove_reference_t<F>;
        using Sn = std::remove_reference_t<S>;
        return run_beside(count,
                          Body{const_cast<void*>(static_cast<const void*>(&f)),
                               [](void* o, int i, int w) { (*static_cast<Fn*>(o))(i, w); }},
                          PoolTask{const_cast<void*>(static_cast<const void*>(&side)),
                                   [](void* o) { (*static_cast<Sn*>(o))(); }});
    }

private:
    void worker_main(int worker);
    // Takes and runs items of the current job until none is left or it stopped.
    void take_items(int worker);
    std::vector<std::thread> workers_;
    // A job is published by bumping generation_ and opening it (openJob_). A
    // worker joins by counting itself in active_ and then checking the job is
    // still open; the caller closes the job when every item is taken and waits
    // only for the workers that joined, never for one that was slow to wake.
    // Workers spin on generation_ briefly before they sleep on wake_, so the many
    // short jobs of a render do not pay a sleep and a wake-up each.
    std::atomic<uint64_t> generation_{0};
    std::atomic<uint64_t> openJob_{0};
    std::atomic<int> active_{0};
    std::atomic<int> sleepers_{0};
    std::atomic<bool> callerAsleep_{false};
    std::atomic<bool> quit_{false};
    std::mutex mutex_;
    std::condition_variable wake_;  // workers wait here for a new job
    std::condition_variable idle_;  // the caller waits here for the workers

    Body body_;
    int count_ = 0;
    std::atomic<int> next_{0};
    std::atomic<bool> stop_{false};
};

// Items of `grain` consecutive indices covering [0, total): how many there are.
constexpr int chunk_count(int total, int grain) { return total <= 0 ? 0 : (total + grain - 1) / grain; }

}  // namespace velum
