// The loadable module's own code: the exported entry point and the load and
// unload notifications. Everything else is in the core library.
#include <cstdint>

#include "engine/qv_engine.h"
#include "entry/host_services.h"
#include "entry/load_log.h"
#include "entry/plugin_entry.h"
#include "hostapi/plugin_api.h"

#if defined(_WIN32)
#include <windows.h>
#define VELUM_EXPORT __declspec(dllexport)
#else
#define VELUM_EXPORT __attribute__((visibility("default")))
#endif

extern "C" VELUM_EXPORT void VELUM_HOSTCALL PluginMain(int16_t selector, void* record, intptr_t* data,
                                                       int16_t* result) {
    velum::plugin_main(selector, record, data, result);
}

namespace {

void module_unloading() {
    velum::release_all_suites();
    velum::engine().reset_layer();
}

}  // namespace

#if defined(_WIN32)
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    velum::write_load_log(static_cast<int>(reason));
    if (reason == DLL_PROCESS_DETACH) module_unloading();
    return TRUE;
}
#else
// The library's load and unload hooks stand in for the DLL notification.
__attribute__((constructor)) static void module_loaded() { velum::write_load_log(velum::kProcessAttach); }
__attribute__((destructor)) static void module_unloaded() {
    velum::write_load_log(velum::kProcessDetach);
    module_unloading();
}
#endif
