// Detection of what the host of this run gives, from its records and suites.
#include "entry/host_capabilities.h"

namespace velum {

namespace {

HostCapabilities gCaps;

constexpr Suite kDialogSuites[] = {Suite::ADMBasic,   Suite::ADMDialog,  Suite::ADMItem,   Suite::ADMList,
                                   Suite::ADMEntry,   Suite::ADMTracker, Suite::ADMDrawer, Suite::ADMImage};

// The suites that have a fallback count only with every function this module
// calls in them: a table with one of those null is taken as absent, and the
// fallback serves instead of a call through a null slot.
bool complete(Suite s, const void* table) {
    switch (s) {
        case Suite::SPPlugins:
            return static_cast<const SPPluginsSuite*>(table)->GetPluginFileSpecification != nullptr;
        case Suite::GetPath: return static_cast<const PSGetPathSuite1*>(table)->GetPathName != nullptr;
        case Suite::SPFiles: {
            const auto* f = static_cast<const SPFilesSuite*>(table);
            return f->AllocateFileList && f->FreeFileList && f->AddFiles && f->NewFileListIterator && f->NextFile &&
                   f->DeleteFileListIterator && f->GetFileSpecification;
        }
        default: return true;
    }
}

void detect_suites(HostCapabilities& c) {
    c.basicSuite = host_basic() != nullptr;
    for (int i = 0; i < static_cast<int>(Suite::Count); ++i) {
        const Suite s = static_cast<Suite>(i);
        const void* table = c.basicSuite ? try_acquire_suite(s) : nullptr;
        c.suite[i] = table && complete(s, table);
    }
}

void detect_descriptor(HostCapabilities& c, const FilterRecord* fr) {
    const PIDescriptorParameters* d = fr->descriptorParameters;
    // Every procedure the settings are read and written with, not just the table.
    c.descriptorRead = read_proc(fr, &ReadDescriptorProcs::openReadDescriptorProc) &&
                       read_proc(fr, &ReadDescriptorProcs::closeReadDescriptorProc) &&
                       read_proc(fr, &ReadDescriptorProcs::getKeyProc) &&
                       read_proc(fr, &ReadDescriptorProcs::getIntegerProc) &&
                       read_proc(fr, &ReadDescriptorProcs::getFloatProc);
    c.descriptorWrite = write_proc(fr, &WriteDescriptorProcs::openWriteDescriptorProc) &&
                        write_proc(fr, &WriteDescriptorProcs::closeWriteDescriptorProc) &&
                        write_proc(fr, &WriteDescriptorProcs::putIntegerProc) &&
                        write_proc(fr, &WriteDescriptorProcs::putFloatProc);
    c.playInfo = d ? d->playInfo : plugInDialogDisplay;
}

}  // namespace

bool HostCapabilities::has_dialog_manager() const {
    for (Suite s : kDialogSuites)
        if (!has(s)) return false;
    return true;
}

bool HostCapabilities::has_any_dialog_suite() const {
    for (Suite s : kDialogSuites)
        if (has(s)) return true;
    return false;
}

void detect_host_capabilities(const FilterRecord* fr, bool suites) {
    HostCapabilities c;
    if (fr) {
        c.detected = true;
        if (suites) detect_suites(c);
        c.handles = handle_proc(fr, &HandleProcs::newProc) && handle_proc(fr, &HandleProcs::disposeProc) &&
                    handle_proc(fr, &HandleProcs::getSizeProc) && handle_proc(fr, &HandleProcs::lockProc) &&
                    handle_proc(fr, &HandleProcs::unlockProc);
        c.errorString = fr->errorString != nullptr;
        const ReadImageDocumentDesc* doc = fr->documentInfo;
        c.documentInfo = doc != nullptr;
        // The layer list came with version 2 of the description.
        c.documentLayers = doc && doc->maxVersion >= 2 && doc->layersDescriptor;
        c.selection = doc && doc->selection;
        c.transparency = (doc && doc->targetTransparency) || fr->planes >= 4;
        detect_descriptor(c, fr);
        if (const auto* platform = static_cast<const PlatformData*>(fr->platformData)) c.parentWindow = platform->hwnd;
    }
    gCaps = c;
}

void detect_about_capabilities(const AboutRecord* about) {
    HostCapabilities c;
    if (about) {
        c.detected = true;
        detect_suites(c);
        if (const auto* platform = static_cast<const PlatformData*>(about->platformData))
            c.parentWindow = platform->hwnd;
    }
    gCaps = c;
}

const HostCapabilities& host_capabilities() { return gCaps; }

}  // namespace velum
