// The commands that run the filter through its dialog: `render` (the options
// become the user's actions on the dialog's items, then OK; several images
// render one after another) and `preview` (the same actions, then Preview; the
// picture and the whole dialog are saved).
#pragma once

#include <string>
#include <vector>

#include "host/dialog_manager.h"

namespace velum::host {

struct CommandLine;

// The actions that set the dialog's items from a command line's options (not
// --focus-at), in the order a person goes through the dialog, with layer as
// the Distance Layer to choose (empty: the dialog's own choice). A value the
// dialog does not offer stops the actions with a message naming the choices.
std::vector<UserAction> item_actions(const CommandLine& given, const std::string& layer);

// A render or preview command line, already read through the option table.
// Returns the exit status: 0 done, 1 failed or cancelled, 2 bad command line.
// Nothing is written on failure.
int run_dialog_command(const CommandLine& line);

}  // namespace velum::host
