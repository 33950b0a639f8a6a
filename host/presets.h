// Named settings kept in the user's config folder: `--save-preset NAME` keeps
// the settings a render used, `--preset NAME` starts from them, `velumbrant
// presets` lists them. A preset is a short text file of the options it stands
// for, one "--option value" a line.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/command_options.h"

namespace velum::host {

using PresetValues = std::vector<std::pair<Opt, std::string>>;

// The options a preset holds: the look of a render, not its files.
bool preset_option(Opt o);

// The user's config folder's velumbrant/presets ($XDG_CONFIG_HOME or ~/.config;
// %APPDATA%\Velumbrant\presets on Windows).
std::string presets_folder();

// False with a message for a name that cannot be a file name of its own.
bool valid_preset_name(const std::string& name, std::string& error);

// Writes the preset (through a temporary file beside it).
bool save_preset(const std::string& name, const PresetValues& values, std::string& error);
// Reads the preset, every value checked as the command line checks it.
bool load_preset(const std::string& name, PresetValues& values, std::string& error);
// The kept presets' names, sorted.
std::vector<std::string> preset_names();

// The preset's values for the options the command line does not give itself.
void apply_preset(const PresetValues& values, CommandLine& line);

// "--shape 06 --amount 20" for a listing.
std::string preset_text(const PresetValues& values);

}  // namespace velum::host
