// The bridge's event queue, the state document it publishes as JSON, and the
// browser events it turns into the dialog manager's actions.
#include "host/web/browser_bridge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace velum::host {

// ---- the queue ----

void EventQueue::push(BrowserEvent e) {
    {
        std::lock_guard<std::mutex> lock(m_);
        q_.push_back(std::move(e));
    }
    cv_.notify_one();
}

void EventQueue::wake() {
    {
        std::lock_guard<std::mutex> lock(m_);
        woken_ = true;
    }
    cv_.notify_one();
}

std::optional<BrowserEvent> EventQueue::pop(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait_for(lock, timeout, [&] { return !q_.empty() || woken_; });
    woken_ = false;
    if (q_.empty()) return std::nullopt;
    BrowserEvent e = std::move(q_.front());
    q_.pop_front();
    auto is_move = [](const BrowserEvent& x) {
        return x.kind == BrowserEvent::Kind::Mouse && x.action == kADMMouseMovedDownAction;
    };
    while (is_move(e) && !q_.empty() && is_move(q_.front()) && q_.front().item == e.item &&
           q_.front().dialog == e.dialog) {
        e = std::move(q_.front());
        q_.pop_front();
    }
    return e;
}

// ---- JSON ----

std::string json_quote(const std::string& s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

namespace {

std::string num(double v) {
    if (!std::isfinite(v)) return "0";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

const char* kind_name(const Item& i) {
    if (i.is(kADMTextPushButtonType)) return "button";
    if (i.is(kADMTextCheckBoxType)) return "check";
    if (i.is(kADMTextStaticType)) return "static";
    if (i.is(kADMTextEditType)) return "edit";
    if (i.is(kADMTextEditPopupType)) return "popup";
    if (i.is(kADMPictureStaticType)) return "picture";
    return "other";
}

std::string item_json(const Item& i, const Dialog& d) {
    std::string s = "{\"id\":" + std::to_string(i.id);
    s += ",\"kind\":\"" + std::string(kind_name(i)) + "\"";
    s += ",\"bounds\":[" + std::to_string(i.bounds.left) + "," + std::to_string(i.bounds.top) + "," +
         std::to_string(i.bounds.right) + "," + std::to_string(i.bounds.bottom) + "]";
    s += ",\"text\":";
    s += json_quote(i.text);
    s += ",\"shown\":";
    s += json_quote(i.shown_text());
    s += ",\"numeric\":";
    s += std::string(i.numeric ? "true" : "false");
    s += ",\"integer\":";
    s += std::string(i.integer ? "true" : "false");
    s += ",\"value\":";
    s += num(i.value);
    s += ",\"min\":" + num(i.minValue) + ",\"max\":" + num(i.maxValue);
    s += ",\"precision\":";
    s += std::to_string(i.precision);
    s += ",\"checked\":";
    s += std::string(i.checked ? "true" : "false");
    s += ",\"track\":";
    s += std::string(i.trackProc ? "true" : "false");
    s += ",\"draw\":";
    s += std::string(i.drawProc ? "true" : "false");
    s += ",\"cursor\":";
    s += std::to_string(i.cursorID);
    s += ",\"justify\":";
    s += std::to_string(i.justify);
    s += ",\"isDefault\":";
    s += std::string(i.id == d.defaultItemID ? "true" : "false");
    if (i.list) {
        s += ",\"entries\":[";
        for (size_t k = 0; k < i.list->entries.size(); ++k)
            { if (k) s += ','; s += json_quote(i.list->entries[k]->text); }
        s += "],\"active\":";
        s += std::to_string(i.list->index_of(i.list->active()));
    }
    return s + "}";
}

}  // namespace

// ---- server side ----

void BrowserBridge::touch(const std::string& page) {
    std::lock_guard<std::mutex> lock(m_);
    PageSeen& p = pages_[page];
    p.lastSeen = std::chrono::steady_clock::now();
    p.leaving = false;
    connected_ = true;
}

void BrowserBridge::page_leaving(const std::string& page) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = pages_.find(page);
    if (it == pages_.end()) return;
    it->second.leaving = true;
    it->second.leftAt = std::chrono::steady_clock::now();
}

bool BrowserBridge::page_gone() {
    std::lock_guard<std::mutex> lock(m_);
    if (pages_.empty()) return false;  // nobody has come yet
    auto now = std::chrono::steady_clock::now();
    for (const auto& [id, p] : pages_) {
        const bool gone = (p.leaving && now - p.leftAt > leavingTimeout) || now - p.lastSeen > heartbeatTimeout;
        if (!gone) return false;
    }
    return true;
}

PublishedView BrowserBridge::wait_view(uint64_t since, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait_for(lock, timeout, [&] { return view_.version > since || stopping_; });
    if (view_.version > delivered_) {
        delivered_ = view_.version;
        lock.unlock();
        cv_.notify_all();
        lock.lock();
    }
    return view_;
}

void BrowserBridge::wait_delivered(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait_for(lock, timeout, [&] { return delivered_ >= view_.version || stopping_; });
}

void BrowserBridge::shutdown() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stopping_ = true;
    }
    cv_.notify_all();
}

bool BrowserBridge::canvas(int64_t serial, PublishedView::CanvasCopy& out) {
    std::lock_guard<std::mutex> lock(m_);
    for (const auto& c : view_.canvases)
        if (c.serial == serial) {
            out = c;
            return true;
        }
    return false;
}

std::string BrowserBridge::opened_root() const {
    std::lock_guard<std::mutex> lock(m_);
    return openedRoot_;
}

// ---- plug-in side ----

DialogManager::ActionSource BrowserBridge::source() {
    return [this](DialogManager& dm, Dialog& top) { return next(dm, top); };
}

std::string BrowserBridge::state_json(bool busy) {
    const char* phase = phase_ == Phase::Dialog      ? "dialog"
                        : phase_ == Phase::Done      ? "done"
                        : phase_ == Phase::Cancelled ? "cancelled"
                                                     : "failed";
    std::string s = "{\"phase\":\"" + std::string(phase) + "\"";
    s += ",\"busy\":";
    s += std::string(busy ? "true" : "false");
    if (haveProgress_)
        s += ",\"progress\":{\"done\":" + std::to_string(progressDone_) + ",\"total\":" +
             std::to_string(progressTotal_) + "}";
    else
        s += ",\"progress\":null";
    s += ",\"message\":";
    s += json_quote(finalMessage_);
    s += ",\"alerts\":[";
    for (size_t k = 0; k < alerts_.size(); ++k) { if (k) s += ','; s += json_quote(alerts_[k]); }
    s += "],\"opened\":[";
    for (size_t k = 0; k < opened_.size(); ++k) { if (k) s += ','; s += json_quote(opened_[k]); }
    s += "],\"dialogs\":";
    s += dialogsJson_;
    return s;  // the version and the closing brace are added when it is published
}

void BrowserBridge::publish(bool refreshDialogs, bool busy) {
    std::vector<PublishedView::CanvasCopy> canvases;
    if (refreshDialogs) {
        std::string dj = "[";
        for (size_t k = 0; k < stack_.size(); ++k) {
            Known& kn = stack_[k];
            const Dialog& d = *kn.dialog;
            const Canvas& c = d.canvas;
            if (!kn.rgba || kn.width != c.width || kn.height != c.height || *kn.rgba != c.rgba) {
                kn.rgba = std::make_shared<const std::vector<uint8_t>>(c.rgba);
                kn.width = c.width;
                kn.height = c.height;
                ++kn.canvasVersion;
            }
            dj += k ? "," : "";
            dj += "{\"serial\":";
            dj += std::to_string(kn.serial);
            dj += ",\"name\":" + json_quote(d.name) + ",\"title\":" + json_quote(d.title);
            dj += ",\"width\":" + std::to_string(d.width) + ",\"height\":" + std::to_string(d.height);
            dj += ",\"x\":" + std::to_string(d.x) + ",\"y\":" + std::to_string(d.y);
            dj += ",\"defaultItem\":";
            dj += std::to_string(d.defaultItemID);
            dj += ",\"cancelItem\":";
            dj += std::to_string(d.cancelItemID);
            dj += ",\"canvasVersion\":";
            dj += std::to_string(kn.canvasVersion);
            dj += ",\"items\":[";
            for (size_t n = 0; n < d.items.size(); ++n) { if (n) dj += ','; dj += item_json(*d.items[n], d); }
            dj += "]}";
        }
        dialogsJson_ = dj + "]";
        for (const Known& kn : stack_)
            canvases.push_back({kn.serial, kn.canvasVersion, kn.width, kn.height, kn.rgba});
    }
    std::string body = state_json(busy);
    {
        std::lock_guard<std::mutex> lock(m_);
        uint64_t v = view_.version + 1;
        view_.json = std::make_shared<const std::string>(body + ",\"version\":" + std::to_string(v) + "}");
        view_.version = v;
        if (refreshDialogs) view_.canvases = std::move(canvases);
    }
    cv_.notify_all();
}

void BrowserBridge::sync_stack(DialogManager& dm, Dialog& top) {
    size_t open = static_cast<size_t>(std::max(1, dm.open_dialogs()));
    while (stack_.size() > open) stack_.pop_back();
    if (!stack_.empty() && stack_.back().dialog == &top) return;
    if (stack_.size() == open) stack_.pop_back();
    Known k;
    k.dialog = &top;
    k.serial = nextSerial_++;
    stack_.push_back(std::move(k));
}

std::optional<UserAction> BrowserBridge::next(DialogManager& dm, Dialog& top) {
    sync_stack(dm, top);
    haveProgress_ = false;
    if (closed_) return std::nullopt;
    publish(true, false);
    for (;;) {
        const size_t noted = alerts_.size() + opened_.size();
        if (beforeWait) beforeWait();
        if (alerts_.size() + opened_.size() != noted) publish(false, false);
        if (interrupted_ || page_gone()) {
            closed_ = true;
            return std::nullopt;
        }
        cancelRequested_ = false;  // only a render can be cancelled that way
        std::optional<BrowserEvent> e = events_.pop(std::chrono::milliseconds(200));
        if (!e) continue;
        if (e->dialog != stack_.back().serial) continue;  // aimed at a dialog no longer on top
        std::optional<UserAction> a = to_action(*e, top);
        if (!a) {
            publish(true, false);  // e.g. a number the field refused: show its value again
            continue;
        }
        publish(false, true);
        return a;
    }
}

std::optional<UserAction> BrowserBridge::to_action(const BrowserEvent& e, Dialog& top) {
    using K = BrowserEvent::Kind;
    if (e.kind == K::Escape) return UserAction::key_escape();
    if (e.kind == K::Return) return UserAction::key_return();
    Item* item = top.item(e.item);
    if (!item) return std::nullopt;
    const int32 id = e.item;
    switch (e.kind) {
    case K::Click:
        return UserAction::click(id);
    case K::Type: {
        if (!item->is(kADMTextEditType) && !item->is(kADMTextEditPopupType)) return std::nullopt;
        double v = 0;
        if (item->numeric && !parse_field_number(e.text, v)) return std::nullopt;
        return UserAction::type(id, e.text);
    }
    case K::Choose: {
        if (!item->list || e.index < 0 || e.index >= static_cast<int>(item->list->entries.size()))
            return std::nullopt;
        const int index = e.index;
        return UserAction::step([id, index](DialogManager& dm, Dialog& d, std::string&) {
            Item* i = d.item(id);
            if (!i || !i->list || index >= static_cast<int>(i->list->entries.size())) return true;
            for (size_t k = 0; k < i->list->entries.size(); ++k)
                i->list->entries[k]->selected = static_cast<int>(k) == index;
            i->text = i->list->entries[index]->text;
            i->dirty = true;
            dm.notify(*i);
            return true;
        });
    }
    case K::Mouse: {
        const ADMAction action = e.action;
        const ADMPoint p = e.point;
        const ADMModifiers mods = e.shift ? kADMShiftKeyDownModifier : 0;
        return UserAction::step([id, action, p, mods](DialogManager& dm, Dialog& d, std::string&) {
            if (Item* i = d.item(id)) dm.track(*i, action, p, mods);
            return true;
        });
    }
    default:
        return std::nullopt;
    }
}

bool BrowserBridge::progress(int32 done, int32 total) {
    const bool changed = !haveProgress_ || total != progressTotal_ ||
                         (total > 0 && 100LL * done / total != 100LL * progressDone_ / total);
    haveProgress_ = true;
    progressDone_ = done;
    progressTotal_ = total;
    if (changed) publish(false, true);
    if (beforeWait) beforeWait();
    if (interrupted_ || page_gone()) closed_ = true;
    return closed_ || cancelRequested_;
}

void BrowserBridge::finish(Phase phase, const std::string& message) {
    phase_ = phase;
    finalMessage_ = message;
    haveProgress_ = false;
    stack_.clear();
    dialogsJson_ = "[]";
    publish(true, false);
}

void BrowserBridge::add_alert(const std::string& text) { alerts_.push_back(text); }

void BrowserBridge::add_opened(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path p(path);
    {
        std::lock_guard<std::mutex> lock(m_);
        openedRoot_ = p.parent_path().string();
    }
    opened_.push_back("/opened/" + p.filename().string());
}

}  // namespace velum::host
