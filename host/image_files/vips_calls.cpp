// vips_calls: libvips loaded by its name, and the front's calls looked up in it.
#include "host/image_files/vips_calls.h"

#include <dlfcn.h>

#include <cstring>

#ifndef VELUM_VIPS_LIBRARY
// A build may define another name beforehand. The number in the name matters: the slots take their
// types from the vips headers at build time, and nothing at run time checks a function found by
// name against its slot's type.
#define VELUM_VIPS_LIBRARY "libvips.so.42"
#endif

namespace velum::host::files {

namespace {

// F is deduced from the table's field, so one template fills slots of every signature. When the
// name is not found, slot keeps its old value and the caller gets false.
template <class F>
bool bind(void* library, const char* name, F& slot) {
    void* p = dlsym(library, name);
    if (!p) return false;
    static_assert(sizeof slot == sizeof p);
    // dlsym returns an object pointer; copying its bytes avoids a cast to a function pointer, and
    // the size check above keeps the copy from overrunning or half filling the slot.
    std::memcpy(&slot, &p, sizeof p);
    return true;
}

// The library stays loaded for the rest of the process, as a linked one would.
const VipsCalls* load() {
    // Static, so the address returned below outlives this call, and zeroed, so unbound slots are
    // null.
    static VipsCalls c;
    // Bound as a linked library is: each call on its first use.
    void* lib = dlopen(VELUM_VIPS_LIBRARY, RTLD_LAZY | RTLD_GLOBAL);
    if (!lib) return nullptr;
    // The GLib calls come from the libraries libvips itself needs.
    const bool ok =
        bind(lib, "vips_init", c.init) && bind(lib, "vips_cache_set_max", c.cache_set_max) &&
        bind(lib, "vips_concurrency_set", c.concurrency_set) &&
        bind(lib, "vips_block_untrusted_set", c.block_untrusted_set) &&
        bind(lib, "vips_operation_block_set", c.operation_block_set) &&
        bind(lib, "g_log_set_handler", c.log_set_handler) && bind(lib, "g_object_unref", c.object_unref) &&
        bind(lib, "vips_error_buffer", c.error_buffer) && bind(lib, "vips_error_clear", c.error_clear) &&
        bind(lib, "vips_image_get_width", c.image_get_width) &&
        bind(lib, "vips_image_get_height", c.image_get_height) &&
        bind(lib, "vips_image_get_bands", c.image_get_bands) &&
        bind(lib, "vips_image_get_format", c.image_get_format) &&
        bind(lib, "vips_image_get_interpretation", c.image_get_interpretation) &&
        bind(lib, "vips_image_get_orientation", c.image_get_orientation) &&
        bind(lib, "vips_image_get_typeof", c.image_get_typeof) &&
        bind(lib, "vips_image_get_blob", c.image_get_blob) && bind(lib, "vips_image_set_int", c.image_set_int) &&
        bind(lib, "vips_image_set_blob_copy", c.image_set_blob_copy) &&
        bind(lib, "vips_image_new_from_memory", c.image_new_from_memory) &&
        bind(lib, "vips_image_new_from_source", c.image_new_from_source) &&
        bind(lib, "vips_image_copy_memory", c.image_copy_memory) &&
        bind(lib, "vips_source_new_from_memory", c.source_new_from_memory) &&
        bind(lib, "vips_source_new_from_file", c.source_new_from_file) &&
        bind(lib, "vips_target_new_to_descriptor", c.target_new_to_descriptor) &&
        bind(lib, "vips_foreign_find_load_source", c.foreign_find_load_source) &&
        bind(lib, "vips_format_sizeof_unsafe", c.format_sizeof_unsafe) &&
        bind(lib, "vips_sink_disc", c.sink_disc) && bind(lib, "vips_autorot", c.autorot) &&
        bind(lib, "vips_extract_band", c.extract_band) && bind(lib, "vips_copy", c.copy) &&
        bind(lib, "vips_jpegsave_target", c.jpegsave_target) &&
        bind(lib, "vips_webpsave_target", c.webpsave_target) &&
        bind(lib, "vips_heifsave_target", c.heifsave_target);
    // The chain stops at the first missing name and leaves later slots null, so a partly filled
    // table is withheld. A field added to VipsCalls needs its own bind above, or it stays null
    // while ok is still true.
    return ok ? &c : nullptr;
}

}  // namespace

const VipsCalls* vips_calls() {
    // Concurrent first callers wait here for a single load(). A null result is kept too: a failed
    // load is not tried again in this process.
    static const VipsCalls* const calls = load();
    return calls;
}

}  // namespace velum::host::files
