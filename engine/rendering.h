// VelumAE: the renderer object and `rendering`, which lens-blurs one region.
//
// The plug-in hands the renderer a RenderJob (engine/render_job.h) through
// render(); rendering() runs the renderer's own copy of the settings.
// Results: 0 rendered or nothing to blur (target untouched), 1 refused or
// engine fault, 2 cancelled, 3 out of memory, engine error or a band the host
// could not deliver; the message of 1 and 3 is in the holder. A render in
// bands (RenderJob::bands) writes each band as it is done, so a cancelled or
// failed one may leave the bands before it written. Every owned buffer is
// released on return.
#pragma once

#include <cstdint>

#include "engine/allocation.h"
#include "engine/render_job.h"

namespace velum {

struct MessageHolder {
    char text[1024] = {};
};

struct ShapeImageInfo {
    char path[512] = {};
    int width = 0, height = 0;
    int samplesPerPixel = 0;
    int bitsPerSample = 0;
    long scanlineSize = 0;
    char refusal[160] = {};  // why the last load left no image (empty after a load)
};

// The hooks rendering() reports through; the entry code installs the real
// ones, the default is silent and never stops.
void set_progress_hooks(const ProgressHooks& hooks);
const ProgressHooks& progress_hooks();

// Smallest shape edge a render of the given bokeh amount needs: the ceiling of
// amount + 1, made odd.
int shape_need(double bokehAmount);

class VelumAE : public RenderSettings {
public:
    // With rendering(): the distance view and where the stage timings go (not owned).
    DistanceInput distanceInput;
    RenderStats* stats = nullptr;

    // owned by one render
    ShapeImageInfo shapeInfo;
    HeapBuffer<uint8_t> shapePixels;
    int32_t shapeRowBytes = 0;
    HeapBuffer<uint8_t> localDistance;
    HeapBuffer<uint8_t> inBuf8;
    HeapBuffer<uint16_t> inBuf16;
    HeapBuffer<uint8_t> maskBuf;
    HeapBuffer<float> outBuf;
    HeapBuffer<float> normBuf;
    HeapBuffer<float> depthBuf;    // weight-summed nearness, depth-ordered edges only
    HeapBuffer<uint16_t> workCopy;  // the engine's working copy, lent to every pass
    HeapBuffer<float> lights;       // room for the working copy's lights, one-step renders only
    int32_t toneLevels = 256;
    int32_t outputPlanes = 3;

    // Takes the job's settings, distance view and stats as the renderer's own,
    // then renders with the job's progress hooks.
    int render(const RenderJob& job, MessageHolder& message);
    // Renders with the renderer's own settings, distanceInput and stats and the
    // installed progress hooks.
    int rendering(const SourceImageDesc& source, MessageHolder& message,
                  const TargetImageDesc& target);
    // Loads a TIFF iris shape as 3-byte B,G,R pixels, top row first; on failure
    // shapePixels is null and shapeInfo.refusal says which limit the file broke.
    void load_shape(const char* path);
    // Frees every owned buffer.
    void release();

private:
    int run(const RenderJob& job, MessageHolder& message);
};

// The loaded shape lets some light through: at least one byte is not black.
// A shape without any would turn everything it blurs black.
bool shape_carries_light(const VelumAE& ae);
// Every pixel of the loaded shape has equal blue, green and red: its passes
// take the grey kernels.
bool shape_is_grey(const VelumAE& ae);

// The module-wide renderer.
VelumAE& renderer();

}  // namespace velum
