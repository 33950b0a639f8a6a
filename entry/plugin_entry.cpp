// The selector dispatch: parameters, prepare, start and continue of a filter
// call, with every raised failure turned into the host's result.
#include "entry/plugin_entry.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "entry/distance_sources.h"
#include "entry/filtering_pass.h"
#include "entry/host_capabilities.h"
#include "entry/host_services.h"
#include "entry/parameter_block.h"
#include "entry/record_geometry.h"
#include "entry/stored_settings.h"
#include "entry/stored_record_check.h"

namespace velum {

int32_t parameter_handle_size() { return static_cast<int32_t>(sizeof(ParameterBlock)); }

CVelumbrantApp& app() {
    static CVelumbrantApp a;
    return a;
}

FilterRun& filter_run() {
    static FilterRun r;
    return r;
}

void reset_module_state() {
    app() = CVelumbrantApp{};
    filter_run() = FilterRun{};
    load_parameter_defaults(params());
    clear_pending_message();
    detect_host_capabilities(nullptr);
}

namespace {

Handle slot_handle(const CVelumbrantApp& a) {
    return a.data ? reinterpret_cast<Handle>(*a.data) : nullptr;
}

template <class Proc>
Proc handle_proc(const CVelumbrantApp& a, Proc HandleProcs::*slot) {
    return velum::handle_proc(a.filterRecord, slot);
}

void* lock(CVelumbrantApp& a, Handle h) {
    const auto lockProc = handle_proc(a, &HandleProcs::lockProc);
    if (!h || !lockProc) return nullptr;
    a.lockedBlock = lockProc(h, 1);
    return a.lockedBlock;
}

// The colour planes of the whole filter rectangle, in, out and mask at once.
void request_colour_planes(FilterRecord& fr) {
    fr.inLoPlane = 0;
    fr.inHiPlane = 2;
    fr.outLoPlane = 0;
    fr.outHiPlane = 2;
    const VRect whole = filter_rect(fr);
    request_rects(fr, whole, whole, whole);
}

void store_pascal(Str255& dst, const char* text) {
    std::size_t n = std::strlen(text);
    dst[0] = static_cast<unsigned char>(n);
    std::memcpy(dst + 1, text, n);
}

}  // namespace

void CVelumbrantApp::report(const char* text) {
    if (filterRecord && filterRecord->errorString && std::strlen(text) < 256)
        store_pascal(*filterRecord->errorString, text);
    if (result) *result = errReportString;
}

void CVelumbrantApp::Parameters() {
    if (data && !slot_handle(*this)) {
        // A host that keeps neither the handle nor a descriptor gets the last
        // settings from the user's settings file.
        detect_host_capabilities(filterRecord, false);
        if (!host_capabilities().keeps_descriptor()) load_last_settings(params());
        const auto newProc = handle_proc(*this, &HandleProcs::newProc);
        Handle h = newProc ? newProc(parameter_handle_size()) : nullptr;
        if (!h) throw RaisedText{"Fail to create user handle in CVelumbrantApp::Parameters"};
        *data = reinterpret_cast<intptr_t>(h);
        madeHandle = h;
        void* p = lock(*this, h);
        if (!p) throw RaisedText{"No pointer to user handle in CVelumbrantApp::Parameters"};
        copy_record_out(params(), p);
    }
    skipDialog = 0;
}

void CVelumbrantApp::Prepare() {
    // A handle shorter than the record (not one this module made) would be read
    // past its end; one of the record's first length (stored before the edge
    // settings) is read and grown, so that the copy out after the pass fits.
    Handle h = slot_handle(*this);
    const auto getSizeProc = handle_proc(*this, &HandleProcs::getSizeProc);
    const auto setSizeProc = handle_proc(*this, &HandleProcs::setSizeProc);
    std::size_t size = sizeof(ParameterBlock);
    if (h && getSizeProc) size = static_cast<std::size_t>(std::max<int32>(getSizeProc(h), 0));
    // One host answers 0 for the size of every handle it made: for the one
    // this load asked for, that means "not known", not "empty".
    if (h && size == 0 && h == madeHandle) size = sizeof(ParameterBlock);
    if (h && size == kOriginalRecordBytes &&
        (!setSizeProc || setSizeProc(h, static_cast<int32>(sizeof(ParameterBlock))) != noErr))
        h = nullptr;
    void* p = h ? lock(*this, h) : nullptr;
    // The stored record is checked as a whole before anything uses it; one that
    // cannot be this module's is refused like a missing one.
    if (!p || !restore_stored_record(p, size, params()))
        throw RaisedText{"No pointer to data in CVelumbrantApp::Prepare"};
}

void CVelumbrantApp::Start() {
    runPending = 0;
    FilterRecord* fr = filterRecord;
    if (!fr) return;
    if (fr->imageMode != plugInModeRGBColor && fr->imageMode != plugInModeRGB48) {
        report("Color mode is not RGB");
    } else if (fr->planes < 3) {
        report("Does not support non-RGB");
    } else if (fr->depth < 8) {
        report("Not enough depth");
    } else {
        fr->inputRate = 0x10000;
        fr->maskRate = 0x10000;
        forget_transparency_plane();
        if (wants_transparency_plane(fr)) {
            // The transparency first, alone, so the colour request stays as for three planes.
            runPending = 2;
            fr->inLoPlane = fr->inHiPlane = 3;
            fr->outLoPlane = 0;
            fr->outHiPlane = 2;
            const VRect none{0, 0, 0, 0};
            request_rects(*fr, filter_rect(*fr), none, none);
        } else {
            runPending = 1;
            request_colour_planes(*fr);
        }
    }
}

void CVelumbrantApp::Continue() {
    if (result) *result = noErr;
    FilterRecord* fr = filterRecord;
    if (runPending == 2 && fr) {
        take_transparency_plane(fr);
        runPending = 1;
        request_colour_planes(*fr);
    } else if (runPending == 1) {
        FilterRun& run = filter_run();
        run.filterRecord = fr;
        // What the host gives is known before the pass uses any of it.
        detect_host_capabilities(fr);
        const HostCapabilities& caps = host_capabilities();
        clear_pending_message();
        // A recorded action replayed without dialog runs with its settings; an
        // interactive run starts from those of the data handle.
        if (caps.wants_no_dialog()) read_descriptor_settings(fr, params());
        run.skipDialog = skipDialog || caps.wants_no_dialog();
        // Cleared first, so a pass that raises is not run again by the next continue.
        runPending = 0;
        run_filter_pass(run);
        if (run.runStatus != 0) {
            // Without the alert the user has not seen why: the host shows it.
            if (pending_message()[0]) report(pending_message());
            else if (result) *result = userCanceledErr;
        } else {
            void* p = lock(*this, slot_handle(*this));
            if (p) copy_record_out(params(), p);
            write_descriptor_settings(fr, params());
            if (!caps.keeps_descriptor()) save_last_settings(params());
        }
    } else if (fr) {
        const VRect none{0, 0, 0, 0};
        request_rects(*fr, none, none, none);
    }
}

namespace {

// The about selector: nothing is shown, and the data slot is left alone.
void take_about_call(CVelumbrantApp& a, void* record) {
    auto* about = static_cast<AboutRecord*>(record);
    a.filterRecord = nullptr;
    if (about) set_host(about->sSPBasic, about->plugInRef);
    detect_about_capabilities(about);
}

// Runs a filter selector; whatever it raises becomes the host's result, with
// an alert where the failure has a text.
void run_selector(CVelumbrantApp& a, int16_t selector) {
    try {
        switch (selector) {
            case filterSelectorParameters: a.Parameters(); break;
            case filterSelectorPrepare: a.Prepare(); break;
            case filterSelectorStart: a.Start(); break;
            case filterSelectorContinue: a.Continue(); break;
            default: break;  // finish and unknown selectors: nothing
        }
    } catch (const RaisedText& raised) {
        alert(raised.text);
        a.report(raised.text);
    } catch (int16_t code) {
        if (a.result) *a.result = code;
    } catch (const SuiteFailure& failure) {
        // Named, so that the user learns which service the host lacks.
        char text[256];
        describe_suite_failure(failure.suite, text, sizeof text);
        alert(text);
        a.report(text);
    } catch (...) {
        if (a.result) *a.result = -1;
    }
}

void unlock_data_handle(const CVelumbrantApp& a) {
    Handle h = slot_handle(a);
    if (const auto unlockProc = handle_proc(a, &HandleProcs::unlockProc); h && unlockProc) unlockProc(h);
}

}  // namespace

void plugin_main(int16_t selector, void* record, intptr_t* data, int16_t* result) {
    CVelumbrantApp& a = app();
    a.data = data;
    a.result = result;
    // Hosts may preset the result to anything: every selector answers.
    if (result) *result = noErr;
    if (selector == filterSelectorAbout) {
        take_about_call(a, record);
        return;
    }
    a.filterRecord = static_cast<FilterRecord*>(record);
    if (a.filterRecord) {
        set_host(a.filterRecord->sSPBasic, a.filterRecord->plugInRef);
        use_big_document(*a.filterRecord);
    }
    run_selector(a, selector);
    unlock_data_handle(a);
}

}  // namespace velum
