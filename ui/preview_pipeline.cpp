// The dialog's picture: the zoom rule over the offscreen views, the dialog
// manager's draw routine, and the composed picture for front ends that paint
// it themselves.
#include "ui/preview_pipeline.h"

#include <algorithm>
#include <cstring>

#include "entry/parameter_block.h"
#include "ui/adm_access.h"

namespace velum {

namespace {

// ---- the zoom rule ----

// The view's scale, size and offset in the window.
struct ViewGeometry {
    double scale;
    int width, height;
    int offsetX, offsetY;
};

ViewGeometry current_view() {
    const ParameterBlock& pb = params();
    return ViewGeometry{pb.previewScale, pb.previewSourceWidth, pb.previewSourceHeight, pb.previewOffsetX,
                        pb.previewOffsetY};
}

// Too small both ways at the factor: fit the window, following the width first.
void fit_window(ViewGeometry& v) {
    const ParameterBlock& pb = params();
    const int PW = pb.previewWidth, PH = pb.previewHeight;
    const int VW = pb.visibleWidth, VH = pb.visibleHeight;
    if (PW < VW) {
        v.scale = static_cast<double>(PW) / VW;
        v.width = PW;
        v.height = static_cast<int>(VH * v.scale);
        v.offsetX = 0;
    } else if (PH < VH) {
        v.scale = static_cast<double>(PH) / VH;
        v.height = PH;
        v.width = static_cast<int>(VW * v.scale);
        v.offsetY = 0;
    }
}

// The scale and size the factor s gives: an area smaller than the window is
// shown at full size, centred; never beyond 100%.
ViewGeometry zoomed_view(double s) {
    const ParameterBlock& pb = params();
    const int PW = pb.previewWidth, PH = pb.previewHeight;
    const int VW = pb.visibleWidth, VH = pb.visibleHeight;
    const int sw = static_cast<int>(VW * s), sh = static_cast<int>(VH * s);
    ViewGeometry v = current_view();
    if (VW < PW && VH < PH) {
        v = ViewGeometry{1.0, VW, VH, -((PW - VW) / 2), -((PH - VH) / 2)};
    } else if (!(s < 1.0) || sw > VW || sh > VH) {
        v.scale = 1.0;
        v.width = VW;
        v.height = VH;
    } else if (sw < PW && sh < PH) {
        fit_window(v);
    } else {
        v.scale = s;
        v.width = sw;
        v.height = sh;
    }
    return v;
}

// A new scale keeps the window's centre where it was.
void keep_window_centre(ViewGeometry& v, const ViewGeometry& before) {
    if (v.scale == before.scale) return;
    const ParameterBlock& pb = params();
    const int PW = pb.previewWidth, PH = pb.previewHeight;
    const double r = v.scale / before.scale;
    v.offsetX = static_cast<int>((PW / 2 + before.offsetX) * r) - PW / 2;
    v.offsetY = static_cast<int>((PH / 2 + before.offsetY) * r) - PH / 2;
}

// Scrolled no further than the view reaches; a view narrower (or shorter)
// than the window is centred in it.
void keep_within_scroll_limits(ViewGeometry& v) {
    const ParameterBlock& pb = params();
    const int PW = pb.previewWidth, PH = pb.previewHeight;
    v.offsetX = std::max(std::min(v.offsetX, v.width - PW), 0);
    v.offsetY = std::max(std::min(v.offsetY, v.height - PH), 0);
    if (v.width < PW) v.offsetX = -((PW - v.width) / 2);
    if (v.height < PH) v.offsetY = -((PH - v.height) / 2);
}

void store_view(const ViewGeometry& v) {
    ParameterBlock& pb = params();
    pb.previewScale = v.scale;
    pb.previewSourceWidth = v.width;
    pb.previewSourceHeight = v.height;
    pb.previewOffsetX = v.offsetX;
    pb.previewOffsetY = v.offsetY;
}

// ---- the dialog manager's picture ----

// A host image of the dialog manager, destroyed when it goes.
class HostImage {
public:
    HostImage(const ADMImageSuite2& im, int width, int height) : im_(im), image_(im.Create(width, height, 0)) {}
    ~HostImage() {
        if (image_) im_.Destroy(image_);
    }
    HostImage(const HostImage&) = delete;
    HostImage& operator=(const HostImage&) = delete;
    ADMImageRef get() const { return image_; }
    bool holds_colour() const { return image_ && im_.GetBitsPerPixel(image_) >= 24; }
    // Calls fill(base, rowBytes) between the begin and end of pixel access.
    template <class F>
    void fill(F&& fill) const {
        if (uint8_t* base = im_.BeginBaseAddressAccess(image_)) fill(base, im_.GetByteWidth(image_));
        im_.EndBaseAddressAccess(image_);
    }

private:
    const ADMImageSuite2& im_;
    ADMImageRef image_;
};

// The rendered window, turned from alpha, red, green, blue into blue, green,
// red, alpha, at the view's margin; nothing when the item is smaller than the
// window or the host's image holds no colour.
void draw_rendered_window(const ADMDrawerSuite3& dr, const ADMImageSuite2& im, ADMDrawerRef drawer) {
    const ParameterBlock& pb = params();
    const int PW = pb.previewWidth, PH = pb.previewHeight;
    ADMRect bounds{};
    dr.GetBoundsRect(drawer, &bounds);
    if (bounds.right - bounds.left < PW || bounds.bottom - bounds.top < PH) return;
    const HostImage shown(im, PW, PH);
    if (!shown.holds_colour()) return;
    if (pb.Outbuffer)
        shown.fill([&](uint8_t* base, int rowBytes) {
            for (int y = 0; y < PH; ++y) {
                const uint8_t* src = pb.Outbuffer + static_cast<std::size_t>(y) * pb.previewRowBytes;
                uint8_t* dst = base + static_cast<std::size_t>(y) * rowBytes;
                for (int x = 0; x < PW; ++x)
                    for (int k = 0; k < 4; ++k) dst[4 * x + k] = src[4 * x + 3 - k];
            }
        });
    const ADMPoint at{std::max(0, -pb.previewOffsetX), std::max(0, -pb.previewOffsetY)};
    dr.DrawADMImage(drawer, shown.get(), &at);
}

// The first paint after the view changed size: mid grey under the view.
void paint_grey_once(const ADMDrawerSuite3& dr, const ADMImageSuite2& im, ADMDrawerRef drawer) {
    ParameterBlock& pb = params();
    if (pb.firstPreviewDraw != 1) return;
    pb.firstPreviewDraw = 0;
    const int PW = pb.previewWidth, PH = pb.previewHeight;
    const HostImage grey(im, PW, PH);
    if (!grey.holds_colour()) return;
    grey.fill([&](uint8_t* base, int rowBytes) {
        for (int y = 0; y < PH; ++y)
            for (int x = 0; x < PW; ++x) {
                uint8_t* p = base + static_cast<std::size_t>(y) * rowBytes + 4 * x;
                p[0] = p[1] = p[2] = 0x80;
                p[3] = 0x01;
            }
    });
    const ADMPoint origin{0, 0};
    dr.DrawADMImage(drawer, grey.get(), &origin);
}

// The view the picture shows before Preview: the distance map when asked for
// and a distance source is chosen, else the colour.
void* shown_view() {
    const ParameterBlock& pb = params();
    return (pb.showDistanceMap == 1 && pb.distanceLayerIndex != 0) ? pb.distanceOffscreen : pb.imageOffscreen;
}

// ---- the composed picture ----

// Copies a w x h block of four-byte pixels to (x, y) of a PW x PH frame,
// clipped to the frame; reverse turns alpha, red, green, blue into blue,
// green, red, alpha.
void blit(uint8_t* frame, int frameRowBytes, const uint8_t* src, int srcRowBytes, int w, int h, int x, int y,
          bool reverse) {
    const ParameterBlock& pb = params();
    for (int row = std::max(0, -y); row < h && y + row < pb.previewHeight; ++row) {
        const uint8_t* s = src + static_cast<std::size_t>(row) * srcRowBytes;
        uint8_t* d = frame + static_cast<std::size_t>(y + row) * frameRowBytes;
        for (int col = std::max(0, -x); col < w && x + col < pb.previewWidth; ++col)
            for (int k = 0; k < 4; ++k) d[4 * (x + col) + k] = s[4 * col + (reverse ? 3 - k : k)];
    }
}

void fill_opaque_grey(uint8_t* pixels, int rowBytes) {
    const ParameterBlock& pb = params();
    for (int y = 0; y < pb.previewHeight; ++y) {
        uint8_t* d = pixels + static_cast<std::size_t>(y) * rowBytes;
        for (int x = 0; x < pb.previewWidth; ++x) {
            d[4 * x] = d[4 * x + 1] = d[4 * x + 2] = 0x80;
            d[4 * x + 3] = 0xFF;
        }
    }
}

}  // namespace

int set_preview_scale(double s) {
    ParameterBlock& pb = params();
    const ViewGeometry before = current_view();
    ViewGeometry v = zoomed_view(s);
    keep_window_centre(v, before);
    keep_within_scroll_limits(v);
    store_view(v);
    if (v.width == before.width && v.height == before.height && pb.imageOffscreen) return 1;
    if (!create_image_offscreen()) return 0;
    if (pb.distanceLayerIndex != 0 && !create_distance_offscreen()) return 0;
    pb.firstPreviewDraw = 1;
    return 1;
}

void VELUM_HOSTCALL draw_preview(ADMItemRef item, ADMDrawerRef drawer) {
    callback_guard(nullptr, [&] {
        const ParameterBlock& pb = params();
        const ADMItemSuite4* is = adm_item();
        const ADMDrawerSuite3* dr = adm_drawer();
        const ADMImageSuite2* im = adm_image();
        if (!is || !dr || !im) return;
        is->DefaultDraw(item, drawer);
        if (pb.previewRendered == 1) {
            draw_rendered_window(*dr, *im, drawer);
            return;
        }
        paint_grey_once(*dr, *im, drawer);
        if (void* view = shown_view()) {
            const ADMPoint at{-pb.previewOffsetX, -pb.previewOffsetY};
            dr->DrawADMImage(drawer, static_cast<ADMImageRef>(view), &at);
        }
    });
}

void compose_preview(uint8_t* pixels, int rowBytes) {
    const ParameterBlock& pb = params();
    const int X = pb.previewOffsetX, Y = pb.previewOffsetY;
    fill_opaque_grey(pixels, rowBytes);
    if (pb.previewRendered == 1) {
        if (pb.Outbuffer)
            blit(pixels, rowBytes, pb.Outbuffer, pb.previewRowBytes, pb.previewWidth, pb.previewHeight,
                 std::max(0, -X), std::max(0, -Y), true);
        return;
    }
    void* view = shown_view();
    if (!view) return;
    OffscreenPixels access(view);
    if (access)
        blit(pixels, rowBytes, access.row(0), access.row_bytes(), offscreen_width(view), offscreen_height(view), -X,
             -Y, false);
}

}  // namespace velum
