// One editor session with a filter plug-in: the loaded module, the document it
// filters, the FilterRecord, the host's procedures, and the plug-in's data
// slot, which the editor keeps between runs (and, through the settings file,
// between sessions).
//
// A run calls the selectors as an editor does: parameters (only for a run that
// shows the filter's dialog), prepare, start, then continue until the plug-in
// empties its rectangles, then finish. inData and outData are delivered for the
// rectangles the plug-in requested (FilterPixels), at each continue and each
// advanceState; outData starts as a copy of the source pixels. The document
// is changed only when the whole run succeeds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/document.h"
#include "host/document_description.h"
#include "host/file_suites.h"
#include "host/filter_pixels.h"
#include "host/host_profiles.h"
#include "host/plugin_module.h"
#include "host/progress_bar.h"
#include "hostapi/plugin_api.h"

namespace velum::host {

enum class RunOutcome {
    done,       // filtered; the document holds the result
    cancelled,  // the plug-in answered userCanceledErr, or the user pressed Ctrl+C
    failed,     // any other result; message says why
    refused,    // the filter is not available for this document (PiPL, start)
};

struct RunResult {
    RunOutcome outcome = RunOutcome::failed;
    int16 result = 0;      // the plug-in's last result
    std::string message;   // the error string, or the host's own reason
};

class FilterSession {
public:
    explicit FilterSession(Document& doc);
    ~FilterSession();
    FilterSession(const FilterSession&) = delete;
    FilterSession& operator=(const FilterSession&) = delete;

    // Finds the module in pluginDir, loads it and reads its PiPL.
    bool load(const std::string& pluginDir, std::string& error);
    // Uses an entry point already in this process instead of a loaded module
    // (tests of the plug-in's parts); modulePath is what SP Plug-ins reports.
    void use_entry(PluginMainProc entry, const std::string& modulePath);
    // Unloads the module; the data slot is kept (as the editor keeps it).
    void unload();
    PluginModule& module() { return module_; }

    // ---- the data slot and the settings file ----
    // Restores the plug-in's data handle from a settings file written for the
    // same module file (size, time) and handle size. A missing file is no
    // notice; a mismatch starts fresh and says so in notice.
    void load_settings(const std::string& file, std::string& notice);
    // Writes the data handle (if any) to file through a temporary file.
    bool save_settings(const std::string& file, std::string& error) const;
    bool has_data_handle() const;
    // The bytes of the data handle (empty without one); tests may edit them.
    std::vector<uint8_t>* data_handle_bytes();
    void clear_data_slot();

    // ---- the host it poses as ----
    // The record, suites and data slot are built as this host builds them
    // (the editor's full form by default).
    void set_profile(const HostProfile& profile) { profile_ = &profile; }
    const HostProfile& profile() const { return *profile_; }
    // The descriptor kept with the last run's recorded settings (null: none).
    Handle recorded_descriptor() const { return descParams_.descriptor; }
    void set_recorded_descriptor(Handle descriptor);

    // ---- running ----
    // A run with parameters plays the filter with its dialog; without, it
    // replays the recorded settings (the descriptor's play-info says so).
    RunResult run(bool withParameters);
    // One selector with the session's record, as the run would send it (tests).
    int16 call(int16 selector);
    FilterRecord& record() { return record_; }
    // The 32-bit geometry the record points to (bigDocumentData).
    BigDocumentStruct& big_document() { return big_; }
    // Rebuilds the record and document description from the document.
    void prepare_record();
    // Offer the 32-bit geometry (bigDocumentData), as current editors do;
    // without it the plug-in sees only the record's 16-bit fields.
    bool bigDocuments = true;
    // The rectangles the plug-in asked for, in whichever form it said it uses.
    enum class Requested { in, out, mask };
    VRect requested(Requested which) const;

    // Messages the plug-in showed through the ADM basic alert, in order.
    const std::vector<std::string>& alerts() const { return alerts_; }
    void clear_alerts() { alerts_.clear(); }
    // Selectors sent since load, in order.
    const std::vector<int16>& selectors() const { return selectors_; }

    // Bytes the plug-in may hold at once (maxSpace), as an editor's memory
    // setting gives it; a plug-in that works in bands fits its bands to it.
    int64 maxSpace = INT64_MAX;
    // Rows of the output shown to a writer as they become final during a run
    // (FilterPixels::watch); null: none.
    void watch_output(FinalRows* rows) { pixels_.watch(rows); }
    // 16-bit pixels a run's commit replaced, kept for take_replaced_pixels16
    // (FilterPixels::keep_replaced).
    void keep_replaced_pixels(bool keep) { pixels_.keep_replaced(keep); }
    std::vector<uint16_t> take_replaced_pixels16() { return pixels_.take_replaced16(); }
    // A buffer the next run's 16-bit output may be written into (FilterPixels::lend_storage16).
    void lend_output_storage16(std::vector<uint16_t> storage) { pixels_.lend_storage16(std::move(storage)); }
    // Deliveries through advanceState in the last run.
    int advance_states() const { return advanceStates_; }

    // Shows the progress bar on stderr (when it is a terminal).
    bool showProgress = true;
    // Called for every progress report (tests); may be empty.
    std::function<void(int32, int32)> onProgress;
    // Asks the plug-in to stop: the abort test answers true from now on.
    void request_abort() { abortRequested_ = true; }
    // Abort after this many progress reports (tests); 0 = never.
    int abortAfterReports = 0;
    bool abort_requested() const { return abortRequested_; }

    // The session whose procedures are being called (one at a time).
    static FilterSession* current();
    // Makes this session the one the host procedures answer for (tests that
    // call plug-in code directly).
    void make_current();
    void alert(const char* text);
    void progress(int32 done, int32 total);
    bool test_abort();
    // advanceState: takes in the output delivered so far and delivers the
    // rectangles the plug-in asks for now.
    OSErr advance_state();

private:
    void register_suites();
    void offer_profile_suites() const;
    PIDescriptorParameters* offer_descriptor();
    // The stages of a run; each gives the run's result when the run ends there.
    std::optional<RunResult> refusal() const;
    std::optional<RunResult> start(bool withParameters);
    std::optional<RunResult> advance();
    RunResult finish();
    RunResult failure(int16 result);

    Document& doc_;
    PluginModule module_;
    PluginMainProc entry_ = nullptr;
    std::string modulePath_;
    PiPLInfo inProcessInfo_;
    FilterRecord record_{};
    BigDocumentStruct big_{};
    PlatformData platform_{};  // no window: the command line has none
    const HostProfile* profile_ = &editor_profile();
    PIDescriptorParameters descParams_{};
    intptr_t dataSlot_ = 0;
    Str255 errorString_ = {};
    SPPlugin plugin_;
    FilterPixels pixels_;
    std::unique_ptr<DocumentDescription> desc_;
    std::vector<std::string> alerts_;
    std::vector<int16> selectors_;
    bool abortRequested_ = false;
    int progressReports_ = 0;
    int advanceStates_ = 0;
    ProgressBar bar_;
};

}  // namespace velum::host
