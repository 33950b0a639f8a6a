// Opening files by UTF-8 path on every platform (wide paths on Windows).
#include "shapes/utf8_files.h"

#include <tiffio.h>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace velum {

#if defined(_WIN32)
namespace {

// False for a text that is not UTF-8 (the caller then uses the narrow name).
bool widen(const char* text, std::wstring& out) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (n <= 0) return false;
    out.assign(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out.data(), n);
    out.resize(static_cast<size_t>(n - 1));
    return true;
}

}  // namespace

std::FILE* open_utf8(const char* path, const char* mode) {
    std::wstring wpath, wmode;
    if (path && widen(path, wpath) && widen(mode, wmode)) return _wfopen(wpath.c_str(), wmode.c_str());
    return path ? std::fopen(path, mode) : nullptr;
}

TIFF* tiff_open_utf8(const char* path, const char* mode) {
    std::wstring wpath;
    if (path && widen(path, wpath)) return TIFFOpenW(wpath.c_str(), mode);
    return path ? TIFFOpen(path, mode) : nullptr;
}

std::filesystem::path fs_path_utf8(const char* path) {
    std::wstring wpath;
    if (path && widen(path, wpath)) return std::filesystem::path(wpath);
    return std::filesystem::path(path ? path : "");
}

std::string utf8_of(const std::filesystem::path& path) {
    const std::wstring& w = path.native();
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}
#else
std::FILE* open_utf8(const char* path, const char* mode) { return path ? std::fopen(path, mode) : nullptr; }
TIFF* tiff_open_utf8(const char* path, const char* mode) { return path ? TIFFOpen(path, mode) : nullptr; }
std::filesystem::path fs_path_utf8(const char* path) { return std::filesystem::path(path ? path : ""); }
std::string utf8_of(const std::filesystem::path& path) { return path.string(); }
#endif

}  // namespace velum
