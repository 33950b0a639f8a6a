// The image library's calls as the libvips front makes them, through the
// library loaded the first time a file needs it.
//
// Linked in, libvips and the hundred libraries it pulls in were loaded and
// bound at every start of the program, about 30 ms, even for the plain PNGs
// and TIFFs our own readers decode without it. Here each call the front makes
// has a function in namespace lib, named without the library's prefix, that
// calls through the loaded library. A call of the library's own name does not
// link: the program no longer links the library itself.
#pragma once

#include <vips/vips.h>

namespace velum::host::files {

struct VipsCalls {
    decltype(&::vips_init) init;
    decltype(&::vips_cache_set_max) cache_set_max;
    decltype(&::vips_concurrency_set) concurrency_set;
    decltype(&::vips_block_untrusted_set) block_untrusted_set;
    decltype(&::vips_operation_block_set) operation_block_set;
    decltype(&::g_log_set_handler) log_set_handler;
    decltype(&::g_object_unref) object_unref;
    decltype(&::vips_error_buffer) error_buffer;
    decltype(&::vips_error_clear) error_clear;
    decltype(&::vips_image_get_width) image_get_width;
    decltype(&::vips_image_get_height) image_get_height;
    decltype(&::vips_image_get_bands) image_get_bands;
    decltype(&::vips_image_get_format) image_get_format;
    decltype(&::vips_image_get_interpretation) image_get_interpretation;
    decltype(&::vips_image_get_orientation) image_get_orientation;
    decltype(&::vips_image_get_typeof) image_get_typeof;
    decltype(&::vips_image_get_blob) image_get_blob;
    decltype(&::vips_image_set_int) image_set_int;
    decltype(&::vips_image_set_blob_copy) image_set_blob_copy;
    decltype(&::vips_image_new_from_memory) image_new_from_memory;
    decltype(&::vips_image_new_from_source) image_new_from_source;
    decltype(&::vips_image_copy_memory) image_copy_memory;
    decltype(&::vips_source_new_from_memory) source_new_from_memory;
    decltype(&::vips_source_new_from_file) source_new_from_file;
    decltype(&::vips_target_new_to_descriptor) target_new_to_descriptor;
    decltype(&::vips_foreign_find_load_source) foreign_find_load_source;
    decltype(&::vips_format_sizeof_unsafe) format_sizeof_unsafe;
    decltype(&::vips_sink_disc) sink_disc;
    decltype(&::vips_autorot) autorot;
    decltype(&::vips_extract_band) extract_band;
    decltype(&::vips_copy) copy;
    decltype(&::vips_jpegsave_target) jpegsave_target;
    decltype(&::vips_webpsave_target) webpsave_target;
    decltype(&::vips_heifsave_target) heifsave_target;
};

// The library's calls, loaded once for the process (safe from any thread);
// null when the library or one of its calls cannot be found.
const VipsCalls* vips_calls();

// The library's calls under their own names. Only ever called after
// vips_calls() gave the table (the front starts the library first). Called
// qualified, lib::copy(...): the library's own declarations are found
// beside the arguments' types otherwise.
namespace lib {
inline int init(const char* argv0) { return vips_calls()->init(argv0); }
inline void cache_set_max(int max) { vips_calls()->cache_set_max(max); }
inline void concurrency_set(int n) { vips_calls()->concurrency_set(n); }
inline void block_untrusted_set(gboolean state) { vips_calls()->block_untrusted_set(state); }
inline void operation_block_set(const char* name, gboolean state) {
    vips_calls()->operation_block_set(name, state);
}
inline guint log_set_handler(const gchar* domain, GLogLevelFlags levels, GLogFunc f, gpointer data) {
    return vips_calls()->log_set_handler(domain, levels, f, data);
}
inline void object_unref(gpointer object) { vips_calls()->object_unref(object); }
inline const char* error_buffer() { return vips_calls()->error_buffer(); }
inline void error_clear() { vips_calls()->error_clear(); }
inline int image_get_width(const VipsImage* in) { return vips_calls()->image_get_width(in); }
inline int image_get_height(const VipsImage* in) { return vips_calls()->image_get_height(in); }
inline int image_get_bands(const VipsImage* in) { return vips_calls()->image_get_bands(in); }
inline VipsBandFormat image_get_format(const VipsImage* in) { return vips_calls()->image_get_format(in); }
inline VipsInterpretation image_get_interpretation(const VipsImage* in) {
    return vips_calls()->image_get_interpretation(in);
}
inline int image_get_orientation(VipsImage* in) { return vips_calls()->image_get_orientation(in); }
inline GType image_get_typeof(const VipsImage* in, const char* name) {
    return vips_calls()->image_get_typeof(in, name);
}
inline int image_get_blob(const VipsImage* in, const char* name, const void** data, size_t* length) {
    return vips_calls()->image_get_blob(in, name, data, length);
}
inline void image_set_int(VipsImage* in, const char* name, int i) { vips_calls()->image_set_int(in, name, i); }
inline void image_set_blob_copy(VipsImage* in, const char* name, const void* data, size_t length) {
    vips_calls()->image_set_blob_copy(in, name, data, length);
}
inline VipsImage* image_new_from_memory(const void* data, size_t size, int width, int height, int bands,
                                             VipsBandFormat format) {
    return vips_calls()->image_new_from_memory(data, size, width, height, bands, format);
}
template <class... Options>
VipsImage* image_new_from_source(VipsSource* source, const char* option_string, Options... options) {
    return vips_calls()->image_new_from_source(source, option_string, options...);
}
inline VipsImage* image_copy_memory(VipsImage* in) { return vips_calls()->image_copy_memory(in); }
inline VipsSource* source_new_from_memory(const void* data, size_t length) {
    return vips_calls()->source_new_from_memory(data, length);
}
inline VipsSource* source_new_from_file(const char* filename) {
    return vips_calls()->source_new_from_file(filename);
}
inline VipsTarget* target_new_to_descriptor(int descriptor) {
    return vips_calls()->target_new_to_descriptor(descriptor);
}
inline const char* foreign_find_load_source(VipsSource* source) {
    return vips_calls()->foreign_find_load_source(source);
}
inline guint64 format_sizeof_unsafe(VipsBandFormat format) { return vips_calls()->format_sizeof_unsafe(format); }
inline int sink_disc(VipsImage* in, VipsRegionWrite write_fn, void* a) {
    return vips_calls()->sink_disc(in, write_fn, a);
}
template <class... Options>
int autorot(VipsImage* in, VipsImage** out, Options... options) {
    return vips_calls()->autorot(in, out, options...);
}
template <class... Options>
int extract_band(VipsImage* in, VipsImage** out, int band, Options... options) {
    return vips_calls()->extract_band(in, out, band, options...);
}
template <class... Options>
int copy(VipsImage* in, VipsImage** out, Options... options) {
    return vips_calls()->copy(in, out, options...);
}
template <class... Options>
int jpegsave_target(VipsImage* in, VipsTarget* target, Options... options) {
    return vips_calls()->jpegsave_target(in, target, options...);
}
template <class... Options>
int webpsave_target(VipsImage* in, VipsTarget* target, Options... options) {
    return vips_calls()->webpsave_target(in, target, options...);
}
template <class... Options>
int heifsave_target(VipsImage* in, VipsTarget* target, Options... options) {
    return vips_calls()->heifsave_target(in, target, options...);
}

}  // namespace lib

}  // namespace velum::host::files
