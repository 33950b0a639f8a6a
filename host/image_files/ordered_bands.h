// The machinery the banded PNG and TIFF writers share: bands prepared on every
// thread of a pool and handed to the file strictly in order, and a deflate
// stream set up once per thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>

#include <zlib.h>

#include "engine/thread_pool.h"

namespace velum::host::files {

// Threads for a write of `bands` bands: the caller's count, else the render's
// rule (VELUMBRANT_THREADS caps it), never more than there are bands.
inline int band_threads(int wanted, int bands) {
    return std::clamp(wanted > 0 ? wanted : render_thread_count(), 1, std::max(bands, 1));
}

// Rows in a band of about `bytes` (the default where bytes is 0), at least one.
inline int rows_per_band(std::size_t bytes, std::size_t default_bytes, std::size_t row_bytes, int height) {
    return static_cast<int>(std::clamp<std::size_t>((bytes > 0 ? bytes : default_bytes) / row_bytes, 1,
                                                    static_cast<std::size_t>(height)));
}

// One space per thread, each set up by setup(space) on the calling thread, so
// the workers allocate nothing; false when memory runs short or a setup fails.
template <class Space, class Setup>
bool make_spaces(int threads, std::unique_ptr<Space[]>& spaces, Setup&& setup) {
    try {
        spaces = std::make_unique<Space[]>(static_cast<std::size_t>(threads));
        for (int i = 0; i < threads; ++i)
            if (!setup(spaces[static_cast<std::size_t>(i)])) return false;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Runs prepare(band, worker) for every band of [0, bands) on the pool, and
// commit(band, worker) for each one in band order, right after its prepare, on
// the same thread. Items are handed out in increasing order, so the band a
// thread waits for is always being prepared by a thread that waits for nothing
// later: the wait cannot close a cycle. A worker's space is free again once its
// band is committed. After the first false (from either) the remaining bands are
// neither prepared nor committed, and the result is false.
template <class Prepare, class Commit>
bool run_bands_in_order(ThreadPool& pool, int bands, Prepare&& prepare, Commit&& commit) {
    std::mutex mutex;
    std::condition_variable turn;
    int next = 0;
    std::atomic<bool> failed{false};
    pool.for_each(bands, [&](int band, int worker) {
        bool ok = !failed.load(std::memory_order_relaxed) && prepare(band, worker);
        std::unique_lock<std::mutex> lock(mutex);
        turn.wait(lock, [&] { return next == band; });
        if (ok && !failed.load()) ok = commit(band, worker);
        if (!ok) failed.store(true);
        ++next;
        lock.unlock();
        turn.notify_all();
    });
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

}  // namespace velum::host::files
