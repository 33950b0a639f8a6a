// Iris shape folders read by the host: listing, a look at the largest file of
// each, and the files a damaged shape holds.
#include "host/shape_list.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "host/image_io.h"

namespace velum::host {

namespace fs = std::filesystem;

namespace {

// The filter takes a file as a shape file when one of these occurs in its name.
bool shape_file_name(const std::string& name) {
    return name.find(".tif") != std::string::npos || name.find(".TIF") != std::string::npos ||
           name.find(".Tif") != std::string::npos;
}

std::vector<fs::path> sorted_entries(const fs::path& folder, bool folders) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (folders ? it->is_directory(sec) : it->is_regular_file(sec)) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Light of pixel (x, y) as red, green and blue from 0 to 1.
struct Rgb {
    double r, g, b;
    double sum() const { return r + g + b; }
};
Rgb light_at(const Image& img, int x, int y) {
    const size_t at = (size_t(y) * img.width + x) * img.channels;
    auto sample = [&](int c) {
        return img.depth == 8 ? img.samples8[at + c] / 255.0 : img.samples16[at + c] / 65535.0;
    };
    if (img.colour_channels() < 3) return {sample(0), sample(0), sample(0)};
    return {sample(0), sample(1), sample(2)};
}

// The edge of the lit opening along 360 rays from its centre, in pixels: the
// light along each ray summed (so that soft edges give fractions of a pixel),
// then averaged over neighbouring rays against the steps of pixel edges.
std::vector<double> outline_radii(const Image& img, double cx, double cy, double peak) {
    constexpr int kRays = 360, kSmooth = 6;
    constexpr double kStep = 0.25;
    std::vector<double> raw(kRays, 0.0);
    const double reach = 0.5 * std::max(img.width, img.height);
    for (int a = 0; a < kRays; ++a) {
        const double t = a * 2 * 3.14159265358979323846 / kRays;
        for (double r = 0; r < reach; r += kStep) {
            const int x = int(std::floor(cx + r * std::cos(t))), y = int(std::floor(cy + r * std::sin(t)));
            if (x < 0 || y < 0 || x >= img.width || y >= img.height) break;
            raw[a] += std::min(1.0, light_at(img, x, y).sum() / (0.5 * peak)) * kStep;
        }
    }
    std::vector<double> radii(kRays, 0.0);
    for (int a = 0; a < kRays; ++a) {
        for (int k = -kSmooth; k <= kSmooth; ++k) radii[a] += raw[(a + k + kRays) % kRays];
        radii[a] /= 2 * kSmooth + 1;
    }
    return radii;
}

// Corners of the outline: the maxima of the radius that stand out from the
// minima on either side by more than 2 % of the largest radius.
int corner_count(const std::vector<double>& radii) {
    const auto [lo, hi] = std::minmax_element(radii.begin(), radii.end());
    const double prominence = 0.02 * *hi;
    if (*hi <= 0 || *hi - *lo < prominence) return 0;
    const size_t n = radii.size(), start = static_cast<size_t>(lo - radii.begin());
    int corners = 0;
    bool rising = true;
    double extreme = *lo;  // the lowest since the last corner, or the highest since the last low
    for (size_t k = 1; k <= n; ++k) {
        const double r = radii[(start + k) % n];
        if (rising) {
            if (r > extreme + prominence) rising = false, extreme = r;
            else extreme = std::min(extreme, r);
        } else if (r < extreme - prominence) {
            ++corners;
            rising = true;
            extreme = r;
        } else {
            extreme = std::max(extreme, r);
        }
    }
    return corners;
}

}  // namespace

bool list_shapes(const std::string& pluginDir, std::vector<ShapeFolder>& shapes, std::string& error) {
    const fs::path pattern = fs::path(pluginDir) / "pattern";
    std::error_code ec;
    if (!fs::is_directory(pattern, ec)) {
        error = "no pattern folder at " + pattern.string();
        return false;
    }
    shapes.clear();
    for (const fs::path& folder : sorted_entries(pattern, true)) {
        ShapeFolder shape{folder.filename().string(), folder.string(), {}};
        bool any = false;
        for (const fs::path& file : sorted_entries(folder, false)) {
            const std::string name = file.filename().string();
            if (!shape_file_name(name)) continue;
            any = true;
            const int size = std::atoi(name.c_str());
            if (size > 0) shape.sizes.push_back(size);
        }
        if (!any) continue;
        std::sort(shape.sizes.begin(), shape.sizes.end());
        shapes.push_back(std::move(shape));
    }
    return true;
}

std::string describe_shape(const ShapeFolder& shape) {
    if (shape.sizes.empty()) return "no sized files";
    fs::path file;
    for (const fs::path& f : sorted_entries(shape.folder, false))
        if (std::atoi(f.filename().string().c_str()) == shape.sizes.back() && shape_file_name(f.filename().string()))
            file = f;
    Image img;
    std::string error;
    if (file.empty() || !load_image(file.string(), img, error)) return "cannot be read: " + error;

    double peak = 0, cx = 0, cy = 0, weight = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const double s = light_at(img, x, y).sum();
            peak = std::max(peak, s);
            cx += s * (x + 0.5);
            cy += s * (y + 0.5);
            weight += s;
        }
    if (weight <= 0) return "dark (lets no light through)";
    cx /= weight;
    cy /= weight;
    const std::vector<double> radii = outline_radii(img, cx, cy, peak);
    const int corners = corner_count(radii);

    // Tint: the colour of the lit part; rim: the light near the edge against the middle's.
    Rgb lit{0, 0, 0};
    double centre = 0, edge = 0;
    int centreCount = 0, edgeCount = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const Rgb v = light_at(img, x, y);
            if (v.sum() < 0.25 * peak) continue;
            lit = {lit.r + v.r, lit.g + v.g, lit.b + v.b};
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            int a = int(std::lround(std::atan2(dy, dx) * 180.0 / 3.14159265358979323846));
            a = (a + 360) % 360;
            const double rel = radii[a] > 0 ? std::hypot(dx, dy) / radii[a] : 1.0;
            if (rel < 0.5) centre += v.sum(), ++centreCount;
            else if (rel > 0.88 && rel < 0.97) edge += v.sum(), ++edgeCount;
        }
    const double spread = std::max({lit.r, lit.g, lit.b}) - std::min({lit.r, lit.g, lit.b});
    const bool tinted = spread > 0.03 * std::max({lit.r, lit.g, lit.b});
    const bool rim = centreCount > 0 && edgeCount > 0 && edge / edgeCount > 1.03 * (centre / centreCount);
    const std::string outline = corners >= 3 ? std::to_string(corners) + " blades" : "round";
    return outline + ", " + (tinted ? "tinted" : "neutral") + ", " + (rim ? "bright rim" : "even");
}

std::vector<std::string> unreadable_shape_files(const std::string& folder) {
    std::vector<std::string> bad;
    for (const fs::path& f : sorted_entries(folder, false)) {
        if (!shape_file_name(f.filename().string())) continue;
        Image img;
        std::string error;
        if (!load_image(f.string(), img, error)) bad.push_back(error);
    }
    return bad;
}

}  // namespace velum::host
