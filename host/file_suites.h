// The suites through which a plug-in finds its own files: SP Plug-ins (the
// module's path), SP Files (the files under a folder) and GetPath (a file
// specification as a path).
#pragma once

#include <string>

#include "host/suite_registry.h"

// What SP Plug-ins knows of the plug-in: the module file it was loaded from.
struct SPPlugin {
    std::string path;
};

namespace velum::host {

void register_file_suites(SuiteRegistry& registry);

}  // namespace velum::host
