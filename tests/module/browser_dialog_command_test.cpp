// velumbrant dialog as a user runs it: the page's dialog opens with the
// command line's values and, after --distance, with that file's layer chosen
// (under --host-profile editor as the editor opens it); Escape cancels.
#if defined(VELUM_HAVE_WEB_DIALOG) && !defined(_WIN32)
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "host/image_io.h"
#include "hostapi/filter_dialog_items.h"
#include "module_fixture.h"
#include "tests/module/dialog_fixture.h"

namespace velum::test {
namespace {

// What an item of the published dialog shows ("" when the page has no such item yet).
std::string shown(const std::string& state, int32_t id) {
    // The comma after the number belongs to the key, so id 1 is not found inside id 12.
    const std::string key = "{\"id\":" + std::to_string(id) + ",";
    const size_t at = state.find(key);
    if (at == std::string::npos) return {};
    // The search starts at the item itself, and 9 is the length of "shown":" with its quotes and
    // colon, so the value begins right behind it.
    const size_t from = state.find("\"shown\":\"", at);
    if (from == std::string::npos) return {};
    const size_t start = from + 9;
    return state.substr(start, state.find('"', start) - start);
}

// Puts one iris shape file, an image and a distance map of the same 20 x 12 size into the
// fixture's folder. Both pictures must have been saved before a command can name them.
class BrowserDialogCommand : public ModuleFixture {
protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        write_disc(pluginDir / "pattern" / "06" / "021.tif", 21);
        host::Image img, depth;
        ASSERT_TRUE(img.allocate(20, 12, 3, 8));
        ASSERT_TRUE(depth.allocate(20, 12, 1, 8));
        std::string error;
        image = (root / "in.png").string();
        ASSERT_TRUE(host::save_image(image, img, error)) << error;
        ASSERT_TRUE(host::save_image((root / "near.png").string(), depth, error)) << error;
    }
    std::string image;
};

TEST_F(BrowserDialogCommand, OpensWithTheCommandLinesLayerAndValues) {
    struct Case {
        const char* what;
        std::vector<std::string> more;
        std::string layer, focus, amount;
    };
    // The expected layer is the distance file's name without its extension, near.png giving
    // "near", and numbers are expected as the fields print them: 128 becomes "128.00".
    const Case cases[] = {
        {"the distance file's layer is chosen", {}, "near", "0.00", "20.00"},
        {"with the values given", {"--focus", "128", "--amount", "12"}, "near", "128.00", "12.00"},
        {"the editor opens with its own choice", {"--host-profile", "editor"}, "none", "0.00", "20.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        // Text still buffered for the real stdout has to leave before descriptor 1 is swapped, or
        // it would land in the pipe ahead of the address line.
        std::fflush(stdout);
        const int savedStdout = dup(1);
        dup2(pipeEnds[1], 1);
        std::vector<std::string> args = {"dialog", image, "--distance", (root / "near.png").string(), "--no-open",
                                         "--plugins", pluginDir.string(), "--settings", settings,
                                         "-o", (root / "out.png").string()};
        args.insert(args.end(), c.more.begin(), c.more.end());
        // The command returns only once the dialog is closed, so it runs on its own thread while
        // this one plays the browser. It holds its own copy of the arguments.
        auto run = std::async(std::launch::async, [args] { return run_cli(args); });
        // The address is the program's first line.
        std::string line;
        // Reading byte by byte stops exactly at the line's end; a larger read could block waiting
        // for output that does not come.
        for (char ch; read(pipeEnds[0], &ch, 1) == 1 && ch != '\n';) line += ch;
        const size_t port = line.rfind(':'), token_at = line.find("?token=");
        ASSERT_TRUE(port != std::string::npos && token_at != std::string::npos) << line;
        // The port follows the last colon, and atoi stops at the first character that is not a
        // digit.
        httplib::Client client("127.0.0.1", std::atoi(line.c_str() + port + 1));
        const std::string token = line.substr(token_at + 7);
        std::string state;
        // Up to 100 tries with pauses of 50 ms allow the page about five seconds, plus the time of
        // the requests.
        for (int tries = 0; tries < 100 && shown(state, kItemDistanceLayer).empty(); ++tries) {
            auto r = client.Get("/state?token=" + token + "&since=0&page=test");
            if (r) state = r->body;
            if (shown(state, kItemDistanceLayer).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The opening values are played before the page's first view is taken.
        EXPECT_EQ(shown(state, kItemDistanceLayer), c.layer) << state.substr(0, 400);
        EXPECT_EQ(shown(state, kItemOnFocus), c.focus);
        EXPECT_EQ(shown(state, kItemBokehAmount), c.amount);
        const size_t serial = state.find("\"serial\":");
        ASSERT_NE(serial, std::string::npos) << state.substr(0, 400);
        // The event names the dialog by the serial just read; 9 is the length of "serial": in the
        // state text.
        client.Post("/event?token=" + token, "kind=escape&dialog=" + std::to_string(std::atoi(state.c_str() + serial + 9)),
                    "application/x-www-form-urlencoded");
        // Waiting here, before stdout is put back, keeps the rest of the command's output in the
        // pipe.
        EXPECT_EQ(run.get(), 1);  // cancelled: nothing written
        std::fflush(stdout);
        dup2(savedStdout, 1);
        close(savedStdout);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        EXPECT_FALSE(fs::exists(root / "out.png"));
    }
}

}  // namespace
}  // namespace velum::test
#endif
