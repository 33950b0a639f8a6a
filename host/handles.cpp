// The handle procedures and the set of live handles they check against.
#include "host/handles.h"

#include <set>

namespace velum::host {

namespace {

std::set<HandleRecord*>& live_handles() {
    static auto* handles = new std::set<HandleRecord*>;
    return *handles;
}

Handle VELUM_HOSTCALL new_proc(int32 size) { return handle_new(size); }
void VELUM_HOSTCALL dispose_proc(Handle h) { handle_dispose(h); }
int32 VELUM_HOSTCALL size_proc(Handle h) { return is_handle(h) ? static_cast<int32>(h->bytes.size()) : 0; }
OSErr VELUM_HOSTCALL set_size_proc(Handle h, int32 size) {
    if (!is_handle(h) || size < 0) return filterBadParameters;
    if (h->locks > 0) return -117;  // a locked handle cannot move
    h->bytes.resize(static_cast<size_t>(size), 0);
    return noErr;
}
Ptr VELUM_HOSTCALL lock_proc(Handle h, Boolean) {
    if (!is_handle(h)) return nullptr;
    ++h->locks;
    return h->bytes.empty() ? nullptr : reinterpret_cast<Ptr>(h->bytes.data());
}
void VELUM_HOSTCALL unlock_proc(Handle h) {
    if (is_handle(h) && h->locks > 0) --h->locks;
}
// Nothing to give back: handles live in the process's own memory.
void VELUM_HOSTCALL recover_space_proc(int32) {}
// Only this host's own handles exist here, so a regular handle is one of them.
void VELUM_HOSTCALL dispose_regular_proc(Handle h) { handle_dispose(h); }
// A host whose size procedure knows none of its own handles.
int32 VELUM_HOSTCALL size_unknown_proc(Handle) { return 0; }

// Not const: the record points to them as the interface declares it.
HandleProcs gHandleProcs{kCurrentHandleProcsVersion, kCurrentHandleProcsCount, new_proc, dispose_proc,
                         size_proc, set_size_proc, lock_proc, unlock_proc, recover_space_proc,
                         dispose_regular_proc};
HandleProcs gHandleProcsWithoutSizes = [] {
    HandleProcs t = gHandleProcs;
    t.getSizeProc = size_unknown_proc;
    return t;
}();

}  // namespace

HandleProcs* handle_procs(bool knowsSizes) {
    return knowsSizes ? &gHandleProcs : &gHandleProcsWithoutSizes;
}

bool is_handle(Handle h) { return h && live_handles().count(h) != 0; }

Handle handle_new(int32 size) {
    if (size < 0) return nullptr;
    auto* h = new HandleRecord;
    h->bytes.assign(static_cast<size_t>(size), 0);
    live_handles().insert(h);
    return h;
}

void handle_dispose(Handle h) {
    if (!is_handle(h)) return;
    live_handles().erase(h);
    delete h;
}

}  // namespace velum::host
