#include "shapes/shape_loading.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/allocation.h"
#include "engine/rendering.h"

namespace velum {

namespace {

int g_errorCount = 0;
TIFFErrorHandler g_previousHandler = nullptr;
char g_lastError[512] = {};

void record_error(const char* module, const char* fmt, va_list ap) {
    ++g_errorCount;
    char text[448];
    std::vsnprintf(text, sizeof text, fmt ? fmt : "", ap);
    std::snprintf(g_lastError, sizeof g_lastError, "%s: %s", module ? module : "libtiff", text);
}

struct TiffFile {
    TIFF* tif = nullptr;
    ~TiffFile() {
        if (tif) TIFFClose(tif);
    }
};

struct ScanlineBuffer {
    void* p = nullptr;
    ~ScanlineBuffer() {
        if (p) _TIFFfree(p);
    }
};

}  // namespace

TiffErrorRecorder::TiffErrorRecorder() {
    g_errorCount = 0;
    g_lastError[0] = '\0';
    g_previousHandler = TIFFSetErrorHandler(record_error);
}

TiffErrorRecorder::~TiffErrorRecorder() { TIFFSetErrorHandler(g_previousHandler); }

int TiffErrorRecorder::count() const { return g_errorCount; }
const char* TiffErrorRecorder::last() const { return g_lastError; }

void VelumAE::load_shape(const char* path) {
    // No stale image survives a failed load.
    velum::release(shapePixels);
    shapeRowBytes = 0;
    shapeInfo = ShapeImageInfo{};
    if (!path || !*path) return;

    TIFFSetWarningHandler(nullptr);
    TiffFile file;
    file.tif = TIFFOpen(path, "rb");
    if (!file.tif) return;
    TIFF* tif = file.tif;

    std::snprintf(shapeInfo.path, sizeof shapeInfo.path, "%s", path);
    uint32_t width = 0, height = 0;
    uint16_t samples = 1, bits = 1, photometric = 0, planar = PLANARCONFIG_CONTIG,
             sampleFormat = SAMPLEFORMAT_UINT;
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) != 1) return;
    if (TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) != 1) return;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    const bool hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) == 1;
    shapeInfo.width = static_cast<int>(width > 0x7fffffffu ? 0x7fffffffu : width);
    shapeInfo.height = static_cast<int>(height > 0x7fffffffu ? 0x7fffffffu : height);
    shapeInfo.samplesPerPixel = samples;
    shapeInfo.bitsPerSample = bits;
    const tmsize_t scanline = TIFFScanlineSize(tif);
    shapeInfo.scanlineSize = static_cast<long>(scanline);

    if (bits != 8 || sampleFormat != SAMPLEFORMAT_UINT) return;
    if (samples != 1 && samples != 3 && samples != 4) return;
    if (width == 0 || height == 0) return;
    if (static_cast<int64_t>(width) * height > kMaxShapePixels) return;
    if (TIFFIsTiled(tif) || planar != PLANARCONFIG_CONTIG) return;
    bool invertGrey = false;
    if (samples == 1) {
        if (hasPhotometric && photometric != PHOTOMETRIC_MINISBLACK &&
            photometric != PHOTOMETRIC_MINISWHITE)
            return;  // palette, masks and other models are not grey levels
        invertGrey = hasPhotometric && photometric == PHOTOMETRIC_MINISWHITE;
    } else if (hasPhotometric && photometric != PHOTOMETRIC_RGB) {
        return;  // YCbCr, CMYK, Lab ... would need a colour conversion
    }
    // The decoded row must hold every sample the conversion reads.
    if (scanline < static_cast<tmsize_t>(width) * samples) return;

    const int rowBytes = 3 * static_cast<int>(width);
    uint8_t* pixels = try_alloc<uint8_t>(static_cast<std::size_t>(height) * rowBytes + 1028);
    if (!pixels) return;
    ScanlineBuffer line;
    line.p = _TIFFmalloc(scanline);
    if (!line.p) {
        velum::release(pixels);
        return;
    }
    const uint8_t* in = static_cast<const uint8_t*>(line.p);
    for (uint32_t r = 0; r < height; ++r) {
        if (TIFFReadScanline(tif, line.p, r, 0) < 0) {
            velum::release(pixels);
            return;
        }
        uint8_t* out = pixels + static_cast<std::size_t>(r) * rowBytes;  // top row first
        if (samples == 1) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t v = invertGrey ? static_cast<uint8_t>(255 - in[x]) : in[x];
                out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = v;
            }
        } else {
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* s = in + static_cast<std::size_t>(x) * samples;
                out[3 * x] = s[2];
                out[3 * x + 1] = s[1];
                out[3 * x + 2] = s[0];
            }
        }
    }
    shapePixels = pixels;
    shapeRowBytes = rowBytes;
}

}  // namespace velum
