// The commands that run the filter through its dialog: `render` (the options
// become the user's actions on the dialog's items, then OK) and `preview` (the
// same actions, then Preview; the picture and the whole dialog are saved).
#pragma once

namespace velum::host {

// argv[1] is "render" or "preview". Returns the exit status: 0 done, 1 failed
// or cancelled, 2 bad command line. Nothing is written on failure.
int run_dialog_command(int argc, char** argv);

// The --help text of the two commands.
const char* dialog_commands_usage();

}  // namespace velum::host
