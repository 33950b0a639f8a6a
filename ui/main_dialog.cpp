// TEMPORARY stand-in until the dialog manager lands: the dialog branch of a
// pass only says that no dialog is available and ends as cancelled.
#include "ui/main_dialog.h"

#include "entry/host_services.h"
#include "entry/parameter_block.h"

namespace velum {

int run_main_dialog() {
    alert("dialog not available");
    params().runStatus = 1;
    return 0;
}

void destroy_preview_offscreens() {
    params().imageOffscreen = nullptr;
    params().distanceOffscreen = nullptr;
}

}  // namespace velum
