// What the main dialog's controls do: the notifiers of the buttons, popups,
// check box and fields, and the track routines of the picture and the zoom
// label. Edits only store the setting; Preview and OK render.
#pragma once

#include "hostapi/adm_types.h"

namespace velum {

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
