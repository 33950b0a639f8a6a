// QVEngine: the engine of one layer pass.
//
// One instance exists for the life of the module (`engine()`); the rendering
// driver is its only client. For every distance step the driver calls the
// setters, runs layer_pass, checks leak_check() == 0, reads refWeight and calls
// reset_layer. Every buffer a pass allocates is released before it returns, on
// success, failure and cancellation alike.
//
// Failures are status codes with a message; the engine never throws and never
// shows anything. Status 1 means cancelled through progressProc.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velum {

class ThreadPool;

// Progress and cancel callback: nonzero return = the user asked to stop.
using ProgressProc = int (*)(int done, int total);

// Running sums a gather kernel carries from one pixel to the next along a row.
// Owned by the code that walks the row, so rows are independent of each other.
struct GatherState {
    double sum[5] = {0, 0, 0, 0, 0};  // channels 0..3, then the weight
    // Pattern weight over the image of each plane gathered through (grey: [0];
    // colour: the planes of channels 1, 2 and 3). Integers, so updates are exact.
    int64_t inside[3] = {0, 0, 0};
    // Pixel the sums belong to; an update is only taken from (x - 1, y).
    int32_t x = -1, y = -1;
    // Optional edge cells of the pass's pattern (scatter_kernels.h), shared read-only
    // by all rows; updates away from the left and right image edges walk them.
    const struct EdgeTable* edges = nullptr;
};

constexpr int kPatternSlots = 270;
constexpr int kPatternRows = 1024;

class QVEngine {
public:
    QVEngine();

    // ---- status and messages ----
    int32_t status = 0;
    float refWeight = 0.0f;
    char message[512] = {};
    ProgressProc progressProc = nullptr;
    // Threads a pass may spread its rows over; null = the calling thread only.
    // Set by the rendering driver for the duration of a render.
    ThreadPool* pool = nullptr;
    float planeNorm[4] = {0, 0, 0, 0};

    // ---- pass input and output ----
    uint8_t* src8 = nullptr;
    uint16_t* src16 = nullptr;
    uint8_t* shapePixels = nullptr;
    uint8_t* Pattern = nullptr;
    float* outBuf = nullptr;
    int32_t width = 0, height = 0;
    int32_t planes = 0;
    int32_t shapeWidth = 0, shapeHeight = 0;
    int32_t curX = 0, curY = 0;
    int32_t src8RowBytes = 0;
    int32_t srcStride = 0;
    int32_t shapeRowBytes = 0;
    int32_t outStride = 0;
    int32_t* patternRowFirst = nullptr;
    int32_t* patternRowLast = nullptr;
    int16_t quality = 0;

    // ---- pattern slots (a pass uses slot 0) ----
    float* m_mapzp[kPatternSlots] = {};
    int32_t slotWidth[kPatternSlots] = {};
    int32_t slotHeight[kPatternSlots] = {};
    double slotDiameter[kPatternSlots] = {};
    // Floats held by m_mapzp[i]; lets a slot be reused only when it is large enough.
    std::size_t slotCapacity[kPatternSlots] = {};
    int32_t useMicro = 0;

    // ---- quantised pattern and its lookup tables ----
    uint8_t* planeSlot[4] = {};
    int32_t levelIndex[256] = {};
    int32_t levelValue[256] = {};
    int32_t levelCount = 0;
    uint8_t* newPattern = nullptr;
    int32_t patternWidth = 0, patternHeight = 0;
    int32_t patternHalfW = 0, patternHalfH = 0;
    int32_t rowStart[kPatternRows] = {};
    int32_t rowEnd[kPatternRows] = {};
    int32_t coreStart[kPatternRows] = {};
    int32_t coreEnd[kPatternRows] = {};
    int32_t coreNotFlat = 0;

    // ---- photon tables ----
    float* Diff_Photon = nullptr;
    float* photonTable[256 * 256] = {};
    uint16_t alphaToMid[65536] = {};

    // ---- tone and curve settings ----
    int32_t toneLevels = 256;
    int16_t midTone = 0;
    double hardness = 0.0;
    double brightness = 0.0;
    double diameter = 21.0;
    double curveHardness = 1.5;
    double toneScale = 1.0;
    float alphaScale = 1.0f;
    int32_t useSimd = 0;

    // ---- working buffers and mask ----
    // Channel 0 of a 16-bit pass reaches 32768, so the working copy is unsigned.
    uint16_t* Src_Data_sh = nullptr;
    // A working copy lent by the driver for a whole render (lentWords values):
    // pre_process_RGB fills it instead of allocating one per pass, and releasing
    // the pass hands it back (Src_Data_sh null again) without freeing it.
    uint16_t* lentWork = nullptr;
    // The vector grey kernel's lights of the working copy (engine/source_lights.h),
    // in room the driver lent for a whole render (lentLightFloats values); null
    // when the pass did not make them.
    float* Src_Light_sh = nullptr;
    float* lentLights = nullptr;
    std::size_t lentLightFloats = 0;
    std::size_t lentWords = 0;
    uint8_t* mask = nullptr;
    int32_t maskStride = 0;
    int32_t* rowActive = nullptr;
    // Work of the driver's own that needs nothing of the pass and must be done
    // before the gather (the mask's last phase): the threads of the pass's
    // first job take these items before the working copy's rows, so the pass
    // does not wait for a job of their own. call(object, item, worker).
    void* driverObject = nullptr;
    void (*driverCall)(void* object, int item, int worker) = nullptr;
    int32_t driverItems = 0;
    float* normBuf = nullptr;
    // Destination rows a pass walks, [accTop, accTop + accRows): outBuf, normBuf
    // and depthBuf hold just those rows (a band of the image). accRows < 0: every row.
    int32_t accTop = 0, accRows = -1;

    // ---- depth-ordered compositing (engine/depth_compositing.h) ----
    // Null depthBuf: the pass adds its light (classic edges). Otherwise the
    // pass composites over what the accumulators hold, and depthBuf (1 float per
    // pixel, rows `width` apart) sums weight times nearness alongside normBuf.
    float* depthBuf = nullptr;
    float passNearness = 0.0f;
    float hideFrom = 0.0f, hideFull = 1.0f;  // nearness gaps where hiding starts and is complete

    // ---- setters: overwrite, never allocate ----
    void set_weights(float alphaScale, float* normBuf);
    void set_options(int wantSimd, int useMicro);
    void set_mask(uint8_t* mask, int maskStride, int32_t* rowActive);
    // The driver's items for the next pass (count 0: none); reset_layer clears them.
    void set_driver_items(int count, void* object, void (*call)(void* object, int item, int worker));
    void set_layer(double diameter, double curveHardness, double toneScale);
    void set_source(int width, int height, uint8_t* src8, int src8RowBytes, uint16_t* src16,
                    int srcStride, int toneLevels);
    void set_shape(int planes, int shapeWidth, int shapeHeight, uint8_t* shapePixels,
                   int shapeRowBytes);
    void set_output(float* outBuf, int outStride);
    // The rows set_output's accumulators hold (rows < 0: all of them, from row 0).
    void set_accumulator_rows(int top, int rows);
    void set_depth(float* depthBuf, float nearness, float hideFrom, float hideFull);
    // Lends (or with null takes back) the render's working copy; never allocates.
    void lend_working_copy(uint16_t* work, std::size_t words);
    // Lends (or with null takes back) room for the lights of the working copy; never allocates.
    void lend_lights(float* lights, std::size_t floats);
    // A working copy of words values from the heap, or null with status 16 and its message.
    uint16_t* allocate_working_copy(std::size_t words);

    // ---- the layer pass ----
    // Preprocess, pack, prepare the pattern, build photon tables, scatter, release.
    void layer_pass(double hardness, double brightness, int16_t quality);

    // ---- after a pass ----
    // Code of the first buffer still held (1 Src_Data_sh, 3 newPattern, 4 a slot,
    // 5 Diff_Photon, 7 Pattern, 8 patternRowFirst, 9 patternRowLast), 0 if none.
    int leak_check() const;
    void reset_layer();

    // ---- release operations (free what is present, null the pointer) ----
    void release_photon();
    void release_pass_buffers();
    void release_slots();
    void release_all();

    // Odd pattern edge for a disc of diameter d (micro rule when useMicro and d <= 3).
    int pattern_size(double d) const;

    // ---- pass steps (each returns 1 on success, 0 with status/message set) ----
    int pre_process_RGB();
    void pack_pattern_alpha();
    void pattern_bounds();
    int smear_micro_pattern(int i);
    int resize_pattern(int i);
    int resample_into_slot(int i);  // resize_pattern's first half, before the smearing
    int prepare_pattern();
    int new_pattern(int i);
    int make_photon(double a, double b);
    int run_pix_loop();

    // ---- gather kernels for the pixel (curX, curY); r receives channels 0..3 and the weight ----
    void gather_grey(GatherState& st, bool first, float r[5]);
    void gather_grey_simd(GatherState& st, bool first, float r[5]);
    void gather_colour(GatherState& st, bool first, float r[5]);
    // The same for the pixel (x, y), curX and curY untouched: rows of one pass can
    // be gathered by several threads at once, each with its own GatherState.
    void gather_grey_at(int x, int y, GatherState& st, bool first, float r[5]);
    void gather_grey_simd_at(int x, int y, GatherState& st, bool first, float r[5]);
    void gather_colour_at(int x, int y, GatherState& st, bool first, float r[5]);

    // Records a failure: status and message (truncated to fit).
    void fail(int code, const char* text);
};

// The module-wide engine.
QVEngine& engine();

// True when this processor offers the vector extension of the vector grey kernel
// (AVX2 with operating-system support); asked once per process.
bool cpu_has_vector_kernel();

}  // namespace velum
