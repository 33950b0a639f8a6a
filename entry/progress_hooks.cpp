// The render's progress hooks, forwarding to the host's progress bar and
// abort test.
#include "entry/progress_hooks.h"

#include "engine/rendering.h"
#include "entry/parameter_block.h"
#include "hostapi/plugin_api.h"

namespace velum {

namespace {

int report(int done, int total) {
    const ParameterBlock& pb = params();
    auto* fr = static_cast<FilterRecord*>(pb.filterRecord);
    if (!fr || pb.muteProgress == 1) return 0;
    if (fr->progressProc) fr->progressProc(done, total);
    return fr->abortProc ? static_cast<uint8_t>(fr->abortProc()) : 0;
}

}  // namespace

int host_progress(int done, int total) { return report(done, total); }

int engine_progress(int done, int total) { return report(done, total); }

void install_progress_hooks() {
    ProgressHooks hooks;
    hooks.host_progress = host_progress;
    hooks.engine_progress = engine_progress;
    set_progress_hooks(hooks);
}

}  // namespace velum
