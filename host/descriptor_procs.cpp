// Descriptors as handles holding a list of numbered entries; readers and
// writers are the host's own records behind the interface's opaque tokens.
#include "host/descriptor_procs.h"

#include <cstring>
#include <vector>

namespace {

// One kept number: its key, its type ('long' or 'doub') and value.
struct DescriptorEntry {
    DescriptorKeyID key;
    DescriptorTypeID type;
    double value;
};

}  // namespace

struct WriteDescriptorOpaque {
    std::vector<DescriptorEntry> entries;
};
struct ReadDescriptorOpaque {
    std::vector<DescriptorEntry> entries;
    size_t next = 0;  // the entry getKey hands out next
    const DescriptorEntry* current = nullptr;
};

namespace velum::host {

namespace {

constexpr DescriptorTypeID kLong = 0x6c6f6e67;  // 'long'
constexpr DescriptorTypeID kDoub = 0x646f7562;  // 'doub'
constexpr OSErr kUnsupported = errPlugInHostInsufficient;

const HandleProcs* gHandles = nullptr;

std::vector<DescriptorEntry> entries_of(Handle h, const HandleProcs* handles) {
    std::vector<DescriptorEntry> out;
    if (!h || !handles) return out;
    const int32 size = handles->getSizeProc(h);
    const char* bytes = handles->lockProc(h, 0);
    if (bytes && size > 0) {
        out.resize(static_cast<size_t>(size) / sizeof(DescriptorEntry));
        std::memcpy(out.data(), bytes, out.size() * sizeof(DescriptorEntry));
    }
    handles->unlockProc(h);
    return out;
}

Handle handle_of(const std::vector<DescriptorEntry>& entries, const HandleProcs* handles) {
    Handle h = handles->newProc(static_cast<int32>(entries.size() * sizeof(DescriptorEntry)));
    if (!h) return nullptr;
    if (!entries.empty()) {
        char* bytes = handles->lockProc(h, 0);
        if (bytes) std::memcpy(bytes, entries.data(), entries.size() * sizeof(DescriptorEntry));
        handles->unlockProc(h);
    }
    return h;
}

// ---- writing ----

PIWriteDescriptor VELUM_HOSTCALL open_write() { return new WriteDescriptorOpaque; }
OSErr VELUM_HOSTCALL close_write(PIWriteDescriptor d, PIDescriptorHandle* made) {
    if (!d) return filterBadParameters;
    Handle h = made && gHandles ? handle_of(d->entries, gHandles) : nullptr;
    delete d;
    if (made) *made = h;
    return h ? noErr : memFullErr;
}
// A key written twice keeps its last value.
OSErr put(PIWriteDescriptor d, DescriptorKeyID key, DescriptorTypeID type, double v) {
    if (!d) return filterBadParameters;
    for (DescriptorEntry& e : d->entries)
        if (e.key == key) {
            e = DescriptorEntry{key, type, v};
            return noErr;
        }
    d->entries.push_back(DescriptorEntry{key, type, v});
    return noErr;
}
OSErr VELUM_HOSTCALL put_integer(PIWriteDescriptor d, DescriptorKeyID key, int32 v) { return put(d, key, kLong, v); }
OSErr VELUM_HOSTCALL put_float(PIWriteDescriptor d, DescriptorKeyID key, const double* v) {
    return v ? put(d, key, kDoub, *v) : filterBadParameters;
}
OSErr VELUM_HOSTCALL put_unit_float(PIWriteDescriptor d, DescriptorKeyID key, DescriptorUnitID, const double* v) {
    return put_float(d, key, v);
}
OSErr VELUM_HOSTCALL put_boolean(PIWriteDescriptor d, DescriptorKeyID key, Boolean v) {
    return put(d, key, kLong, v ? 1 : 0);
}
OSErr VELUM_HOSTCALL put_handle(PIWriteDescriptor, DescriptorKeyID, Handle) { return kUnsupported; }
OSErr VELUM_HOSTCALL put_enumerated(PIWriteDescriptor, DescriptorKeyID, DescriptorEnumTypeID, DescriptorEnumID) {
    return kUnsupported;
}
OSErr VELUM_HOSTCALL put_class(PIWriteDescriptor, DescriptorKeyID, DescriptorClassID) { return kUnsupported; }
OSErr VELUM_HOSTCALL put_reference(PIWriteDescriptor, DescriptorKeyID, const PIDescriptorSimpleReference*) {
    return kUnsupported;
}
OSErr VELUM_HOSTCALL put_object(PIWriteDescriptor, DescriptorKeyID, DescriptorClassID, PIDescriptorHandle) {
    return kUnsupported;
}
OSErr VELUM_HOSTCALL put_count(PIWriteDescriptor d, DescriptorKeyID key, uint32 v) { return put(d, key, kLong, v); }
OSErr VELUM_HOSTCALL put_string(PIWriteDescriptor, DescriptorKeyID, const unsigned char*) { return kUnsupported; }

WriteDescriptorProcs gWrite{kCurrentWriteDescriptorProcsVersion,
                            kCurrentWriteDescriptorProcsCount,
                            open_write,
                            close_write,
                            put_integer,
                            put_float,
                            put_unit_float,
                            put_boolean,
                            put_handle,
                            put_handle,
                            put_enumerated,
                            put_class,
                            put_reference,
                            put_object,
                            put_count,
                            put_string,
                            put_class,
                            put_object};

// ---- reading ----

PIReadDescriptor VELUM_HOSTCALL open_read(PIDescriptorHandle h, DescriptorKeyIDArray) {
    if (!h || !gHandles) return nullptr;
    auto* d = new ReadDescriptorOpaque;
    d->entries = entries_of(h, gHandles);
    return d;
}
OSErr VELUM_HOSTCALL close_read(PIReadDescriptor d) {
    delete d;
    return noErr;
}
Boolean VELUM_HOSTCALL get_key(PIReadDescriptor d, DescriptorKeyID* key, DescriptorTypeID* type, int32* flags) {
    if (!d || d->next >= d->entries.size()) return 0;
    d->current = &d->entries[d->next++];
    if (key) *key = d->current->key;
    if (type) *type = d->current->type;
    if (flags) *flags = 0;
    return 1;
}
OSErr VELUM_HOSTCALL get_integer(PIReadDescriptor d, int32* v) {
    if (!d || !d->current || !v) return filterBadParameters;
    *v = static_cast<int32>(d->current->value);
    return noErr;
}
OSErr VELUM_HOSTCALL get_float(PIReadDescriptor d, double* v) {
    if (!d || !d->current || !v) return filterBadParameters;
    *v = d->current->value;
    return noErr;
}
OSErr VELUM_HOSTCALL get_unit_float(PIReadDescriptor d, DescriptorUnitID* unit, double* v) {
    if (unit) *unit = 0x23506e74;  // '#Pnt': none
    return get_float(d, v);
}
OSErr VELUM_HOSTCALL get_boolean(PIReadDescriptor d, Boolean* v) {
    double x = 0;
    const OSErr e = get_float(d, &x);
    if (e == noErr && v) *v = x != 0 ? 1 : 0;
    return v ? e : filterBadParameters;
}
OSErr VELUM_HOSTCALL get_handle(PIReadDescriptor, Handle*) { return kUnsupported; }
OSErr VELUM_HOSTCALL get_enumerated(PIReadDescriptor, DescriptorEnumID*) { return kUnsupported; }
OSErr VELUM_HOSTCALL get_class(PIReadDescriptor, DescriptorClassID*) { return kUnsupported; }
OSErr VELUM_HOSTCALL get_reference(PIReadDescriptor, PIDescriptorSimpleReference*) { return kUnsupported; }
OSErr VELUM_HOSTCALL get_object(PIReadDescriptor, DescriptorClassID*, PIDescriptorHandle*) { return kUnsupported; }
OSErr VELUM_HOSTCALL get_count(PIReadDescriptor d, uint32* v) {
    int32 x = 0;
    const OSErr e = get_integer(d, &x);
    if (e == noErr && v) *v = static_cast<uint32>(x);
    return v ? e : filterBadParameters;
}
OSErr VELUM_HOSTCALL get_string(PIReadDescriptor, unsigned char*) { return kUnsupported; }
OSErr VELUM_HOSTCALL get_pinned_integer(PIReadDescriptor d, int32 lo, int32 hi, int32* v) {
    const OSErr e = get_integer(d, v);
    if (e == noErr) *v = *v < lo ? lo : (*v > hi ? hi : *v);
    return e;
}
OSErr VELUM_HOSTCALL get_pinned_float(PIReadDescriptor d, const double* lo, const double* hi, double* v) {
    const OSErr e = get_float(d, v);
    if (e == noErr && lo && *v < *lo) *v = *lo;
    if (e == noErr && hi && *v > *hi) *v = *hi;
    return e;
}
OSErr VELUM_HOSTCALL get_pinned_unit_float(PIReadDescriptor d, const double* lo, const double* hi,
                                           DescriptorUnitID* unit, double* v) {
    if (unit) *unit = 0x23506e74;
    return get_pinned_float(d, lo, hi, v);
}

ReadDescriptorProcs gRead{kCurrentReadDescriptorProcsVersion,
                          kCurrentReadDescriptorProcsCount,
                          open_read,
                          close_read,
                          get_key,
                          get_integer,
                          get_float,
                          get_unit_float,
                          get_boolean,
                          get_handle,
                          get_handle,
                          get_enumerated,
                          get_class,
                          get_reference,
                          get_object,
                          get_count,
                          get_string,
                          get_pinned_integer,
                          get_pinned_float,
                          get_pinned_unit_float};

}  // namespace

ReadDescriptorProcs* read_descriptor_procs(const HandleProcs* handles) {
    gHandles = handles;
    return &gRead;
}
WriteDescriptorProcs* write_descriptor_procs(const HandleProcs* handles) {
    gHandles = handles;
    return &gWrite;
}

std::map<DescriptorKeyID, double> descriptor_values(Handle descriptor, const HandleProcs* handles) {
    std::map<DescriptorKeyID, double> out;
    for (const DescriptorEntry& e : entries_of(descriptor, handles)) out[e.key] = e.value;
    return out;
}

Handle make_descriptor(const std::map<DescriptorKeyID, double>& values, const HandleProcs* handles) {
    std::vector<DescriptorEntry> entries;
    for (const auto& [key, v] : values) entries.push_back(DescriptorEntry{key, kDoub, v});
    return handle_of(entries, handles);
}

}  // namespace velum::host
