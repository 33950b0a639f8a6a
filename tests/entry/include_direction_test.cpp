// The module's folders include only downwards: the engine at the bottom, the
// shapes and the distance layer on it (the distance file reader uses the
// shapes' UTF-8 file helpers), the plug-in's entry above them and the dialog
// above the entry (the filtering pass reaches the dialog through
// entry/filter_dialog.h, which ui/ provides); the module never includes our
// host program, our host includes none of the module's folders, and the
// interface's headers include only each other.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace velum {
namespace {

namespace fs = std::filesystem;

fs::path source_root() { return fs::path(__FILE__).parent_path().parent_path().parent_path(); }

TEST(IncludeDirection, ModuleFoldersIncludeNothingAboveThemOrApart) {
    struct Rule {
        const char* folder;
        const char* banned;  // a folder it must not include
    };
    const Rule rules[] = {
        {"entry", "ui/"}, {"entry", "host/"}, {"ui", "host/"},
        {"hostapi", "entry/"}, {"hostapi", "ui/"}, {"hostapi", "engine/"}, {"hostapi", "shapes/"},
        {"hostapi", "distance/"}, {"hostapi", "host/"},
        // The engine at the bottom, the shapes and the distance layer on it.
        {"engine", "shapes/"}, {"engine", "distance/"}, {"engine", "entry/"}, {"engine", "ui/"}, {"engine", "host/"},
        {"shapes", "distance/"}, {"shapes", "entry/"}, {"shapes", "ui/"}, {"shapes", "host/"},
        {"distance", "entry/"}, {"distance", "ui/"}, {"distance", "host/"},
        // Our host reaches the module through the interface and the module file only.
        {"host", "entry/"}, {"host", "ui/"}, {"host", "engine/"}, {"host", "shapes/"}, {"host", "distance/"},
    };
    for (const Rule& rule : rules) {
        const fs::path folder = source_root() / rule.folder;
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        int files = 0;
        const std::string forbidden = std::string("#include \"") + rule.banned;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
            const std::string ext = e.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            ++files;
            std::ifstream in(e.path());
            std::string line;
            for (int n = 1; std::getline(in, line); ++n)
                if (line.rfind(forbidden, 0) == 0) ADD_FAILURE() << e.path() << ":" << n << ": " << line;
        }
        EXPECT_GT(files, 0) << folder;
    }
}

}  // namespace
}  // namespace velum
