// velumbrant dialog: the filter's dialog shown in a browser through the
// loopback server, its outcome written as render writes it.
#include "host/web/dialog_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/command_options.h"
#include "host/commands.h"
#include "host/dialog_manager.h"
#include "host/document_files.h"
#include "host/last_run.h"
#include "host/edge_options.h"
#include "host/filter_session.h"
#include "host/host_profiles.h"
#include "host/presets.h"
#include "host/suite_registry.h"
#include "host/web/browser_bridge.h"
#include "host/web/web_server.h"

extern char** environ;

namespace velum::host {

// This build's usage lines come from the option table.
const char* const kDialogCommandUsage = "";

namespace {

volatile std::sig_atomic_t gInterrupted = 0;
volatile std::sig_atomic_t gSignal = 0;  // which one, so a kill is not called Ctrl+C
struct sigaction gChained {};

// Ctrl+C while the dialog is up: the dialog closes as cancelled, and the
// session's own handler (chained) stops a render under way.
void on_interrupt(int sig) {
    gInterrupted = 1;
    gSignal = sig;
    if (!(gChained.sa_flags & SA_SIGINFO) && gChained.sa_handler != SIG_DFL && gChained.sa_handler != SIG_IGN &&
        gChained.sa_handler != nullptr)
        gChained.sa_handler(sig);
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "velumbrant: %s\n(see velumbrant --help)\n", message.c_str());
    return 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "velumbrant: %s\n", message.c_str());
    return 1;
}

bool have_display() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

// The desktop's opener with the address as its one argument, no shell between.
void open_in_browser(const std::string& url) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string program = "xdg-open";
    char* const args[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "velumbrant: cannot start xdg-open (%s); open the address yourself\n", std::strerror(rc));
        return;
    }
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
}

long env_ms(const char* name, long fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    return (end && *end == '\0' && n > 0) ? n : fallback;
}

// Keeps an environment variable set for the run and puts the old value back.
struct ScopedEnv {
    std::string name;
    bool had = false;
    std::string old;
    ScopedEnv(const char* n, const std::string& value) : name(n) {
        if (const char* o = std::getenv(n)) {
            had = true;
            old = o;
        }
        ::setenv(n, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had) ::setenv(name.c_str(), old.c_str(), 1);
        else ::unsetenv(name.c_str());
    }
};

// The values the dialog opens with: the options' own, and the first --distance
// file's layer chosen as the command line chooses it for the user (the editor
// profile keeps the editor's own first choice). A value the dialog does not
// offer ends the run as a render would end.
std::deque<UserAction> opening_actions(const CommandLine& line, const std::vector<std::string>& distances,
                                       const Document& doc) {
    std::deque<UserAction> actions;
    const bool editor = line.has(Opt::hostProfile) && line.value(Opt::hostProfile) == editor_profile().name;
    for (const OptionSpec& spec : option_table()) {
        if (spec.item == 0 || !(spec.commands & command_bit(Command::dialog))) continue;
        std::string value;
        if (line.has(spec.id)) value = line.value(spec.id);
        else if (spec.id == Opt::layer && !editor && !distances.empty() && !doc.layers.empty())
            value = doc.layers.front().name;
        if (value.empty()) continue;
        if (spec.kind == ValueKind::number) {
            actions.push_back(UserAction::type(spec.item, value));
            continue;
        }
        const std::string entry = spec.id == Opt::quality ? quality_entry(value) : value;
        const int32 item = spec.item;
        const std::string option = spec.name;
        actions.push_back(UserAction::step([item, entry, option](DialogManager& m, Dialog& d, std::string& error) {
            const Item* popup = d.item(item);
            const bool offered = popup && popup->list &&
                                 std::any_of(popup->list->entries.begin(), popup->list->entries.end(),
                                             [&](const auto& e) { return e->text == entry; });
            if (!offered) {
                error = option + " " + entry + ": the dialog does not offer it";
                return false;
            }
            return m.perform(d, UserAction::choose(item, entry), error);
        }));
    }
    return actions;
}

// The checks, the document and the loaded filter before the dialog is shown.
struct DialogRun {
    CommandLine line;
    std::vector<std::string> distances;
    std::string output, settingsFile;
    OpenedDocument opened;
};

int prepare_dialog_run(int argc, char** argv, DialogRun& run, std::unique_ptr<FilterSession>& session) {
    std::string error;
    CommandLine& line = run.line;
    if (!parse_command_line(Command::dialog, argc, argv, 2, line, error)) return usage_error(error);
    if (line.positional.size() != 1) return usage_error("dialog needs exactly one IMAGE");
    if (!line.has(Opt::output)) return usage_error("dialog needs -o OUT");
    run.output = line.value(Opt::output);
    if (!writable_extension(run.output))
        return usage_error("cannot write " + run.output + ": use " + writable_extensions_text());
    const HostProfile& profile =
        line.has(Opt::hostProfile) ? *find_host_profile(line.value(Opt::hostProfile)) : editor_profile();
    if (!profile.dialogManager)
        return usage_error(std::string("the ") + profile.name + " host has no dialog manager to show in a browser");
    if (line.has(Opt::preset)) {
        PresetValues values;
        if (!load_preset(line.value(Opt::preset), values, error)) return usage_error(error);
        apply_preset(values, line);
    }
    run.distances = expand_distance_patterns(line.all(Opt::distance), line.positional[0]);
    if (!run.distances.empty() && profile.documentInfo == DocumentInfoForm::none)
        return usage_error(std::string("the ") + profile.name + " host gives no document layers: --distance cannot be used");

    if (!open_document(line.positional[0], run.distances, run.opened, error)) return fail(error);
    print_notes(run.opened);
    if (line.has(Opt::select) && !select_area(line.value(Opt::select), run.opened.doc, error)) return fail(error);

    session = std::make_unique<FilterSession>(run.opened.doc);
    session->set_profile(profile);
    register_dialog_suites(suites());
    if (!session->load(line.has(Opt::plugins) ? line.value(Opt::plugins) : default_plugin_dir(), error))
        return fail(error);
    run.settingsFile = line.has(Opt::settings) ? line.value(Opt::settings) : default_settings_file();
    load_settings_noting(*session, run.settingsFile);
    if (!apply_edge_options(*session, edge_options(line), error)) return fail(error + "; nothing written");
    return 0;
}

}  // namespace

int command_dialog(int argc, char** argv) {
    DialogRun run;
    std::unique_ptr<FilterSession> sessionOwner;
    if (const int status = prepare_dialog_run(argc, argv, run, sessionOwner)) return status;
    FilterSession& session = *sessionOwner;
    OpenedDocument& opened = run.opened;
    const std::vector<std::string>& distances = run.distances;
    const std::string& output = run.output;
    const std::string& settingsFile = run.settingsFile;
    std::string error;

    // Ctrl+C (or a polite kill) from here on cancels cleanly, even before the
    // dialog is up.
    gInterrupted = 0;
    gSignal = 0;
    struct sigaction outerInt {}, outerTerm {};
    {
        struct sigaction sa {};
        sa.sa_handler = on_interrupt;
        sigemptyset(&sa.sa_mask);
        gChained = {};
        gChained.sa_handler = SIG_DFL;
        sigaction(SIGINT, &sa, &outerInt);
        sigaction(SIGTERM, &sa, &outerTerm);
    }
    struct RestoreOuter {
        struct sigaction &outerInt, &outerTerm;
        ~RestoreOuter() {
            sigaction(SIGINT, &outerInt, nullptr);
            sigaction(SIGTERM, &outerTerm, nullptr);
        }
    } restoreOuter{outerInt, outerTerm};

    BrowserBridge bridge;
    bridge.heartbeatTimeout = std::chrono::milliseconds(env_ms("VELUM_WEB_HEARTBEAT_MS", 20000));
    WebServer server(bridge);
    server.pollTimeout = std::min(std::chrono::milliseconds(10000), bridge.heartbeatTimeout / 2);
    if (!server.start(error)) return fail(error);

    // Pages the plug-in opens (its help) are noted in this file instead of
    // being handed to the desktop, and shown in the browser that shows the dialog.
    char recordPath[] = "/tmp/velumbrant-opened-XXXXXX";
    int recordFd = ::mkstemp(recordPath);
    if (recordFd < 0) return fail("cannot create a temporary file");
    ::close(recordFd);
    ScopedEnv recordEnv("VELUM_RECORD_OPEN", recordPath);
    size_t recordRead = 0, alertsSeen = 0;

    std::printf("%s\n", server.url().c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "velumbrant: the filter's dialog is shown at the address above; Ctrl+C cancels\n");
    if (!run.line.has(Opt::noOpen) && have_display()) open_in_browser(server.url());

    bool handlerInstalled = false;
    // A render the page's Cancel stopped also raises the session's abort; only
    // a real Ctrl+C may count as the run being interrupted.
    bool pageCancelledRender = false;
    bridge.beforeWait = [&] {
        if (!handlerInstalled) {
            // Installed here, inside the run, so that the session's own handler is the one chained.
            struct sigaction sa {};
            sa.sa_handler = on_interrupt;
            sigemptyset(&sa.sa_mask);
            sigaction(SIGINT, &sa, &gChained);
            handlerInstalled = true;
        }
        if (gInterrupted || (session.test_abort() && !pageCancelledRender)) bridge.interrupt();
        std::ifstream in(recordPath, std::ios::binary);
        if (in) {
            in.seekg(static_cast<std::streamoff>(recordRead));
            std::string line;
            while (std::getline(in, line)) {
                if (in.eof()) break;  // a line still being written
                recordRead += line.size() + 1;
                if (!line.empty()) bridge.add_opened(line);
            }
        }
        const auto& alerts = session.alerts();
        for (; alertsSeen < alerts.size(); ++alertsSeen) bridge.add_alert(alerts[alertsSeen]);
    };

    DialogManager& dm = dialog_manager();
    dm.reset();
    // The opening values first, then the person at the browser.
    std::deque<UserAction> opening = opening_actions(run.line, distances, opened.doc);
    dm.set_source([&opening, browser = bridge.source()](DialogManager& m, Dialog& d) -> std::optional<UserAction> {
        if (!opening.empty()) {
            UserAction a = std::move(opening.front());
            opening.pop_front();
            return a;
        }
        return browser(m, d);
    });
    dm.on_close = [&](Dialog&) {
        if (dm.open_dialogs() == 1 && handlerInstalled) {
            sigaction(SIGINT, &gChained, nullptr);
            handlerInstalled = false;
        }
    };
    session.onProgress = [&](int32 done, int32 total) {
        if (bridge.progress(done, total)) {
            pageCancelledRender = true;
            session.request_abort();
        }
    };

    const RunResult r = session.run(true);
    if (handlerInstalled) sigaction(SIGINT, &gChained, nullptr);
    dm.on_close = nullptr;
    dm.set_source(nullptr);
    ::unlink(recordPath);
    if (r.outcome == RunOutcome::done) {
        if (!session.save_settings(settingsFile, error)) std::fprintf(stderr, "velumbrant: warning: %s\n", error.c_str());
        if (!record_distance_file(settingsFile, first_distance_file(distances), error))
            std::fprintf(stderr, "velumbrant: warning: %s\n", error.c_str());
    }
    session.unload();

    int status = 0;
    switch (r.outcome) {
    case RunOutcome::done:
        if (!save_document(opened, output, error)) {
            bridge.finish(BrowserBridge::Phase::Failed, error);
            status = fail(error);
        } else {
            bridge.finish(BrowserBridge::Phase::Done, "Done: the result was written to " + output + ".");
        }
        break;
    case RunOutcome::cancelled: {
        const char* why = bridge.interrupted() ? (gSignal == SIGTERM ? "stopped by a termination signal (SIGTERM); nothing written"
                                                                     : "interrupted (Ctrl+C); nothing written")
                          : bridge.closed()    ? "the page was closed; cancelled, nothing written"
                                               : "cancelled; nothing written";
        bridge.finish(BrowserBridge::Phase::Cancelled, std::string("Cancelled; nothing was written."));
        status = fail(why);
        break;
    }
    case RunOutcome::refused:
        bridge.finish(BrowserBridge::Phase::Failed, "The filter refused the image: " + r.message);
        status = fail("the filter refused the image: " + r.message);
        break;
    case RunOutcome::failed:
        bridge.finish(BrowserBridge::Phase::Failed, r.message);
        status = fail(r.message);
        break;
    }
    // Let a page that is still there see the outcome before the server goes.
    if (bridge.connected() && !bridge.closed()) bridge.wait_delivered(std::chrono::milliseconds(2000));
    bridge.shutdown();
    server.stop();
    return status;
}

}  // namespace velum::host
