// The Windows loader of plug-in modules: what it says about files that are not
// usable modules. (The real module is loaded by the module tests.)
#if defined(_WIN32)

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/plugin_module.h"

namespace velum::host {
namespace {

TEST(WindowsModuleLoader, MissingFileIsReportedWithTheSystemsReason) {
    PluginModule m;
    std::string error;
    EXPECT_FALSE(m.load("no\\such\\folder\\Velumbrant.8bf", error));
    EXPECT_FALSE(m.loaded());
    EXPECT_EQ(error.rfind("cannot load no\\such\\folder\\Velumbrant.8bf: ", 0), 0u) << error;
}

TEST(WindowsModuleLoader, LibraryWithoutPropertyListIsRefusedAndUnloaded) {
    // Any system DLL: it carries no PIPL resource.
    char system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    const std::string path = std::string(system) + "\\version.dll";
    PluginModule m;
    std::string error;
    EXPECT_FALSE(m.load(path, error));
    EXPECT_FALSE(m.loaded());
    EXPECT_EQ(m.entry(), nullptr);
    EXPECT_NE(error.find("has no property list (resource PIPL 16000)"), std::string::npos) << error;
}

TEST(WindowsModuleLoader, FileThatIsNoModuleIsRefused) {
    const std::string path = (std::filesystem::temp_directory_path() / "velum-not-a-module.8bf").string();
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a module", f);
        std::fclose(f);
    }
    PluginModule m;
    std::string error;
    EXPECT_FALSE(m.load(path, error));
    EXPECT_EQ(error.rfind("cannot load " + path + ": ", 0), 0u) << error;
    std::remove(path.c_str());
}

}  // namespace
}  // namespace velum::host

#endif  // _WIN32
