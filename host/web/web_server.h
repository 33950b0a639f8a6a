// The loopback web server that shows the plug-in's dialogs in a browser.
//
// It listens on 127.0.0.1 only, on a port the system picks, and answers only
// requests that carry the run's token in their query (the files of an opened
// page may show the cookie the page got instead) and name this server in their
// Host header;
// everything else gets 403. Its threads never touch the dialogs: they queue
// browser events on the bridge and serve what the plug-in's thread published.
//
//   GET  /?token=T              the page
//   GET  /state?since=V         the state document newer than version V (long poll)
//   GET  /canvas?d=S            the pixels of dialog S: raw RGBA, top row first;
//                               X-Canvas-Width / -Height / -Version headers
//   POST /event                 a browser event (form fields, see web_server.cpp)
//   POST /cancel                the Cancel of the progress display
//   POST /leaving               the page is being closed or reloaded
//   GET  /opened/PATH           files the plug-in opened (the help page and its folder)
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "host/web/browser_bridge.h"

namespace httplib {
class Server;
}

namespace velum::host {

// 32 hex digits from the system's random source; empty when none can be had.
std::string random_token();

class WebServer {
public:
    explicit WebServer(BrowserBridge& bridge);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds 127.0.0.1 on a free port and starts serving; false with a reason.
    bool start(std::string& error);
    void stop();

    int port() const { return port_; }
    const std::string& token() const { return token_; }
    // http://127.0.0.1:PORT/?token=T
    std::string url() const;

    // The longest a /state request waits for news.
    std::chrono::milliseconds pollTimeout{10000};

private:
    void routes();
    void guard_requests();
    void serve_page();
    void serve_views();
    void take_events();
    void serve_opened_files();

    BrowserBridge& bridge_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::string token_;
    int port_ = 0;
};

// The page (HTML with its CSS and script), with first, when it holds a view,
// drawn before the page's load event.
std::string dialog_page(const PublishedView& first);

}  // namespace velum::host
