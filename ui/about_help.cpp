// The dialog manager's about box, the help page and the platform's opener.
#include "ui/about_help.h"
#include "shapes/utf8_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#if defined(_WIN32)
#include "entry/loaded_library_win.h"
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include "engine/rendering.h"
#include "entry/host_services.h"
#include "entry/parameter_block.h"
#include "entry/paths.h"
#include "ui/adm_access.h"

namespace velum {

namespace {

char aboutFolder[1024] = {};
int aboutResult = 0;

void about_picture_path(char* path, unsigned long size) { about_picture_path_in(aboutFolder, path, size); }

void VELUM_HOSTCALL about_ok_notify(ADMItemRef item, ADMNotifierRef notifier) {
    const ADMItemSuite4* is = adm_item();
    const ADMDialogSuite5* ds = adm_dialog();
    if (!is || !ds) return;
    ADMDialogRef dialog = is->GetDialog(item);
    callback_guard(dialog, [&] {
        is->DefaultNotify(item, notifier);
        ds->EndModal(dialog, aboutResult, 0);
    });
}

void VELUM_HOSTCALL about_help_notify(ADMItemRef item, ADMNotifierRef) {
    const ADMItemSuite4* is = adm_item();
    callback_guard(is ? is->GetDialog(item) : nullptr, [&] { open_help_page(aboutFolder); });
}

}  // namespace

const char* about_credit_text() {
    return "Copyright (c) Ostrend Optical Lab. All rights reserved.\n"
           "Optics and engine: M. Ostrend, J. Velum.\n"
           "Iris shapes and testing: A. Brandt, K. Saito.\n"
           "ostrend-optical.example - Kiel, Germany - patent pending.\n"
           "TIFF images read with LibTIFF, Copyright (c) Sam Leffler and Silicon Graphics, Inc.\n";
}

bool file_readable(const char* path) {
    std::FILE* f = open_utf8(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

void about_picture_path_in(const char* folder, char* path, unsigned long size) {
    format_text(path, size, "%s%cbokeh%cXqAb40.bin", folder, kPathSeparator, kPathSeparator);
}

void open_help_page(const char* folder) {
    char path[1100];
    format_text(path, sizeof path, "%s%chelp%cindex.html", folder, kPathSeparator, kPathSeparator);
    if (file_readable(path))
        open_with_platform(path);
    else
        alert("Velumbrant: Help file not found");
}

std::vector<uint8_t> read_about_picture(const char* path, int& width, int& height) {
    width = height = 0;
    std::vector<uint8_t> pixels;
    // The shape reader, on a renderer of its own so that the module's stays untouched.
    auto reader = std::make_unique<VelumAE>();
    reader->load_shape(path);
    if (reader->shapePixels) {
        width = reader->shapeInfo.width;
        height = reader->shapeInfo.height;
        pixels.resize(static_cast<std::size_t>(width) * 3 * height);
        for (int y = 0; y < height; ++y)
            std::memcpy(pixels.data() + static_cast<std::size_t>(y) * 3 * width,
                        reader->shapePixels + static_cast<std::size_t>(y) * reader->shapeRowBytes,
                        static_cast<std::size_t>(width) * 3);
    }
    reader->release();
    return pixels;
}

int about_result() { return aboutResult; }

int show_about_box(AboutBox& box) {
    copy_text(aboutFolder, box.folder, sizeof aboutFolder);
    const ADMDialogSuite5* ds = need<ADMDialogSuite5>(Suite::ADMDialog);
    // Said once per box, here: an alert from the draw routine would repaint the
    // box when it closes, and so come back without end.
    char picture[1100];
    about_picture_path(picture, sizeof picture);
    if (!file_readable(picture)) alert("Velumbrant: File (bokeh/cXqAb40.bin) not found");
    aboutResult = ds->Modal(nullptr, kAboutTitle, 0, kADMModalDialogStyle, build_about_box, nullptr, 0);
    return aboutResult;
}

namespace {

// Gives an item of the about box its text and routines.
void configure_about_item(const ADMDialogSuite5& ds, const ADMItemSuite4& is, ADMDialogRef dialog,
                          ADMItemRef item, const DialogItem& it) {
    switch (it.id) {
        case kAboutOK:
            ds.SetDefaultItemID(dialog, kAboutOK);
            is.SetText(item, it.label);
            is.SetNotifyProc(item, about_ok_notify);
            break;
        case kAboutHelp:
            is.SetText(item, it.label);
            is.SetNotifyProc(item, about_help_notify);
            break;
        case kAboutCredits: {
            char credits[1024];
            copy_text(credits, about_credit_text(), sizeof credits);
            is.SetText(item, credits);
            break;
        }
        case kAboutPicture: is.SetDrawProc(item, draw_about_picture); break;
        default: break;
    }
}

}  // namespace

int32 VELUM_HOSTCALL build_about_box(ADMDialogRef dialog) {
    const ADMDialogSuite5* ds = adm_dialog();
    const ADMItemSuite4* is = adm_item();
    if (!ds || !is) return 1;
    int32 built = 1;
    callback_guard(nullptr, [&] {
        ds->Size(dialog, kAboutWidth, kAboutHeight);
        ds->SetText(dialog, kAboutTitle);
        for (const DialogItem& it : kAboutItems)
            configure_about_item(*ds, *is, dialog, create_table_item(*ds, dialog, it, DialogLayout{}), it);
        ds->Move(dialog, 300, 150);
        built = 0;
    });
    return built;
}

void VELUM_HOSTCALL draw_about_picture(ADMItemRef item, ADMDrawerRef drawer) {
    callback_guard(nullptr, [&] {
        const ADMItemSuite4* is = adm_item();
        const ADMDrawerSuite3* dr = adm_drawer();
        if (!is || !dr) return;
        is->DefaultDraw(item, drawer);
        ADMRect bounds{};
        dr->GetBoundsRect(drawer, &bounds);
        const int W = bounds.right - bounds.left, H = bounds.bottom - bounds.top;
        char path[1100];
        about_picture_path(path, sizeof path);
        if (!file_readable(path)) {  // reported when the box opened; a plain grey area instead
            dr->SetADMColor(drawer, 0x808080FFu);
            dr->FillRect(drawer, &bounds);
            return;
        }
        int iw = 0, ih = 0;
        const std::vector<uint8_t> pixels = read_about_picture(path, iw, ih);
        for (int y = 0; y < H && y < ih; ++y) {
            const uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * 3 * iw;
            for (int x = 0; x < W && x < iw; ++x) {
                const uint8_t* p = row + 3 * x;  // blue, green, red
                dr->SetADMColor(drawer, (uint32{p[2]} << 24) | (uint32{p[1]} << 16) | (uint32{p[0]} << 8) | 0xFF);
                const ADMPoint a{x, y}, b{x + 1, y};
                dr->DrawLine(drawer, &a, &b);
            }
        }
    });
}

void open_help(ADMItemRef item) {
    const ADMItemSuite4* is = adm_item();
    const ADMDialogSuite5* ds = adm_dialog();
    ADMDialogRef dialog = is ? is->GetDialog(item) : nullptr;
    if (ds && dialog) ds->SetDefaultItemID(dialog, kItemOK);
    open_help_page(params().pluginFolder);
    if (ds && dialog) ds->SetDefaultItemID(dialog, kItemOK);
}

bool open_with_platform(const char* path) {
    if (!path || !*path) return false;
    if (const char* record = std::getenv("VELUM_RECORD_OPEN"); record && *record) {
        std::FILE* f = open_utf8(record, "ab");
        if (!f) return false;
        std::fprintf(f, "%s\n", path);
        std::fclose(f);
        return true;
    }
#if defined(_WIN32)
    // Through the shell's open verb; loaded at run time so the module needs no
    // import of it. Wide, so that a folder outside the code page opens too.
    using ShellExecuteFn = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
    const LoadedLibrary shell(L"shell32.dll");
    const auto run = shell.find<ShellExecuteFn>("ShellExecuteW");
    if (!run) return false;
    run(nullptr, L"open", fs_path_utf8(path).c_str(), nullptr, nullptr, SW_SHOW);
    return true;
#else
    // xdg-open with the path as its one argument; a grandchild runs it so that
    // nothing is left to reap and the dialog does not wait for the viewer.
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        pid_t viewer = 0;
        char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(path), nullptr};
        int rc = posix_spawnp(&viewer, "xdg-open", nullptr, nullptr, argv, environ);
        _exit(rc == 0 ? 0 : 127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
}

}  // namespace velum
