// The machinery the banded PNG and TIFF writers share: bands prepared on every
// thread and handed to the file strictly in order, and a deflate
// stream set up once per thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <zlib.h>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/types.h>
#endif

#include "hostapi/velumbrant_host_settings.h"

namespace velum::host::files {

// Threads for a write of `bands` bands: the caller's count, else the module's
// rule (a valid VELUMBRANT_THREADS caps it, else every core), never more than
// there are bands.
inline int band_threads(int wanted, int bands) {
    constexpr int kMaxThreads = 256;
    int threads = wanted;
    if (threads <= 0) {
        const char* env = std::getenv(published::kThreadsVariable);
        char* end = nullptr;
        const long capped = env && *env ? std::strtol(env, &end, 10) : 0;
        threads = end && *end == '\0' && capped > 0 ? static_cast<int>(std::min<long>(capped, kMaxThreads))
                                                     : static_cast<int>(std::thread::hardware_concurrency());
    }
    return std::clamp(threads, 1, std::min(std::max(bands, 1), kMaxThreads));
}

// Workers that never join late.
struct NoLateWorkers {
    bool operator()(int) const { return false; }
};

// Runs body(item, worker) for every item of [0, count) on `threads` threads,
// the calling one included, handing items out in increasing order; `late`
// more threads (workers threads .. threads + late - 1) take the items still
// left once gate(worker) returns true on them, and none if it returns false. A thread that
// cannot be started leaves fewer workers; the calling thread alone still
// finishes every item.
template <class Body, class Gate = NoLateWorkers>
void for_each_item(int threads, int count, Body&& body, int late = 0, Gate&& gate = Gate{}) {
    std::atomic<int> next{0};
    auto work = [&](int worker) {
        for (int item = next.fetch_add(1); item < count; item = next.fetch_add(1)) body(item, worker);
    };
    std::vector<std::thread> workers;
    try {
        workers.reserve(static_cast<std::size_t>(std::max(threads - 1, 0) + std::max(late, 0)));
        for (int w = 1; w < threads; ++w) workers.emplace_back(work, w);
        for (int w = threads; w < threads + late; ++w)
            workers.emplace_back([&, w] {
                if (gate(w)) work(w);
            });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    work(0);
    for (std::thread& t : workers) t.join();
}

// Rows in a band of about `bytes` (the default where bytes is 0), at least one.
inline int rows_per_band(std::size_t bytes, std::size_t default_bytes, std::size_t row_bytes, int height) {
    return static_cast<int>(std::clamp<std::size_t>((bytes > 0 ? bytes : default_bytes) / row_bytes, 1,
                                                    static_cast<std::size_t>(height)));
}

// One space per thread, the first `ready` of them set up by setup(space) on
// the calling thread, so those workers allocate nothing; the others are left
// for late workers to set up when they join. False when memory runs short or
// a setup fails.
template <class Space, class Setup>
bool make_spaces(int threads, std::unique_ptr<Space[]>& spaces, Setup&& setup, int ready = -1) {
    if (ready < 0) ready = threads;
    try {
        spaces = std::make_unique<Space[]>(static_cast<std::size_t>(threads));
        for (int i = 0; i < ready; ++i)
            if (!setup(spaces[static_cast<std::size_t>(i)])) return false;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// setup(space) as a late worker may call it on its own thread: memory running
// short there is a false, not an exception that would end the program.
template <class Setup>
auto setup_on_any_thread(Setup setup) {
    return [setup](auto& space) {
        try {
            return setup(space);
        } catch (const std::bad_alloc&) {
            return false;
        }
    };
}

// Runs prepare(band, worker) for every band of [0, bands) on `threads` threads, and
// commit(band, worker) for each one in band order, right after its prepare, on
// the same thread. Items are handed out in increasing order, so the band a
// thread waits for is always being prepared by a thread that waits for nothing
// later: the wait cannot close a cycle. A worker's space is free again once its
// band is committed. After the first false (from either) the remaining bands are
// neither prepared nor committed, and the result is false. Late workers join
// as for_each_item has them.
template <class Prepare, class Commit, class Gate = NoLateWorkers>
bool run_bands_in_order(int threads, int bands, Prepare&& prepare, Commit&& commit, int late = 0,
                        Gate&& gate = Gate{}) {
    std::mutex mutex;
    std::condition_variable turn;
    int next = 0;
    std::atomic<bool> failed{false};
    for_each_item(threads, bands, [&](int band, int worker) {
        bool ok = !failed.load(std::memory_order_relaxed) && prepare(band, worker);
        std::unique_lock<std::mutex> lock(mutex);
        turn.wait(lock, [&] { return next == band; });
        if (ok && !failed.load()) ok = commit(band, worker);
        if (!ok) failed.store(true);
        ++next;
        lock.unlock();
        turn.notify_all();
    }, late, gate);
    return !failed.load();
}

// One deflate stream, set up on the calling thread (zlib allocates its window
// there) and reset for every band on the worker that owns it.
class Deflater {
public:
    // window_bits as for deflateInit2: negative for raw deflate, 15 for a zlib stream.
    bool open(int level, int window_bits, int strategy) {
        ready_ = deflateInit2(&z_, level, Z_DEFLATED, window_bits, 8, strategy) == Z_OK;
        return ready_;
    }
    ~Deflater() {
        if (ready_) deflateEnd(&z_);
    }
    Deflater() = default;
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    z_stream& stream() { return z_; }

private:
    z_stream z_{};
    bool ready_ = false;
};

// Starts the system writing a file's pages to the disk behind its writer, a
// few megabytes at a time, without waiting for them. A file put in place by
// renaming it over another is written out whole first (ext4 does so, that a
// crash cannot leave it empty); tens of megabytes still in memory then keep
// the command waiting at its very end.
class WriteBehind {
public:
    explicit WriteBehind(std::FILE* f) : f_(f) {}
    // After each part handed to the file.
    void wrote() {
#if defined(__linux__)
        const off_t at = ftello(f_);
        if (at < 0 || at - started_ < kStep || std::fflush(f_) != 0) return;
        (void)sync_file_range(fileno(f_), started_, at - started_, SYNC_FILE_RANGE_WRITE);
        started_ = at;
#endif
    }

private:
    static constexpr long long kStep = 2ll << 20;
    std::FILE* f_;
    long long started_ = 0;
};

}  // namespace velum::host::files
