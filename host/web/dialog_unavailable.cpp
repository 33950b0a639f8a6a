// `velumbrant dialog` in a build without the web server library.
#include <cstdio>

#include "host/web/dialog_command.h"

namespace velum::host {

const char* const kDialogCommandUsage =
    "  velumbrant dialog ...\n"
    "      (not in this build: showing the dialog in a browser needs cpp-httplib)\n";

int command_dialog(int, char**) {
    std::fprintf(stderr, "velumbrant: the dialog command is not part of this build (it needs cpp-httplib)\n");
    return 1;
}

}  // namespace velum::host
