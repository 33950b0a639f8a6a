// Reading a PiPL, checking its enable expressions, finding the module in a
// plug-in folder, and loading it with the dynamic loader (the module exports
// its PiPL as a symbol; plugin_module_win.cpp loads a Windows module).
#include "host/plugin_module.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>

namespace velum::host {

namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Four-character codes are stored byte-reversed.
std::string code(const uint8_t* p) { return std::string{char(p[3]), char(p[2]), char(p[1]), char(p[0])}; }

std::string pascal(const uint8_t* p, uint32_t length) {
    if (length == 0) return {};
    uint32_t n = std::min<uint32_t>(p[0], length - 1);
    return std::string(reinterpret_cast<const char*>(p + 1), n);
}

std::string cstring(const uint8_t* p, uint32_t length) {
    uint32_t n = 0;
    while (n < length && p[n]) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// ---- enable expressions ----

// Real expressions nest a few levels; a module's own resource could nest
// thousands and overflow the stack of a recursive reader.
constexpr int kMaxExpressionNesting = 100;

struct ExprReader {
    std::string s;
    size_t at = 0;
    int16 mode;
    int depth;
    bool ok = true;
    int nesting = 0;
    bool tooDeep = false;

    void blanks() {
        while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
    }
    bool take(const char* t) {
        blanks();
        size_t n = std::strlen(t);
        if (s.compare(at, n, t) == 0) {
            at += n;
            return true;
        }
        return false;
    }
    std::string word() {
        blanks();
        size_t b = at;
        while (at < s.size() && (std::isalnum(static_cast<unsigned char>(s[at])) || s[at] == '_')) ++at;
        return s.substr(b, at - b);
    }
    static const char* mode_name(int16 m) {
        switch (m) {
            case plugInModeBitmap: return "BitmapMode";
            case plugInModeGrayScale:
            case plugInModeGray16: return "GrayScaleMode";
            case plugInModeIndexedColor: return "IndexedMode";
            case plugInModeRGBColor:
            case plugInModeRGB48: return "RGBMode";
            case plugInModeCMYKColor:
            case plugInModeCMYK64: return "CMYKMode";
            case plugInModeMultichannel:
            case plugInModeDeepMultichannel: return "MultichannelMode";
            case plugInModeDuotone:
            case plugInModeDuotone16: return "DuotoneMode";
            case plugInModeLabColor:
            case plugInModeLab48: return "LabMode";
            default: return "";
        }
    }
    // Every "!" and "(" goes one level deeper.
    bool nested(bool (ExprReader::*inner)()) {
        if (nesting >= kMaxExpressionNesting) {
            tooDeep = true;
            ok = false;
            at = s.size();  // nothing more is read
            return false;
        }
        ++nesting;
        const bool v = (this->*inner)();
        --nesting;
        return v;
    }
    bool factor() {
        if (take("!")) return !nested(&ExprReader::factor);
        if (take("(")) {
            bool v = nested(&ExprReader::expr);
            if (!take(")")) ok = false;
            return v;
        }
        std::string w = word();
        if (w == "true") return true;
        if (w == "false") return false;
        if (w == "in") {
            if (!take("(")) return ok = false;
            std::string subject = word();
            bool hit = false;
            while (take(",")) {
                std::string item = word();
                if (subject == "PSHOP_ImageMode" && item == mode_name(mode)) hit = true;
                if (subject == "PSHOP_ImageDepth" && item == std::to_string(depth)) hit = true;
            }
            if (!take(")")) ok = false;
            return hit;
        }
        if (w == "PSHOP_ImageDepth" || w == "PSHOP_ImageMode") {
            bool eq = take("==");
            if (!eq && !take("!=")) return ok = false;
            std::string rhs = word();
            bool same = w == "PSHOP_ImageDepth" ? rhs == std::to_string(depth) : rhs == mode_name(mode);
            return eq ? same : !same;
        }
        ok = false;
        return false;
    }
    bool term() {
        bool v = factor();
        while (take("&&")) v = factor() && v;
        return v;
    }
    bool expr() {
        bool v = term();
        while (take("||")) v = term() || v;
        return v;
    }
};

}  // namespace

bool parse_pipl(std::span<const uint8_t> b, PiPLInfo& info, std::string& error) {
    info = PiPLInfo{};
    if (b.size() < 10 || (b[0] | b[1] << 8) != 1) {
        error = "not a plug-in property list";
        return false;
    }
    const uint32_t count = le32(&b[6]);
    size_t at = 10;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + 16 > b.size()) {
            error = "property list ends inside a property";
            return false;
        }
        const uint8_t* p = &b[at];
        if (code(p) != "8BIM") {
            error = "unknown vendor in property list";
            return false;
        }
        const std::string key = code(p + 4);
        const uint32_t length = le32(p + 12);
        const size_t padded = (size_t(length) + 3) & ~size_t(3);
        if (at + 16 + padded > b.size()) {
            error = "property '" + key + "' runs past the end of the list";
            return false;
        }
        const uint8_t* d = p + 16;
        if (key == "kind" && length >= 4) info.kind = code(d);
        else if (key == "name") info.name = pascal(d, length);
        else if (key == "catg") info.category = pascal(d, length);
        else if (key == "vers" && length >= 4) info.version = le32(d);
        else if (key == "mode" && length >= 2) {
            info.modeFlags[0] = d[0];
            info.modeFlags[1] = d[1];
        } else if (key == "enbl") info.enableExpressions.push_back(cstring(d, length));
        else if (key == "wx86") info.entryPointX86 = cstring(d, length);
        else if (key == "8664") info.entryPointX64 = cstring(d, length);
        else if (key == "ms32" && length >= 8) {
            info.maxWidth = static_cast<int32_t>(le32(d));
            info.maxHeight = static_cast<int32_t>(le32(d + 4));
        } else if (key == "fici") info.filterCases = static_cast<int>(length / 4);
        at += 16 + padded;
    }
    // A Windows host calls only the entry named for its own platform; outside
    // Windows there is no such distinction and either name will do.
#if defined(_WIN64)
    info.entryPoint = info.entryPointX64;
#elif defined(_WIN32)
    info.entryPoint = info.entryPointX86;
#else
    info.entryPoint = info.entryPointX64.empty() ? info.entryPointX86 : info.entryPointX64;
#endif
    return true;
}

bool pipl_enabled(const PiPLInfo& info, int16 imageMode, int depth, std::string* error) {
    for (const std::string& e : info.enableExpressions) {
        ExprReader r{e, 0, imageMode, depth};
        bool v = r.expr();
        if (r.tooDeep) {
            if (error)
                *error = "the filter's enable expression nests deeper than " +
                         std::to_string(kMaxExpressionNesting) + " levels";
            return false;
        }
        r.blanks();
        if (r.ok && r.at == e.size() && !v) return false;
    }
    return true;
}

std::string find_module(const std::string& dir, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        error = "plug-in folder " + dir + " does not exist";
        return {};
    }
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".8bf") == 0 && entry.is_regular_file(ec))
            found.push_back(entry.path().string());
    }
    if (found.empty()) {
        error = "no plug-in module (.8bf) in " + dir;
        return {};
    }
    std::sort(found.begin(), found.end());
    return found.front();
}

// The Windows loader is in plugin_module_win.cpp.
#if !defined(_WIN32)
namespace {

struct ModuleCloser {
    void operator()(void* h) const {
        if (h) dlclose(h);
    }
};
// A loaded module that is closed again unless it is kept.
using ModuleHandle = std::unique_ptr<void, ModuleCloser>;

}  // namespace

bool PluginModule::load(const std::string& path, std::string& error) {
    unload();
    ModuleHandle h(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!h) {
        const char* why = dlerror();
        error = "cannot load " + path + ": " + (why ? why : "unknown error");
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(dlsym(h.get(), kPiPLExportName));
    if (!bytes) {
        error = path + " has no property list (" + kPiPLExportName + ")";
        return false;
    }
    // The list describes its own length; read its header first.
    size_t size = 10;
    {
        const uint32_t count = le32(bytes + 6);
        for (uint32_t i = 0; i < count && i < 1024; ++i) size += 16 + ((le32(bytes + size + 12) + 3) & ~3u);
    }
    PiPLInfo info;
    if (!parse_pipl(std::span<const uint8_t>(bytes, size), info, error)) {
        error = path + ": " + error;
        return false;
    }
    if (info.kind != "8BFM") {
        error = path + " is not a filter plug-in (kind '" + info.kind + "')";
        return false;
    }
    void* entry = info.entryPoint.empty() ? nullptr : dlsym(h.get(), info.entryPoint.c_str());
    if (!entry) {
        error = path + ": entry point '" + info.entryPoint + "' not found";
        return false;
    }
    handle_ = h.release();
    path_ = path;
    info_ = info;
    entry_ = reinterpret_cast<PluginMainProc>(entry);
    return true;
}

void PluginModule::unload() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    entry_ = nullptr;
}

#endif  // !_WIN32

}  // namespace velum::host
