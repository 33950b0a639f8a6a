// Stand-ins linked only while the rendering driver and the shape library are
// not part of the tree yet (see entry/CMakeLists.txt): renders leave the target
// as it is and no shape is found.
#include "engine/rendering.h"
#include "shapes/shape_library.h"
#include "entry/parameter_block.h"

namespace velum {

#if !VELUM_HAVE_RENDERING
double stepScale = 1.0;
double stepBase = 0.0;
namespace {
ProgressHooks gHooks;
}
void set_progress_hooks(const ProgressHooks& hooks) { gHooks = hooks; }
const ProgressHooks& progress_hooks() { return gHooks; }
VelumAE& renderer() {
    static VelumAE ae;
    return ae;
}
int VelumAE::rendering(const SourceImageDesc&, MessageHolder& message, const TargetImageDesc&) {
    message.text[0] = 0;
    if (gHooks.host_progress && gHooks.host_progress(1, 1)) return 2;
    return 0;
}
void VelumAE::load_shape(const char*) {}
void VelumAE::release() {}
#endif

#if !VELUM_HAVE_SHAPES
void scan_shapes() { params().shapeCount = 0; }
void choose_shape_file() {}
#endif

}  // namespace velum
