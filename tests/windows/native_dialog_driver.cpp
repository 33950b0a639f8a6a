// Drives the filter's native Windows dialog as a user would, from outside
// the host's process: starts the host with the native dialog forced, finds the
// dialog window, and works through a list of actions on its items by id.
//
//   native_dialog_driver [--exit N] [--as-host] ACTION... -- PROGRAM [ARGS...]
//
// --as-host leaves the choice of dialog to the module, as the host's own run
// would have it (a host without the dialog manager gets the native dialog).
//
// Actions, in order:
//   layout             every item of the table exists with its label, the
//                      client area has the table's size, Tab follows kTabOrder
//   layer:last         choose the last distance source in the Distance Layer popup
//   layer:file         choose its "Distance file..." entry (the file is the
//                      one VELUMBRANT_DISTANCE_FILE names)
//   type:ID=TEXT       type TEXT into the field ID
//   click:ID           press the button ID and wait until it has done its work
//   expect:ID=TEXT     the item ID shows TEXT
//   checked:ID=0|1     the check box ID is off or on
//   shift-click:X,Y    Shift+Click at (X, Y) on the picture
//   key:escape|enter   the key, pressed in the Bokeh Amount field
//   end:ID             press the button ID without waiting (OK, Cancel)
//   shot:FILE.bmp      the dialog as on screen, as a 24-bit BMP file
//   about[:FILE.bmp]   About opens the about box with its items (on screen in
//                      FILE.bmp when given); its OK closes it
// Then the program must end (within two minutes) with exit status N (0 by
// default). Prints one line per failed expectation; exit status 0 when all held.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hostapi/filter_dialog_items.h"

namespace {

int failures = 0;

void fail(const std::string& what) {
    std::printf("native_dialog_driver: FAILED: %s\n", what.c_str());
    ++failures;
}

struct Found {
    DWORD pid;
    const char* title;
    HWND window;
};

BOOL CALLBACK find_dialog(HWND window, LPARAM param) {
    auto* f = reinterpret_cast<Found*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char title[64] = {};
    GetWindowTextA(window, title, sizeof title);
    if (pid == f->pid && IsWindowVisible(window) && std::strcmp(title, f->title) == 0) {
        f->window = window;
        return FALSE;
    }
    return TRUE;
}

// WM_GETTEXT, as the window of another process answers it (GetWindowText
// would read only the caption the system keeps).
std::string text_of(HWND window) {
    char text[256] = {};
    DWORD_PTR copied = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 60000, &copied);
    return text;
}

// A message handled to the end, but never a wait without end.
bool send(HWND window, UINT msg, WPARAM w, LPARAM l) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutA(window, msg, w, l, SMTO_NORMAL, 60000, &result) != 0;
}

void check_layout(HWND dialog) {
    const velum::DialogLayout layout{300, 300};
    RECT client{};
    GetClientRect(dialog, &client);
    if (client.right != layout.width() || client.bottom != layout.height())
        fail("client area " + std::to_string(client.right) + " x " + std::to_string(client.bottom));
    for (const velum::DialogItem& item : velum::kDialogItems) {
        HWND control = GetDlgItem(dialog, item.id);
        if (!control) {
            fail("no item " + std::to_string(item.id));
            continue;
        }
        RECT r{};
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        const velum::ItemRect want = velum::item_rect(item, layout);
        const bool popup = item.kind == velum::ItemKind::Popup;  // its height is the system's
        if (r.left != want.left || r.top != want.top || r.right != want.right ||
            (!popup && r.bottom != want.bottom))
            fail("item " + std::to_string(item.id) + " at " + std::to_string(r.left) + "," + std::to_string(r.top) +
                 "," + std::to_string(r.right) + "," + std::to_string(r.bottom));
        if (item.label && text_of(control) != item.label)
            fail("item " + std::to_string(item.id) + " reads '" + text_of(control) + "'");
    }
    HWND at = GetDlgItem(dialog, velum::kTabOrder[0]);
    for (int32_t id : velum::kTabOrder) {
        if (GetDlgCtrlID(at) != id) fail("Tab reaches item " + std::to_string(GetDlgCtrlID(at)) +
                                         " where item " + std::to_string(id) + " should be");
        at = GetNextDlgTabItem(dialog, at, FALSE);
    }
}

bool write_bmp(const std::string& path, HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = h;  // bottom row first, as BMP files keep it
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(mem, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (dib) {
        HGDIOBJ old = SelectObject(mem, dib);
        ok = BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY) != 0;
        GdiFlush();
        SelectObject(mem, old);
        const DWORD rowBytes = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
        BITMAPFILEHEADER fh{};
        fh.bfType = 0x4D42;
        fh.bfOffBits = sizeof fh + sizeof bmi.bmiHeader;
        fh.bfSize = fh.bfOffBits + rowBytes * h;
        if (FILE* f = ok ? std::fopen(path.c_str(), "wb") : nullptr) {
            ok = std::fwrite(&fh, sizeof fh, 1, f) == 1 && std::fwrite(&bmi.bmiHeader, sizeof bmi.bmiHeader, 1, f) == 1 &&
                 std::fwrite(bits, rowBytes * h, 1, f) == 1;
            ok = std::fclose(f) == 0 && ok;
        } else {
            ok = false;
        }
        DeleteObject(dib);
    }
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return ok;
}

// The window of the process with the title, waited for up to ten seconds.
HWND wait_for_window(HWND dialog, const char* title) {
    Found found{0, title, nullptr};
    GetWindowThreadProcessId(dialog, &found.pid);
    for (int waited = 0; !found.window && waited < 10000; waited += 100) {
        EnumWindows(find_dialog, reinterpret_cast<LPARAM>(&found));
        if (!found.window) Sleep(100);
    }
    return found.window;
}

bool write_bmp(const std::string& path, HWND window);

void check_about(HWND dialog, const std::string& shot) {
    PostMessageA(GetDlgItem(dialog, velum::kItemAbout), BM_CLICK, 0, 0);
    HWND box = wait_for_window(dialog, "About Velumbrant8.0");
    if (!box) {
        fail("the about box did not appear");
        return;
    }
    RECT client{};
    GetClientRect(box, &client);
    if (client.right != 400 || client.bottom != 490)
        fail("about box client area " + std::to_string(client.right) + " x " + std::to_string(client.bottom));
    if (text_of(GetDlgItem(box, velum::kAboutOK)) != "OK") fail("the about box has no OK");
    if (text_of(GetDlgItem(box, velum::kAboutHelp)) != "Help") fail("the about box has no Help");
    if (text_of(GetDlgItem(box, velum::kAboutCredits)).find("LibTIFF") == std::string::npos) fail("the about box has no credits");
    if (!GetDlgItem(box, velum::kAboutPicture)) fail("the about box has no picture");
    if (!shot.empty()) {
        Sleep(1500);
        if (!write_bmp(shot, box)) fail("no screenshot in " + shot);
    }
    PostMessageA(GetDlgItem(box, velum::kAboutOK), BM_CLICK, 0, 0);
    for (int waited = 0; IsWindow(box) && waited < 10000; waited += 100) Sleep(100);
    if (IsWindow(box)) fail("the about box's OK did not close it");
}

// "ID=TEXT" into its parts.
bool id_and_text(const std::string& arg, int& id, std::string& text) {
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos) return false;
    id = std::atoi(arg.substr(0, eq).c_str());
    text = arg.substr(eq + 1);
    return true;
}

// ---- the actions; each answers false for an argument it does not understand ----

bool do_layout(HWND dialog, const std::string&) {
    check_layout(dialog);
    return true;
}

// The last source, or the file entry after it.
bool choose_layer(HWND dialog, const std::string& arg) {
    if (arg != "last" && arg != "file") return false;
    HWND combo = GetDlgItem(dialog, velum::kItemDistanceLayer);
    LRESULT at = SendMessageA(combo, CB_GETCOUNT, 0, 0) - 1;
    const bool fileLast =
        at >= 0 && static_cast<int32_t>(SendMessageA(combo, CB_GETITEMDATA, static_cast<WPARAM>(at), 0)) ==
                       velum::kDistanceFileEntryId;
    if (!fileLast) fail("the Distance Layer popup does not end with \"" + std::string(velum::kDistanceFileEntry) + "\"");
    if (arg == "last" && fileLast) --at;
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    if (!send(dialog, WM_COMMAND, MAKEWPARAM(velum::kItemDistanceLayer, CBN_SELCHANGE),
              reinterpret_cast<LPARAM>(combo)))
        fail("layer:" + arg + " timed out");
    return true;
}

bool type_text(HWND dialog, const std::string& arg) {
    int id = 0;
    std::string text;
    if (!id_and_text(arg, id, text)) return false;
    SetDlgItemTextA(dialog, id, text.c_str());
    return true;
}

bool click(HWND dialog, const std::string& arg) {
    if (!send(GetDlgItem(dialog, std::atoi(arg.c_str())), BM_CLICK, 0, 0)) fail("click " + arg + " timed out");
    return true;
}

bool expect_text(HWND dialog, const std::string& arg) {
    int id = 0;
    std::string text;
    if (!id_and_text(arg, id, text)) return false;
    const std::string shown = text_of(GetDlgItem(dialog, id));
    if (shown != text) fail("item " + std::to_string(id) + " shows '" + shown + "', not '" + text + "'");
    return true;
}

bool expect_checked(HWND dialog, const std::string& arg) {
    int id = 0;
    std::string text;
    if (!id_and_text(arg, id, text)) return false;
    DWORD_PTR state = 0;
    SendMessageTimeoutA(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0, SMTO_NORMAL, 60000, &state);
    if (std::to_string(state) != text) fail("check box " + std::to_string(id) + " is " + std::to_string(state));
    return true;
}

bool shift_click(HWND dialog, const std::string& arg) {
    const int x = std::atoi(arg.c_str()), y = std::atoi(arg.substr(arg.find(',') + 1).c_str());
    HWND picture = GetDlgItem(dialog, velum::kItemPicture);
    send(picture, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(x, y));
    send(picture, WM_LBUTTONUP, MK_SHIFT, MAKELPARAM(x, y));
    return true;
}

// Through the dialog's own message loop, where Escape and Enter are handled.
bool press_key(HWND dialog, const std::string& arg) {
    const WPARAM key = arg == "escape" ? VK_ESCAPE : VK_RETURN;
    HWND field = GetDlgItem(dialog, velum::kItemBokehAmount);
    PostMessageA(field, WM_KEYDOWN, key, 1);
    PostMessageA(field, WM_KEYUP, key, 0xC0000001);
    return true;
}

bool end_with(HWND dialog, const std::string& arg) {
    PostMessageA(GetDlgItem(dialog, std::atoi(arg.c_str())), BM_CLICK, 0, 0);
    return true;
}

bool do_about(HWND dialog, const std::string& arg) {
    check_about(dialog, arg);
    return true;
}

bool screenshot(HWND dialog, const std::string& arg) {
    Sleep(1500);  // the paints of the last action reach the screen
    send(dialog, WM_NULL, 0, 0);
    if (!write_bmp(arg, dialog)) fail("no screenshot in " + arg);
    return true;
}

struct Action {
    const char* verb;
    bool (*run)(HWND dialog, const std::string& arg);
};
constexpr Action kActions[] = {
    {"layout", do_layout},         {"layer", choose_layer}, {"type", type_text},       {"click", click},
    {"expect", expect_text},       {"checked", expect_checked}, {"shift-click", shift_click}, {"key", press_key},
    {"end", end_with},             {"about", do_about},     {"shot", screenshot},
};

void act(HWND dialog, const std::string& action) {
    const std::size_t colon = action.find(':');
    const std::string verb = action.substr(0, colon), arg = colon == std::string::npos ? "" : action.substr(colon + 1);
    for (const Action& a : kActions)
        if (verb == a.verb && a.run(dialog, arg)) return;
    fail("unknown action " + action);
}

std::string command_line(int argc, char** argv, int from) {
    std::string line;
    for (int i = from; i < argc; ++i) {
        if (!line.empty()) line += ' ';
        line += '"';
        line += argv[i];
        line += '"';
    }
    return line;
}

struct Options {
    int wantExit = 0;
    bool forced = true;  // the native dialog in any host
    std::vector<std::string> actions;
    int programAt = -1;  // argv index of the program
};

// False for a command line without "--" and a program after it.
bool parse_options(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            o.programAt = i + 1;
            break;
        }
        if (std::strcmp(argv[i], "--exit") == 0 && i + 1 < argc)
            o.wantExit = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--as-host") == 0)
            o.forced = false;
        else
            o.actions.push_back(argv[i]);
    }
    return o.programAt > 0 && o.programAt < argc;
}

// The program under test; its handles are closed when this goes.
struct Program {
    PROCESS_INFORMATION pi{};
    bool started = false;
    explicit Program(std::string line) {
        STARTUPINFOA si{};
        si.cb = sizeof si;
        started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi) != 0;
    }
    ~Program() {
        if (!started) return;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
};

// The program's main dialog, waited for up to two minutes; null when it ended
// or never showed one.
HWND wait_for_dialog(const Program& program) {
    Found found{program.pi.dwProcessId, velum::kDialogTitle, nullptr};
    for (int waited = 0; !found.window && waited < 120000; waited += 100) {
        if (WaitForSingleObject(program.pi.hProcess, 100) == WAIT_OBJECT_0) break;
        EnumWindows(find_dialog, reinterpret_cast<LPARAM>(&found));
    }
    return found.window;
}

// Waits for the program's end and checks its exit status.
void expect_exit(const Program& program, int wantExit) {
    if (WaitForSingleObject(program.pi.hProcess, 120000) != WAIT_OBJECT_0) {
        fail("the program did not end");
        TerminateProcess(program.pi.hProcess, 99);
        WaitForSingleObject(program.pi.hProcess, 5000);
    }
    DWORD code = 0;
    GetExitCodeProcess(program.pi.hProcess, &code);
    if (static_cast<int>(code) != wantExit) fail("exit status " + std::to_string(code));
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::fprintf(stderr, "usage: native_dialog_driver [--exit N] [--as-host] ACTION... -- PROGRAM [ARGS...]\n");
        return 2;
    }
    if (options.forced) SetEnvironmentVariableA("VELUMBRANT_NATIVE_DIALOG", "1");
    const std::string line = command_line(argc, argv, options.programAt);
    const Program program(line);
    if (!program.started) {
        std::printf("native_dialog_driver: cannot start %s (error %lu)\n", line.c_str(), GetLastError());
        return 1;
    }
    if (HWND dialog = wait_for_dialog(program)) {
        std::printf("native_dialog_driver: dialog found\n");
        for (const std::string& a : options.actions) act(dialog, a);
    } else {
        fail("the dialog did not appear");
        TerminateProcess(program.pi.hProcess, 99);
    }
    expect_exit(program, options.wantExit);
    return failures == 0 ? 0 : 1;
}
