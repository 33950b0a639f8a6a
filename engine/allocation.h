// Heap allocation for every buffer the plug-in owns.
//
// All owned buffers go through try_alloc so that a failed allocation, whether
// the allocator returns null or throws, reaches the caller as a null pointer.
// Tests can arm a failure of the n-th allocation from now on, which is how every
// out-of-memory path is exercised rather than merely claimed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

namespace velum {

// Raw allocation through the hook. Returns null on failure; throws std::bad_alloc
// when a test armed a failure "by exception" (callers use try_alloc instead).
void* hooked_malloc(std::size_t bytes);
void hooked_free(void* p) noexcept;

// Test controls. nth = 1 fails the very next allocation, 2 the one after it, ...
// by_exception: the armed allocation throws std::bad_alloc instead of returning null.
void arm_alloc_failure(long nth, bool by_exception = false);
void disarm_alloc_failure();
// Allocations made through the hook since the process started (successful or not).
long alloc_calls();
// Blocks allocated through the hook and not yet freed.
long live_allocations();

// count elements of T, uninitialised; null on failure or size overflow. Never throws.
template <class T>
T* try_alloc(std::size_t count) noexcept {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) return nullptr;
    try {
        return static_cast<T*>(hooked_malloc(count * sizeof(T)));
    } catch (...) {
        return nullptr;
    }
}

// Frees p if present and sets it to null; safe to call twice.
template <class T>
void release(T*& p) noexcept {
    if (p) {
        hooked_free(const_cast<void*>(static_cast<const void*>(p)));
        p = nullptr;
    }
}

// One owned heap buffer of T: released when replaced, reset or destroyed, so
// every exit of its owner frees it. Reads as the plain pointer it holds.
template <class T>
class HeapBuffer {
public:
    HeapBuffer() = default;
    ~HeapBuffer() { reset(); }
    HeapBuffer(const HeapBuffer&) = delete;
    HeapBuffer& operator=(const HeapBuffer&) = delete;
    HeapBuffer(HeapBuffer&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    HeapBuffer& operator=(HeapBuffer&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    // count elements through try_alloc, the old buffer freed first; false when none came.
    bool allocate(std::size_t count) noexcept {
        reset();
        p_ = try_alloc<T>(count);
        return p_ != nullptr;
    }
    // Frees the buffer held and takes p (from try_alloc) in its place.
    void reset(T* p = nullptr) noexcept {
        velum::release(p_);
        p_ = p;
    }
    T* get() const noexcept { return p_; }
    operator T*() const noexcept { return p_; }

private:
    T* p_ = nullptr;
};

template <class T>
void release(HeapBuffer<T>& b) noexcept {
    b.reset();
}

// Arms a failure for the lifetime of a scope (tests).
class ScopedAllocFailure {
public:
    explicit ScopedAllocFailure(long nth, bool by_exception = false) { arm_alloc_failure(nth, by_exception); }
    ~ScopedAllocFailure() { disarm_alloc_failure(); }
    ScopedAllocFailure(const ScopedAllocFailure&) = delete;
    ScopedAllocFailure& operator=(const ScopedAllocFailure&) = delete;
};

}  // namespace velum
