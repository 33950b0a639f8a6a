// Writes the plug-in folder's bundled pictures:
//   <plugin>/pattern/<Shape>/NNN.tif  iris shapes, one file per size ("%03d" names)
//   <plugin>/bokeh/XqAb40.bin         the about-box picture (a TIFF despite its name)
// Usage: make_iris_shapes PLUGIN_DIR
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "aperture.h"
#include "tiff_write.h"

namespace fs = std::filesystem;
using namespace velum_assets;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct ShapeSpec {
    const char* name;
    int blades;           // < 3: circle
    double bladeRadius;   // blade arc radius over outer radius
    double rotation;      // radians
    ApertureLight light;
};

// Every odd size up to 31, then a ladder whose steps stay within about 20 %: the
// renderer takes the smallest file at least as large as the disc and scales it down.
std::vector<int> shape_sizes() {
    std::vector<int> sizes;
    for (int s = 3; s <= 31; s += 2) sizes.push_back(s);
    for (int s : {35, 41, 45, 51, 57, 61, 71, 81, 91, 101, 111, 121, 135, 151, 165, 181, 201,
                  221, 251, 275, 301})
        sizes.push_back(s);
    return sizes;
}

std::vector<uint8_t> draw_shape(const ShapeSpec& spec, int size) {
    const Aperture ap(spec.blades, spec.bladeRadius, spec.rotation);
    // A little more than half a pixel of black all round keeps the corners dark even
    // on the smallest files.
    const double radius = 0.5 * size - 0.6;
    const double c = 0.5 * size;
    std::vector<Rgb> light(size_t(size) * size);
    double peak = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const Rgb v = pixel_light(ap, spec.light, c, c, radius, x, y);
            light[size_t(y) * size + x] = v;
            peak = std::max({peak, v.r, v.g, v.b});
        }
    // The brightest point passes all light, whatever the size: small files have
    // hardly any room for the rim to reach its full level.
    const double k = peak > 0 ? 1.0 / peak : 1.0;
    std::vector<uint8_t> rgb(light.size() * 3);
    for (size_t i = 0; i < light.size(); ++i) {
        rgb[i * 3] = to_byte(light[i].r * k);
        rgb[i * 3 + 1] = to_byte(light[i].g * k);
        rgb[i * 3 + 2] = to_byte(light[i].b * k);
    }
    return rgb;
}

bool write_shapes(const fs::path& pluginDir) {
    const ApertureLight grey{};
    ApertureLight tinted;
    // Warm centre, cool fringe: the colour cast of a lens with some chromatic aberration.
    tinted.interior = {0.93, 0.84, 0.70};
    tinted.rim = {0.78, 0.90, 1.0};
    tinted.rimWidth = 0.09;

    const ShapeSpec specs[] = {
        {"05", 5, 2.2, kPi / 5, grey},
        {"06", 6, 2.6, 0.0, grey},
        {"08", 8, 2.8, kPi / 8 + 0.12, grey},
        {"Circle", 0, 1.0, 0.0, grey},
        {"Tinted06", 6, 2.6, 0.0, tinted},
    };
    const std::vector<int> sizes = shape_sizes();
    for (const ShapeSpec& spec : specs) {
        const fs::path dir = pluginDir / "pattern" / spec.name;
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) {
            std::fprintf(stderr, "cannot create %s\n", dir.string().c_str());
            return false;
        }
        for (int s : sizes) {
            char name[32];
            std::snprintf(name, sizeof name, "%03d.tif", s);
            if (!write_rgb_tiff((dir / name).string(), s, s, draw_shape(spec, s))) return false;
        }
    }
    return true;
}

// ---- about picture ---------------------------------------------------------

// 5 x 7 dot-matrix glyphs, one string per row, '#' = lit dot.
struct Glyph {
    char c;
    const char* rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
};

const Glyph* glyph(char c) {
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return &g;
    return nullptr;
}

struct Canvas {
    int w, h;
    std::vector<Rgb> px;
    Canvas(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * h_) {}
    Rgb& at(int x, int y) { return px[size_t(y) * w + x]; }

    // Adds the light of one opening (screen blending keeps overlaps from clipping hard).
    void add_disc(const Aperture& ap, const ApertureLight& light, double cx, double cy,
                  double radius, Rgb tint, double opacity) {
        const int x0 = std::max(0, int(cx - radius - 2)), x1 = std::min(w - 1, int(cx + radius + 2));
        const int y0 = std::max(0, int(cy - radius - 2)), y1 = std::min(h - 1, int(cy + radius + 2));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const Rgb v = pixel_light(ap, light, cx, cy, radius, x, y, 4);
                Rgb& d = at(x, y);
                d.r = 1 - (1 - d.r) * (1 - v.r * tint.r * opacity);
                d.g = 1 - (1 - d.g) * (1 - v.g * tint.g * opacity);
                d.b = 1 - (1 - d.b) * (1 - v.b * tint.b * opacity);
            }
    }

    void add_text(const char* text, double left, double top, double pitch, Rgb colour) {
        const Aperture dot(0, 1.0, 0.0);
        ApertureLight light;
        light.interior = {0.85, 0.85, 0.85};
        light.rimWidth = 0.25;
        for (int i = 0; text[i]; ++i) {
            const Glyph* g = glyph(text[i]);
            const double gx = left + i * 6 * pitch;
            if (!g) continue;
            for (int r = 0; r < 7; ++r)
                for (int c = 0; c < 5; ++c)
                    if (g->rows[r][c] == '#') {
                        const double cx = gx + (c + 0.5) * pitch, cy = top + (r + 0.5) * pitch;
                        // A faint halo under every dot, then the dot itself.
                        add_disc(dot, light, cx, cy, pitch * 0.95, colour, 0.18);
                        add_disc(dot, light, cx, cy, pitch * 0.42, colour, 1.0);
                    }
        }
    }

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out(px.size() * 3);
        for (size_t i = 0; i < px.size(); ++i) {
            out[i * 3] = to_byte(px[i].r);
            out[i * 3 + 1] = to_byte(px[i].g);
            out[i * 3 + 2] = to_byte(px[i].b);
        }
        return out;
    }
};

// Small deterministic generator so every build writes the same bytes.
struct Lcg {
    uint32_t s;
    double next() {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / double(1u << 24);
    }
};

bool write_about_picture(const fs::path& pluginDir) {
    const int W = 400, H = 300;
    Canvas cv(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double t = double(y) / (H - 1), u = double(x) / (W - 1);
            cv.at(x, y) = {0.03 + 0.10 * t * t + 0.03 * u, 0.02 + 0.03 * t, 0.08 + 0.06 * (1 - t)};
        }

    const Aperture hexagon(6, 2.6, kPi / 6);
    const Rgb palette[] = {{1.0, 0.62, 0.25}, {1.0, 0.85, 0.45}, {0.35, 0.75, 1.0},
                           {0.95, 0.35, 0.55}, {0.55, 1.0, 0.75}, {1.0, 0.95, 0.85}};
    ApertureLight light;
    light.interior = {0.75, 0.75, 0.75};
    light.rimWidth = 0.08;
    Lcg rng{20261220u};
    // Far, small, dim discs first; the large near ones on top.
    for (int i = 0; i < 90; ++i) {
        const double depth = i / 89.0;
        const double r = 5 + 38 * depth * depth * rng.next() + 6 * rng.next();
        const double cx = rng.next() * W, cy = 20 + rng.next() * (H - 40);
        const Rgb tint = palette[int(rng.next() * 6) % 6];
        cv.add_disc(hexagon, light, cx, cy, r, tint, 0.20 + 0.35 * rng.next());
    }

    // A soft dark band behind the lettering keeps the name readable over the discs.
    for (int y = 0; y < H; ++y) {
        const double t = (y - 130.0) / 48.0;
        const double k = 1.0 - 0.6 * std::exp(-t * t * t * t);
        for (int x = 0; x < W; ++x) {
            Rgb& p = cv.at(x, y);
            p = {p.r * k, p.g * k, p.b * k};
        }
    }

    const double pitch = 6.0;
    const char* name = "VELUMBRANT";
    const double nameWidth = (10 * 6 - 1) * pitch;
    cv.add_text(name, (W - nameWidth) / 2, 95, pitch, {1.0, 0.93, 0.78});
    const double small = 4.0;
    const double verWidth = (3 * 6 - 1) * small;
    cv.add_text("8.0", (W - verWidth) / 2, 160, small, {0.65, 0.85, 1.0});

    const fs::path dir = pluginDir / "bokeh";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "cannot create %s\n", dir.string().c_str());
        return false;
    }
    return write_rgb_tiff((dir / "XqAb40.bin").string(), W, H, cv.bytes());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PLUGIN_DIR\n", argv[0]);
        return 2;
    }
    TIFFSetWarningHandler(nullptr);
    const fs::path pluginDir = argv[1];
    if (!write_shapes(pluginDir) || !write_about_picture(pluginDir)) return 1;
    return 0;
}
