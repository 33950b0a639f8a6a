// The session proper: loading the module, building the records it is called
// with, and running the selectors; the host procedures that answer for the
// session being run (progress, abort, the ADM basic alert).
#include "host/filter_session.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/channel_ports.h"
#include "host/descriptor_procs.h"
#include "host/file_suites.h"
#include "host/handles.h"
#include "host/interrupt_scope.h"
#include "host/settings_file.h"
#include "host/suite_registry.h"
#include "hostapi/adm_basic.h"
#include "hostapi/adm_dialog.h"
#include "hostapi/adm_drawer.h"
#include "hostapi/adm_image.h"
#include "hostapi/adm_item.h"
#include "hostapi/adm_list.h"
#include "hostapi/adm_tracker.h"
#include "hostapi/host_suites.h"

namespace velum::host {

namespace {

// The session that the host procedures below answer for, since the plug-in calls them without
// saying which session it means. call() and unload() set it before they enter plug-in code and
// settle it again afterwards.
FilterSession* gCurrent = nullptr;

// ---- the procedures that answer for the current session ----

void VELUM_HOSTCALL progress_proc(int32 done, int32 total) {
    if (gCurrent) gCurrent->progress(done, total);
}
// Without a current session the answer is 0, so plug-in code called outside a session carries on.
Boolean VELUM_HOSTCALL abort_proc() { return gCurrent && gCurrent->test_abort() ? 1 : 0; }
OSErr VELUM_HOSTCALL advance_state_proc() { return gCurrent ? gCurrent->advance_state() : filterBadParameters; }

void VELUM_HOSTCALL adm_beep() {}
void VELUM_HOSTCALL adm_alert(const char* text) {
    if (gCurrent) gCurrent->alert(text ? text : "");
    else std::fprintf(stderr, "velumbrant: plug-in says: %s\n", text ? text : "");
}
// Both alerts go to one function, so errors and plain messages end up in the same list. Entries
// not set here stay null from the value initialisation. The table has static storage because the
// registry is given its address.
ADMBasicSuite3 gADMBasic = [] {
    ADMBasicSuite3 t{};
    t.Beep = adm_beep;
    t.ErrorAlert = adm_alert;
    t.MessageAlert = adm_alert;
    return t;
}();

// ---- the record's geometry ----

// This host's own signature ('Vlmb'): it does not pose as the editor family
// ('8BIM'), whose private extensions it does not offer.
constexpr OSType kHostSignature = 0x566c6d62;

// The 16-bit form of a coordinate: what an editor writes into the record's
// original fields (clamped; bigDocumentData carries the exact values).
int16 clamp16(int v) { return static_cast<int16>(std::clamp(v, int(INT16_MIN), int(INT16_MAX))); }
// Lossy beyond 16 bits: a right edge of 40000 becomes 32767, and to_vrect cannot bring it back.
// Code that needs exact values has to read the 32-bit structure.
Rect to_rect(const VRect& r) { return Rect{clamp16(r.top), clamp16(r.left), clamp16(r.bottom), clamp16(r.right)}; }
Point to_point(const VPoint& p) { return Point{clamp16(p.v), clamp16(p.h)}; }
VRect to_vrect(const Rect& r) { return VRect{r.top, r.left, r.bottom, r.right}; }

// An inverted rectangle counts as empty too, and so does one with height but no width.
bool rect_empty(const VRect& r) { return r.bottom <= r.top || r.right <= r.left; }

// The document's size, filter area and tiles, in both coordinate forms.
void fill_geometry(const Document& doc, FilterRecord& r, BigDocumentStruct& big) {
    const VRect filter = doc.filter_rect();
    const VPoint size{doc.height, doc.width};
    // The reset also clears PluginUsing32BitCoordinates and the 32-bit request rectangles, so the
    // plug-in has to claim the 32-bit form again in each run.
    big = BigDocumentStruct{};
    big.imageSize32 = size;
    big.filterRect32 = filter;
    big.wholeSize32 = size;
    r.imageSize = to_point(size);
    r.planes = static_cast<int16>(doc.planes);
    r.filterRect = to_rect(filter);
    r.floatCoord = Point{0, 0};
    r.wholeSize = to_point(size);
    // The pixels arrive in one piece: the tile is the whole document.
    const Point tile = to_point(size);
    r.inTileHeight = r.outTileHeight = r.maskTileHeight = r.absTileHeight = tile.v;
    r.inTileWidth = r.outTileWidth = r.maskTileWidth = r.absTileWidth = tile.h;
    r.filterCase = doc.selection ? 2 : 1;  // flat image, with or without a selection
    r.haveMask = doc.selection ? 1 : 0;
    r.imageMode = doc.image_mode();
    r.depth = doc.depth;
}

// ---- the outcome ----

std::string pascal_text(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// The error string is read only for errReportString; with other results it may hold nothing of
// use. It is a Pascal string: the first byte is the length, so 3 'a' 'b' 'c' gives "abc", and a
// zero length gives the stock sentence.
std::string describe(int16 result, const unsigned char* errorString) {
    if (result == errReportString) {
        std::string text = pascal_text(errorString);
        return text.empty() ? "the filter reported an error without a text" : text;
    }
    if (result == userCanceledErr) return "cancelled";
    return "the filter failed (result " + std::to_string(result) + ")";
}

RunResult refused(std::string message) {
    RunResult out;
    out.outcome = RunOutcome::refused;
    out.message = std::move(message);
    return out;
}

// The outcome is left alone because a RunResult starts out as failed.
RunResult failed(std::string message) {
    RunResult out;
    out.message = std::move(message);
    return out;
}

}  // namespace

FilterSession* FilterSession::current() { return gCurrent; }
// Nothing restores the earlier session here: the setting lasts until another session takes over,
// or this one is unloaded or destroyed.
void FilterSession::make_current() { gCurrent = this; }

FilterSession::FilterSession(Document& doc) : doc_(doc), desc_(std::make_unique<DocumentDescription>()) {
    register_suites();
}

// The module goes first, while its suites, data handle and descriptor still exist for its unload
// hook. The withheld list is then emptied, so that this session's profile does not limit the
// suites of a later one.
FilterSession::~FilterSession() {
    unload();
    clear_data_slot();
    set_recorded_descriptor(nullptr);
    suites().withhold({}, kSPSuiteNotFoundError);
    if (gCurrent == this) gCurrent = nullptr;
}

void FilterSession::register_suites() {
    SuiteRegistry& r = suites();
    r.add(kADMBasicSuite, kADMBasicSuiteVersion3, &gADMBasic);
    register_file_suites(r);
    register_channel_ports(r);
}

// Run before each selector, because the registry is shared and another session with a different
// profile may have set its own list since.
void FilterSession::offer_profile_suites() const {
    std::vector<std::string> withheld;
    if (!profile_->dialogManager)
        withheld.insert(withheld.end(), {kADMBasicSuite, kADMDialogSuite, kADMItemSuite, kADMListSuite, kADMEntrySuite,
                                         kADMTrackerSuite, kADMDrawerSuite, kADMImageSuite});
    if (!profile_->fileSuites)
        withheld.insert(withheld.end(), {kSPPluginsSuite, kSPFilesSuite, kPSGetPathSuite, kPSChannelPortsSuite});
    suites().withhold(std::move(withheld), profile_->missingSuiteError);
}

// ---- the module ----

bool FilterSession::load(const std::string& pluginDir, std::string& error) {
    std::string path = find_module(pluginDir, error);
    if (path.empty()) return false;
    std::error_code ec;
    // The error code overload keeps a failure from throwing; the path then stays as find_module
    // gave it.
    auto absolute = std::filesystem::absolute(path, ec);
    if (!ec) path = absolute.lexically_normal().string();
    if (!module_.load(path, error)) return false;
    entry_ = module_.entry();
    modulePath_ = path;
    plugin_.path = path;
    selectors_.clear();
    return true;
}

void FilterSession::use_entry(PluginMainProc entry, const std::string& modulePath) {
    // The old module is unloaded before the fields are overwritten, because unload() clears entry_
    // and would otherwise wipe the new entry point.
    unload();
    entry_ = entry;
    modulePath_ = modulePath;
    plugin_.path = modulePath;
    selectors_.clear();
}

void FilterSession::unload() {
    // The module's unload hook may still call back (release its suites).
    FilterSession* before = gCurrent;
    gCurrent = this;
    module_.unload();
    entry_ = nullptr;
    // If this session was already current, the result is null and not this session, as it no
    // longer has plug-in code to answer for.
    gCurrent = before == this ? nullptr : before;
}

// ---- the data slot and the settings file ----

bool FilterSession::has_data_handle() const { return is_handle(reinterpret_cast<Handle>(dataSlot_)); }

std::vector<uint8_t>* FilterSession::data_handle_bytes() {
    // The slot is a plain integer that the plug-in writes itself, so is_handle has to vouch for
    // the value before it is dereferenced.
    Handle h = reinterpret_cast<Handle>(dataSlot_);
    return is_handle(h) ? &h->bytes : nullptr;
}

void FilterSession::clear_data_slot() {
    handle_dispose(reinterpret_cast<Handle>(dataSlot_));
    // Zeroing the slot keeps the handle from being disposed of twice and lets the plug-in see at
    // its next call that it has no data.
    dataSlot_ = 0;
}

void FilterSession::set_recorded_descriptor(Handle descriptor) {
    // The session owns the descriptor it keeps. Passing in the one already held must not dispose
    // of it, or the field would be left pointing at a freed handle.
    if (descParams_.descriptor && descParams_.descriptor != descriptor) handle_dispose(descParams_.descriptor);
    descParams_.descriptor = descriptor;
}

void FilterSession::load_settings(const std::string& file, std::string& notice) {
    std::vector<uint8_t> bytes;
    // Returning here leaves the present data handle in place; it is replaced only once a file has
    // been read in full. The identity comes from modulePath_, so a module or entry point has to be
    // set first.
    if (read_settings_file(file, identity_of(modulePath_), bytes, notice) != SettingsRead::ok) return;
    clear_data_slot();
    Handle h = handle_new(0);
    h->bytes = std::move(bytes);
    dataSlot_ = reinterpret_cast<intptr_t>(h);
}

bool FilterSession::save_settings(const std::string& file, std::string& error) const {
    Handle h = reinterpret_cast<Handle>(dataSlot_);
    // Having nothing to save counts as success, and a settings file that already exists is left as
    // it is.
    if (!is_handle(h)) return true;
    return write_settings_file(file, identity_of(modulePath_), h->bytes, error);
}

// ---- the record ----

void FilterSession::prepare_record() {
    pixels_.begin(doc_);
    desc_->build(doc_);
    // A zero length byte here keeps the error text of an earlier run from being reported for this
    // one.
    std::memset(errorString_, 0, sizeof errorString_);
    FilterRecord& r = record_;
    // Clearing the whole record also empties the request rectangles. A plug-in that asks for
    // nothing in prepare or start therefore goes straight to finish, with no continue.
    r = FilterRecord{};
    fill_geometry(doc_, r, big_);
    r.serialNumber = 0;
    r.abortProc = abort_proc;
    r.progressProc = progress_proc;
    r.advanceState = advance_state_proc;
    r.background = RGBColor{0xffff, 0xffff, 0xffff};
    r.foreground = RGBColor{0, 0, 0};
    r.backColor[0] = r.backColor[1] = r.backColor[2] = 255;
    // The 32-bit fields are capped where the 64-bit ones carry the exact figure: with the default
    // maxSpace they read INT32_MAX.
    r.maxSpace = r.bufferSpace = static_cast<int32>(std::min<int64>(maxSpace, INT32_MAX));
    r.maxSpace64 = r.bufferSpace64 = maxSpace;
    r.inputRate = r.maskRate = 0x10000;
    r.isFloating = 0;
    r.hostSig = kHostSignature;
    r.imageHRes = r.imageVRes = kScreenResolution;
    r.platformData = &platform_;
    r.handleProcs = handle_procs(profile_->handleSizes);
    r.samplingSupport = 0;  // pixels are delivered at full resolution only
    r.documentInfo = profile_->documentInfo == DocumentInfoForm::withLayers ? &desc_->doc : nullptr;
    r.sSPBasic = profile_->basicSuite ? suites().basic_suite() : nullptr;
    r.descriptorParameters = offer_descriptor();
    r.plugInRef = &plugin_;
    r.errorString = &errorString_;
    // With a null pointer here, requested() reads the 16-bit rectangles whatever the flag in big_
    // says.
    r.bigDocumentData = bigDocuments ? &big_ : nullptr;
}

// The scripting parameters in the form the profile's host gives them.
PIDescriptorParameters* FilterSession::offer_descriptor() {
    descParams_.descriptorParametersVersion = kCurrentDescriptorParametersVersion;
    descParams_.recordInfo = plugInDialogOptional;
    descParams_.readDescriptorProcs = nullptr;
    descParams_.writeDescriptorProcs = nullptr;
    // The forms differ in what the plug-in gets and in what survives. procs keeps the recorded
    // descriptor, freshProcs drops it and then falls through to the same procedures, and nullProcs
    // drops it and leaves both procedure pointers null. With none the plug-in gets no parameters
    // at all, though the session still holds its descriptor.
    switch (profile_->descriptor) {
        case DescriptorForm::freshProcs: set_recorded_descriptor(nullptr); [[fallthrough]];
        case DescriptorForm::procs:
            descParams_.readDescriptorProcs = read_descriptor_procs(handle_procs());
            descParams_.writeDescriptorProcs = write_descriptor_procs(handle_procs());
            return &descParams_;
        case DescriptorForm::nullProcs:
            set_recorded_descriptor(nullptr);
            return &descParams_;
        case DescriptorForm::none: break;
    }
    return nullptr;
}

// Reads what the record holds at this moment. The plug-in may change its rectangles during any
// selector, so the answer can differ before and after a call.
VRect FilterSession::requested(Requested which) const {
    const FilterRecord& r = record_;
    const bool big = r.bigDocumentData && big_.PluginUsing32BitCoordinates;
    switch (which) {
        case Requested::in: return big ? big_.inRect32 : to_vrect(r.inRect);
        case Requested::out: return big ? big_.outRect32 : to_vrect(r.outRect);
        case Requested::mask: break;
    }
    return big ? big_.maskRect32 : to_vrect(r.maskRect);
}

// ---- the selectors ----

int16 FilterSession::call(int16 selector) {
    int16 result = 0;
    if (!entry_) return filterBadParameters;
    FilterSession* before = gCurrent;
    gCurrent = this;
    offer_profile_suites();
    selectors_.push_back(selector);
    // About takes a record type of its own, so it must not be handed the FilterRecord. The data
    // slot is passed in both cases.
    if (selector == filterSelectorAbout) {
        AboutRecord about{};
        about.platformData = &platform_;
        about.sSPBasic = profile_->basicSuite ? suites().basic_suite() : nullptr;
        about.plugInRef = &plugin_;
        entry_(selector, &about, &dataSlot_, &result);
    } else {
        entry_(selector, &record_, &dataSlot_, &result);
    }
    // Put back, not cleared, so that a call made while another session is current leaves that one
    // in charge.
    gCurrent = before;
    return result;
}

void FilterSession::alert(const char* text) {
    // Ends the progress bar's line first, so that the message starts on a line of its own.
    bar_.end_line();
    alerts_.emplace_back(text);
    std::fprintf(stderr, "velumbrant: %s: %s\n",
                 module_.info().name.empty() ? "plug-in" : module_.info().name.c_str(), text);
}

void FilterSession::progress(int32 done, int32 total) {
    ++progressReports_;
    // This only raises the flag; the plug-in learns of it when it next calls the abort procedure.
    // With a value of 3, the third report raises it.
    if (abortAfterReports > 0 && progressReports_ >= abortAfterReports) abortRequested_ = true;
    if (onProgress) onProgress(done, total);
    // onProgress has had the report by now, whether or not a bar is shown. Rejecting a total of
    // zero or less also guards the division below.
    if (!showProgress || !isatty(2) || total <= 0) return;
    // The product is formed in 64 bits, since 100 times a done of 30000000 would overflow 32. For
    // 3 of 8 the bar gets 37, and a done beyond the total is held at 100.
    bar_.advance(static_cast<int>(std::clamp<long long>(100LL * done / total, 0, 100)));
}

OSErr FilterSession::advance_state() {
    // The output of the rectangles delivered so far is taken in, then the
    // rectangles asked for now are delivered, as at the start of a continue.
    ++advanceStates_;
    std::string error;
    const RequestedRects asked{requested(Requested::in), requested(Requested::out), requested(Requested::mask)};
    // The output is stored under the rectangle that was delivered, because outRect already names
    // the next one. Storing comes first, as deliver points the record at other pixels, and if it
    // fails nothing new is delivered.
    if (pixels_.store(record_, pixels_.delivered_out(), error) && pixels_.deliver(record_, asked, error))
        return noErr;
    bar_.end_line();
    // The plug-in gets back only a number, so the reason is printed here.
    std::fprintf(stderr, "velumbrant: %s\n", error.c_str());
    return filterBadParameters;
}

bool FilterSession::test_abort() {
    // The answer sticks: once true, it stays true until the next run clears the flag.
    if (interrupted()) abortRequested_ = true;
    return abortRequested_;
}

// ---- a run ----

std::optional<RunResult> FilterSession::refusal() const {
    const PiPLInfo& info = module_.loaded() ? module_.info() : inProcessInfo_;
    if (std::string why; !pipl_enabled(info, doc_.image_mode(), doc_.depth, &why))
        return refused(why.empty() ? "the filter " + info.name + " is not available for this image (mode or depth)"
                                   : why);
    // A limit of 0 means none. The limit itself is accepted: with maxWidth 4000, a width of 4000
    // passes and 4001 is refused.
    if ((info.maxWidth > 0 && doc_.width > info.maxWidth) || (info.maxHeight > 0 && doc_.height > info.maxHeight))
        return refused("the image is larger than the filter accepts");
    if (!profile_->deep && doc_.depth == 16)
        return refused(std::string("the ") + profile_->name + " host passes only 8-bit images");
    return std::nullopt;
}

RunResult FilterSession::failure(int16 result) {
    // An interrupt is noted even where the plug-in returned some other error. The outcome still
    // follows the result code alone, so abort_requested() can be true for a failed run.
    if (interrupted()) abortRequested_ = true;
    RunResult out;
    out.result = result;
    out.outcome = result == userCanceledErr ? RunOutcome::cancelled : RunOutcome::failed;
    out.message = describe(result, errorString_);
    return out;
}

std::optional<RunResult> FilterSession::start(bool withParameters) {
    if (withParameters) {
        if (int16 r = call(filterSelectorParameters); r != noErr) return failure(r);
    }
    if (int16 r = call(filterSelectorPrepare); r != noErr) return failure(r);
    if (int16 r = call(filterSelectorStart); r != noErr) {
        RunResult out = failure(r);
        // A text reported from start is taken as the plug-in declining this document, so it counts
        // as a refusal, not a failure.
        if (r == errReportString) out.outcome = RunOutcome::refused;
        return out;
    }
    // The record's 16-bit fields cannot name a pixel past 32767: a plug-in that
    // did not take the 32-bit ones cannot work on a larger document.
    const bool big = record_.bigDocumentData && big_.PluginUsing32BitCoordinates;
    // Tested only after start, because the plug-in sets the flag while it handles the selectors. A
    // side of 32767 passes and 32768 does not. As start has succeeded by then, finish is sent
    // before the run is refused.
    if (!big && (doc_.width > INT16_MAX || doc_.height > INT16_MAX)) {
        call(filterSelectorFinish);
        const PiPLInfo& info = module_.loaded() ? module_.info() : inProcessInfo_;
        return refused("the filter " + info.name + " works only on images of at most 32767 pixels a side");
    }
    return std::nullopt;
}

std::optional<RunResult> FilterSession::advance() {
    std::string error;
    for (int round = 0;; ++round) {
        const RequestedRects asked{requested(Requested::in), requested(Requested::out), requested(Requested::mask)};
        // One rectangle that is not empty is enough to go on, even if it is only the mask.
        if (rect_empty(asked.in) && rect_empty(asked.out) && rect_empty(asked.mask)) return std::nullopt;
        // Ends a run whose plug-in never empties its rectangles: rounds 0 to 9999 send a continue,
        // and the next one gives up.
        if (round >= 10000) {
            call(filterSelectorFinish);
            return failed("the filter does not finish");
        }
        if (!pixels_.deliver(record_, asked, error)) return failed(error);
        if (int16 res = call(filterSelectorContinue); res != noErr) {
            bar_.end_line();
            return failure(res);
        }
        if (!pixels_.store(record_, requested(Requested::out), error)) return failed(error);
    }
}

RunResult FilterSession::finish() {
    // The result of finish is not looked at; whether the output is kept depends on the abort flag
    // alone.
    call(filterSelectorFinish);
    if (interrupted()) abortRequested_ = true;  // also when the plug-in did not ask (a preview)
    if (!abortRequested_) bar_.complete();
    bar_.end_line();
    // The record outlives the run and can be reached through record(), so it must not keep
    // pointers to pixels that the run is about to give up.
    record_.inData = record_.outData = record_.maskData = nullptr;
    RunResult out;
    if (abortRequested_) {
        // The plug-in may finish after a stop; the user asked for none of it.
        out.outcome = RunOutcome::cancelled;
        out.message = "cancelled";
        return out;
    }
    // The one step of a run that changes the document; returning earlier leaves its pixels as they
    // were.
    pixels_.commit(doc_);
    desc_->build(doc_);  // the ports read the document's new pixels
    out.outcome = RunOutcome::done;
    return out;
}

RunResult FilterSession::run(bool withParameters) {
    if (!entry_) return failed("no plug-in loaded");
    if (std::optional<RunResult> no = refusal()) return *no;
    if (profile_->alwaysParameters) withParameters = true;
    // Done after the refusal check, so that a refused run does not cost the plug-in its data.
    if (!profile_->keepsDataSlot) clear_data_slot();
    InterruptScope interrupt;
    // Also drops a request_abort() made before the run, so a stop has to be asked for while it is
    // under way.
    abortRequested_ = false;
    progressReports_ = 0;
    advanceStates_ = 0;
    // Has to precede start(), which sends the selectors with this record. The record points at
    // descParams_, so the play info set below still reaches the plug-in.
    prepare_record();
    // A run without parameters replays the recorded settings without the dialog.
    descParams_.playInfo = withParameters ? plugInDialogDisplay : plugInDialogDontDisplay;
    if (std::optional<RunResult> stopped = start(withParameters)) return *stopped;
    if (std::optional<RunResult> stopped = advance()) return *stopped;
    return finish();
}

}  // namespace velum::host
