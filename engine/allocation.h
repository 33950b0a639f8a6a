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

// Arms a failure for the lifetime of a scope (tests).
class ScopedAllocFailure {
public:
    explicit ScopedAllocFailure(long nth, bool by_exception = false) { arm_alloc_failure(nth, by_exception); }
    ~ScopedAllocFailure() { disarm_alloc_failure(); }
    ScopedAllocFailure(const ScopedAllocFailure&) = delete;
    ScopedAllocFailure& operator=(const ScopedAllocFailure&) = delete;
};

}  // namespace velum
