// The load log's file and the one line written per module notification.
#include "entry/load_log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "entry/paths.h"

namespace velum {

const char* load_reason_name(int reason) {
    switch (reason) {
        case kProcessDetach: return "DLL_PROCESS_DETACH";
        case kProcessAttach: return "DLL_PROCESS_ATTACH";
        case kThreadAttach: return "DLL_THREAD_ATTACH";
        case kThreadDetach: return "DLL_THREAD_DETACH";
        case kProcessVerifier: return "DLL_PROCESS_VERIFIER";
        default: return "";
    }
}

const char* load_log_path() {
    static char path[1024];
    const char* env = std::getenv("VELUMBRANT_LOAD_LOG");
    if (env && *env) {
        copy_text(path, env, sizeof path);
        return path;
    }
#if defined(_WIN32)
    return "C:\\LoadLogTextFormat.txt";
#else
    const char* tmp = std::getenv("TMPDIR");
    if (!tmp || !*tmp) tmp = "/tmp";
    format_text(path, sizeof path, "%s%cLoadLogTextFormat.txt", tmp, kPathSeparator);
    return path;
#endif
}

void write_load_log(int reason) noexcept {
    std::FILE* f = std::fopen(load_log_path(), "a+");
    if (!f) return;
    std::time_t now = std::time(nullptr);
    const char* when = std::ctime(&now);
    std::fprintf(f, "%s DllMain: %s", load_reason_name(reason), when ? when : "\n");
    std::fclose(f);
}

}  // namespace velum
