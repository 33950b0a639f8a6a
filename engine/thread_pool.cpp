// The render's worker threads and their job hand-out.
#include "engine/thread_pool.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace velum {

namespace {

constexpr int kMaxThreads = 256;
std::atomic<int> g_override{0};

// A positive decimal integer, or 0.
int parse_count(const char* text) {
    if (!text || !*text) return 0;
    long v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return 0;
        v = v * 10 + (*p - '0');
        if (v > kMaxThreads) return kMaxThreads;
    }
    return static_cast<int>(v);
}

}  // namespace

int render_thread_count() {
    const int forced = g_override.load();
    if (forced > 0) return std::min(forced, kMaxThreads);
    const int fromEnv = parse_count(std::getenv(kThreadsVariable));
    if (fromEnv > 0) return fromEnv;
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(cores), 1, kMaxThreads);
}

void set_render_threads(int threads) { g_override.store(std::max(threads, 0)); }

ThreadPool::ThreadPool(int threads) {
    const int wanted = std::clamp(threads, 1, kMaxThreads) - 1;
    try {
        workers_.reserve(static_cast<std::size_t>(wanted));
        for (int w = 1; w <= wanted; ++w) workers_.emplace_back([this, w] { worker_main(w); });
    } catch (...) {
        // Fewer threads is still a working pool; the calling thread always takes part.
    }
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_.store(true);
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

namespace {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// How long a thread spins before it sleeps: longer than the serial stretches
// between the short jobs of a render step (a pause lasts from a few to some
// tens of nanoseconds, so the time is read rather than the pauses counted).
constexpr auto kSpinTime = std::chrono::microseconds(250);
constexpr int kPausesPerLook = 32;

// Spins until done() or kSpinTime has passed; returns done().
template <class Done>
bool spin_until(Done&& done) {
    const auto end = std::chrono::steady_clock::now() + kSpinTime;
    for (;;) {
        for (int i = 0; i < kPausesPerLook; ++i) {
            if (done()) return true;
            cpu_relax();
        }
        if (std::chrono::steady_clock::now() >= end) return done();
    }
}

}  // namespace

void ThreadPool::take_items(int worker) {
    while (!stop_.load(std::memory_order_relaxed)) {
        const int item = next_.fetch_add(1, std::memory_order_relaxed);
        if (item >= count_) break;
        body_(item, worker);
    }
}

void ThreadPool::worker_main(int worker) {
    uint64_t seen = 0;
    for (;;) {
        uint64_t g = seen;
        spin_until([&] {
            g = generation_.load();
            return g != seen || quit_.load(std::memory_order_relaxed);
        });
        if (g == seen) {
            std::unique_lock<std::mutex> lock(mutex_);
            sleepers_.fetch_add(1);
            wake_.wait(lock, [&] { return quit_.load() || generation_.load() != seen; });
            sleepers_.fetch_sub(1);
            g = generation_.load();
        }
        if (quit_.load()) return;
        seen = g;
        active_.fetch_add(1);
        if (openJob_.load() == g) take_items(worker);
        if (active_.fetch_sub(1) == 1 && callerAsleep_.load()) {
            std::lock_guard<std::mutex> lock(mutex_);
            idle_.notify_one();
        }
    }
}

bool ThreadPool::run(int count, Body body, Poll poll) { return run_beside(count, body, PoolTask{}, poll); }

bool ThreadPool::run_beside(int count, Body body, PoolTask side, Poll poll) {
    if (workers_.empty() || count <= 1) {
        side();
        for (int i = 0; i < count; ++i) {
            if (poll()) return false;
            body(i, 0);
        }
        return true;
    }

    body_ = body;
    count_ = count;
    next_.store(0);
    stop_.store(false);
    const uint64_t g = generation_.load() + 1;
    openJob_.store(g);
    generation_.store(g);
    if (sleepers_.load() > 0) {
        // Passing through the lock orders the new generation before any
        // sleeper's check; waking them after it is released spares each woken
        // worker a wait for the lock the caller would still hold.
        { std::lock_guard<std::mutex> lock(mutex_); }
        wake_.notify_all();
    }
    side();

    for (;;) {
        if (poll()) {
            stop_.store(true);
            break;
        }
        const int item = next_.fetch_add(1, std::memory_order_relaxed);
        if (item >= count_) break;
        body(item, 0);
    }
    openJob_.store(0);

    // Wait for the workers still on their last items, answering the host meanwhile.
    spin_until([&] { return active_.load() == 0; });
    while (active_.load() > 0) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            callerAsleep_.store(true);
            if (active_.load() > 0) {
                if (poll.call)
                    idle_.wait_for(lock, std::chrono::milliseconds(2));
                else
                    idle_.wait(lock, [&] { return active_.load() == 0; });
            }
            callerAsleep_.store(false);
        }
        if (active_.load() > 0 && !stop_.load() && poll()) stop_.store(true);
    }
    return !stop_.load();
}

}  // namespace velum
