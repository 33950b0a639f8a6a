// The server's routes, each guarded by the run's token and Host header.
#include "host/web/web_server.h"

#include "host/web/browser_request.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velum::host {

std::string random_token() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got < sizeof bytes) {  // no getrandom: the device gives the same bytes
        int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return "";
        got = 0;
        while (got < sizeof bytes) {
            ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ::close(fd);
        if (got < sizeof bytes) return "";
    }
    static const char hex[] = "0123456789abcdef";
    std::string t;
    for (unsigned char b : bytes) {
        t += hex[b >> 4];
        t += hex[b & 15];
    }
    return t;
}

namespace {

// Compares without stopping at the first difference, so timing says nothing
// about how much of a guessed token was right.
bool same_token(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) return false;
    unsigned char diff = 0;
    for (size_t k = 0; k < a.size(); ++k) diff |= static_cast<unsigned char>(a[k] ^ b[k]);
    return diff == 0;
}

const char* content_type_for(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
    if (ext == ".css") return "text/css";
    if (ext == ".js") return "text/javascript";
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".gif") return "image/gif";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".txt") return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

}  // namespace

WebServer::WebServer(BrowserBridge& bridge) : bridge_(bridge) {}

WebServer::~WebServer() { stop(); }

std::string WebServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

bool WebServer::start(std::string& error) {
    token_ = random_token();
    if (token_.empty()) {
        error = "no random source for the page's token";
        return false;
    }
    server_ = std::make_unique<httplib::Server>();
    // Long polls hold a thread each; a few tabs must not starve the events.
    server_->new_task_queue = [] { return new httplib::ThreadPool(24); };
    // Idle connections are let go soon, so that stopping never waits long.
    server_->set_keep_alive_timeout(1);
    routes();
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        error = "cannot listen on 127.0.0.1";
        server_.reset();
        return false;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return true;
}

void WebServer::stop() {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
}

namespace {

// The cookie that stands in for the token (its name ends in the port).
const std::string kCookieName = "velum_token";

}  // namespace

void WebServer::routes() {
    guard_requests();
    serve_page();
    serve_views();
    take_events();
    serve_opened_files();
}

// Every request must name this server and carry the run's token.
void WebServer::guard_requests() {
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        const std::string host = req.get_header_value("Host");
        const std::string port = std::to_string(port_);
        const bool hostOk = host == "127.0.0.1:" + port || host == "localhost:" + port;
        std::string given = req.get_param_value("token");
        // The cookie stands in for the token only where links cannot carry it:
        // the files of an opened page. Everything else needs the token itself.
        if (given.empty() && req.path.rfind("/opened/", 0) == 0)
            given = cookie_value(req.get_header_value("Cookie"), kCookieName + port);
        if (!hostOk || !same_token(given, token_)) {
            res.status = 403;
            res.set_content("Forbidden\n", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        bridge_.touch(req.get_param_value("page"));
        return httplib::Server::HandlerResponse::Unhandled;
    });
}

void WebServer::serve_page() {
    server_->Get("/", [this](const httplib::Request&, httplib::Response& res) {
        // Pages the plug-in opens (the help page) load their pictures without
        // the token in their links; the cookie lets them in.
        res.set_header("Set-Cookie", kCookieName + std::to_string(port_) + "=" + token_ +
                                         "; Path=/; HttpOnly; SameSite=Strict");
        res.set_header("Content-Security-Policy",
                       "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
                       "connect-src 'self'; img-src 'self'; frame-ancestors 'none'");
        // A page opened as the dialog comes up gets the dialog with it.
        res.set_content(dialog_page(bridge_.wait_view(0, std::chrono::milliseconds(3000))),
                        "text/html; charset=utf-8");
    });
}

// The published views: the state document (long poll) and the dialogs' pixels.
void WebServer::serve_views() {
    server_->Get("/state", [this](const httplib::Request& req, httplib::Response& res) {
        uint64_t since = static_cast<uint64_t>(std::max(0LL, field_integer(req.get_param_value("since"), 0)));
        PublishedView v = bridge_.wait_view(since, pollTimeout);
        bridge_.touch(req.get_param_value("page"));
        res.set_content(v.json ? *v.json : std::string("{\"version\":0,\"phase\":\"starting\",\"dialogs\":[]}"),
                        "application/json");
    });

    server_->Get("/canvas", [this](const httplib::Request& req, httplib::Response& res) {
        PublishedView::CanvasCopy c;
        if (!bridge_.canvas(field_integer(req.get_param_value("d"), -1), c) || !c.rgba) {
            res.status = 404;
            res.set_content("no such dialog\n", "text/plain");
            return;
        }
        res.set_header("X-Canvas-Width", std::to_string(c.width));
        res.set_header("X-Canvas-Height", std::to_string(c.height));
        res.set_header("X-Canvas-Version", std::to_string(c.version));
        res.set_content(reinterpret_cast<const char*>(c.rgba->data()), c.rgba->size(), "application/octet-stream");
    });
}

// What the person did: browser events, the render's Cancel, the page leaving.
void WebServer::take_events() {
    // A browser event; its fields are read by browser_event_from_fields.
    server_->Post("/event", [this](const httplib::Request& req, httplib::Response& res) {
        BrowserEvent e;
        std::string reason;
        const RequestField field = [&req](const char* name) { return req.get_param_value(name); };
        if (!browser_event_from_fields(field, e, reason)) {
            res.status = 400;
            res.set_content(reason + "\n", "text/plain");
            return;
        }
        bridge_.events().push(std::move(e));
        res.set_content("ok\n", "text/plain");
    });

    server_->Post("/cancel", [this](const httplib::Request&, httplib::Response& res) {
        bridge_.request_cancel();
        res.set_content("ok\n", "text/plain");
    });

    server_->Post("/leaving", [this](const httplib::Request& req, httplib::Response& res) {
        bridge_.page_leaving(req.get_param_value("page"));
        res.set_content("ok\n", "text/plain");
    });
}

// The files of the page the plug-in opened (its help), from that page's folder only.
void WebServer::serve_opened_files() {
    server_->Get(R"(/opened/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        namespace fs = std::filesystem;
        const std::string rootText = bridge_.opened_root();
        std::error_code ec;
        fs::path root = rootText.empty() ? fs::path() : fs::weakly_canonical(rootText, ec);
        fs::path file = root.empty() ? fs::path() : fs::weakly_canonical(root / std::string(req.matches[1]), ec);
        // Only files inside the opened page's folder.
        auto rel = file.lexically_relative(root);
        bool inside = !root.empty() && !rel.empty() && *rel.begin() != "..";
        std::ifstream in(file, std::ios::binary);
        if (!inside || !in || !fs::is_regular_file(file, ec)) {
            res.status = 404;
            res.set_content("not found\n", "text/plain");
            return;
        }
        std::ostringstream data;
        data << in.rdbuf();
        res.set_content(data.str(), content_type_for(file));
    });
}

}  // namespace velum::host
