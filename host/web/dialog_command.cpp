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
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/command_options.h"
#include "host/cli_dialog.h"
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

// The Distance Layer the dialog opens with: --layer's, else the first
// distance layer, chosen as the command line chooses it for the user; the
// editor profile keeps the editor's own first choice.
std::string opening_layer(const CommandLine& line, const Document& doc) {
    if (line.has(Opt::layer)) return line.value(Opt::layer);
    const bool editor = line.has(Opt::hostProfile) && line.value(Opt::hostProfile) == editor_profile().name;
    return editor || doc.layers.empty() ? std::string() : doc.layers.front().name;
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

// Ctrl+C (or a polite kill) cancels cleanly from construction on, even
// before the dialog is up; the program's own handlers come back at the end.
class InterruptGuard {
public:
    InterruptGuard() {
        gInterrupted = 0;
        gSignal = 0;
        struct sigaction sa {};
        sa.sa_handler = on_interrupt;
        sigemptyset(&sa.sa_mask);
        gChained = {};
        gChained.sa_handler = SIG_DFL;
        sigaction(SIGINT, &sa, &outerInt_);
        sigaction(SIGTERM, &sa, &outerTerm_);
    }
    ~InterruptGuard() {
        sigaction(SIGINT, &outerInt_, nullptr);
        sigaction(SIGTERM, &outerTerm_, nullptr);
    }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    struct sigaction outerInt_ {}, outerTerm_ {};
};

// Pages the plug-in opens (its help) are noted in a file of ours instead of
// being handed to the desktop, and shown in the browser that shows the dialog.
class OpenedPages {
public:
    bool start() {
        fd_ = ::mkstemp(path_);
        if (fd_ < 0) return false;
        ::close(fd_);
        env_.emplace("VELUM_RECORD_OPEN", path_);
        return true;
    }
    ~OpenedPages() {
        env_.reset();
        if (fd_ >= 0) ::unlink(path_);
    }
    // The lines written since the last call.
    void collect(BrowserBridge& bridge) {
        std::ifstream in(path_, std::ios::binary);
        if (!in) return;
        in.seekg(static_cast<std::streamoff>(read_));
        std::string line;
        while (std::getline(in, line)) {
            if (in.eof()) break;  // a line still being written
            read_ += line.size() + 1;
            if (!line.empty()) bridge.add_opened(line);
        }
    }

private:
    char path_[32] = "/tmp/velumbrant-opened-XXXXXX";
    int fd_ = -1;
    size_t read_ = 0;
    std::optional<ScopedEnv> env_;
};

// What the run's hooks share while the dialog is up.
struct RunWatch {
    bool handlerInstalled = false;
    // A render the page's Cancel stopped also raises the session's abort; only
    // a real Ctrl+C may count as the run being interrupted.
    bool pageCancelledRender = false;
    size_t alertsSeen = 0;
};

// The bridge's, the manager's and the session's hooks for one run.
void hook_run(BrowserBridge& bridge, FilterSession& session, OpenedPages& pages, RunWatch& w) {
    bridge.beforeWait = [&] {
        if (!w.handlerInstalled) {
            // Installed here, inside the run, so that the session's own handler is the one chained.
            struct sigaction sa {};
            sa.sa_handler = on_interrupt;
            sigemptyset(&sa.sa_mask);
            sigaction(SIGINT, &sa, &gChained);
            w.handlerInstalled = true;
        }
        if (gInterrupted || (session.test_abort() && !w.pageCancelledRender)) bridge.interrupt();
        pages.collect(bridge);
        const auto& alerts = session.alerts();
        for (; w.alertsSeen < alerts.size(); ++w.alertsSeen) bridge.add_alert(alerts[w.alertsSeen]);
    };
    DialogManager& dm = dialog_manager();
    dm.on_close = [&w, &dm](Dialog&) {
        if (dm.open_dialogs() == 1 && w.handlerInstalled) {
            sigaction(SIGINT, &gChained, nullptr);
            w.handlerInstalled = false;
        }
    };
    session.onProgress = [&](int32 done, int32 total) {
        if (bridge.progress(done, total)) {
            w.pageCancelledRender = true;
            session.request_abort();
        }
    };
}

void unhook_run(RunWatch& w) {
    if (w.handlerInstalled) sigaction(SIGINT, &gChained, nullptr);
    DialogManager& dm = dialog_manager();
    dm.on_close = nullptr;
    dm.set_source(nullptr);
}

// The outcome on stderr and in the page; the file written after OK.
int report_outcome(const DialogRun& run, const RunResult& r, BrowserBridge& bridge) {
    std::string error;
    const std::vector<std::string>& failures = dialog_manager().failures();
    if (!failures.empty() && r.outcome != RunOutcome::done) {
        bridge.finish(BrowserBridge::Phase::Failed, failures.front());
        return fail(failures.front() + "; nothing written");
    }
    switch (r.outcome) {
        case RunOutcome::done:
            if (!save_document(run.opened, run.output, error)) {
                bridge.finish(BrowserBridge::Phase::Failed, error);
                return fail(error);
            }
            bridge.finish(BrowserBridge::Phase::Done, "Done: the result was written to " + run.output + ".");
            return 0;
        case RunOutcome::cancelled: {
            const char* why = bridge.interrupted()
                                  ? (gSignal == SIGTERM ? "stopped by a termination signal (SIGTERM); nothing written"
                                                        : "interrupted (Ctrl+C); nothing written")
                              : bridge.closed() ? "the page was closed; cancelled, nothing written"
                                                : "cancelled; nothing written";
            bridge.finish(BrowserBridge::Phase::Cancelled, std::string("Cancelled; nothing was written."));
            return fail(why);
        }
        case RunOutcome::refused:
            bridge.finish(BrowserBridge::Phase::Failed, "The filter refused the image: " + r.message);
            return fail("the filter refused the image: " + r.message);
        case RunOutcome::failed:
            bridge.finish(BrowserBridge::Phase::Failed, r.message);
            return fail(r.message);
    }
    return 1;
}

}  // namespace

int command_dialog(int argc, char** argv) {
    DialogRun run;
    std::unique_ptr<FilterSession> session;
    if (const int status = prepare_dialog_run(argc, argv, run, session)) return status;
    const InterruptGuard interrupts;

    std::string error;
    BrowserBridge bridge;
    bridge.heartbeatTimeout = std::chrono::milliseconds(env_ms("VELUM_WEB_HEARTBEAT_MS", 20000));
    WebServer server(bridge);
    server.pollTimeout = std::min(std::chrono::milliseconds(10000), bridge.heartbeatTimeout / 2);
    if (!server.start(error)) return fail(error);
    OpenedPages pages;
    if (!pages.start()) return fail("cannot create a temporary file");

    std::printf("%s\n", server.url().c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "velumbrant: the filter's dialog is shown at the address above; Ctrl+C cancels\n");
    if (!run.line.has(Opt::noOpen) && have_display()) open_in_browser(server.url());

    DialogManager& dm = dialog_manager();
    dm.reset();
    dm.set_source(bridge.source());
    // The options' values first, then the person at the browser.
    dm.add_actions(item_actions(run.line, opening_layer(run.line, run.opened.doc)));
    RunWatch watch;
    hook_run(bridge, *session, pages, watch);
    const RunResult r = session->run(true);
    unhook_run(watch);
    if (r.outcome == RunOutcome::done) {
        if (!session->save_settings(run.settingsFile, error)) std::fprintf(stderr, "velumbrant: warning: %s\n", error.c_str());
        if (!record_distance_file(run.settingsFile, first_distance_file(run.distances), error))
            std::fprintf(stderr, "velumbrant: warning: %s\n", error.c_str());
    }
    session->unload();

    const int status = report_outcome(run, r, bridge);
    // Let a page that is still there see the outcome before the server goes.
    if (bridge.connected() && !bridge.closed()) bridge.wait_delivered(std::chrono::milliseconds(2000));
    bridge.shutdown();
    server.stop();
    return status;
}

}  // namespace velum::host
