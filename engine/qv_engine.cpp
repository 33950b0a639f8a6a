// The engine object: processor detection, the setters, the leak check and
// the release operations.
#include "engine/qv_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/allocation.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace velum {

namespace {

#if defined(__x86_64__) || defined(__i386__)
bool detect_avx2() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool osxsave = (c & (1u << 27)) != 0;
    const bool avx = (c & (1u << 28)) != 0;
    if (!osxsave || !avx) return false;
    // The operating system must save the YMM state across context switches.
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 0x6u) != 0x6u) return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return (b & (1u << 5)) != 0;  // AVX2
}
#else
bool detect_avx2() { return false; }
#endif

}  // namespace

bool cpu_has_vector_kernel() {
    static const bool has = detect_avx2();
    return has;
}

QVEngine::QVEngine() : useSimd(cpu_has_vector_kernel() ? 1 : 0) {}

QVEngine& engine() {
    static QVEngine e;
    return e;
}

void QVEngine::fail(int code, const char* text) {
    status = code;
    std::snprintf(message, sizeof message, "%s", text ? text : "");
}

void QVEngine::set_weights(float alphaScale_, float* normBuf_) {
    alphaScale = alphaScale_;
    normBuf = normBuf_;
}

void QVEngine::set_options(int wantSimd, int useMicro_) {
    useSimd = (wantSimd != 0 && cpu_has_vector_kernel()) ? 1 : 0;
    useMicro = useMicro_;
}

void QVEngine::set_mask(uint8_t* mask_, int maskStride_, int32_t* rowActive_) {
    mask = mask_;
    maskStride = maskStride_;
    rowActive = rowActive_;
}

void QVEngine::set_driver_items(int count, void* object, void (*call)(void*, int, int)) {
    driverItems = call ? std::max(count, 0) : 0;
    driverObject = object;
    driverCall = call;
}

void QVEngine::set_depth(float* depthBuf_, float nearness, float hideFrom_, float hideFull_) {
    depthBuf = depthBuf_;
    passNearness = nearness;
    hideFrom = hideFrom_;
    hideFull = hideFull_;
}

void QVEngine::lend_working_copy(uint16_t* work, std::size_t words) {
    lentWork = work;
    lentWords = work ? words : 0;
}

void QVEngine::lend_lights(float* lights, std::size_t floats) {
    lentLights = lights;
    lentLightFloats = lights ? floats : 0;
}

void QVEngine::set_layer(double diameter_, double curveHardness_, double toneScale_) {
    diameter = diameter_;
    curveHardness = curveHardness_;
    toneScale = toneScale_;
}

void QVEngine::set_source(int width_, int height_, uint8_t* src8_, int src8RowBytes_,
                          uint16_t* src16_, int srcStride_, int toneLevels_) {
    width = width_;
    height = height_;
    src8 = src8_;
    src8RowBytes = src8RowBytes_;
    src16 = src16_;
    srcStride = srcStride_;
    toneLevels = toneLevels_;
    // Runs of the previous pass's Diff_Photon must never be reachable again.
    for (auto& p : photonTable) p = nullptr;
}

void QVEngine::set_shape(int planes_, int shapeWidth_, int shapeHeight_, uint8_t* shapePixels_,
                         int shapeRowBytes_) {
    planes = planes_;
    shapeWidth = shapeWidth_;
    shapeHeight = shapeHeight_;
    shapePixels = shapePixels_;
    shapeRowBytes = shapeRowBytes_;
}

void QVEngine::set_output(float* outBuf_, int outStride_) {
    outBuf = outBuf_;
    outStride = outStride_;
}

void QVEngine::set_accumulator_rows(int top, int rows) {
    accTop = top;
    accRows = rows;
}

int QVEngine::leak_check() const {
    if (Src_Data_sh) return 1;
    if (newPattern) return 3;
    for (const float* slot : m_mapzp)
        if (slot) return 4;
    if (Diff_Photon) return 5;
    if (Pattern) return 7;
    if (patternRowFirst) return 8;
    if (patternRowLast) return 9;
    return 0;
}

void QVEngine::reset_layer() {
    diameter = 21.0;
    set_driver_items(0, nullptr, nullptr);
}

void QVEngine::release_photon() { release(Diff_Photon); }

void QVEngine::release_pass_buffers() {
    release(Pattern);
    release(patternRowFirst);
    release(patternRowLast);
    release(newPattern);
    for (auto& p : planeSlot) p = nullptr;
    Src_Light_sh = nullptr;  // the driver's room, kept for the next pass
    if (Src_Data_sh && Src_Data_sh == lentWork)
        Src_Data_sh = nullptr;  // the driver's, kept for the next pass
    else
        release(Src_Data_sh);
}

void QVEngine::release_slots() {
    for (auto& slot : m_mapzp) release(slot);
}

void QVEngine::release_all() {
    release_photon();
    release_pass_buffers();
    release_slots();
}

int QVEngine::pattern_size(double d) const {
    if (useMicro == 1 && d <= 3.0) return 2 * static_cast<int>(d + 2.0) + 1;
    int n = static_cast<int>(std::ceil(d));
    if (n % 2 == 0) ++n;
    return n;
}

}  // namespace velum
