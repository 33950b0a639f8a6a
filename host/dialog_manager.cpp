// The headless dialog manager: dialogs, items, the modal loop and its actions,
// and the default look of every item kind.
#include "host/dialog_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace velum::host {

// ---- canvas ----

void Canvas::reset(int w, int h, uint32_t rgb) {
    width = std::max(0, w);
    height = std::max(0, h);
    rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    fill(ADMRect{0, 0, width, height}, ADMRect{0, 0, width, height}, rgb);
}

void Canvas::put(int x, int y, const ADMRect& clip, uint32_t rgb) {
    if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    p[0] = static_cast<uint8_t>(rgb >> 16);
    p[1] = static_cast<uint8_t>(rgb >> 8);
    p[2] = static_cast<uint8_t>(rgb);
    p[3] = 255;
}

void Canvas::fill(const ADMRect& r, const ADMRect& clip, uint32_t rgb) {
    int l = std::max({r.left, clip.left, 0}), t = std::max({r.top, clip.top, 0});
    int rt = std::min({r.right, clip.right, width}), b = std::min({r.bottom, clip.bottom, height});
    for (int y = t; y < b; ++y)
        for (int x = l; x < rt; ++x) put(x, y, clip, rgb);
}

uint32_t Canvas::rgb_at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

Canvas Canvas::crop(const ADMRect& r) const {
    Canvas out;
    out.width = std::max(0, r.right - r.left);
    out.height = std::max(0, r.bottom - r.top);
    out.rgba.assign(static_cast<size_t>(out.width) * out.height * 4, 0);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            int sx = r.left + x, sy = r.top + y;
            uint8_t* d = &out.rgba[(static_cast<size_t>(y) * out.width + x) * 4];
            if (sx < 0 || sy < 0 || sx >= width || sy >= height) {
                d[3] = 255;
                continue;
            }
            const uint8_t* s = &rgba[(static_cast<size_t>(sy) * width + sx) * 4];
            std::copy(s, s + 4, d);
        }
    return out;
}

// ---- items and lists ----

Entry* List::active() const {
    for (const auto& e : entries)
        if (e->selected) return e.get();
    return entries.empty() ? nullptr : entries.front().get();
}

int List::index_of(const Entry* e) const {
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].get() == e) return static_cast<int>(i);
    return -1;
}

void Item::set_value(double v) {
    if (std::isnan(v)) return;
    value = std::clamp(v, minValue, std::max(minValue, maxValue));
}

std::string Item::shown_text() const {
    if (list) {
        const Entry* e = list->active();
        return e ? e->text : std::string();
    }
    if (numeric && (is(kADMTextEditType) || is(kADMTextEditPopupType))) {
        char buf[64];
        if (integer)
            std::snprintf(buf, sizeof buf, "%ld", std::lround(value));
        else
            std::snprintf(buf, sizeof buf, "%.*f", std::clamp(precision, 0, 10), value);
        return buf;
    }
    return text;
}

Item* Dialog::item(int32 id) const {
    for (const auto& i : items)
        if (i->id == id) return i.get();
    return nullptr;
}

// ---- actions ----

UserAction UserAction::type(int32 item, std::string text) {
    UserAction a;
    a.kind = Kind::Type;
    a.item = item;
    a.text = std::move(text);
    return a;
}
UserAction UserAction::choose(int32 item, std::string text) {
    UserAction a;
    a.kind = Kind::Choose;
    a.item = item;
    a.text = std::move(text);
    return a;
}
UserAction UserAction::click(int32 item) {
    UserAction a;
    a.kind = Kind::Click;
    a.item = item;
    return a;
}
UserAction UserAction::press_release(int32 item, ADMPoint p, ADMModifiers mods) {
    UserAction a;
    a.kind = Kind::Mouse;
    a.item = item;
    a.points = {p};  // no move in between
    a.modifiers = mods;
    return a;
}
UserAction UserAction::shift_click(int32 item, ADMPoint p) {
    return press_release(item, p, kADMShiftKeyDownModifier);
}
UserAction UserAction::drag(int32 item, ADMPoint from, ADMPoint to, ADMModifiers mods) {
    UserAction a;
    a.kind = Kind::Mouse;
    a.item = item;
    a.points = {from, to};
    a.modifiers = mods;
    return a;
}
UserAction UserAction::key_return() {
    UserAction a;
    a.kind = Kind::Return;
    return a;
}
UserAction UserAction::key_escape() {
    UserAction a;
    a.kind = Kind::Escape;
    return a;
}
UserAction UserAction::step(std::function<bool(DialogManager&, Dialog&, std::string&)> fn) {
    UserAction a;
    a.kind = Kind::Run;
    a.run = std::move(fn);
    return a;
}

// ---- the manager ----

DialogManager& dialog_manager() {
    static DialogManager manager;
    return manager;
}

void DialogManager::reset() {
    script_.clear();
    source_ = nullptr;
    failures_.clear();
    events_.clear();
    opened_.clear();
    scriptStopped_ = false;
    failImageIn_ = 0;
    imagesCreated_ = 0;
    on_close = nullptr;
}

void DialogManager::set_script(std::vector<UserAction> actions) {
    script_.assign(actions.begin(), actions.end());
    source_ = nullptr;
    scriptStopped_ = false;
}

void DialogManager::add_actions(std::vector<UserAction> actions) {
    for (auto& a : actions) script_.push_back(std::move(a));
}

void DialogManager::insert_next(std::vector<UserAction> actions) {
    for (auto it = actions.rbegin(); it != actions.rend(); ++it) script_.push_front(std::move(*it));
}

void DialogManager::set_source(ActionSource source) {
    source_ = std::move(source);
    scriptStopped_ = false;
}

bool DialogManager::take_image_failure() {
    if (failImageIn_ <= 0) return false;
    if (--failImageIn_ == 0) return true;
    return false;
}

std::optional<UserAction> DialogManager::next_action(Dialog& d) {
    if (scriptStopped_) return std::nullopt;
    // Actions added after a source play first: a dialog's opening values, before the person.
    if (source_ && script_.empty()) return source_(*this, d);
    if (script_.empty()) return std::nullopt;
    UserAction a = std::move(script_.front());
    script_.pop_front();
    return a;
}

void DialogManager::close_window(Dialog& d) {
    note("close " + d.name);
    if (d.cancelItemID != 0)
        if (Item* c = d.item(d.cancelItemID)) notify(*c);
    if (!d.ended) {
        d.ended = true;
        d.modalResult = -1;
        d.cancelling = true;
    }
}

namespace {

// While a scripted dialog runs, the plug-in's opener records into a file of ours.
class OpenRecorder {
public:
    explicit OpenRecorder(bool active) {
        const char* set = std::getenv("VELUM_RECORD_OPEN");
        if (!active || (set && *set)) return;
        std::error_code ec;
#if defined(_WIN32)
        const long id = static_cast<long>(_getpid());
#else
        const long id = static_cast<long>(getpid());
#endif
        path_ = (std::filesystem::temp_directory_path(ec) / ("velumbrant-opened-" + std::to_string(id) + ".txt")).string();
        std::filesystem::remove(path_, ec);
#if defined(_WIN32)
        _putenv_s("VELUM_RECORD_OPEN", path_.c_str());
#else
        ::setenv("VELUM_RECORD_OPEN", path_.c_str(), 1);
#endif
    }
    ~OpenRecorder() {
        if (path_.empty()) return;
#if defined(_WIN32)
        _putenv_s("VELUM_RECORD_OPEN", "");
#else
        ::unsetenv("VELUM_RECORD_OPEN");
#endif
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    void collect(std::vector<std::string>& into) const {
        if (path_.empty()) return;
        std::ifstream in(path_);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) into.push_back(line);
    }

private:
    std::string path_;
};

}  // namespace

int32 DialogManager::modal(SPPluginRef plugin, const char* name, int32 dialogID, int32 style,
                           ADMDialogInitProc initProc, ADMUserData userData, int32 options) {
    if (!stack_.empty()) return run_modal(plugin, name, dialogID, style, initProc, userData, options);
    OpenRecorder recorder(!source_);
    const int32 result = run_modal(plugin, name, dialogID, style, initProc, userData, options);
    const size_t before = opened_.size();
    recorder.collect(opened_);
    for (size_t k = before; k < opened_.size(); ++k) note("opened " + opened_[k]);
    return result;
}

int32 DialogManager::run_modal(SPPluginRef, const char* name, int32 dialogID, int32 style,
                               ADMDialogInitProc initProc, ADMUserData userData, int32) {
    auto d = std::make_unique<Dialog>();
    d->manager = this;
    d->name = name ? name : "";
    d->title = d->name;
    d->dialogID = dialogID;
    d->style = style;
    d->userData = userData;
    stack_.push_back(d.get());
    note("open " + d->name);
    int32 init = initProc ? initProc(ref_of(d.get())) : 0;
    if (init != 0) {
        note("not shown " + d->name);
        stack_.pop_back();
        return -1;
    }
    d->canvas.reset(d->width, d->height, kDialogFace);
    paint_all(*d);
    while (!d->ended) {
        std::optional<UserAction> a = next_action(*d);
        if (!a) {
            close_window(*d);
            break;
        }
        std::string error;
        if (!perform(*d, *a, error)) {
            failures_.push_back(error);
            note("failed: " + error);
            scriptStopped_ = true;
        }
        if (!d->ended) paint_dirty(*d);
    }
    if (on_close) on_close(*d);
    note("end " + d->name + " " + std::to_string(d->modalResult));
    stack_.pop_back();
    return d->modalResult;
}

namespace {

ADMPoint centre_of(const Item& i) {
    return ADMPoint{(i.bounds.right - i.bounds.left) / 2, (i.bounds.bottom - i.bounds.top) / 2};
}

}  // namespace

bool parse_field_number(const std::string& text, double& out) {
    const char* s = text.c_str();
    char* end = nullptr;
    double v = std::strtod(s, &end);
    if (end == s) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool DialogManager::perform(Dialog& d, const UserAction& a, std::string& error) {
    using K = UserAction::Kind;
    if (a.kind == K::Run) {
        if (!a.run) return true;
        return a.run(*this, d, error);
    }
    if (a.kind == K::Return || a.kind == K::Escape) {
        int32 id = a.kind == K::Return ? d.defaultItemID : d.cancelItemID;
        Item* i = id ? d.item(id) : nullptr;
        if (i) notify(*i);
        return true;
    }
    Item* item = d.item(a.item);
    if (!item) {
        error = "the dialog \"" + d.name + "\" has no item " + std::to_string(a.item);
        return false;
    }
    switch (a.kind) {
    case K::Type: {
        if (!item->is(kADMTextEditType) && !item->is(kADMTextEditPopupType)) {
            error = "item " + std::to_string(a.item) + " is not a text field";
            return false;
        }
        if (item->numeric) {
            double v = 0;
            if (!parse_field_number(a.text, v)) {
                error = "the field " + std::to_string(a.item) + " takes a number, not \"" + a.text + "\"";
                return false;
            }
            item->set_value(v);
            double scale = std::pow(10.0, item->integer ? 0 : std::clamp(item->precision, 0, 10));
            item->set_value(std::round(item->value * scale) / scale);
        } else {
            item->text = a.text;
        }
        item->dirty = true;
        notify(*item);
        return true;
    }
    case K::Choose: {
        if (!item->list) {
            error = "item " + std::to_string(a.item) + " is not a popup";
            return false;
        }
        Entry* chosen = nullptr;
        for (auto& e : item->list->entries)
            if (e->text == a.text) {
                chosen = e.get();
                break;
            }
        if (!chosen) {
            std::string names;
            for (auto& e : item->list->entries) names += (names.empty() ? "\"" : ", \"") + e->text + "\"";
            error = "no entry \"" + a.text + "\" in the popup " + std::to_string(a.item) + " (entries: " +
                    (names.empty() ? std::string("none") : names) + ")";
            return false;
        }
        for (auto& e : item->list->entries) e->selected = (e.get() == chosen);
        item->text = chosen->text;
        item->dirty = true;
        notify(*item);
        return true;
    }
    case K::Click: {
        ADMPoint p = centre_of(*item);
        track(*item, kADMButtonDownAction, p, a.modifiers);
        track(*item, kADMButtonUpAction, p, a.modifiers);
        return true;
    }
    case K::Mouse: {
        if (a.points.empty()) return true;
        track(*item, kADMButtonDownAction, a.points.front(), a.modifiers);
        for (size_t k = 1; k < a.points.size(); ++k)
            track(*item, kADMMouseMovedDownAction, a.points[k], a.modifiers);
        track(*item, kADMButtonUpAction, a.points.back(), a.modifiers);
        return true;
    }
    default:
        return true;
    }
}

void DialogManager::notify(Item& item) {
    ++item.notifies;
    if (item.notifyProc) {
        Notifier n{&item};
        item.notifyProc(ref_of(&item), ref_of(&n));
        return;
    }
    default_notify(item);
    // An OK or Cancel button nobody listens to closes the dialog, as in any toolkit.
    Dialog& d = *item.dialog;
    if (!d.ended && (item.id == d.defaultItemID || item.id == d.cancelItemID)) {
        d.ended = true;
        d.modalResult = item.id;
        d.cancelling = item.id == d.cancelItemID;
    }
}

void DialogManager::default_notify(Item& item) { ++item.defaultNotifies; }

void DialogManager::track(Item& item, ADMAction action, ADMPoint p, ADMModifiers mods) {
    if (item.trackProc) {
        bool deliver = true;
        if (mods != 0 && action == kADMButtonDownAction && !(item.mask & kADMShiftKeyDownMask))
            deliver = false;
        if (mods != 0 && action == kADMButtonUpAction && !(item.mask & kADMShiftKeyUpMask))
            deliver = false;
        if (deliver) {
            Tracker t{action, p, mods};
            if (item.trackProc(ref_of(&item), ref_of(&t))) return;
        }
    }
    default_track(item, action, p, mods);
}

bool DialogManager::default_track(Item& item, ADMAction action, ADMPoint p, ADMModifiers) {
    if (!item.is(kADMTextPushButtonType) && !item.is(kADMTextCheckBoxType)) return false;
    if (action == kADMButtonDownAction) {
        item.pressed = true;
        return true;
    }
    if (action == kADMButtonUpAction && item.pressed) {
        item.pressed = false;
        int w = item.bounds.right - item.bounds.left, h = item.bounds.bottom - item.bounds.top;
        if (p.h >= 0 && p.v >= 0 && p.h < w && p.v < h) {
            if (item.is(kADMTextCheckBoxType)) {
                item.checked = !item.checked;
                item.dirty = true;
            }
            notify(item);
        }
        return true;
    }
    return action == kADMMouseMovedDownAction && item.pressed;
}

// ---- painting ----

void DialogManager::paint(Item& item) {
    Dialog& d = *item.dialog;
    if (d.canvas.width == 0) return;  // not shown yet
    Drawer dr;
    dr.canvas = &d.canvas;
    dr.item = &item;
    dr.clip = ADMRect{std::max(0, item.bounds.left), std::max(0, item.bounds.top),
                      std::min(d.canvas.width, item.bounds.right), std::min(d.canvas.height, item.bounds.bottom)};
    dr.originX = item.bounds.left;
    dr.originY = item.bounds.top;
    item.dirty = false;
    ++item.paints;
    if (item.drawProc)
        item.drawProc(ref_of(&item), ref_of(&dr));
    else
        default_draw(item, ref_of(&dr));
}

void DialogManager::paint_dirty(Dialog& d) {
    for (auto& i : d.items)
        if (i->dirty) paint(*i);
}

void DialogManager::paint_all(Dialog& d) {
    for (auto& i : d.items) paint(*i);
}

void DialogManager::default_draw(Item& item, ADMDrawerRef drawerRef) {
    Drawer& dr = *drawer_of(drawerRef);
    Canvas& c = *dr.canvas;
    const ADMRect& b = item.bounds;
    const ADMRect& clip = dr.clip;
    int h = b.bottom - b.top;
    auto frame = [&](const ADMRect& r, uint32_t rgb) {
        c.fill(ADMRect{r.left, r.top, r.right, r.top + 1}, clip, rgb);
        c.fill(ADMRect{r.left, r.bottom - 1, r.right, r.bottom}, clip, rgb);
        c.fill(ADMRect{r.left, r.top, r.left + 1, r.bottom}, clip, rgb);
        c.fill(ADMRect{r.right - 1, r.top, r.right, r.bottom}, clip, rgb);
    };
    auto text_in = [&](const std::string& t, int left, int right, int justify) {
        int lines = 1 + static_cast<int>(std::count(t.begin(), t.end(), '\n'));
        int ty = lines == 1 ? b.top + (h - 7) / 2 : b.top + 2;
        size_t start = 0;
        for (int k = 0; k < lines; ++k) {
            size_t end = t.find('\n', start);
            std::string line = t.substr(start, end == std::string::npos ? std::string::npos : end - start);
            int tw = text_width(line);
            int tx = justify == kADMCenterJustify ? left + (right - left - tw) / 2
                     : justify == kADMRightJustify ? right - tw
                                                   : left;
            draw_text(c, tx, ty, line, kDialogText, clip);
            ty += kLineHeight;
            start = end == std::string::npos ? t.size() : end + 1;
        }
    };
    c.fill(b, clip, kDialogFace);
    if (item.is(kADMTextPushButtonType)) {
        c.fill(b, clip, kButtonFace);
        frame(b, kFrameDark);
        if (item.id == item.dialog->defaultItemID)
            frame(ADMRect{b.left + 1, b.top + 1, b.right - 1, b.bottom - 1}, kDialogText);
        text_in(item.text, b.left, b.right, kADMCenterJustify);
    } else if (item.is(kADMTextCheckBoxType)) {
        int bx = b.left + 1, by = b.top + (h - 11) / 2;
        ADMRect box{bx, by, bx + 11, by + 11};
        c.fill(box, clip, kFieldFace);
        frame(box, kFrameDark);
        if (item.checked) {  // a tick
            for (int s = 0; s < 3; ++s)
                c.fill(ADMRect{bx + 2 + s, by + 4 + s, bx + 3 + s, by + 6 + s}, clip, kDialogText);
            for (int s = 0; s < 4; ++s)
                c.fill(ADMRect{bx + 5 + s, by + 6 - s, bx + 6 + s, by + 8 - s}, clip, kDialogText);
        }
        text_in(item.text, b.left + 16, b.right, kADMLeftJustify);
    } else if (item.is(kADMTextEditType)) {
        c.fill(b, clip, kFieldFace);
        frame(b, kFrameDark);
        text_in(item.shown_text(), b.left + 3, b.right - 3, item.justify);
    } else if (item.is(kADMTextEditPopupType)) {
        c.fill(b, clip, kFieldFace);
        frame(b, kFrameDark);
        ADMRect arrowBox{b.right - 14, b.top + 1, b.right - 1, b.bottom - 1};
        c.fill(arrowBox, clip, kButtonFace);
        int ax = b.right - 11, ay = b.top + h / 2 - 2;
        for (int k = 0; k < 4; ++k) c.fill(ADMRect{ax + k, ay + k, ax + 7 - k, ay + k + 1}, clip, kDialogText);
        text_in(item.shown_text(), b.left + 3, b.right - 16, kADMLeftJustify);
    } else if (item.is(kADMTextStaticType)) {
        text_in(item.text, b.left, b.right, item.justify);
    }
}

}  // namespace velum::host
