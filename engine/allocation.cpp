// The allocation hook behind try_alloc, with the armed failures and the
// counts the tests read.
#include "engine/allocation.h"

#include <atomic>
#include <cstdlib>

namespace velum {
namespace {
std::atomic<long> g_calls{0};
std::atomic<long> g_live{0};
std::atomic<long> g_fail_at{0};  // absolute call number that fails; 0 = none
std::atomic<bool> g_fail_throw{false};
}  // namespace

void* hooked_malloc(std::size_t bytes) {
    const long call = ++g_calls;
    const long fail_at = g_fail_at.load();
    if (fail_at != 0 && call == fail_at) {
        g_fail_at = 0;
        if (g_fail_throw.load()) throw std::bad_alloc();
        return nullptr;
    }
    void* p = std::malloc(bytes ? bytes : 1);
    if (p) ++g_live;
    return p;
}

void hooked_free(void* p) noexcept {
    if (!p) return;
    --g_live;
    std::free(p);
}

void arm_alloc_failure(long nth, bool by_exception) {
    g_fail_throw = by_exception;
    g_fail_at = nth > 0 ? g_calls.load() + nth : 0;
}

void disarm_alloc_failure() { g_fail_at = 0; }

long alloc_calls() { return g_calls.load(); }
long live_allocations() { return g_live.load(); }

}  // namespace velum
