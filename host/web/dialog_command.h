// velumbrant dialog: the filter's own dialog, shown in a browser.
#pragma once

namespace velum::host {

// Usage lines of the command, for the program's help.
extern const char* const kDialogCommandUsage;

// Runs `velumbrant dialog IMAGE [--distance DEPTH]... [--select X,Y,W,H]
// [--plugins DIR] [--settings FILE] [--no-open] -o OUT` (argv[1] is "dialog").
// Returns the exit status: 0 written, 1 failed or cancelled, 2 bad command line.
int command_dialog(int argc, char** argv);

}  // namespace velum::host
