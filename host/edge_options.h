// The plug-in's edge settings as our commands set them: --edges and --near-end
// go into the end of the settings record the plug-in keeps in its data handle,
// where the dialog (which has no item for them) and the render read them; and
// the settings a run used, as one line for the user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velum::host {

class FilterSession;
struct CommandLine;

struct EdgeOptions {
    std::optional<int32_t> edgeMode, nearEnd;  // the record's values
    bool any() const { return edgeMode || nearEnd; }
};

// The --edges and --near-end of a command line (already checked by the parser).
EdgeOptions edge_options(const CommandLine& line);

// Writes the chosen values into the session's data handle, which the plug-in's
// parameters selector makes first when there is none yet. False with error set
// when the handle is not a record of the loaded plug-in.
bool apply_edge_options(FilterSession& s, const EdgeOptions& o, std::string& error);

// "edges depth, near end white": the values the session's record holds (the
// filter's defaults when it holds none).
std::string edge_settings_text(FilterSession& s);
// The words of --edges and --near-end for the values the record holds.
std::string edges_word(FilterSession& s);
std::string near_end_word(FilterSession& s);

// "shape 06, amount 20.00, ..., near end white": the settings the filter wrote
// to the session's descriptor after a run without dialog, as the dialog would
// show them (shapes named from pluginDir's pattern folder).
std::string recorded_settings_text(FilterSession& s, const std::string& pluginDir);

}  // namespace velum::host
