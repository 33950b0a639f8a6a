// The host's memory handles: the HandleProcs table through which a plug-in
// keeps its data between runs and writes its descriptors. A handle is this
// process's own memory; only handles made here are accepted back.
#pragma once

#include <cstdint>
#include <vector>

#include "hostapi/plugin_api.h"

struct HandleRecord {
    std::vector<uint8_t> bytes;
    int locks = 0;
};

namespace velum::host {

// The table handed to the plug-in. Without sizes, the size procedure answers 0
// for every handle, as some hosts do for handles they did not make themselves.
HandleProcs* handle_procs(bool knowsSizes = true);

bool is_handle(Handle h);
Handle handle_new(int32 size);
void handle_dispose(Handle h);

}  // namespace velum::host
