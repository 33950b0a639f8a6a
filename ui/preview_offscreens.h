// The picture's two views: offscreen images of the whole filter area at
// previewScale (imageOffscreen with the colour, distanceOffscreen with the
// chosen distance layer as grey), previewSourceWidth x previewSourceHeight,
// where they live and how they are filled.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velum {

// Where the offscreens live: host images of the dialog manager's image suite
// (the dialog manager's dialog draws them), or the module's own memory (the
// native dialog shows them as device-independent bitmaps). Pixels are four
// bytes, blue, green, red, alpha, either way.
enum class OffscreenStore { Host, Memory };
void use_offscreen_store(OffscreenStore store);
OffscreenStore offscreen_store();
int offscreen_width(void* ref);
int offscreen_height(void* ref);
// The first pixel (nullptr when there is no access) and the bytes per row;
// every begin is matched by an end.
uint8_t* begin_offscreen(void* ref, int& rowBytes);
void end_offscreen(void* ref);

// One begin_offscreen ... end_offscreen pair; ended at the latest when it goes.
class OffscreenPixels {
public:
    explicit OffscreenPixels(void* ref) : ref_(ref), base_(begin_offscreen(ref, rowBytes_)) {}
    ~OffscreenPixels() { end(); }
    OffscreenPixels(const OffscreenPixels&) = delete;
    OffscreenPixels& operator=(const OffscreenPixels&) = delete;
    explicit operator bool() const { return base_ != nullptr; }
    uint8_t* row(int y) const { return base_ + static_cast<std::size_t>(y) * rowBytes_; }
    int row_bytes() const { return rowBytes_; }
    // Before an alert: the host may repaint while it shows.
    void end() {
        if (ended_) return;
        ended_ = true;
        end_offscreen(ref_);
    }

private:
    void* ref_;
    int rowBytes_ = 0;
    uint8_t* base_;
    bool ended_ = false;
};

// Destroy the offscreen if it exists and create one of the view size; 1 on
// success, 0 after the failure alert.
int create_image_offscreen();
int create_distance_offscreen();
// Destroys the two preview offscreens if they exist and clears their references.
void destroy_preview_offscreens();

// Fills imageOffscreen from the document through the host's scaled read; 1 when
// filled, 0 without offscreen, filter record, pixel access or temporary memory.
int image2Ofscr();
// Fills distanceOffscreen from the chosen distance layer (nothing for "none" or
// a layer that cannot be read at 8 bits or more).
void distance2Ofscr();

}  // namespace velum
