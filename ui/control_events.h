// What the main dialog's controls do: the notifiers of the buttons, popups,
// check box and fields, and the track routines of the picture and the zoom
// label. Edits only store the setting; Preview and OK render.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostapi/adm_types.h"
#include "hostapi/filter_dialog_items.h"

namespace velum {

// ---- the dialog logic every front end shares. A front end (the dialog
// manager's items, or native windows) shows what the logic asks for through
// this interface; items are named by their ids in hostapi/filter_dialog_items.h.
class DialogFront {
public:
    virtual ~DialogFront() = default;
    virtual void set_check(int32_t id, bool on) = 0;
    virtual void set_number(int32_t id, float value) = 0;
    virtual void set_text(int32_t id, const char* text) = 0;
    virtual void make_ok_default() = 0;
    virtual void update(int32_t id) = 0;      // paint now
    virtual void invalidate(int32_t id) = 0;  // paint when idle
    virtual void set_picture_cursor(bool crossHair) = 0;
};

// OK: drops the views and renders the whole image (the front end then ends
// the dialog). Cancel: records the cancelled run (after the front end ended it).
void accept_dialog();
void cancel_dialog();
void preview_pressed(DialogFront& front);
void show_map_switched(DialogFront& front, bool on);
// A popup's active entry changed to the entry id (the Distance Layer popup
// re-reads the distance view for a new layer).
void entry_chosen(DialogFront& front, ItemSetting setting, int32_t id);
// A grey image file chosen as the distance (a host without layers): loaded,
// listed after the other sources and made the Distance Layer, its view read
// for the distance map and Shift+Click. False, with the reason in error, when
// it cannot be read; the choice is then as before.
bool distance_file_chosen(DialogFront& front, const char* path, char* error, std::size_t errorSize);
// Stores a numeric field's value in its setting (Distance Precision as an integer).
void number_edited(ItemSetting setting, double value);
// A typed value brought into the item's limits and to its decimal places.
double clamp_to_item(const DialogItem& item, double value);
// The value a field shows for its setting.
double setting_value(ItemSetting setting);
void zoom_by(DialogFront& front, double factor);
void zoom_reset(DialogFront& front);

// The picture's mouse events, at (x, y) in picture coordinates.
enum class PictureEvent { Press, MoveWithButton, Release, Other };
void picture_event(DialogFront& front, PictureEvent event, int x, int y, bool shift);

void VELUM_HOSTCALL ok_notify(ADMItemRef item, ADMNotifierRef notifier);
void VELUM_HOSTCALL cancel_notify(ADMItemRef item, ADMNotifierRef notifier);
void VELUM_HOSTCALL preview_notify(ADMItemRef item, ADMNotifierRef notifier);
void VELUM_HOSTCALL help_notify(ADMItemRef item, ADMNotifierRef notifier);
void VELUM_HOSTCALL about_notify(ADMItemRef item, ADMNotifierRef notifier);
void VELUM_HOSTCALL show_map_notify(ADMItemRef item, ADMNotifierRef notifier);
void VELUM_HOSTCALL iris_shape_notify(ADMItemRef item, ADMNotifierRef notifier);
void VELUM_HOSTCALL distance_layer_notify(ADMItemRef item, ADMNotifierRef notifier);
void VELUM_HOSTCALL quality_notify(ADMItemRef item, ADMNotifierRef notifier);
void VELUM_HOSTCALL on_focus_notify(ADMItemRef item, ADMNotifierRef notifier);
void VELUM_HOSTCALL bokeh_amount_notify(ADMItemRef item, ADMNotifierRef notifier);
void VELUM_HOSTCALL hardness_notify(ADMItemRef item, ADMNotifierRef notifier);
void VELUM_HOSTCALL brightness_notify(ADMItemRef item, ADMNotifierRef notifier);
void VELUM_HOSTCALL precision_notify(ADMItemRef item, ADMNotifierRef notifier);
void VELUM_HOSTCALL zoom_in_notify(ADMItemRef item, ADMNotifierRef notifier);
void VELUM_HOSTCALL zoom_out_notify(ADMItemRef item, ADMNotifierRef notifier);

// The picture: a plain press and drag scrolls the view; Shift+Click takes the
// distance under the mouse as the On-Focus Distance.
ADMBoolean VELUM_HOSTCALL track_preview(ADMItemRef item, ADMTrackerRef tracker);
// The zoom label: a press and a release each reset the zoom to 100%.
ADMBoolean VELUM_HOSTCALL track_zoom_label(ADMItemRef item, ADMTrackerRef tracker);

// The picture's drag state (not persisted), cleared when the dialog opens.
struct DragState {
    int dragging = 0;
    ADMPoint dragAnchor{};
};
DragState& drag_state();

// "%d%s" with trunc(previewScale * 100) and "%".
void format_zoom_label(char* out, unsigned long size);

}  // namespace velum
