// Shared set-up of the dialog tests: the plug-in's own code run in-process
// through the host's session, with the headless dialog manager playing a
// script of user actions, a private plug-in folder with small iris shapes, a
// help page and an about picture.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "entry/parameter_block.h"
#include "entry/plugin_entry.h"
#include "host/commands.h"
#include "host/dialog_manager.h"
#include "host/filter_session.h"
#include "host/suite_registry.h"
#include "hostapi/filter_dialog_items.h"

namespace velum::test {

namespace dfs = std::filesystem;

// The command line as a user types it, through the host program's own parser.
inline int run_cli(std::vector<std::string> args) {
    args.insert(args.begin(), "velumbrant");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return host::run_command_line(static_cast<int>(argv.size()), argv.data());
}

inline host::Document gradient_document(int w, int h, int depth = 8) {
    host::Document d;
    d.width = w;
    d.height = h;
    d.depth = depth;
    d.planes = 3;
    const size_t n = size_t(w) * h * 3;
    if (depth == 8) d.pixels8.resize(n);
    else d.pixels16.resize(n);
    for (size_t i = 0; i < n; ++i) {
        if (depth == 8) d.pixels8[i] = static_cast<uint8_t>((i * 7) % 251);
        else d.pixels16[i] = static_cast<uint16_t>((i * 997) % 32769);
    }
    return d;
}

// A distance layer whose sample at (x, y) is value(x, y) (on the document's scale).
inline void add_layer(host::Document& d, const std::string& name, const std::function<unsigned(int, int)>& value) {
    std::vector<uint8_t> s8;
    std::vector<uint16_t> s16;
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            if (d.depth == 8) s8.push_back(static_cast<uint8_t>(value(x, y)));
            else s16.push_back(static_cast<uint16_t>(value(x, y)));
        }
    ASSERT_TRUE(d.add_layer(name, std::move(s8), std::move(s16), d.width, d.height));
}

// An RGB TIFF file (top row first); kept in its own file, away from the host
// interface's integer names, which libtiff's header also uses.
bool write_test_tiff(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);

// A white disc on black as an iris shape file of size n.
inline void write_disc(const dfs::path& file, int n) {
    std::vector<uint8_t> rgb(size_t(n) * n * 3, 0);
    const double r = n / 2.0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double dx = x + 0.5 - r, dy = y + 0.5 - r;
            if (dx * dx + dy * dy <= r * r)
                for (int c = 0; c < 3; ++c) rgb[(size_t(y) * n + x) * 3 + c] = 255;
        }
    dfs::create_directories(file.parent_path());
    ASSERT_TRUE(write_test_tiff(file.string(), n, n, rgb));
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (dfs::temp_directory_path() / "velum-dialog-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        root = templ;
        pluginDir = root / "plugin";
        dfs::create_directories(pluginDir / "help");
        write_disc(pluginDir / "pattern" / "05" / "015.tif", 15);
        write_disc(pluginDir / "pattern" / "06" / "021.tif", 21);
        write_disc(pluginDir / "pattern" / "06" / "101.tif", 101);
        write_disc(pluginDir / "pattern" / "06" / "051.tif", 51);
        write_disc(pluginDir / "pattern" / "08" / "021.tif", 21);
        std::ofstream(pluginDir / "help" / "index.html") << "<html></html>";
        openRecord = (root / "opened.txt").string();
        ::setenv("VELUM_RECORD_OPEN", openRecord.c_str(), 1);
        ::setenv("VELUMBRANT_LOAD_LOG", (root / "load.log").string().c_str(), 1);
        reset_module_state();
        host::dialog_manager().reset();
    }
    void TearDown() override {
        session.reset();
        host::dialog_manager().reset();
        reset_module_state();
        ::unsetenv("VELUM_RECORD_OPEN");
        std::error_code ec;
        dfs::remove_all(root, ec);
    }

    // Runs the filter with its dialog on doc, playing the actions.
    host::RunResult run(std::vector<host::UserAction> actions) {
        if (!session) {
            session = std::make_unique<host::FilterSession>(doc);
            session->use_entry(&velum::plugin_main, (pluginDir / "Velumbrant.8bf").string());
            session->showProgress = false;
            session->onProgress = [this](int32, int32) { ++progressReports; };
            host::register_dialog_suites(host::suites());
        }
        host::dialog_manager().set_script(std::move(actions));
        return session->run(true);
    }

    static host::UserAction check(std::function<void(host::Dialog&)> fn) {
        return host::UserAction::step([fn](host::DialogManager&, host::Dialog& d, std::string&) {
            fn(d);
            return true;
        });
    }
    static host::UserAction click(int32 id) { return host::UserAction::click(id); }

    std::vector<std::string> alerts() const { return session ? session->alerts() : std::vector<std::string>{}; }
    std::string opened() const {
        std::ifstream in(openRecord);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    host::Document doc = gradient_document(200, 100);
    std::unique_ptr<host::FilterSession> session;
    dfs::path root, pluginDir;
    std::string openRecord;
    int progressReports = 0;
};

}  // namespace velum::test
