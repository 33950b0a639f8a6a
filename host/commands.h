// The command line of the velumbrant program.
#pragma once

#include <string>

namespace velum::host {

// Runs one command line; returns the exit status (0 success).
int run_command_line(int argc, char** argv);

// The plug-in folder built in at build time (the build's plug-in folder).
std::string default_plugin_dir();
// $VELUMBRANT_SETTINGS, else $XDG_CONFIG_HOME/velumbrant/settings.bin, else
// ~/.config/velumbrant/settings.bin.
std::string default_settings_file();

}  // namespace velum::host
