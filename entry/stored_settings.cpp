// The settings in the host's scripting descriptor and in the user's last-run
// settings file, through the one table of settings.
#include "entry/stored_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "entry/host_capabilities.h"
#include "entry/paths.h"
#include "entry/stored_record_check.h"
#include "shapes/utf8_files.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velum {

namespace {

constexpr DescriptorKeyID key4(const char (&k)[5]) {
    return (uint32(uint8_t(k[0])) << 24) | (uint32(uint8_t(k[1])) << 16) | (uint32(uint8_t(k[2])) << 8) |
           uint32(uint8_t(k[3]));
}
constexpr DescriptorTypeID kTypeFloat = key4("doub");
constexpr DescriptorTypeID kTypeInteger = key4("long");

// Every setting that is kept between runs; run state is not. Their limits are
// those of the stored-record check.
struct Setting {
    DescriptorKeyID key;
    const char* name;                  // in the settings file
    float ParameterBlock::*real;       // one of these two is set
    int32_t ParameterBlock::*whole;
};

constexpr Setting kSettings[] = {
    {key4("Hrdn"), "hardness", &ParameterBlock::hardness, nullptr},
    {key4("Brgt"), "brightness", &ParameterBlock::brightness, nullptr},
    {key4("BkAm"), "bokeh-amount", &ParameterBlock::bokehAmount, nullptr},
    {key4("OnFc"), "on-focus-distance", &ParameterBlock::onFocusDistance, nullptr},
    {key4("DsPr"), "distance-precision", nullptr, &ParameterBlock::distancePrecision},
    {key4("DsLy"), "distance-layer", nullptr, &ParameterBlock::distanceLayerIndex},
    {key4("IrSh"), "iris-shape", nullptr, &ParameterBlock::irisShapeIndex},
    {key4("Qlty"), "quality", nullptr, &ParameterBlock::quality},
    {key4("EdgM"), "edges", nullptr, &ParameterBlock::edgeMode},
    {key4("NrEn"), "near-end", nullptr, &ParameterBlock::nearEnd},
};

const Setting* setting_for_key(DescriptorKeyID key) {
    for (const Setting& s : kSettings)
        if (s.key == key) return &s;
    return nullptr;
}
const Setting* setting_named(const char* name) {
    for (const Setting& s : kSettings)
        if (std::strcmp(s.name, name) == 0) return &s;
    return nullptr;
}

// A value from outside into its field: a number that is none is left out, one
// beyond the limits is clamped or replaced as the stored-record check does.
// The shape index is checked against the shape table by that check.
void store(const Setting& s, ParameterBlock& pb, double v) {
    if (!std::isfinite(v)) return;
    if (s.real) {
        for (const FloatLimit& l : stored_float_limits())
            if (l.field == s.real) v = std::clamp(v, double(l.lo), double(l.hi));
        pb.*s.real = static_cast<float>(v);
        return;
    }
    v = std::clamp(v, -2147483647.0, 2147483647.0);
    int32_t n = static_cast<int32_t>(std::lround(v));
    for (const IntLimit& l : stored_int_limits())
        if (l.field == s.whole && (n < l.lo || n > l.hi))
            n = l.action == OutOfRange::clamp ? std::clamp(n, l.lo, l.hi) : l.fallback;
    pb.*s.whole = n;
}
double value_of(const Setting& s, const ParameterBlock& pb) {
    return s.real ? static_cast<double>(pb.*s.real) : static_cast<double>(pb.*s.whole);
}

}  // namespace

bool accept_stored_record(ParameterBlock& pb) { return check_stored_record(pb); }

// ---- the host's descriptor ----

bool read_descriptor_settings(FilterRecord* fr, ParameterBlock& pb) {
    if (!fr || !host_capabilities().descriptorRead) return false;
    PIDescriptorParameters* d = fr->descriptorParameters;
    if (!d->descriptor) return false;
    DescriptorKeyID keys[std::size(kSettings) + 1] = {};
    for (size_t i = 0; i < std::size(kSettings); ++i) keys[i] = kSettings[i].key;
    PIReadDescriptor reader = read_proc(fr, &ReadDescriptorProcs::openReadDescriptorProc)(d->descriptor, keys);
    if (!reader) return false;
    const auto getKey = read_proc(fr, &ReadDescriptorProcs::getKeyProc);
    const auto getFloat = read_proc(fr, &ReadDescriptorProcs::getFloatProc);
    const auto getInteger = read_proc(fr, &ReadDescriptorProcs::getIntegerProc);
    // Read into a copy: pb changes only as a whole, after the check.
    static ParameterBlock copy;
    copy = pb;
    bool any = false;
    DescriptorKeyID key = 0;
    DescriptorTypeID type = 0;
    int32 flags = 0;
    for (int guard = 0; guard < 1000 && getKey(reader, &key, &type, &flags); ++guard) {
        const Setting* s = setting_for_key(key);
        if (!s) continue;
        double real = 0;
        int32 whole = 0;
        if (type == kTypeFloat && getFloat(reader, &real) == noErr) store(*s, copy, real);
        else if (type == kTypeInteger && getInteger(reader, &whole) == noErr) store(*s, copy, whole);
        else continue;
        any = true;
    }
    read_proc(fr, &ReadDescriptorProcs::closeReadDescriptorProc)(reader);
    if (!any || !accept_stored_record(copy)) return false;
    for (const Setting& s : kSettings) store(s, pb, value_of(s, copy));
    return true;
}

bool write_descriptor_settings(FilterRecord* fr, const ParameterBlock& pb) {
    if (!fr || !host_capabilities().descriptorWrite) return false;
    PIWriteDescriptor writer = write_proc(fr, &WriteDescriptorProcs::openWriteDescriptorProc)();
    if (!writer) return false;
    const auto putFloat = write_proc(fr, &WriteDescriptorProcs::putFloatProc);
    const auto putInteger = write_proc(fr, &WriteDescriptorProcs::putIntegerProc);
    for (const Setting& s : kSettings) {
        if (s.real) {
            const double v = pb.*s.real;
            putFloat(writer, s.key, &v);
        } else {
            putInteger(writer, s.key, pb.*s.whole);
        }
    }
    PIDescriptorHandle made = nullptr;
    const OSErr closed = write_proc(fr, &WriteDescriptorProcs::closeWriteDescriptorProc)(writer, &made);
    if (closed != noErr || !made) return false;
    PIDescriptorParameters* d = fr->descriptorParameters;
    // The old descriptor is the plug-in's to give back once it hands a new one.
    if (d->descriptor && d->descriptor != made) {
        if (const auto dispose = handle_proc(fr, &HandleProcs::disposeProc)) dispose(d->descriptor);
    }
    d->descriptor = made;
    return true;
}

// ---- the settings file ----

namespace {

constexpr char kFileMagic[] = "velumbrant-last-settings 1";
char gLastPath[4096] = {};

#if !defined(_WIN32)
const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}
#endif

std::string settings_folder() {
#if defined(_WIN32)
    // The wide form: a user name outside the code page must survive.
    const wchar_t* appData = _wgetenv(L"APPDATA");
    if (appData && *appData) {
        return utf8_of(std::filesystem::path(appData)) + "\\Velumbrant";
    }
    return std::string();
#else
    if (const char* xdg = env("XDG_CONFIG_HOME")) return std::string(xdg) + "/velumbrant";
    if (const char* home = env("HOME")) return std::string(home) + "/.config/velumbrant";
    return std::string();
#endif
}

bool make_folder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(fs_path_utf8(folder.c_str()), ec);
    return !ec;
}

}  // namespace

const char* last_settings_path() {
    const std::string folder = settings_folder();
    if (folder.empty()) {
        gLastPath[0] = 0;
    } else {
        format_text(gLastPath, sizeof gLastPath, "%s%c%s", folder.c_str(), kPathSeparator, "last-settings.txt");
    }
    return gLastPath;
}

bool load_last_settings(ParameterBlock& pb) {
    const char* path = last_settings_path();
    if (!path[0]) return false;
    std::FILE* f = open_utf8(path, "rb");
    if (!f) return false;
    static ParameterBlock copy;
    copy = pb;
    char line[256];
    bool magic = std::fgets(line, sizeof line, f) && std::strncmp(line, kFileMagic, sizeof kFileMagic - 1) == 0;
    bool any = false;
    while (magic && std::fgets(line, sizeof line, f)) {
        char name[64] = {};
        double v = 0;
        // Unknown names are skipped: a later build may keep more.
        if (std::sscanf(line, "%63s %lf", name, &v) != 2) continue;
        if (const Setting* s = setting_named(name)) {
            store(*s, copy, v);
            any = true;
        }
    }
    std::fclose(f);
    if (!any || !accept_stored_record(copy)) return false;
    for (const Setting& s : kSettings) store(s, pb, value_of(s, copy));
    return true;
}

bool save_last_settings(const ParameterBlock& pb) {
    const char* path = last_settings_path();
    if (!path[0]) return false;
    const std::string target = path;
    if (!make_folder(settings_folder())) return false;
#if defined(_WIN32)
    const std::string temp = target + ".tmp" + std::to_string(GetCurrentProcessId());
#else
    const std::string temp = target + ".tmp" + std::to_string(getpid());
#endif
    std::FILE* f = open_utf8(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fprintf(f, "%s\n", kFileMagic) > 0;
    for (const Setting& s : kSettings) ok = ok && std::fprintf(f, "%s %.9g\n", s.name, value_of(s, pb)) > 0;
    ok = (std::fclose(f) == 0) && ok;
    std::error_code ec;
    if (ok) std::filesystem::rename(fs_path_utf8(temp.c_str()), fs_path_utf8(target.c_str()), ec);
    if (!ok || ec) {
        std::filesystem::remove(fs_path_utf8(temp.c_str()), ec);
        return false;
    }
    return true;
}

}  // namespace velum
