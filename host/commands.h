// The command line of the velumbrant program.
#pragma once

#include <string>
#include <vector>

#include "host/document_files.h"
#include "hostapi/plugin_api.h"

namespace velum::host {

class FilterSession;
struct RunResult;

// Runs one command line; returns the exit status (0 success).
int run_command_line(int argc, char** argv);

// The plug-in folder built in at build time (the build's plug-in folder).
std::string default_plugin_dir();
// The plug-in reads its thread cap and stage timings from the environment, as
// it would inside the editor.
void set_environment(const char* name, const std::string& value);

// A thread count from 1 to 256 (for --threads or VELUMBRANT_THREADS, which
// what names); false with a message otherwise.
bool valid_thread_count(const char* what, const std::string& text, std::string& error);

// Why the filter stopped, when a --select that starts left of or above the
// image met a distance layer (the filter refuses that selection); else empty.
std::string negative_selection_reason(const Document& doc);

// The threads the plug-in renders with: VELUMBRANT_THREADS, else every core.
int render_threads();

// True when a command line word is an option rather than a value (negative
// numbers such as -2 or -2,-2,10,10 are values).
bool is_option_word(const std::string& word);

// True when both paths exist and name one file (through links, other spellings).
bool same_file(const std::string& a, const std::string& b);

// $VELUMBRANT_SETTINGS, else $XDG_CONFIG_HOME/velumbrant/settings.bin, else
// ~/.config/velumbrant/settings.bin.
std::string default_settings_file();

// --select's "X,Y,W,H" (X and Y may be negative, W and H above 0) into the
// document rectangle it names; false for anything else.
bool parse_selection(const std::string& text, VRect& r);

// --output-quality's "Q", 1 to 100, into options; false with a message otherwise.
bool parse_output_quality(const std::string& text, SaveOptions& options, std::string& error);

// A note on stderr when --output-quality was given for a format without one.
void note_unused_quality(const SaveOptions& options, const std::string& output);

// --select's rectangle as the document's selection; false with a message when
// it is no rectangle or lies outside the image.
bool select_area(const std::string& text, Document& doc, std::string& error);

// Restores the session's settings from file, with a note on stderr when they
// cannot be used.
void load_settings_noting(FilterSession& session, const std::string& file);

// --distance values with {stem} replaced by the image's name without its
// extension; such a name, when relative, is taken in the image's folder.
std::vector<std::string> expand_distance_patterns(const std::vector<std::string>& distances, const std::string& image);

// The plug-in's alerts and the run's message, in order.
std::vector<std::string> messages_of(const RunResult& r, const FilterSession& session);

// After the filter's message about an iris shape it could not load that names
// no file: the shape files of the plug-in folder that cannot be read, each
// named with the reason.
void name_damaged_shape_files(const std::vector<std::string>& messages, const std::string& pluginDir);

// The notes open_document gathered, on stderr.
void print_notes(const OpenedDocument& opened);

}  // namespace velum::host
