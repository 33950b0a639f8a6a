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
    // Nothing may unwind into the host: its frames carry no unwind data of ours
    // (32-bit Windows builds unwind with DWARF-2 tables), so an escaping
    // exception would end the host's process.
    try {
        velum::plugin_main(selector, record, data, result);
    } catch (...) {
        if (result) *result = -1;
    }
}

namespace {

void module_unloading() {
    velum::release_all_suites();
    velum::engine().reset_layer();
}

}  // namespace

#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    velum::write_load_log(static_cast<int>(reason));
    // Only a real unload (FreeLibrary) hands the suites back: when the process
    // is ending (reserved non-null) the host may already be gone, and calling
    // into it from here could crash the exit.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) module_unloading();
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
