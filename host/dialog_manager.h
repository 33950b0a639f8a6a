// The host's dialog manager: modal dialogs that plug-ins build in code through
// the ADM suites, run without a window.
//
// A modal dialog runs its initialisation routine, is painted into an RGBA
// canvas of its size, and then plays user actions from a script (or from any
// other action source) until a notifier ends it: typing into a field, choosing
// a popup entry by its text, clicking a button or the check box, pressing,
// dragging and Shift+Clicking on an item. After every action the items that
// were invalidated are painted again, as a window would be when idle.
// Dialogs opened from a notifier (an about box) take their actions from the
// same source while they are on top.
//
// When the source has no more actions, the user closes the window: the cancel
// item is pressed, and a dialog that still does not end is closed by the host
// (the modal call then returns -1). A script action that cannot be carried out
// (no such item, no such entry) is recorded in failures() and ends the script
// the same way.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostapi/adm_dialog.h"
#include "hostapi/adm_drawer.h"
#include "hostapi/adm_image.h"
#include "hostapi/adm_item.h"
#include "hostapi/adm_list.h"
#include "hostapi/adm_tracker.h"

namespace velum::host {

// 8-bit RGBA pixels, top row first, 4 × width bytes per row.
struct Canvas {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;

    void reset(int w, int h, uint32_t rgb);
    // Fills the part of r (left, top, right exclusive, bottom exclusive) that
    // lies inside clip.
    void fill(const ADMRect& r, const ADMRect& clip, uint32_t rgb);
    void put(int x, int y, const ADMRect& clip, uint32_t rgb);
    // The pixels of r as a new canvas (parts outside this canvas are black).
    Canvas crop(const ADMRect& r) const;
    uint32_t rgb_at(int x, int y) const;
};

class Dialog;
struct Item;
struct List;

struct Entry {
    List* list = nullptr;
    std::string text;
    int32 id = 0;
    bool selected = false;
};

struct List {
    Item* item = nullptr;
    std::vector<std::unique_ptr<Entry>> entries;
    // The selected entry, or the first while none is selected; null if empty.
    Entry* active() const;
    int index_of(const Entry* e) const;
};

struct Item {
    Dialog* dialog = nullptr;
    int32 id = 0;
    std::string kind;
    ADMRect bounds{};
    std::string text;
    ADMItemNotifyProc notifyProc = nullptr;
    ADMItemDrawProc drawProc = nullptr;
    ADMItemTrackProc trackProc = nullptr;
    ADMActionMask mask = 0;
    int32 cursorID = kADMArrowCursorID;
    int32 justify = kADMLeftJustify;
    int32 units = kADMNoUnits;
    ADMUserData userData = nullptr;

    // numeric and boolean values
    bool numeric = false;       // a value was set or limited: the text shows the value
    bool integer = false;       // configured with the integer calls
    double value = 0.0;
    double minValue = -3.0e38;
    double maxValue = 3.0e38;
    int32 precision = 0;
    bool checked = false;
    bool pressed = false;  // a plain press of the default tracking is under way

    std::unique_ptr<List> list;  // popups only

    // bookkeeping the tests and the host look at
    bool dirty = true;
    int paints = 0, updates = 0, invalidations = 0, defaultNotifies = 0, notifies = 0;

    bool is(const char* k) const { return kind == k; }
    // The text an edit item or popup shows.
    std::string shown_text() const;
    void set_value(double v);  // clamps to the limits
};

class DialogManager;

// What a numeric field accepts when text is typed into it: a finite number,
// trailing blanks allowed. False leaves out unchanged.
bool parse_field_number(const std::string& text, double& out);

// An offscreen image: 32-bit pixels, bytes blue, green, red, fourth.
struct OffscreenImage {
    int32 width = 0, height = 0;
    int32 rowBytes = 0;
    std::vector<uint8_t> pixels;
    int accessDepth = 0;
};

// What a draw routine paints into: the dialog's canvas, clipped to the item.
struct Drawer {
    Canvas* canvas = nullptr;
    Item* item = nullptr;
    ADMRect clip{};         // dialog coordinates
    int originX = 0, originY = 0;
    uint32_t rgb = 0;
};

struct Tracker {
    ADMAction action = 0;
    ADMPoint point{};
    ADMModifiers modifiers = 0;
};

struct Notifier {
    Item* item = nullptr;
};

inline Item* item_of(ADMItemRef r) { return reinterpret_cast<Item*>(r); }
inline ADMItemRef ref_of(Item* i) { return reinterpret_cast<ADMItemRef>(i); }
inline Dialog* dialog_of(ADMDialogRef r) { return reinterpret_cast<Dialog*>(r); }
inline ADMDialogRef ref_of(Dialog* d) { return reinterpret_cast<ADMDialogRef>(d); }
inline List* list_of(ADMListRef r) { return reinterpret_cast<List*>(r); }
inline ADMListRef ref_of(List* l) { return reinterpret_cast<ADMListRef>(l); }
inline Entry* entry_of(ADMEntryRef r) { return reinterpret_cast<Entry*>(r); }
inline ADMEntryRef ref_of(Entry* e) { return reinterpret_cast<ADMEntryRef>(e); }
inline OffscreenImage* image_of(ADMImageRef r) { return reinterpret_cast<OffscreenImage*>(r); }
inline ADMImageRef ref_of(OffscreenImage* i) { return reinterpret_cast<ADMImageRef>(i); }
inline Drawer* drawer_of(ADMDrawerRef r) { return reinterpret_cast<Drawer*>(r); }
inline ADMDrawerRef ref_of(Drawer* d) { return reinterpret_cast<ADMDrawerRef>(d); }
inline Tracker* tracker_of(ADMTrackerRef r) { return reinterpret_cast<Tracker*>(r); }
inline ADMTrackerRef ref_of(Tracker* t) { return reinterpret_cast<ADMTrackerRef>(t); }
inline Notifier* notifier_of(ADMNotifierRef r) { return reinterpret_cast<Notifier*>(r); }
inline ADMNotifierRef ref_of(Notifier* n) { return reinterpret_cast<ADMNotifierRef>(n); }

class Dialog {
public:
    DialogManager* manager = nullptr;
    std::string name;
    std::string title;
    int32 dialogID = 0;
    int32 style = 0;
    ADMUserData userData = nullptr;
    int width = 0, height = 0;
    int x = 0, y = 0;
    std::vector<std::unique_ptr<Item>> items;
    int32 defaultItemID = 0;
    int32 cancelItemID = 0;
    bool ended = false;
    int32 modalResult = 0;
    bool cancelling = false;
    Canvas canvas;

    Item* item(int32 id) const;
};

// A user action on the top dialog.
struct UserAction {
    enum class Kind { Type, Choose, Click, Mouse, Return, Escape, Run };
    Kind kind = Kind::Run;
    int32 item = 0;
    std::string text;
    std::vector<ADMPoint> points;  // Mouse: press at the first, move through the rest, release at the last
    ADMModifiers modifiers = 0;
    // Run: any host-side step (inspecting items, capturing the canvas, adding
    // actions); false with a message records a failure.
    std::function<bool(DialogManager&, Dialog&, std::string& error)> run;

    // Types text into an edit item and leaves the field.
    static UserAction type(int32 item, std::string text);
    // Chooses the popup entry with exactly this text.
    static UserAction choose(int32 item, std::string text);
    // Clicks the middle of a button, check box or other item.
    static UserAction click(int32 item);
    static UserAction press_release(int32 item, ADMPoint p, ADMModifiers mods = 0);
    static UserAction shift_click(int32 item, ADMPoint p);
    static UserAction drag(int32 item, ADMPoint from, ADMPoint to, ADMModifiers mods = 0);
    static UserAction key_return();
    static UserAction key_escape();
    static UserAction step(std::function<bool(DialogManager&, Dialog&, std::string&)> fn);
};

class DialogManager {
public:
    using ActionSource = std::function<std::optional<UserAction>(DialogManager&, Dialog&)>;

    // Clears every dialog, image, script, record and failure.
    void reset();

    // The script of user actions; the default source plays it in order.
    void set_script(std::vector<UserAction> actions);
    void add_actions(std::vector<UserAction> actions);   // appends; played before a source
    void insert_next(std::vector<UserAction> actions);   // played before the rest
    // Replaces the script with another source of actions (e.g. a person).
    void set_source(ActionSource source);

    const std::vector<std::string>& failures() const { return failures_; }
    // What happened, one line each ("open <name>", "end <name> <result>", ...).
    const std::vector<std::string>& events() const { return events_; }
    void note(std::string line) { events_.push_back(std::move(line)); }

    Dialog* top() const { return stack_.empty() ? nullptr : stack_.back(); }
    int open_dialogs() const { return static_cast<int>(stack_.size()); }

    // The suite table for name and version, or null (unknown name or version).
    static const void* suite(const char* name, int32 version);

    // The modal loop (ADMDialogSuite5::Modal).
    int32 modal(SPPluginRef plugin, const char* name, int32 dialogID, int32 style,
                ADMDialogInitProc initProc, ADMUserData userData, int32 options);

    // Carries out one action on a dialog; false with a message when it cannot.
    bool perform(Dialog& d, const UserAction& a, std::string& error);
    void notify(Item& item);
    void default_notify(Item& item);
    // One mouse event to an item, with the item's own routine or the default.
    void track(Item& item, ADMAction action, ADMPoint p, ADMModifiers mods);
    bool default_track(Item& item, ADMAction action, ADMPoint p, ADMModifiers mods);

    void paint(Item& item);
    void paint_dirty(Dialog& d);
    void paint_all(Dialog& d);
    void default_draw(Item& item, ADMDrawerRef drawer);

    // Offscreen images: live count, and a way to make creations fail.
    int live_images() const { return liveImages_; }
    int images_created() const { return imagesCreated_; }
    // Makes the n-th image creation from now fail (1 = the next); 0 = none.
    void fail_image_creation(int n) { failImageIn_ = n; }
    bool take_image_failure();
    void image_created() { ++liveImages_; ++imagesCreated_; }
    void image_destroyed() { --liveImages_; }

    // Called with a dialog just before its modal call returns.
    std::function<void(Dialog&)> on_close;

    // Documents the plug-in asked the platform to open (its help page). A
    // scripted dialog has no desktop: while it runs, the plug-in's opener is
    // told to record the path (VELUM_RECORD_OPEN) instead of starting a viewer,
    // unless the environment already names a record file.
    const std::vector<std::string>& opened_documents() const { return opened_; }

private:
    int32 run_modal(SPPluginRef plugin, const char* name, int32 dialogID, int32 style,
                    ADMDialogInitProc initProc, ADMUserData userData, int32 options);
    std::optional<UserAction> next_action(Dialog& d);
    void close_window(Dialog& d);

    std::deque<UserAction> script_;
    ActionSource source_;
    std::vector<Dialog*> stack_;
    std::vector<std::string> failures_;
    std::vector<std::string> events_;
    bool scriptStopped_ = false;
    std::vector<std::string> opened_;
    int liveImages_ = 0;
    int imagesCreated_ = 0;
    int failImageIn_ = 0;
};

// The process-wide manager the suites talk to.
DialogManager& dialog_manager();

class SuiteRegistry;
// Adds the dialog manager's suites (Dialog, Item, List, Entry, Tracker, Drawer,
// Image) to a registry.
void register_dialog_suites(SuiteRegistry& registry);

// Colours of the default look (0xRRGGBB).
inline constexpr uint32_t kDialogFace = 0xD4D0C8;
inline constexpr uint32_t kDialogText = 0x000000;
inline constexpr uint32_t kFieldFace = 0xFFFFFF;
inline constexpr uint32_t kButtonFace = 0xE4E2DC;
inline constexpr uint32_t kFrameDark = 0x808080;

// Draws text with the built-in 5 × 7 font (6 pixels per character, 9 per
// line) with its top-left corner at (x, y), clipped.
void draw_text(Canvas& c, int x, int y, const std::string& text, uint32_t rgb, const ADMRect& clip);
int text_width(const std::string& text);
inline constexpr int kLineHeight = 9;

}  // namespace velum::host
