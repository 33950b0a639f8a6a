// Windows helpers of the native dialogs: text conversion, the in-memory
// template, window classes, placement and painting.
#include "ui/native_window_support.h"

#if defined(_WIN32)

#include <cstring>

namespace velum {

HINSTANCE module_instance() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&module_instance), &self);
    return self;
}

std::wstring widen(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

DialogTemplate::DialogTemplate() {
    // DLGTEMPLATE, then the menu, class and title arrays (each empty), then
    // the font's point size and face name, as WORDs.
    std::vector<WORD> w(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
    DLGTEMPLATE head{};
    head.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    head.cdit = 0;
    head.cx = 100;  // the real size is set when the dialog opens
    head.cy = 100;
    std::memcpy(w.data(), &head, sizeof head);
    w.push_back(0);  // no menu
    w.push_back(0);  // the standard dialog class
    w.push_back(0);  // no title yet
    w.push_back(8);  // point size
    for (const wchar_t* f = L"MS Shell Dlg"; *f; ++f) w.push_back(static_cast<WORD>(*f));
    w.push_back(0);
    words_.assign((w.size() + 1) / 2, 0);
    std::memcpy(words_.data(), w.data(), w.size() * sizeof(WORD));
}

WindowClass::WindowClass(const wchar_t* name, WNDPROC proc) : name_(name) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = module_instance();
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = name;
    owned_ = RegisterClassW(&wc) != 0;
    // A class already registered by this module (a dialog open further up) serves as it is.
    usable_ = owned_ || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

WindowClass::~WindowClass() {
    if (owned_) UnregisterClassW(name_, module_instance());
}

DialogFont::DialogFont(int pixelHeight)
    : font_(CreateFontW(-pixelHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Shell Dlg")) {}

DialogFont::~DialogFont() {
    if (font_) DeleteObject(font_);
}

HWND owner_window(void* hostWindow) {
    HWND host = static_cast<HWND>(hostWindow);
    return host && IsWindow(host) ? host : GetActiveWindow();
}

void place_window(HWND window, int width, int height) {
    RECT r{0, 0, width, height};
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    SetWindowPos(window, nullptr, 300, 150, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void paint_bgra(HDC dc, const uint8_t* pixels, int width, int height) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = -height;  // top row first
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                      static_cast<UINT>(height), pixels, &bmi, DIB_RGB_COLORS);
}

void message_box(HWND owner, const char* text) {
    MessageBoxW(owner, widen(text).c_str(), L"Velumbrant8.0", MB_OK | MB_ICONWARNING);
}

}  // namespace velum

#endif  // _WIN32
