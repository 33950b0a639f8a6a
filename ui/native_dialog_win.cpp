// The main dialog as a native Windows modal dialog, built in code from the
// item table, driving the same dialog logic as the dialog manager's dialog.
#if defined(_WIN32)

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <commdlg.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <string>
#include <vector>

#include "entry/loaded_library_win.h"
#include "entry/parameter_block.h"
#include "ui/about_help.h"
#include "ui/adm_access.h"
#include "ui/control_events.h"
#include "ui/main_dialog.h"
#include "ui/native_dialog.h"
#include "ui/native_window_support.h"
#include "ui/preview_pipeline.h"

namespace velum {

namespace {

constexpr wchar_t kPictureClass[] = L"VelumbrantPreviewPicture";
// The dialog's own result when a raised failure ended it.
constexpr INT_PTR kEndedByFailure = 3;
// The numeric fields' font: a little smaller than the dialog's, so that
// "300.00" fits the 40-pixel fields.
constexpr int kFieldFontPixels = 10;

// ---- the fields: what they show, and a typed value brought into the limits ----

// Numbers are written and read with a decimal point whatever locale the host
// has set.
std::string field_text(const DialogItem& item, double value) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, item.decimals);
    return std::string(text, r.ec == std::errc() ? r.ptr : text);
}

void show_field(HWND dialog, const DialogItem& item, double value) {
    const std::string text = field_text(item, value);
    char current[64] = {};
    GetDlgItemTextA(dialog, item.id, current, sizeof current);
    if (text != current) SetDlgItemTextA(dialog, item.id, text.c_str());
}

// Reads a field: a number (a decimal comma taken as a point) is clamped to the
// field's limits and stored; anything else brings back the stored value.
void commit_field(HWND dialog, const DialogItem& item) {
    char text[64] = {};
    GetDlgItemTextA(dialog, item.id, text, sizeof text);
    for (char& c : text)
        if (c == ',') c = '.';
    const char* begin = text;
    const char* end = text + std::strlen(text);
    while (begin < end && *begin == ' ') ++begin;
    while (end > begin && end[-1] == ' ') --end;
    if (begin < end && *begin == '+') ++begin;
    double typed = 0.0;
    const auto r = std::from_chars(begin, end, typed);
    if (begin < end && r.ec == std::errc() && r.ptr == end) number_edited(item.setting, clamp_to_item(item, typed));
    show_field(dialog, item, setting_value(item.setting));
}

void commit_fields(HWND dialog) {
    for (const DialogItem& item : kDialogItems)
        if (item.kind == ItemKind::NumberField) commit_field(dialog, item);
}

// ---- what the dialog logic asks of the windows ----

class NativeFront final : public DialogFront {
public:
    explicit NativeFront(HWND dialog) : dialog_(dialog) {}
    void set_check(int32_t id, bool on) override { CheckDlgButton(dialog_, id, on ? BST_CHECKED : BST_UNCHECKED); }
    void set_number(int32_t id, float value) override {
        if (const DialogItem* item = dialog_item(id)) show_field(dialog_, *item, value);
    }
    void set_text(int32_t id, const char* text) override { SetDlgItemTextA(dialog_, id, text); }
    void make_ok_default() override { SendMessageW(dialog_, DM_SETDEFID, kItemOK, 0); }
    void update(int32_t id) override {
        HWND item = GetDlgItem(dialog_, id);
        InvalidateRect(item, nullptr, TRUE);
        UpdateWindow(item);
    }
    void invalidate(int32_t id) override { InvalidateRect(GetDlgItem(dialog_, id), nullptr, TRUE); }
    void set_picture_cursor(bool crossHair) override {
        SetCursor(LoadCursorA(nullptr, crossHair ? IDC_CROSS : IDC_SIZEALL));
    }

private:
    HWND dialog_;
};

// Runs a handler; a raised failure ends the dialog and is raised again once
// the modal loop has returned.
template <class F>
void guarded(HWND dialog, F&& body) noexcept {
    try {
        body();
    } catch (...) {
        keep_failure(nullptr);
        EndDialog(dialog, kEndedByFailure);
    }
}

// ---- the picture ----

void paint_picture(HWND picture) {
    const ParameterBlock& pb = params();
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(picture, &ps);
    const int PW = pb.previewWidth, PH = pb.previewHeight;
    std::vector<uint8_t> frame(static_cast<std::size_t>(PW) * PH * 4);
    compose_preview(frame.data(), 4 * PW);
    paint_bgra(dc, frame.data(), PW, PH);
    EndPaint(picture, &ps);
}

LRESULT CALLBACK picture_proc(HWND picture, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND dialog = GetParent(picture);
    const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
    const bool shift = (wParam & MK_SHIFT) != 0;
    NativeFront front(dialog);
    switch (msg) {
        case WM_PAINT: guarded(dialog, [&] { paint_picture(picture); }); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_LBUTTONDOWN:
            SetCapture(picture);
            guarded(dialog, [&] { picture_event(front, PictureEvent::Press, x, y, shift); });
            return 0;
        case WM_MOUSEMOVE:
            guarded(dialog, [&] {
                picture_event(front, (wParam & MK_LBUTTON) ? PictureEvent::MoveWithButton : PictureEvent::Other, x,
                              y, shift);
            });
            return 0;
        case WM_LBUTTONUP:
            ReleaseCapture();
            guarded(dialog, [&] { picture_event(front, PictureEvent::Release, x, y, shift); });
            return 0;
        case WM_SETCURSOR:
            front.set_picture_cursor((GetKeyState(VK_SHIFT) & 0x8000) != 0);
            return TRUE;
        default: return DefWindowProcW(picture, msg, wParam, lParam);
    }
}

// ---- building the dialog from the table ----

struct ControlClass {
    const wchar_t* name;
    DWORD style;
};

ControlClass control_class(const DialogItem& item) {
    constexpr DWORD tab = WS_TABSTOP;
    switch (item.kind) {
        case ItemKind::PushButton:
            return {L"BUTTON", tab | (item.id == kItemOK ? DWORD(BS_DEFPUSHBUTTON) : DWORD(BS_PUSHBUTTON))};
        case ItemKind::CheckBox: return {L"BUTTON", tab | BS_AUTOCHECKBOX};
        case ItemKind::Label: return {L"STATIC", SS_LEFT};
        case ItemKind::ZoomLabel: return {L"STATIC", SS_CENTER | SS_NOTIFY};
        case ItemKind::Popup: return {L"COMBOBOX", tab | CBS_DROPDOWNLIST | WS_VSCROLL};
        case ItemKind::NumberField: return {L"EDIT", tab | WS_BORDER | ES_AUTOHSCROLL};
        case ItemKind::Picture: return {kPictureClass, 0};
    }
    return {L"STATIC", 0};
}

void fill_popup(HWND combo, ItemSetting setting) {
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    std::vector<PopupEntry> entries = popup_entries(setting);
    const int index = open_with_entry(setting, entries);
    if (setting == ItemSetting::DistanceLayer) entries.push_back({kDistanceFileEntry, kDistanceFileEntryId});
    for (const PopupEntry& entry : entries) {
        const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(entry.text).c_str()));
        if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), entry.id);
    }
    if (index >= 0) SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void create_controls(HWND dialog, HFONT fieldFont) {
    ParameterBlock& pb = params();
    const DialogLayout layout{pb.previewWidth, pb.previewHeight};
    HINSTANCE instance = module_instance();
    const auto font = static_cast<WPARAM>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    for (const DialogItem& item : kDialogItems) {
        const ItemRect r = item_rect(item, layout);
        const ControlClass cls = control_class(item);
        // A drop-down list's height includes its open list.
        const int height = (r.bottom - r.top) + (item.kind == ItemKind::Popup ? 240 : 0);
        std::wstring text = item.label ? widen(item.label) : std::wstring();
        if (item.kind == ItemKind::ZoomLabel) {
            char zoom[32];
            format_zoom_label(zoom, sizeof zoom);
            text = widen(zoom);
        }
        HWND control = CreateWindowExW(0, cls.name, text.c_str(), WS_CHILD | WS_VISIBLE | cls.style, r.left, r.top,
                                       r.right - r.left, height, dialog,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), instance, nullptr);
        if (!control) continue;
        const bool field = item.kind == ItemKind::NumberField && fieldFont;
        SendMessageW(control, WM_SETFONT, field ? reinterpret_cast<WPARAM>(fieldFont) : font, FALSE);
        if (item.kind == ItemKind::Popup) fill_popup(control, item.setting);
        if (item.kind == ItemKind::NumberField) {
            // The narrow fields need every pixel for their text.
            SendMessageW(control, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELONG(1, 1));
            show_field(dialog, item, setting_value(item.setting));
        }
    }
    // Tab order: each control after the one before it.
    HWND previous = HWND_TOP;
    for (int32_t id : kTabOrder) {
        HWND control = GetDlgItem(dialog, id);
        if (!control) continue;
        SetWindowPos(control, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        previous = control;
    }
}

void size_and_place(HWND dialog) {
    const ParameterBlock& pb = params();
    const DialogLayout layout{pb.previewWidth, pb.previewHeight};
    place_window(dialog, layout.width(), layout.height());
}

BOOL on_init(HWND dialog, HFONT fieldFont) {
    drag_state() = DragState{};
    SetWindowTextW(dialog, widen(kDialogTitle).c_str());
    size_and_place(dialog);
    create_controls(dialog, fieldFont);
    SetFocus(GetDlgItem(dialog, kTabOrder[0]));
    return FALSE;  // the focus is set
}

// ---- the distance file ----

std::string utf8_of(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

// The file the user picks in the system's open-file dialog (UTF-8); empty
// when none was picked. Test hook: VELUMBRANT_DISTANCE_FILE names the file
// instead, as a driver from outside cannot work the system's dialog.
std::string pick_distance_file(HWND dialog) {
    if (const char* given = std::getenv("VELUMBRANT_DISTANCE_FILE"); given && *given) return given;
    // The common dialogs' library, loaded while a file is chosen only.
    const LoadedLibrary dialogs(L"comdlg32.dll");
    using OpenFn = BOOL(WINAPI*)(LPOPENFILENAMEW);
    const auto open = dialogs.find<OpenFn>("GetOpenFileNameW");
    if (!open) return std::string();
    std::vector<wchar_t> file(32768, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dialog;
    ofn.lpstrFilter = L"Grey images (*.png, *.tif, *.tiff)\0*.png;*.tif;*.tiff\0All files\0*.*\0";
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrTitle = L"Distance file";
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!open(&ofn)) return std::string();
    return utf8_of(file.data());
}

// The popup's last entry: a file becomes the distance, listed in the popup;
// otherwise the popup shows the earlier choice again.
void choose_file_entry(HWND dialog, HWND combo) {
    NativeFront front(dialog);
    const std::string path = pick_distance_file(dialog);
    char error[512] = {};
    if (!path.empty() && !distance_file_chosen(front, path.c_str(), error, sizeof error)) {
        const std::string text = std::string("The distance file could not be read: ") + error;
        message_box(dialog, text.c_str());
    }
    fill_popup(combo, ItemSetting::DistanceLayer);
}

void on_popup(HWND dialog, int id, HWND combo) {
    const DialogItem* item = dialog_item(id);
    const LRESULT at = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (!item || at < 0) return;
    const auto entry = static_cast<int32_t>(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
    if (item->setting == ItemSetting::DistanceLayer && entry == kDistanceFileEntryId) {
        choose_file_entry(dialog, combo);
        return;
    }
    NativeFront front(dialog);
    entry_chosen(front, item->setting, entry);
}

void on_command(HWND dialog, int id, int code, HWND control) {
    NativeFront front(dialog);
    const DialogItem* item = dialog_item(id);
    if (item && item->kind == ItemKind::NumberField) {
        if (code == EN_KILLFOCUS) commit_field(dialog, *item);
        return;
    }
    if (item && item->kind == ItemKind::Popup) {
        if (code == CBN_SELCHANGE) on_popup(dialog, id, control);
        return;
    }
    if (id == kItemZoomLabel) {
        if (code == STN_CLICKED || code == STN_DBLCLK) zoom_reset(front);
        return;
    }
    if (code != BN_CLICKED) return;
    switch (id) {
        case kItemOK:
            commit_fields(dialog);
            accept_dialog();
            EndDialog(dialog, kItemOK);
            break;
        case kItemCancel:  // also Escape and the close box
            EndDialog(dialog, kItemCancel);
            cancel_dialog();
            break;
        case kItemPreview:
            commit_fields(dialog);
            preview_pressed(front);
            break;
        case kItemHelp: open_help_page(params().pluginFolder); break;
        case kItemAbout:
            show_native_about(dialog);
            front.make_ok_default();
            break;
        case kItemShowMap: show_map_switched(front, IsDlgButtonChecked(dialog, kItemShowMap) == BST_CHECKED); break;
        case kItemZoomIn: zoom_by(front, 1.25); break;
        case kItemZoomOut: zoom_by(front, 0.8); break;
        default: break;
    }
}

INT_PTR CALLBACK dialog_proc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_INITDIALOG: {
            BOOL result = TRUE;
            // The field font comes as the dialog's creation parameter.
            guarded(dialog, [&] { result = on_init(dialog, reinterpret_cast<HFONT>(lParam)); });
            return result;
        }
        case WM_COMMAND:
            guarded(dialog, [&] {
                on_command(dialog, LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
            });
            return TRUE;
        default: return FALSE;
    }
}

}  // namespace

int run_native_dialog(void* parentHwnd) {
    WindowClass picture(kPictureClass, picture_proc);
    if (!picture.registered()) return -1;
    const DialogFont fieldFont(kFieldFontPixels);
    use_offscreen_store(OffscreenStore::Memory);
    prepare_main_dialog();
    HWND parent = owner_window(parentHwnd);
    const DialogTemplate dialogTemplate;
    const INT_PTR result = DialogBoxIndirectParamW(module_instance(), dialogTemplate.get(), parent, dialog_proc,
                                                   reinterpret_cast<LPARAM>(fieldFont.get()));
    raise_kept_failure();
    if (result == kItemOK || result == kItemCancel) return static_cast<int>(result);
    if (result == kEndedByFailure) return kItemCancel;
    // No window: the views go, so that another dialog can start afresh.
    destroy_preview_offscreens();
    use_offscreen_store(OffscreenStore::Host);
    return -1;
}

}  // namespace velum

#endif  // _WIN32
