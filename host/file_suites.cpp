// SP Plug-ins, SP Files and GetPath: paths in the interface's fixed-size file
// specifications, and folder listings in a stable order.
#include "host/file_suites.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "hostapi/host_suites.h"

struct SPFileOpaque {
    std::string path;
};
struct SPFileListOpaque {
    std::vector<SPFileOpaque> files;
};
struct SPFileListIteratorOpaque {
    SPFileListOpaque* list = nullptr;
    size_t next = 0;
};

namespace velum::host {

namespace {

// ---- file specifications ----

SPErr to_spec(const std::string& path, SPPlatformFileSpecification* spec) {
    if (!spec) return kSPBadParameterError;
    if (path.size() >= sizeof spec->path) {
        spec->path[0] = 0;
        return kSPBadParameterError;
    }
    std::memcpy(spec->path, path.c_str(), path.size() + 1);
    return kSPNoError;
}

SPErr VELUM_HOSTCALL plugin_file_spec(SPPluginRef plugin, SPPlatformFileSpecification* spec) {
    if (!plugin) return kSPBadParameterError;
    return to_spec(plugin->path, spec);
}
SPErr VELUM_HOSTCALL plugin_name(SPPluginRef plugin, const char** name) {
    static const char kName[] = "filter";
    if (!plugin || !name) return kSPBadParameterError;
    *name = kName;
    return kSPNoError;
}
SPPluginsSuite gPlugins = [] {
    SPPluginsSuite t{};
    t.GetPluginFileSpecification = plugin_file_spec;
    t.GetPluginName = plugin_name;
    return t;
}();

void VELUM_HOSTCALL get_path_name(SPPlatformFileSpecification* spec, char* path, int16 max) {
    if (!path || max <= 0) return;
    path[0] = 0;
    if (!spec) return;
    size_t n = strnlen(spec->path, sizeof spec->path);
    if (n >= static_cast<size_t>(max)) n = static_cast<size_t>(max) - 1;
    std::memcpy(path, spec->path, n);
    path[n] = 0;
}
PSGetPathSuite1 gGetPath{get_path_name};

// ---- SP Files ----

// Every file below folder: the files of a folder first (sorted), then its
// sub-folders (sorted), so the files of one folder come together.
void list_tree(const std::filesystem::path& folder, std::vector<SPFileOpaque>& out, int depth) {
    namespace fs = std::filesystem;
    if (depth > 16) return;  // a link loop ends here
    std::error_code ec;
    std::vector<fs::path> files, folders;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (it->is_directory(e2)) folders.push_back(it->path());
        else if (it->is_regular_file(e2)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const auto& f : files) out.push_back(SPFileOpaque{f.string()});
    for (const auto& d : folders) list_tree(d, out, depth + 1);
}

SPErr VELUM_HOSTCALL files_new_list(SPFileListRef* list) {
    if (!list) return kSPBadParameterError;
    *list = new SPFileListOpaque;
    return kSPNoError;
}
SPErr VELUM_HOSTCALL files_delete_list(SPFileListRef list) {
    delete list;
    return kSPNoError;
}
SPErr VELUM_HOSTCALL files_add(SPFileListRef list, const SPPlatformFileSpecification* folder) {
    if (!list || !folder) return kSPBadParameterError;
    std::string path(folder->path, strnlen(folder->path, sizeof folder->path));
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) list_tree(path, list->files, 0);
    else if (std::filesystem::is_regular_file(path, ec)) list->files.push_back(SPFileOpaque{path});
    return kSPNoError;
}
SPErr VELUM_HOSTCALL files_new_iterator(SPFileListRef list, SPFileListIteratorRef* iter) {
    if (!list || !iter) return kSPBadParameterError;
    *iter = new SPFileListIteratorOpaque{list, 0};
    return kSPNoError;
}
SPErr VELUM_HOSTCALL files_next(SPFileListIteratorRef iter, SPFileRef* file) {
    if (!iter || !file) return kSPBadParameterError;
    *file = iter->next < iter->list->files.size() ? &iter->list->files[iter->next++] : nullptr;
    return kSPNoError;
}
SPErr VELUM_HOSTCALL files_delete_iterator(SPFileListIteratorRef iter) {
    delete iter;
    return kSPNoError;
}
SPErr VELUM_HOSTCALL files_spec(SPFileRef file, SPPlatformFileSpecification* spec) {
    if (!file) return kSPBadParameterError;
    return to_spec(file->path, spec);
}
SPFilesSuite gFiles = [] {
    SPFilesSuite t{};
    t.AllocateFileList = files_new_list;
    t.FreeFileList = files_delete_list;
    t.AddFiles = files_add;
    t.NewFileListIterator = files_new_iterator;
    t.NextFile = files_next;
    t.DeleteFileListIterator = files_delete_iterator;
    t.GetFileSpecification = files_spec;
    return t;
}();

}  // namespace

void register_file_suites(SuiteRegistry& r) {
    r.add(kSPPluginsSuite, kSPPluginsSuiteVersion4, &gPlugins);
    r.add(kSPFilesSuite, kSPFilesSuiteVersion, &gFiles);
    r.add(kPSGetPathSuite, kPSGetPathSuiteVersion1, &gGetPath);
}

}  // namespace velum::host
