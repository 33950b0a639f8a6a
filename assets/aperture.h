// The outline of a lens aperture and its light: N curved blades (each blade edge is
// an arc of a circle larger than the opening, as real iris blades are), or a plain
// circle, with a slightly brighter rim. Used to draw the bundled iris shapes and the
// bokeh discs of the about picture.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace velum_assets {

struct Rgb {
    double r = 0, g = 0, b = 0;
};

class Aperture {
public:
    // blades < 3 gives a circle. bladeRadius is the radius of each blade arc in units of
    // the opening's outer radius (large = nearly straight edges, 1 = circle).
    // rotation turns the first blade normal away from "up", in radians.
    Aperture(int blades, double bladeRadius, double rotation) : blades_(blades), rho_(bladeRadius) {
        if (blades_ < 3) return;
        const double pi = 3.14159265358979323846;
        const double half = pi / blades_;
        const double inradius = std::cos(half);
        const double halfChord = std::sin(half);
        // Arc centre on the far side of the edge, placed so the arc meets both vertices.
        const double t = std::sqrt(rho_ * rho_ - halfChord * halfChord) - inradius;
        for (int k = 0; k < blades_; ++k) {
            const double a = -pi / 2 + rotation + 2 * pi * k / blades_;
            centres_.push_back({-std::cos(a) * t, -std::sin(a) * t});
        }
    }

    // Signed distance to the outline for a point (x, y) in units of the outer radius,
    // centre at the origin, y pointing down: positive inside. Never larger in size than
    // the true distance, so it is safe for deciding which pixels need supersampling.
    double inside_distance(double x, double y) const {
        if (blades_ < 3) return 1.0 - std::hypot(x, y);
        double d = 1e9;
        for (const auto& c : centres_) d = std::min(d, rho_ - std::hypot(x - c.x, y - c.y));
        return d;
    }

private:
    struct Pt {
        double x, y;
    };
    int blades_;
    double rho_;
    std::vector<Pt> centres_;
};

// Light passed at one point of an opening: interior colour, rising towards rimColour
// within a band of rimWidth (in units of the outer radius) along the edge.
struct ApertureLight {
    Rgb interior{0.90, 0.90, 0.90};
    Rgb rim{1.0, 1.0, 1.0};
    double rimWidth = 0.07;
};

// Average light of the pixel square [px, px+1) x [py, py+1) for an opening of outer
// radius `radius` (pixels) centred at (cx, cy). Pixels that straddle the outline are
// supersampled on an n x n grid; the rest take the value at their centre.
inline Rgb pixel_light(const Aperture& ap, const ApertureLight& light, double cx, double cy,
                       double radius, int px, int py, int n = 8) {
    auto sample = [&](double x, double y, Rgb& acc) {
        const double f = ap.inside_distance((x - cx) / radius, (y - cy) / radius);
        if (f < 0) return;
        // The band is at least a pixel wide so the rim survives on small openings.
        const double w = std::max(light.rimWidth, 0.8 / radius);
        const double t = std::exp(-f / w);
        acc.r += light.interior.r + (light.rim.r - light.interior.r) * t;
        acc.g += light.interior.g + (light.rim.g - light.interior.g) * t;
        acc.b += light.interior.b + (light.rim.b - light.interior.b) * t;
    };
    const double fx = px + 0.5, fy = py + 0.5;
    const double f = ap.inside_distance((fx - cx) / radius, (fy - cy) / radius) * radius;
    Rgb acc;
    if (f > 0.75) {
        sample(fx, fy, acc);
        return acc;
    }
    if (f < -0.75) return acc;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) sample(px + (i + 0.5) / n, py + (j + 0.5) / n, acc);
    const double k = 1.0 / (n * n);
    return {acc.r * k, acc.g * k, acc.b * k};
}

inline unsigned char to_byte(double v) {
    return static_cast<unsigned char>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5);
}

}  // namespace velum_assets
