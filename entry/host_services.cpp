// The host's suites acquired by name on first use, and the alert that shows
// the plug-in's messages (or keeps them for the host's error string).
#include "entry/host_services.h"

#include "entry/host_capabilities.h"
#include "entry/paths.h"
#include "hostapi/adm_basic.h"
#include "hostapi/adm_dialog.h"
#include "hostapi/adm_drawer.h"
#include "hostapi/adm_image.h"
#include "hostapi/adm_item.h"
#include "hostapi/adm_list.h"
#include "hostapi/adm_tracker.h"

#include "entry/loaded_library_win.h"

namespace velum {

namespace {

SPBasicSuite* gBasic = nullptr;
SPPluginRef gPlugin = nullptr;

SuiteRef gSuites[static_cast<int>(Suite::Count)] = {
    {nullptr, kADMBasicSuiteVersion3, kADMBasicSuite, 0},
    {nullptr, kADMDialogSuiteVersion5, kADMDialogSuite, 0},
    {nullptr, kADMItemSuiteVersion4, kADMItemSuite, 0},
    {nullptr, kADMListSuiteVersion3, kADMListSuite, 0},
    {nullptr, kADMEntrySuiteVersion2, kADMEntrySuite, 0},
    {nullptr, kADMTrackerSuiteVersion1, kADMTrackerSuite, 0},
    {nullptr, kADMDrawerSuiteVersion3, kADMDrawerSuite, 0},
    {nullptr, kADMImageSuiteVersion2, kADMImageSuite, 0},
    {nullptr, kSPPluginsSuiteVersion4, kSPPluginsSuite, 0},
    {nullptr, kSPFilesSuiteVersion, kSPFilesSuite, 0},
    {nullptr, kPSGetPathSuiteVersion1, kPSGetPathSuite, 0},
    {nullptr, kPSChannelPortsSuiteVersion3, kPSChannelPortsSuite, 0},
};

}  // namespace

SuiteRef& suite_ref(Suite s) { return gSuites[static_cast<int>(s)]; }

namespace {

// A basic suite with a procedure missing is no basic suite: hosts that give
// none leave the pointer null, and a half-filled table must not be called. The
// last slot is the interface's filler and is not required.
bool basic_usable(const SPBasicSuite* b) {
    return b && b->AcquireSuite && b->ReleaseSuite && b->IsEqual && b->AllocateBlock && b->FreeBlock &&
           b->ReallocateBlock;
}

}  // namespace

void set_host(SPBasicSuite* basic, SPPluginRef plugin) {
    gBasic = basic_usable(basic) ? basic : nullptr;
    gPlugin = plugin;
}
SPBasicSuite* host_basic() { return gBasic; }
SPPluginRef host_plugin_ref() { return gPlugin; }

const void* try_acquire_suite(Suite s) noexcept {
    SuiteRef& ref = suite_ref(s);
    if (ref.suite) return ref.suite;
    if (!gBasic || !gBasic->AcquireSuite) {
        ref.lastError = kSPBadParameterError;
        return nullptr;
    }
    const void* p = nullptr;
    ref.lastError = gBasic->AcquireSuite(ref.name, ref.version, &p);
    if (ref.lastError != kSPNoError) return nullptr;
    // Success without a table: absent all the same (and nothing to release).
    if (!p) {
        ref.lastError = kSPSuiteNotFoundError;
        return nullptr;
    }
    ref.suite = p;
    return p;
}

const void* acquire_suite(Suite s) {
    const void* p = try_acquire_suite(s);
    if (!p) {
        int32_t err = suite_ref(s).lastError;
        throw SuiteFailure{err != kSPNoError ? err : kSPBadParameterError, s};
    }
    return p;
}

void release_all_suites() noexcept {
    for (SuiteRef& ref : gSuites) {
        if (ref.suite && gBasic && gBasic->ReleaseSuite) gBasic->ReleaseSuite(ref.name, ref.version);
        ref.suite = nullptr;
    }
}

namespace {

// The first message of a pass on a host without the dialog manager's alert:
// the run hands it to the host as its error string.
char gPending[256] = {};

#if defined(_WIN32)
bool message_box(const char* text) noexcept {
    wchar_t wide[1024];
    // Messages carry paths in UTF-8; a text that is not UTF-8 is the code page's.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide, 1024);
    if (n <= 0) n = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 1024);
    if (n <= 0) return false;
    wide[1023] = 0;
    // Loaded at run time, so the module imports nothing beyond the kernel.
    const LoadedLibrary user(L"user32.dll");
    if (!user) return false;
    using MessageBoxFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
    using ActiveWindowFn = HWND(WINAPI*)();
    const auto box = user.find<MessageBoxFn>("MessageBoxW");
    const auto active = user.find<ActiveWindowFn>("GetActiveWindow");
    HWND parent = reinterpret_cast<HWND>(host_capabilities().parentWindow);
    if (!parent && active) parent = active();
    return box && box(parent, wide, L"Velumbrant8.0", MB_OK | MB_ICONWARNING | MB_TASKMODAL) != 0;
}
#endif

}  // namespace

bool alert(const char* text) noexcept {
    const auto* basic = find<ADMBasicSuite3>(Suite::ADMBasic);
    if (basic && basic->MessageAlert) {
        basic->MessageAlert(text);
        return true;
    }
    if (!gPending[0]) copy_text(gPending, text, sizeof gPending);
#if defined(_WIN32)
    // Without an error string the host could not pass the text on: shown here.
    const HostCapabilities& caps = host_capabilities();
    if (caps.detected && !caps.errorString) return message_box(text);
#endif
    return false;
}

const char* pending_message() noexcept { return gPending; }
void clear_pending_message() noexcept { gPending[0] = 0; }

void alert_or_raise(const char* text) {
    if (!alert(text)) throw RaisedText{text};
}

void describe_suite_failure(Suite s, char* text, unsigned long size) {
    if (s == Suite::Count) {
        format_text(text, size, "A host service is not available");
        return;
    }
    const SuiteRef& ref = suite_ref(s);
    format_text(text, size, "Host service \"%s\" version %d is not available", ref.name,
                static_cast<int>(ref.version));
}

}  // namespace velum
