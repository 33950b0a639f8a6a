// Finding the plug-in folder (from the host, else from the module file), the
// diagnostic self-test, and the feature flag files in the folder.
#include "entry/plugin_folder.h"
#include "shapes/utf8_files.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/rendering.h"
#include "entry/host_capabilities.h"
#include "entry/host_services.h"
#include "entry/plugin_file.h"
#include "entry/parameter_block.h"
#include "entry/paths.h"

namespace velum {

namespace {

bool file_present(const char* path) {
    std::FILE* f = open_utf8(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

bool flag_present(const char* name) {
    char path[2048];
    format_text(path, sizeof path, "%s%c%s", params().pluginFolder, kPathSeparator, name);
    return file_present(path);
}

}  // namespace

const char* diagnostic_flag_name() {
    // A constant of our choosing, computed at run time: 100 times the square root of 2.
    static char name[32] = {};
    if (!name[0]) format_text(name, sizeof name, "HnJi%7.3f", 100.0 * std::sqrt(2.0));
    return name;
}

namespace {

constexpr char kPathTooLong[] =
    "Plug-in path too long or not available: the host's file specification holds at most 300 bytes";

// Windows writes the module's extension in any case (".8bf", ".8BF", ".8Bf").
bool contains_module_extension(const char* path) {
    for (const char* p = path; *p; ++p) {
        if (p[0] == '.' && p[1] == '8' && (p[2] == 'b' || p[2] == 'B') && (p[3] == 'f' || p[3] == 'F'))
            return true;
    }
    return false;
}

}  // namespace

namespace {

// A host without the plug-in file services: the folder of the module's own
// file, which the module took from the system when it was loaded.
bool folder_of_module_file(ParameterBlock& pb) {
    const char* file = module_file();
    if (!file[0]) return false;
    const char* cut = std::strrchr(file, kPathSeparator);
#if defined(_WIN32)
    if (const char* slash = std::strrchr(file, '/'); slash && (!cut || slash > cut)) cut = slash;
#endif
    if (!cut) return false;
    const std::size_t n = static_cast<std::size_t>(cut - file);
    // The shape scan lists the folder named in the 300-byte specification.
    if (n >= sizeof pb.pluginFileSpec || n >= sizeof pb.pluginFolder) throw RaisedText{kPathTooLong};
    std::memcpy(pb.pluginFolder, file, n);
    pb.pluginFolder[n] = 0;
    copy_text(pb.pluginFileSpec, pb.pluginFolder, sizeof pb.pluginFileSpec);
    return true;
}

void folder_from_host(ParameterBlock& pb) {
    const auto* plugins = need<SPPluginsSuite>(Suite::SPPlugins);
    const auto* getPath = need<PSGetPathSuite1>(Suite::GetPath);
    auto* spec = reinterpret_cast<SPPlatformFileSpecification*>(pb.pluginFileSpec);
    static_assert(sizeof(SPPlatformFileSpecification) == sizeof pb.pluginFileSpec);
    // A path the 300-byte file record cannot hold comes back refused, empty or cut
    // off; every folder derived from it would be wrong, so the run stops here.
    const SPErr specError = plugins->GetPluginFileSpecification(host_plugin_ref(), spec);
    if (specError != kSPNoError || !std::memchr(spec->path, 0, sizeof spec->path) || !spec->path[0])
        throw RaisedText{kPathTooLong};
    // Asked twice in a row; the second answer stands.
    getPath->GetPathName(spec, pb.pluginFolder, 512);
    getPath->GetPathName(spec, pb.pluginFolder, 512);
    pb.pluginFolder[sizeof pb.pluginFolder - 1] = 0;
    if (contains_module_extension(pb.pluginFolder)) {
        if (char* cut = std::strrchr(pb.pluginFolder, kPathSeparator)) *cut = 0;
        // The shape scan lists the folder named here: it must fit whole.
        if (std::strlen(pb.pluginFolder) >= sizeof pb.pluginFileSpec) throw RaisedText{kPathTooLong};
        copy_text(pb.pluginFileSpec, pb.pluginFolder, sizeof pb.pluginFileSpec);
    }
}

}  // namespace

void find_plugin_folder() {
    ParameterBlock& pb = params();
    const HostCapabilities& caps = host_capabilities();
    const bool hostKnowsFile = caps.has(Suite::SPPlugins) && caps.has(Suite::GetPath);
    // Without the services the module's own path stands in; without either, the
    // host is asked all the same, so that the failure names the missing service.
    if (hostKnowsFile || !folder_of_module_file(pb)) folder_from_host(pb);
    format_text(pb.patternFolder, sizeof pb.patternFolder, "%s%cpattern", pb.pluginFolder,
                  kPathSeparator);
    copy_text(renderer().pluginFolder, pb.pluginFolder, sizeof renderer().pluginFolder);
}

void diagnostic_self_test() {
    ParameterBlock& pb = params();
    char flag[2048];
    format_text(flag, sizeof flag, "%s%c%s", pb.pluginFolder, kPathSeparator, diagnostic_flag_name());
    if (!file_present(flag)) {
        pb.cacheSelfTest = 0;
        return;
    }
    pb.cacheSelfTest = 1;
    char path[2048];
    format_text(path, sizeof path, "%s%c%s%c%s", pb.pluginFolder, kPathSeparator, "bokeh",
                  kPathSeparator, "abc.tmp");
    if (std::FILE* f = open_utf8(path, "wb")) {
        for (int i = 0; i < 100; ++i) {
            float v = static_cast<float>(i) * 999.0f;
            std::fwrite(&v, sizeof v, 1, f);
        }
        std::fclose(f);
    } else {
        alert("Fail to open cash file as wb");
    }
    if (std::FILE* f = open_utf8(path, "r+b")) {
        for (int i = 0; i < 100; ++i) {
            float v = 0.0f;
            // A short file reads as a difference, like a wrong value.
            if (std::fread(&v, sizeof v, 1, f) != 1 || v != static_cast<float>(i) * 999.0f) {
                alert("Written data <> Read data");
                break;
            }
        }
        std::fclose(f);
    } else {
        alert("Fail to open cash file as r+b");
    }
}

void read_feature_flags() {
    VelumAE& ae = renderer();
    ae.useSimd = flag_present("no_simd") ? 0 : 1;
    ae.alphaBokeh = flag_present("alpha_boke") ? 1 : 0;
    ae.useMicro = flag_present("use_micro") ? 1 : 0;
}

}  // namespace velum
