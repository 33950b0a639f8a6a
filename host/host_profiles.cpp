// The hosts this program can pose as, each the way its public source builds
// the record and suites.
#include "host/host_profiles.h"

#include <iterator>

namespace velum::host {

namespace {

// From the hosts' public sources: PSFilterPdn / PSFilterHost give the basic
// suite without any suite behind it, no document description, descriptor
// procedures, and the layer's transparency as a fourth plane; gimp-pspi gives
// neither basic suite nor descriptor; pspiHost a
// descriptor record whose procedures are all null and a fresh data slot on
// every run, whose size procedure answers 0 for every handle it made; 8bf-host a basic suite that answers another code for a suite it
// lacks, and an empty descriptor at every run.
constexpr HostProfile kProfiles[] = {
    {"editor", "the full editor: every suite, layers, descriptor (the default)", true, true, true,
     DocumentInfoForm::withLayers, DescriptorForm::procs, true, true, false, true, kSPSuiteNotFoundError, false},
    {"psfilterpdn", "PSFilterPdn / PSFilterHost: basic suite only, no document description", true, false,
     false, DocumentInfoForm::none, DescriptorForm::procs, true, true, false, true, kSPSuiteNotFoundError, true},
    {"pspi", "gimp-pspi: no basic suite, no descriptor, 8-bit images", false, false, false,
     DocumentInfoForm::none, DescriptorForm::none, false, true, true, true, kSPSuiteNotFoundError, false},
    {"pspihost", "pspiHost: no basic suite, descriptor procedures null, nothing kept between runs", false,
     false, false, DocumentInfoForm::none, DescriptorForm::nullProcs, false, false, true, false, kSPSuiteNotFoundError, false},
    {"8bfhost", "8bf-host: basic suite only, an empty descriptor at every run", true, false, false,
     DocumentInfoForm::none, DescriptorForm::freshProcs, true, true, false, true, kSPUnimplementedError, false},
};

}  // namespace

const HostProfile* host_profiles(int& count) {
    count = static_cast<int>(std::size(kProfiles));
    return kProfiles;
}

const HostProfile* find_host_profile(const std::string& name) {
    for (const HostProfile& p : kProfiles)
        if (name == p.name) return &p;
    return nullptr;
}

const HostProfile& editor_profile() { return kProfiles[0]; }

std::string host_profile_names() {
    std::string names;
    for (const HostProfile& p : kProfiles) {
        if (!names.empty()) names += '|';
        names += p.name;
    }
    return names;
}

}  // namespace velum::host
