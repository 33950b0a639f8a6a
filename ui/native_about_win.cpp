// The about box as a native Windows modal dialog: the picture, the credits,
// OK and Help, as the dialog manager's about box shows them.
#if defined(_WIN32)

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "entry/host_services.h"
#include "entry/parameter_block.h"
#include "entry/paths.h"
#include "hostapi/filter_dialog_items.h"
#include "ui/about_help.h"
#include "ui/adm_access.h"
#include "ui/native_dialog.h"
#include "ui/native_window_support.h"

namespace velum {

namespace {

// Ties the picture item to about_picture_proc: show_native_about registers the class under this
// name and about_control hands it out.
constexpr wchar_t kAboutPictureClass[] = L"VelumbrantAboutPicture";
constexpr int kPictureWidth = kAboutWidth, kPictureHeight = 300;

struct AboutControl {
    const wchar_t* cls;
    DWORD style;
};

// The window class and style of an about box item.
AboutControl about_control(const DialogItem& item) {
    switch (item.kind) {
        case ItemKind::PushButton:
            // BS_DEFPUSHBUTTON lets Enter press OK from the start; WS_TABSTOP puts both buttons in
            // the Tab order.
            return {L"BUTTON", WS_TABSTOP | (item.id == kAboutOK ? DWORD(BS_DEFPUSHBUTTON) : DWORD(BS_PUSHBUTTON))};
        case ItemKind::Picture: return {kAboutPictureClass, 0};
        default: return {L"STATIC", SS_LEFT};
    }
}

// One showing of the box: its folder and the picture as the item shows it.
struct AboutState {
    std::string folder;
    std::vector<uint8_t> frame;  // kPictureWidth x kPictureHeight, blue, green, red, alpha
};

// Null until build_about has stored the pointer, so callers test it. The state itself is a local
// of show_native_about, which outlives the modal call.
AboutState* state_of(HWND dialog) { return reinterpret_cast<AboutState*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

// The picture cropped to the item's top-left, on the item's grey.
std::vector<uint8_t> about_frame(const std::string& folder) {
    // Fills all four channels with 0x80; the loop below then makes every pixel opaque.
    std::vector<uint8_t> frame(static_cast<std::size_t>(kPictureWidth) * kPictureHeight * 4, 0x80);
    for (std::size_t i = 3; i < frame.size(); i += 4) frame[i] = 0xFF;
    char path[1100];
    about_picture_path_in(folder.c_str(), path, sizeof path);
    int w = 0, h = 0;
    // When the file is not readable, w and h stay 0, the copy loops do not run and the frame
    // remains plain grey.
    const std::vector<uint8_t> picture = file_readable(path) ? read_about_picture(path, w, h) : std::vector<uint8_t>();
    for (int y = 0; y < std::min(h, kPictureHeight); ++y)
        for (int x = 0; x < std::min(w, kPictureWidth); ++x) {
            // The source row is the picture's full width at three bytes a pixel, even when
            // cropped: in a picture 500 wide, pixel (2, 1) starts at byte (500 + 2) * 3 = 1506. A
            // smaller picture leaves grey to its right and below.
            const uint8_t* s = picture.data() + (static_cast<std::size_t>(y) * w + x) * 3;
            uint8_t* d = frame.data() + (static_cast<std::size_t>(y) * kPictureWidth + x) * 4;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    return frame;
}

LRESULT CALLBACK about_picture_proc(HWND picture, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Claims the background as erased, which avoids a flicker before WM_PAINT draws the frame over
    // it.
    if (msg == WM_ERASEBKGND) return 1;
    if (msg != WM_PAINT) return DefWindowProcW(picture, msg, wParam, lParam);
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint run even with nothing to draw; otherwise the area would stay invalid
    // and Windows would keep sending WM_PAINT.
    HDC dc = BeginPaint(picture, &ps);
    if (const AboutState* state = state_of(GetParent(picture)); state && !state->frame.empty())
        paint_bgra(dc, state->frame.data(), kPictureWidth, kPictureHeight);
    EndPaint(picture, &ps);
    return 0;
}

void build_about(HWND dialog, AboutState& state) {
    // Comes before the controls are created, since the picture control finds its frame through
    // this pointer on its parent.
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&state));
    SetWindowTextW(dialog, widen(kAboutTitle).c_str());
    place_window(dialog, kAboutWidth, kAboutHeight);
    // Child controls do not inherit the dialog's font, so it is passed on to each one below.
    const auto font = static_cast<WPARAM>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    for (const DialogItem& item : kAboutItems) {
        const std::wstring text = widen(item.id == kAboutCredits ? about_credit_text() : item.label ? item.label : "");
        const ItemRect r = item_rect(item, DialogLayout{});
        const AboutControl control = about_control(item);
        // For a child window the menu argument carries the control id, which GetDlgItem and the
        // WM_COMMAND handling rely on.
        HWND window = CreateWindowExW(0, control.cls, text.c_str(), WS_CHILD | WS_VISIBLE | control.style, r.left,
                                      r.top, r.right - r.left, r.bottom - r.top, dialog,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), module_instance(),
                                      nullptr);
        if (window) SendMessageW(window, WM_SETFONT, font, FALSE);
    }
    SetFocus(GetDlgItem(dialog, kAboutOK));
}

INT_PTR CALLBACK about_proc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    // No exception may pass through Windows' own frames, so it is kept here, the box is closed and
    // show_native_about raises it afterwards.
    try {
        if (msg == WM_INITDIALOG) {
            build_about(dialog, *reinterpret_cast<AboutState*>(lParam));
            // FALSE because build_about has already set the focus to OK; TRUE would let Windows
            // choose the control itself.
            return FALSE;
        }
        // Escape and the close box arrive as IDCANCEL with a high word of 0, which equals
        // BN_CLICKED, so they pass this test too.
        if (msg != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
        switch (LOWORD(wParam)) {
            case kAboutOK:
            case IDCANCEL:  // Escape and the close box
                // Every way of closing gives the same result, as there is nothing to cancel. Help
                // leaves the box open.
                EndDialog(dialog, kAboutOK);
                break;
            case kAboutHelp:
                if (const AboutState* state = state_of(dialog)) open_help_page(state->folder.c_str());
                break;
            default: break;
        }
        return TRUE;
    } catch (...) {
        keep_failure(nullptr);
        EndDialog(dialog, kAboutOK);
        return TRUE;
    }
}

// The plug-in folder of the run, else the folder of the module file itself
// (the about selector comes without a filter run).
std::string about_folder() {
    const char* known = params().pluginFolder;
    if (known[0] && std::strcmp(known, "none") != 0) return known;
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(module_instance(), path, MAX_PATH);
    // GetModuleFileNameA returns 0 on failure and the full buffer size when the path was cut off;
    // both give an empty folder instead of a partial path.
    std::string folder(path, n < MAX_PATH ? n : 0);
    const std::size_t cut = folder.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : folder.substr(0, cut);
}

}  // namespace

int show_native_about(void* parentHwnd) {
    // Declared ahead of the dialog call so that the registration object lives until the box has
    // closed.
    WindowClass picture(kAboutPictureClass, about_picture_proc);
    if (!picture.registered()) return -1;
    AboutState state;
    state.folder = about_folder();
    char path[1100];
    about_picture_path_in(state.folder.c_str(), path, sizeof path);
    HWND parent = owner_window(parentHwnd);
    // Said once per box, before it opens, as the dialog manager's box does.
    if (!file_readable(path)) {
        constexpr const char* missing = "Velumbrant: File (bokeh/cXqAb40.bin) not found";
        // The message box is the second way to report the missing file, used when alert returns
        // false. The box opens either way, with a grey picture.
        if (!alert(missing)) message_box(parent, missing);
    }
    state.frame = about_frame(state.folder);
    const DialogTemplate dialogTemplate;
    const INT_PTR result = DialogBoxIndirectParamW(module_instance(), dialogTemplate.get(), parent, about_proc,
                                                   reinterpret_cast<LPARAM>(&state));
    raise_kept_failure();
    // DialogBoxIndirectParamW returns 0 or -1 when it could not show the box, so anything but
    // kAboutOK is reported as -1.
    return result == kAboutOK ? 0 : -1;
}

}  // namespace velum

#endif  // _WIN32
