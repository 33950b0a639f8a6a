// The registry's table of suites and the two basic-suite functions that
// acquire and release them.
#include "host/suite_registry.h"

#include <cstdlib>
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

void SuiteRegistry::withhold(std::vector<std::string> names, SPErr error) {
    withheld_ = std::move(names);
    withheldError_ = error;
}

SPErr SuiteRegistry::acquire(const char* name, int32 version, const void** suite) {
    if (!suite) return kSPBadParameterError;
    *suite = nullptr;
    for (const std::string& w : withheld_)
        if (name && w == name) return withheldError_;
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

SPBoolean VELUM_HOSTCALL basic_is_equal(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0 ? 1 : 0;
}
SPErr VELUM_HOSTCALL basic_allocate(size_t size, void** block) {
    if (!block) return kSPBadParameterError;
    *block = std::malloc(size ? size : 1);
    return *block ? kSPNoError : kSPOutOfMemoryError;
}
SPErr VELUM_HOSTCALL basic_free(void* block) {
    std::free(block);
    return kSPNoError;
}
SPErr VELUM_HOSTCALL basic_reallocate(void* block, size_t size, void** newBlock) {
    if (!newBlock) return kSPBadParameterError;
    void* p = std::realloc(block, size ? size : 1);
    if (!p) return kSPOutOfMemoryError;  // the old block stays valid
    *newBlock = p;
    return kSPNoError;
}
SPErr VELUM_HOSTCALL basic_undefined() { return kSPUnimplementedError; }

SPBasicSuite gBasic{basic_acquire,  basic_release,    basic_is_equal, basic_allocate,
                    basic_free,     basic_reallocate, basic_undefined};

}  // namespace

SPBasicSuite* SuiteRegistry::basic_suite() { return &gBasic; }

}  // namespace velum::host
