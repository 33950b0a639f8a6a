#include "host/suite_registry.h"

#include <cstring>

namespace velum::host {

SuiteRegistry& suites() {
    // Never destroyed: a module unloaded at process exit may still release its suites.
    static SuiteRegistry* registry = new SuiteRegistry;
    return *registry;
}

void SuiteRegistry::add(const std::string& name, int32 version, const void* table) {
    for (Entry& e : entries_) {
        if (e.name == name && e.version == version) {
            e.table = table;
            return;
        }
    }
    entries_.push_back(Entry{name, version, table, 0});
}

void SuiteRegistry::remove(const std::string& name, int32 version) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->name == name && it->version == version) {
            entries_.erase(it);
            return;
        }
    }
}

bool SuiteRegistry::has(const std::string& name, int32 version) const {
    return find(name, version) != nullptr;
}

SuiteRegistry::Entry* SuiteRegistry::find(const char* name, int32 version) {
    if (!name) return nullptr;
    for (Entry& e : entries_)
        if (e.version == version && e.name == name) return &e;
    return nullptr;
}

const SuiteRegistry::Entry* SuiteRegistry::find(const std::string& name, int32 version) const {
    for (const Entry& e : entries_)
        if (e.version == version && e.name == name) return &e;
    return nullptr;
}

SPErr SuiteRegistry::acquire(const char* name, int32 version, const void** suite) {
    if (!suite) return kSPBadParameterError;
    *suite = nullptr;
    Entry* e = find(name, version);
    if (!e || !e->table) return kSPSuiteNotFoundError;
    ++e->outstanding;
    log_.push_back(std::string(name) + "/" + std::to_string(version));
    *suite = e->table;
    return kSPNoError;
}

SPErr SuiteRegistry::release(const char* name, int32 version) {
    Entry* e = find(name, version);
    if (!e) return kSPSuiteNotFoundError;
    if (e->outstanding <= 0) return kSPBadParameterError;
    --e->outstanding;
    return kSPNoError;
}

int SuiteRegistry::outstanding(const std::string& name, int32 version) const {
    const Entry* e = find(name, version);
    return e ? e->outstanding : 0;
}

int SuiteRegistry::outstanding_total() const {
    int n = 0;
    for (const Entry& e : entries_) n += e.outstanding;
    return n;
}

namespace {

SPErr VELUM_HOSTCALL basic_acquire(const char* name, int32 version, const void** suite) {
    return suites().acquire(name, version, suite);
}
SPErr VELUM_HOSTCALL basic_release(const char* name, int32 version) {
    return suites().release(name, version);
}

SPBasicSuite gBasic{basic_acquire, basic_release};

}  // namespace

SPBasicSuite* SuiteRegistry::basic_suite() { return &gBasic; }

}  // namespace velum::host
