// The commands that run the filter through its dialog: `render` (the options
// become the user's actions on the dialog's items, then OK; several images
// render one after another) and `preview` (the same actions, then Preview; the
// picture and the whole dialog are saved).
#pragma once

namespace velum::host {

struct CommandLine;

// A render or preview command line, already read through the option table.
// Returns the exit status: 0 done, 1 failed or cancelled, 2 bad command line.
// Nothing is written on failure.
int run_dialog_command(const CommandLine& line);

}  // namespace velum::host
