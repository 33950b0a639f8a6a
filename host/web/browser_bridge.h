// The meeting point of the plug-in's thread and the web server's threads while
// a dialog is shown in a browser.
//
// The server threads only ever push browser events into the queue and read the
// last published view; every call into the dialog manager (and so into the
// plug-in's notifiers, track and draw routines) happens on the thread that runs
// the modal loop, inside the action source this bridge hands to the manager.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/dialog_manager.h"

namespace velum::host {

// One thing the person did in the page.
struct BrowserEvent {
    enum class Kind { Click, Type, Choose, Mouse, Escape, Return };
    Kind kind = Kind::Click;
    int64_t dialog = 0;  // serial of the dialog it was aimed at; others are dropped
    int32 item = 0;
    std::string text;    // Type
    int index = -1;      // Choose: entry position
    ADMAction action = 0;  // Mouse: kADMButtonDownAction, ...MovedDownAction, ...ButtonUpAction
    ADMPoint point{};      // Mouse: item coordinates
    bool shift = false;
};

// Thread-safe queue of browser events (many producers, one consumer).
class EventQueue {
public:
    void push(BrowserEvent e);
    // Waits up to timeout for an event. Consecutive mouse moves on the same item
    // are merged into the last one, so a slow draw never falls behind the mouse.
    std::optional<BrowserEvent> pop(std::chrono::milliseconds timeout);
    // Wakes a waiting pop (it then returns nothing).
    void wake();

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<BrowserEvent> q_;
    bool woken_ = false;
};

// What the page shows, as published by the plug-in's thread.
struct PublishedView {
    uint64_t version = 0;
    std::shared_ptr<const std::string> json;  // the state document
    struct CanvasCopy {
        int64_t serial = 0;
        uint64_t version = 0;
        int width = 0, height = 0;
        std::shared_ptr<const std::vector<uint8_t>> rgba;
    };
    std::vector<CanvasCopy> canvases;
};

class BrowserBridge {
public:
    enum class Phase { Dialog, Done, Cancelled, Failed };

    EventQueue& events() { return events_; }

    // ---- server side (any thread) ----
    // The view newer than `since`, waiting up to timeout for one; the current
    // view when none comes.
    PublishedView wait_view(uint64_t since, std::chrono::milliseconds timeout);
    // Waits until a page has been handed the latest view, or timeout.
    void wait_delivered(std::chrono::milliseconds timeout);
    // Wakes every waiting request for good (the server is going away).
    void shutdown();
    // The dialog canvas with this serial; false when unknown.
    bool canvas(int64_t serial, PublishedView::CanvasCopy& out);
    // Any authorised request of a page (its random id; "" for other clients):
    // that page is alive.
    void touch(const std::string& page);
    // The page said it is going away (it may come back at once on a reload,
    // as a new page).
    void page_leaving(const std::string& page);
    // The Cancel of the progress display.
    void request_cancel() { cancelRequested_ = true; events_.wake(); }
    // A file the page may load under /opened/ (the help page's folder).
    std::string opened_root() const;

    // ---- plug-in side ----
    // The source of actions for the dialog manager: waits for browser events.
    DialogManager::ActionSource source();
    // Progress of a render: publishes it; true when the run should stop (the
    // page's Cancel, the page gone, or Ctrl+C).
    bool progress(int32 done, int32 total);
    // Publishes the final outcome; the page shows message.
    void finish(Phase phase, const std::string& message);
    // Messages the plug-in showed, to be listed in the page.
    void add_alert(const std::string& text);
    // Files the plug-in asked the platform to open (the help page).
    void add_opened(const std::string& path);

    // True once the page closed (heartbeat lost) or Ctrl+C was pressed.
    bool closed() const { return closed_; }
    void interrupt() { interrupted_ = true; events_.wake(); }
    bool interrupted() const { return interrupted_; }
    // Whether a page has ever connected.
    bool connected() const { return connected_; }

    // How long a page may stay silent before it counts as closed, and after
    // it announced that it is leaving. The run goes on while any page is open.
    std::chrono::milliseconds heartbeatTimeout{20000};
    std::chrono::milliseconds leavingTimeout{4000};
    // Called on the plug-in's thread before each wait (checks for new opened
    // files and alerts).
    std::function<void()> beforeWait;

private:
    std::optional<UserAction> next(DialogManager& dm, Dialog& top);
    std::optional<UserAction> to_action(const BrowserEvent& e, Dialog& top);
    void publish(bool refreshDialogs, bool busy);
    void sync_stack(DialogManager& dm, Dialog& top);
    bool page_gone();
    std::string state_json(bool busy);

    EventQueue events_;

    mutable std::mutex m_;
    std::condition_variable cv_;
    PublishedView view_;
    struct PageSeen {
        std::chrono::steady_clock::time_point lastSeen{}, leftAt{};
        bool leaving = false;
    };
    std::map<std::string, PageSeen> pages_;
    bool stopping_ = false;
    uint64_t delivered_ = 0;
    std::atomic<bool> connected_{false};
    std::atomic<bool> cancelRequested_{false};
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> closed_{false};
    std::string openedRoot_;

    // plug-in thread only
    struct Known {
        Dialog* dialog = nullptr;
        int64_t serial = 0;
        uint64_t canvasVersion = 0;
        int width = 0, height = 0;
        std::shared_ptr<const std::vector<uint8_t>> rgba;
    };
    std::vector<Known> stack_;
    int64_t nextSerial_ = 1;
    Phase phase_ = Phase::Dialog;
    std::string finalMessage_;
    bool haveProgress_ = false;
    int32 progressDone_ = 0, progressTotal_ = 0;
    std::vector<std::string> alerts_;
    std::vector<std::string> opened_;
    std::string dialogsJson_ = "[]";  // the dialogs as last published
};

// JSON string literal of s (quotes included).
std::string json_quote(const std::string& s);

}  // namespace velum::host
