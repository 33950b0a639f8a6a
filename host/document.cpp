// The document's geometry: its mode for the record, its layers, and the area
// a filter works on.
#include "host/document.h"

#include <algorithm>

namespace velum::host {

int16 Document::image_mode() const {
    if (planes == 1) return depth == 16 ? plugInModeGray16 : plugInModeGrayScale;
    return depth == 16 ? plugInModeRGB48 : plugInModeRGBColor;
}

bool Document::add_layer(const std::string& name, std::vector<uint8_t> samples8,
                         std::vector<uint16_t> samples16, int w, int h) {
    if (w != width || h != height) return false;
    const size_t n = size_t(w) * size_t(h);
    if (depth == 8 ? samples8.size() != n : samples16.size() != n) return false;
    DocumentLayer layer;
    layer.name = name;
    layer.depth = depth;
    layer.width = w;
    layer.height = h;
    layer.samples8 = std::move(samples8);
    layer.samples16 = std::move(samples16);
    layers.push_back(std::move(layer));
    return true;
}

VRect Document::filter_rect() const {
    VRect r{0, 0, height, width};
    if (!selection) return r;
    r.top = std::clamp(selection->top, 0, height);
    r.left = std::clamp(selection->left, 0, width);
    r.bottom = std::clamp(selection->bottom, r.top, height);
    r.right = std::clamp(selection->right, r.left, width);
    return r;
}

}  // namespace velum::host
