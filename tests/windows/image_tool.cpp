// Small TIFF fixtures and comparisons for the Windows end-to-end renders.
//
//   image_tool scene OUT.tif W H BITS     RGB scene: dark ground, bright points
//   image_tool depth OUT.tif W H BITS     grey distance layer: near at the left,
//                                         far at the right, a near square inside
//   image_tool compare A.tif B.tif TOL    same size and depth, every sample
//                                         within TOL (in the file's units)
//   image_tool differ A.tif B.tif         at least one sample differs
//
// Exit status 0 when the file was written or the comparison holds.
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Image {
    uint32_t w = 0, h = 0;
    uint16_t spp = 0, bits = 0;
    std::vector<uint32_t> s;  // samples, row by row
};

bool write(const char* path, const Image& im) {
    TIFF* t = TIFFOpen(path, "w");
    if (!t) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, im.w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, im.h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, im.spp);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, im.bits);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, im.spp == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
    const size_t row = size_t(im.w) * im.spp;
    std::vector<uint8_t> b8(row);
    std::vector<uint16_t> b16(row);
    bool ok = true;
    for (uint32_t y = 0; y < im.h && ok; ++y) {
        for (size_t i = 0; i < row; ++i) {
            if (im.bits == 8) b8[i] = static_cast<uint8_t>(im.s[y * row + i]);
            else b16[i] = static_cast<uint16_t>(im.s[y * row + i]);
        }
        ok = TIFFWriteScanline(t, im.bits == 8 ? static_cast<void*>(b8.data()) : b16.data(), y, 0) == 1;
    }
    TIFFClose(t);
    return ok;
}

bool read(const char* path, Image& im) {
    TIFF* t = TIFFOpen(path, "r");
    if (!t) return false;
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &im.w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &im.h);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &im.spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &im.bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    if ((im.bits != 8 && im.bits != 16) || planar != PLANARCONFIG_CONTIG) {
        std::fprintf(stderr, "%s: only contiguous 8- or 16-bit files are compared\n", path);
        TIFFClose(t);
        return false;
    }
    const size_t row = size_t(im.w) * im.spp;
    std::vector<uint8_t> buf(TIFFScanlineSize(t));
    im.s.resize(row * im.h);
    for (uint32_t y = 0; y < im.h; ++y) {
        if (TIFFReadScanline(t, buf.data(), y, 0) != 1) {
            TIFFClose(t);
            return false;
        }
        for (size_t i = 0; i < row; ++i)
            im.s[y * row + i] = im.bits == 8 ? buf[i] : reinterpret_cast<const uint16_t*>(buf.data())[i];
    }
    TIFFClose(t);
    return true;
}

Image scene(uint32_t w, uint32_t h, int bits) {
    Image im{w, h, 3, static_cast<uint16_t>(bits), {}};
    const uint32_t top = bits == 8 ? 255 : 65535;
    im.s.resize(size_t(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // A dim colour ramp with a grid of bright points of different hues.
            uint32_t r = (x * 60) / w + 10, g = (y * 50) / h + 15, b = ((x + y) * 40) / (w + h) + 20;
            r = r * top / 255;
            g = g * top / 255;
            b = b * top / 255;
            if (x % 12 == 6 && y % 12 == 6) {
                r = top;
                g = ((x / 12) % 2) ? top : top / 3;
                b = ((y / 12) % 2) ? top : top / 4;
            }
            uint32_t* p = &im.s[(size_t(y) * w + x) * 3];
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
    return im;
}

Image depth(uint32_t w, uint32_t h, int bits) {
    Image im{w, h, 1, static_cast<uint16_t>(bits), {}};
    const uint32_t top = bits == 8 ? 255 : 65535;
    im.s.resize(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t v = 255 - (x * 255) / (w > 1 ? w - 1 : 1);
            if (x > w / 3 && x < w / 2 && y > h / 3 && y < h / 2) v = 230;
            im.s[size_t(y) * w + x] = v * top / 255;
        }
    return im;
}

int usage() {
    std::fprintf(stderr,
                 "usage: image_tool scene|depth OUT W H BITS | compare A B TOL | differ A B\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    TIFFSetWarningHandler(nullptr);
    if (argc < 4) return usage();
    const std::string cmd = argv[1];
    if (cmd == "scene" || cmd == "depth") {
        if (argc != 6) return usage();
        const uint32_t w = std::atoi(argv[3]), h = std::atoi(argv[4]);
        const int bits = std::atoi(argv[5]);
        if (w == 0 || h == 0 || (bits != 8 && bits != 16)) return usage();
        return write(argv[2], cmd == "scene" ? scene(w, h, bits) : depth(w, h, bits)) ? 0 : 1;
    }
    if (cmd != "compare" && cmd != "differ") return usage();
    Image a, b;
    if (!read(argv[2], a) || !read(argv[3], b)) {
        std::printf("cannot read %s or %s\n", argv[2], argv[3]);
        return 1;
    }
    if (a.w != b.w || a.h != b.h || a.spp != b.spp || a.bits != b.bits) {
        std::printf("different shapes: %ux%u x%u %u-bit and %ux%u x%u %u-bit\n", a.w, a.h, a.spp, a.bits,
                    b.w, b.h, b.spp, b.bits);
        return 1;
    }
    uint32_t worst = 0;
    size_t differing = 0, at = 0;
    for (size_t i = 0; i < a.s.size(); ++i) {
        const uint32_t d = a.s[i] > b.s[i] ? a.s[i] - b.s[i] : b.s[i] - a.s[i];
        if (d) ++differing;
        if (d > worst) {
            worst = d;
            at = i;
        }
    }
    std::printf("%ux%u %u-bit: %zu of %zu samples differ, largest difference %u", a.w, a.h, a.bits, differing,
                a.s.size(), worst);
    if (worst) {
        const size_t px = at / a.spp;
        std::printf(" (x %zu, y %zu, sample %zu: %u and %u)", px % a.w, px / a.w, at % a.spp, a.s[at], b.s[at]);
    }
    std::printf("\n");
    if (cmd == "differ") return differing ? 0 : 1;
    return worst <= static_cast<uint32_t>(std::atoi(argv[4])) ? 0 : 1;
}
