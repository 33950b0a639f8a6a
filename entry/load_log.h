// The load log: one line per module notification (load, unload, thread start
// and end), appended to "C:\LoadLogTextFormat.txt" on Windows and elsewhere to
// LoadLogTextFormat.txt in the temporary folder, or to the file named by the
// environment variable VELUMBRANT_LOAD_LOG. A log that cannot be written is
// skipped silently: it never fails the load.
#pragma once

namespace velum {

enum LoadReason : int {
    kProcessDetach = 0,
    kProcessAttach = 1,
    kThreadAttach = 2,
    kThreadDetach = 3,
    kProcessVerifier = 4,
};

// "DLL_PROCESS_DETACH", ... ; "" for an unknown reason.
const char* load_reason_name(int reason);
// Where the log goes on this platform and with this environment.
const char* load_log_path();
// Appends "%s DllMain: %s" with the reason's name and ctime's local time.
void write_load_log(int reason) noexcept;

}  // namespace velum
