// The shape library scan and the choice of a shape file for a bokeh amount.
#include "shapes/shape_library.h"
#include "shapes/utf8_files.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "shapes/path_separator.h"

namespace velum {

namespace {

constexpr int kMaxWalkDepth = 16;
constexpr std::size_t kMaxPathBytes = 512;  // full path including the terminator

// One folder: its files (sorted), then each sub-folder (sorted). Returns false
// once the visitor asked to stop.
bool walk_folder(const std::filesystem::path& folder, int depth,
                 const std::function<bool(const char*)>& visit) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return true;
    std::vector<fs::path> files, folders;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code sec;
        const fs::file_status st = it->status(sec);
        if (sec) continue;
        if (fs::is_directory(st))
            folders.push_back(it->path());
        else if (fs::is_regular_file(st))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const fs::path& f : files) {
        std::string text;
        try {
            text = utf8_of(f);
        } catch (...) {
            continue;
        }
        if (!visit(text.c_str())) return false;
    }
    if (depth >= kMaxWalkDepth) return true;
    for (const fs::path& d : folders)
        if (!walk_folder(d, depth + 1, visit)) return false;
    return true;
}

DirectoryLister g_directory_lister;
FileLister* g_lister = nullptr;

// Decimal integer at the start of text (optional sign); 0 when there is none or
// it does not fit an int.
int leading_integer(const char* text) {
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    long long v = 0;
    bool any = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        any = true;
        v = v * 10 + (*p - '0');
        if (v > INT_MAX) return 0;
    }
    if (!any) return 0;
    return static_cast<int>(negative ? -v : v);
}

// The shape name and the file's stem (its name before ".tif") of a path
// <...>patternFolder/<name>/<stem>.tif; false for every other path, for a path
// the host would have cut, and for a name the table cannot hold whole.
bool parse_shape_file(const char* fullPath, const char* patternFolder, std::size_t nameBytes,
                      char (&name)[kMaxPathBytes], char (&stem)[kMaxPathBytes]) {
    if (!fullPath) return false;
    const std::size_t folderLen = std::strlen(patternFolder);
    // The host hands over at most 512 characters; a longer path would be cut
    // and then name some other file.
    if (std::strlen(fullPath) >= kMaxPathBytes || folderLen == 0) return false;
    const char* at = std::strstr(fullPath, patternFolder);
    if (!at || at[folderLen] != kPathSeparator) return false;
    const char* rest = at + folderLen + 1;
    const char* sep = std::strchr(rest, kPathSeparator);
    if (!sep) return false;  // a file directly inside the pattern folder
    const std::size_t nameLen = static_cast<std::size_t>(sep - rest);
    if (nameLen == 0 || nameLen >= nameBytes) return false;
    const char* fileName = sep + 1;
    if (std::strchr(fileName, kPathSeparator)) return false;  // deeper than a shape folder

    std::snprintf(stem, sizeof stem, "%s", fileName);
    char* ext = std::strstr(stem, ".tif");
    if (!ext) ext = std::strstr(stem, ".TIF");
    if (!ext) ext = std::strstr(stem, ".Tif");
    if (!ext) return false;
    *ext = '\0';
    std::memcpy(name, rest, nameLen);
    name[nameLen] = '\0';
    return true;
}

}  // namespace

void DirectoryLister::for_each_file(const char* root,
                                    const std::function<bool(const char*)>& visit) {
    if (!root || !*root) return;
    try {
        walk_folder(fs_path_utf8(root), 0, visit);
    } catch (...) {
        // An allocation failure inside the walk ends the listing early.
    }
}

void set_file_lister(FileLister* lister) { g_lister = lister; }

FileLister& file_lister() { return g_lister ? *g_lister : g_directory_lister; }

void scan_shapes(FileLister& lister, const ShapeFolders& folders, const ShapeTable& table) {
    const char* const patternFolder = folders.patternFolder;
    const std::size_t nameBytes = static_cast<std::size_t>(table.nameBytes);
    int count = 0;  // shapes entered so far; the current one is count - 1
    int sizeCount = 0;
    // A name is shorter than its path, so these hold any name the table can.
    char previous[kMaxPathBytes] = {};
    char name[kMaxPathBytes];

    auto visit = [&](const char* fullPath) -> bool {
        char stem[kMaxPathBytes];
        if (!parse_shape_file(fullPath, patternFolder, nameBytes, name, stem)) return true;
        if (count == 0 || std::strcmp(name, previous) != 0) {
            if (count == table.maxShapes) return false;  // one shape too many ends the scan
            const int s = count++;
            const std::size_t nameLen = std::strlen(name);
            std::memcpy(previous, name, nameLen + 1);
            std::memcpy(table.names + static_cast<std::size_t>(s) * nameBytes, name, nameLen + 1);
            table.largestSize[s] = -1;
            int32_t* sizes = table.sizes + static_cast<std::size_t>(s) * table.maxSizes;
            std::fill(sizes, sizes + table.maxSizes, 0);
            sizeCount = 0;
        }
        const int s = count - 1;
        const int size = leading_integer(stem);
        if (size > table.largestSize[s]) table.largestSize[s] = size;
        if (size > 0 && sizeCount < table.maxSizes)
            table.sizes[static_cast<std::size_t>(s) * table.maxSizes + sizeCount++] = size;
        return true;
    };

    lister.for_each_file(folders.pluginFolder, visit);
    *table.count = count;
}

void choose_shape_file(const ShapeTable& table, const char* patternFolder, int index, double bokehAmount,
                       char* path, std::size_t pathBytes) {
    if (index < 0) return;
    if (index >= table.maxShapes || index >= *table.count) {
        path[0] = '\0';
        return;
    }
    const int need = shape_need(bokehAmount);
    const int32_t* sizes = table.sizes + static_cast<std::size_t>(index) * table.maxSizes;
    int kept = 0;
    for (int i = 0; i < table.maxSizes && sizes[i] >= 1; ++i)
        if (sizes[i] >= need && (sizes[kept] < need || sizes[i] < sizes[kept])) kept = i;
    const char* shapeName = table.names + static_cast<std::size_t>(index) * table.nameBytes;
    const int n = std::snprintf(path, pathBytes, "%s%c%s%c%03d.tif", patternFolder, kPathSeparator, shapeName,
                                kPathSeparator, sizes[kept]);
    if (n < 0 || static_cast<std::size_t>(n) >= pathBytes) path[0] = '\0';
}

}  // namespace velum
