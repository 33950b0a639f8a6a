// The whole-image render in bands asked of the host one by one through
// advanceState, the interface's own way through an image too large to hold
// at once: the host delivers each band's input and output rows within its
// maxSpace and takes the output back when the next band is asked for.
#pragma once

#include "engine/render_job.h"
#include "hostapi/plugin_api.h"

namespace velum {

// Where the render's source lies in the record: its rows and columns start
// at (left, top) of the host's image and span width columns.
struct BandRequests {
    FilterRecord* record = nullptr;
    int top = 0, left = 0, width = 0;
};

// True when the host can deliver bands (it has advanceState).
bool host_delivers_bands(const FilterRecord& fr);

// Points job.bands at the host: bands of the render's choosing within the
// host's maxSpace, each asked for through requests (which must outlive the render).
void feed_bands_from_host(RenderJob& job, BandRequests& requests);

}  // namespace velum
