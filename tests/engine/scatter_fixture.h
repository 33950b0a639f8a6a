// Test fixture for the gather kernels and the scatter loop: installs a prepared
// byte pattern, its row/core/level tables and photon runs into an engine directly,
// and a brute-force reference of what one pass adds to a destination pixel.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/qv_engine.h"

namespace scatter_test {

// Light of tone k on a scale of `levels` tones (curve written out independently).
inline double photon_ref(int k, int levels, double a, double b) {
    if (k == 0) return 0.0;
    auto L = [a](double t) { return 20.0 * std::pow(10.0, std::tan((t - 135.0) / 150.0) / (0.65 / a) - 1.4); };
    const double t = k * 256.0 / levels;
    return b * (L(t) - L(0.0));
}

// A prepared pattern: grey (one plane used for everything) or colour (planes
// for channel 1, 2, 3; the coverage plane copies channel 1's).
struct Shape {
    int n = 0;          // edge length (odd)
    bool colour = false;
    std::vector<uint8_t> p[3];  // grey: p[0] only
    uint8_t at(int plane, int i, int j) const { return p[colour ? plane : 0][i * n + j]; }
};

// Pass pixels after preprocessing: 4 words per pixel.
struct Scene {
    int W = 0, H = 0;
    bool deep = false;
    std::vector<uint16_t> px;
    int levels() const { return deep ? 32769 : 256; }
    const uint16_t* at(int x, int y) const { return &px[4 * (y * W + x)]; }
};

inline Scene random_scene(int W, int H, bool deep, unsigned seed) {
    Scene s;
    s.W = W;
    s.H = H;
    s.deep = deep;
    s.px.assign(4 * W * H, 0);
    std::mt19937 rng(seed);
    const int top = deep ? 32768 : 255;
    std::uniform_int_distribution<int> tone(0, top), kind(0, 9);
    for (int i = 0; i < W * H; ++i) {
        const int k = kind(rng);
        uint16_t* q = &s.px[4 * i];
        if (k == 0) continue;  // not in the step: all zero
        q[0] = k == 1 ? 0 : static_cast<uint16_t>(tone(rng));  // k == 1: light but no weight
        for (int c = 1; c < 4; ++c) q[c] = static_cast<uint16_t>(tone(rng));
    }
    return s;
}

inline Scene flat_scene(int W, int H, bool deep, uint16_t v) {
    Scene s;
    s.W = W;
    s.H = H;
    s.deep = deep;
    s.px.assign(4 * W * H, v);
    return s;
}

// Owns the tables installed into an engine; the engine only borrows them.
class Installed {
public:
    Installed(velum::QVEngine& e, const Shape& sh, Scene& sc, double a = 1.5, double b = 1.0) : e_(e) {
        const int n = sh.n;
        e.width = sc.W;
        e.height = sc.H;
        e.srcStride = 4 * sc.W;
        e.Src_Data_sh = sc.px.data();
        e.toneLevels = sc.levels();
        e.midTone = static_cast<int16_t>((e.toneLevels - 1) / 2);
        e.planes = sh.colour ? 4 : 2;
        e.patternWidth = e.patternHeight = n;
        e.patternHalfW = e.patternHalfH = n / 2;
        e.hardness = e.curveHardness = a;
        e.brightness = b;
        e.diameter = n;

        const int planes = sh.colour ? 4 : 1;
        bytes_.resize(static_cast<size_t>(planes) * n * n);
        for (int k = 0; k < planes; ++k)
            for (int c = 0; c < n * n; ++c) bytes_[k * n * n + c] = sh.at(k == 0 ? 0 : k - 1, c / n, c % n);
        for (int k = 0; k < 4; ++k) e.planeSlot[k] = bytes_.data() + (sh.colour ? k : 0) * n * n;

        // Row tables: nonzero if any plane is, full if all are 255.
        e.coreNotFlat = 0;
        for (int i = 0; i < n; ++i) {
            int rs = -1, re = -1, cs = -999, ce = 999;
            for (int j = 0; j < n; ++j) {
                bool nz = false, full = true;
                for (int k = 0; k < 4; ++k) {
                    const uint8_t v = e.planeSlot[k][i * n + j];
                    nz = nz || v != 0;
                    full = full && v == 255;
                }
                if (nz) {
                    if (rs < 0) rs = j;
                    re = j + 1;
                }
                if (full) {
                    if (cs == -999) cs = j;
                    ce = j + 1;
                }
            }
            e.rowStart[i] = rs;
            e.rowEnd[i] = re;
            e.coreStart[i] = cs;
            e.coreEnd[i] = ce;
            if (cs >= 0)
                for (int j = cs; j < ce; ++j)
                    for (int k = 0; k < 4; ++k)
                        if (e.planeSlot[k][i * n + j] != 255) e.coreNotFlat = 1;
        }

        bool present[256] = {};
        present[0] = true;
        for (uint8_t v : bytes_) present[v] = true;
        e.levelCount = 0;
        for (int v = 0; v < 256; ++v) {
            e.levelIndex[v] = present[v] ? e.levelCount : -1;
            if (present[v]) e.levelValue[e.levelCount++] = v;
        }

        const int T = e.toneLevels, Lc = e.levelCount;
        std::vector<double> ph(T);
        for (int k = 0; k < T; ++k) ph[k] = photon_ref(k, T, a, b);
        runs_.resize(static_cast<size_t>(Lc) * Lc * T);
        for (auto& t : e.photonTable) t = nullptr;
        for (int i = 0; i < Lc; ++i)
            for (int j = 0; j < Lc; ++j) {
                float* r = runs_.data() + static_cast<size_t>(i * Lc + j) * T;
                e.photonTable[i * 256 + j] = r;
                const int dv = e.levelValue[i] - e.levelValue[j];
                for (int k = 0; k < T; ++k) r[k] = static_cast<float>(ph[k] * dv);
            }
        e.alphaToMid[0] = 0;
        for (int k = 1; k < T; ++k) e.alphaToMid[k] = static_cast<uint16_t>(e.midTone);
        e.refWeight = static_cast<float>(ph[e.midTone]);
    }
    ~Installed() {
        e_.Src_Data_sh = nullptr;
        for (auto& p : e_.planeSlot) p = nullptr;
        for (auto& t : e_.photonTable) t = nullptr;
    }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

private:
    velum::QVEngine& e_;
    std::vector<uint8_t> bytes_;
    std::vector<float> runs_;
};

// What a pass adds to (x, y) before the mask factor, straight from the formula:
// per channel, sum of P * photon(src) over the pattern cells over the image,
// divided by the pattern weight over the image of the plane in use.
struct Ref {
    double r[5];
};

inline Ref reference(const Shape& sh, const Scene& sc, int x, int y, double a = 1.5, double b = 1.0) {
    const int n = sh.n, h = n / 2, T = sc.levels();
    const int mid = (T - 1) / 2;
    const double wmid = photon_ref(mid, T, a, b);
    // plane used per output: channels 0, 1 and the weight use plane 0 (channel 1's)
    const int planeOf[5] = {0, 0, 1, 2, 0};
    double sum[5] = {}, in[3] = {};
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const int cx = x - h + j, cy = y - h + i;
            if (cx < 0 || cy < 0 || cx >= sc.W || cy >= sc.H) continue;
            const uint16_t* q = sc.at(cx, cy);
            for (int k = 0; k < 3; ++k) in[k] += sh.at(k, i, j);
            for (int c = 0; c < 4; ++c) sum[c] += sh.at(planeOf[c], i, j) * photon_ref(q[c], T, a, b);
            if (q[0] != 0) sum[4] += sh.at(0, i, j) * wmid;
        }
    Ref out;
    for (int c = 0; c < 5; ++c) {
        const double w = in[planeOf[c]];
        out.r[c] = w > 0 ? sum[c] / w : 0.0;
    }
    return out;
}

// ---- shapes (already point-mirrored; the kernels do not care) ----

// Soft-edged polygon or disc: value from the signed distance to the outline,
// 255 well inside, falling in steps of 51 over the last pixels.
inline uint8_t soft(double inside_dist) {
    if (inside_dist >= 1.5) return 255;
    if (inside_dist <= -1.0) return 0;
    const double v = (inside_dist + 1.0) / 2.5 * 255.0;
    return static_cast<uint8_t>(std::lround(v / 51.0) * 51);
}

inline Shape disc(int n, double cx_off = 0.0, double radius_frac = 0.5) {
    Shape s;
    s.n = n;
    s.p[0].resize(n * n);
    const double c = n / 2, R = radius_frac * n - 0.5;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double d = R - std::hypot(j - c - cx_off, i - c);
            s.p[0][i * n + j] = soft(d);
        }
    return s;
}

// Regular hexagon turned by `deg` degrees.
inline Shape hexagon(int n, double deg) {
    Shape s;
    s.n = n;
    s.p[0].resize(n * n);
    const double c = n / 2, R = n / 2 - 0.5, pi = 3.14159265358979323846;
    const double apo = R * std::cos(pi / 6);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double d = 1e9;
            for (int k = 0; k < 6; ++k) {
                const double ang = (deg + 60.0 * k) * pi / 180.0;
                d = std::min(d, apo - ((j - c) * std::cos(ang) + (i - c) * std::sin(ang)));
            }
            s.p[0][i * n + j] = soft(d);
        }
    return s;
}

// Non-convex: an L of full bytes with half bytes at the ends of every row.
inline Shape ell(int n) {
    Shape s;
    s.n = n;
    s.p[0].assign(n * n, 0);
    const int bar = std::max(2, n / 3);
    for (int i = 1; i < n - 1; ++i) {
        const int last = i >= n - 1 - bar ? n - 2 : bar;
        for (int j = 1; j <= last; ++j) s.p[0][i * n + j] = 255;
        s.p[0][i * n + 1] = 128;
        s.p[0][i * n + last] = 128;
    }
    return s;
}

// Random bytes from a few levels: the core is not flat.
inline Shape noise(int n, unsigned seed) {
    Shape s;
    s.n = n;
    s.p[0].resize(n * n);
    std::mt19937 rng(seed);
    const uint8_t lv[] = {0, 0, 40, 128, 200, 255, 255};
    std::uniform_int_distribution<int> pick(0, 6);
    for (auto& v : s.p[0]) v = lv[pick(rng)];
    return s;
}

// Colour version of a grey shape: channel planes scaled by the tint (byte / 255),
// optionally keeping a white (all 255) core.
inline Shape tinted(const Shape& g, int r, int gr, int bl, bool white_core = false) {
    Shape s;
    s.n = g.n;
    s.colour = true;
    const int tint[3] = {r, gr, bl};
    for (int k = 0; k < 3; ++k) {
        s.p[k].resize(g.p[0].size());
        for (size_t c = 0; c < g.p[0].size(); ++c) {
            const int v = g.p[0][c];
            s.p[k][c] = (white_core && v == 255) ? 255 : static_cast<uint8_t>(v * tint[k] / 255 / 10 * 10);
        }
    }
    return s;
}

}  // namespace scatter_test
