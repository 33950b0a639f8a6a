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
        quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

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
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
            if (quit_) return;
            seen = generation_;
        }
        take_items(worker);
        std::lock_guard<std::mutex> lock(mutex_);
        if (--busy_ == 0) idle_.notify_one();
    }
}

bool ThreadPool::run(int count, Body body, Poll poll) {
    if (count <= 0) return true;
    if (workers_.empty() || count == 1) {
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
    {
        std::lock_guard<std::mutex> lock(mutex_);
        busy_ = static_cast<int>(workers_.size());
        ++generation_;
    }
    wake_.notify_all();

    for (;;) {
        if (poll()) {
            stop_.store(true);
            break;
        }
        const int item = next_.fetch_add(1, std::memory_order_relaxed);
        if (item >= count_) break;
        body(item, 0);
    }

    std::unique_lock<std::mutex> lock(mutex_);
    while (busy_ > 0) {
        if (!poll.call) {
            idle_.wait(lock);
            continue;
        }
        // Keep answering the host while the workers finish their last items.
        idle_.wait_for(lock, std::chrono::milliseconds(2));
        if (busy_ == 0 || stop_.load()) continue;
        lock.unlock();
        if (poll()) stop_.store(true);
        lock.lock();
    }
    return !stop_.load();
}

}  // namespace velum
