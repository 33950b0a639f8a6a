// VelumAE::load_shape: the iris shape TIFF decoded into B,G,R bytes, and the
// recorder for libtiff's error texts.
#include "shapes/shape_loading.h"
#include "shapes/utf8_files.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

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

namespace {

bool refused(ShapeImageInfo& info, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool refused(ShapeImageInfo& info, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(info.refusal, sizeof info.refusal, format, args);
    va_end(args);
    return false;
}

bool file_exists(const char* path) {
    std::FILE* f = open_utf8(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// What the decoder needs of a shape file whose tags passed the checks.
struct ShapeLayout {
    uint32_t width = 0, height = 0;
    uint16_t samples = 1;
    bool invertGrey = false;
    tmsize_t scanline = 0;
};

// The file's tags into info; false, with info.refusal, for a file the decoder
// does not take.
bool read_layout(TIFF* tif, ShapeImageInfo& info, ShapeLayout& layout) {
    uint32_t width = 0, height = 0;
    uint16_t samples = 1, bits = 1, photometric = 0, planar = PLANARCONFIG_CONTIG,
             sampleFormat = SAMPLEFORMAT_UINT;
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) != 1)
        return refused(info, "the file gives no image size");
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    const bool hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) == 1;
    info.width = static_cast<int>(width > 0x7fffffffu ? 0x7fffffffu : width);
    info.height = static_cast<int>(height > 0x7fffffffu ? 0x7fffffffu : height);
    info.samplesPerPixel = samples;
    info.bitsPerSample = bits;
    const tmsize_t scanline = TIFFScanlineSize(tif);
    info.scanlineSize = static_cast<long>(scanline);

    if (bits != 8) return refused(info, "%d bits per sample; 8 are needed", bits);
    if (sampleFormat != SAMPLEFORMAT_UINT) return refused(info, "samples are not unsigned integers");
    if (samples != 1 && samples != 3 && samples != 4)
        return refused(info, "%d samples per pixel; 1, 3 or 4 are needed", samples);
    if (width == 0 || height == 0) return refused(info, "the image is empty (%u x %u pixels)", width, height);
    if (static_cast<int64_t>(width) * height > kMaxShapePixels)
        return refused(info, "%u x %u pixels is more than the 4096 x 4096 a shape may have", width, height);
    if (TIFFIsTiled(tif)) return refused(info, "tiled TIFF files are not read; strips are needed");
    if (planar != PLANARCONFIG_CONTIG) return refused(info, "samples stored in separate planes are not read");
    bool invertGrey = false;
    if (samples == 1) {
        // Palette, masks and other models are not grey levels.
        if (hasPhotometric && photometric != PHOTOMETRIC_MINISBLACK && photometric != PHOTOMETRIC_MINISWHITE)
            return refused(info, "one sample per pixel that is not a grey level");
        invertGrey = hasPhotometric && photometric == PHOTOMETRIC_MINISWHITE;
    } else if (hasPhotometric && photometric != PHOTOMETRIC_RGB) {
        // YCbCr, CMYK, Lab ... would need a colour conversion.
        return refused(info, "colours that are not RGB");
    }
    // The decoded row must hold every sample the conversion reads.
    if (scanline < static_cast<tmsize_t>(width) * samples) return refused(info, "damaged rows");
    layout = ShapeLayout{width, height, samples, invertGrey, scanline};
    return true;
}

// The rows as 3-byte B,G,R pixels, top row first; false, with info.refusal,
// when there is no memory or a row does not decode.
bool decode_rows(TIFF* tif, const ShapeLayout& layout, ShapeImageInfo& info, HeapBuffer<uint8_t>& pixels,
                 int& rowBytes) {
    const uint32_t width = layout.width, height = layout.height;
    rowBytes = 3 * static_cast<int>(width);
    pixels.allocate(static_cast<std::size_t>(height) * rowBytes + 1028);
    ScanlineBuffer line;
    if (pixels) line.p = _TIFFmalloc(layout.scanline);
    if (!pixels || !line.p) return refused(info, "not enough memory for %u x %u pixels", width, height);
    const uint8_t* in = static_cast<const uint8_t*>(line.p);
    for (uint32_t r = 0; r < height; ++r) {
        if (TIFFReadScanline(tif, line.p, r, 0) < 0) return refused(info, "row %u can not be decoded", r);
        uint8_t* out = pixels + static_cast<std::size_t>(r) * rowBytes;
        if (layout.samples == 1) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t v = layout.invertGrey ? static_cast<uint8_t>(255 - in[x]) : in[x];
                out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = v;
            }
        } else {
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* s = in + static_cast<std::size_t>(x) * layout.samples;
                out[3 * x] = s[2];
                out[3 * x + 1] = s[1];
                out[3 * x + 2] = s[0];
            }
        }
    }
    return true;
}

}  // namespace

void VelumAE::load_shape(const char* path) {
    // No stale image survives a failed load.
    shapePixels.reset();
    shapeRowBytes = 0;
    shapeInfo = ShapeImageInfo{};
    if (!path || !*path) {
        refused(shapeInfo, "no shape file chosen");
        return;
    }
    TIFFSetWarningHandler(nullptr);
    TiffFile file;
    file.tif = tiff_open_utf8(path, "rb");
    if (!file.tif) {
        refused(shapeInfo, file_exists(path) ? "not a readable TIFF file" : "file not found");
        return;
    }
    std::snprintf(shapeInfo.path, sizeof shapeInfo.path, "%s", path);
    ShapeLayout layout;
    HeapBuffer<uint8_t> pixels;
    int rowBytes = 0;
    if (!read_layout(file.tif, shapeInfo, layout) || !decode_rows(file.tif, layout, shapeInfo, pixels, rowBytes))
        return;
    shapePixels = std::move(pixels);
    shapeRowBytes = rowBytes;
}

}  // namespace velum
