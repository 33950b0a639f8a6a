// The dialog logic every front end shares, and the dialog manager's notifiers
// and track routines that drive it.
#include "ui/control_events.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "entry/distance_sources.h"
#include "entry/filtering_pass.h"
#include "entry/host_services.h"
#include "entry/parameter_block.h"
#include "entry/paths.h"
#include "ui/about_help.h"
#include "ui/adm_access.h"
#include "ui/main_dialog.h"
#include "ui/preview_pipeline.h"
#include "ui/preview_rendering.h"

namespace velum {

// ---- the shared logic ----

DragState& drag_state() {
    static DragState state;
    return state;
}

void format_zoom_label(char* out, unsigned long size) {
    format_text(out, size, "%d%s", static_cast<int>(params().previewScale * 100), "%");
}

void accept_dialog() {
    destroy_preview_offscreens();
    renderFullImage();
}

void cancel_dialog() { params().runStatus = 1; }

void preview_pressed(DialogFront& front) {
    ParameterBlock& pb = params();
    render_preview();
    pb.previewRendered = 1;
    pb.showDistanceMap = 0;
    front.set_check(kItemShowMap, false);
    front.make_ok_default();
    front.update(kItemPicture);
    front.invalidate(kItemPicture);
    front.invalidate(kItemShowMap);
}

void show_map_switched(DialogFront& front, bool on) {
    ParameterBlock& pb = params();
    pb.showDistanceMap = on ? 1 : 0;
    if (pb.showDistanceMap) {
        distance2Ofscr();
        pb.previewRendered = 0;
    }
    front.update(kItemPicture);
    front.invalidate(kItemPicture);
}

void entry_chosen(DialogFront& front, ItemSetting setting, int32_t id) {
    ParameterBlock& pb = params();
    switch (setting) {
        case ItemSetting::IrisShape: pb.irisShapeIndex = id; return;
        case ItemSetting::Quality: pb.quality = id; return;
        case ItemSetting::DistanceLayer: break;
        default: return;
    }
    const int32_t before = pb.distanceLayerIndex;
    pb.distanceLayerIndex = id;
    if (pb.distanceLayerIndex != 0 && pb.distanceLayerIndex != before) {
        void* off = pb.distanceOffscreen;
        if (!off || offscreen_width(off) != pb.previewSourceWidth ||
            offscreen_height(off) != pb.previewSourceHeight)
            create_distance_offscreen();
        distance2Ofscr();
    }
    front.invalidate(kItemPicture);
}

bool distance_file_chosen(DialogFront& front, const char* path, char* error, std::size_t errorSize) {
    ParameterBlock& pb = params();
    if (!choose_distance_file(pb, path, error, errorSize)) return false;
    // A file in place of an earlier one keeps its entry: read the view anew.
    void* off = pb.distanceOffscreen;
    if (!off || offscreen_width(off) != pb.previewSourceWidth || offscreen_height(off) != pb.previewSourceHeight)
        create_distance_offscreen();
    distance2Ofscr();
    pb.previewRendered = 0;
    front.invalidate(kItemPicture);
    return true;
}

void number_edited(ItemSetting setting, double value) {
    ParameterBlock& pb = params();
    const float f = static_cast<float>(value);
    switch (setting) {
        case ItemSetting::OnFocusDistance: pb.onFocusDistance = f; break;
        case ItemSetting::BokehAmount: pb.bokehAmount = f; break;
        case ItemSetting::Hardness: pb.hardness = f; break;
        case ItemSetting::Brightness: pb.brightness = f; break;
        case ItemSetting::DistancePrecision: pb.distancePrecision = static_cast<int32_t>(value); break;
        default: break;
    }
}

double setting_value(ItemSetting setting) {
    const ParameterBlock& pb = params();
    switch (setting) {
        case ItemSetting::OnFocusDistance: return pb.onFocusDistance;
        case ItemSetting::BokehAmount: return pb.bokehAmount;
        case ItemSetting::Hardness: return pb.hardness;
        case ItemSetting::Brightness: return pb.brightness;
        case ItemSetting::DistancePrecision: return pb.distancePrecision;
        default: return 0.0;
    }
}

double clamp_to_item(const DialogItem& item, double value) {
    if (std::isnan(value)) value = item.minimum;
    // Rounded to what the field shows, so the stored value is the one the user sees.
    const double unit = std::pow(10.0, item.decimals);
    double v = std::round(value * unit) / unit;
    const double lo = item.minimum, hi = item.maximum;
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}

void zoom_by(DialogFront& front, double factor) {
    ParameterBlock& pb = params();
    const double before = pb.previewScale;
    if (!set_preview_scale(before * factor)) set_preview_scale(before);
    char label[32];
    format_zoom_label(label, sizeof label);
    pb.previewRendered = 0;
    image2Ofscr();
    distance2Ofscr();
    front.set_text(kItemZoomLabel, label);
    front.make_ok_default();
    front.invalidate(kItemZoomLabel);
    front.update(kItemPicture);
    front.invalidate(kItemPicture);
}

void zoom_reset(DialogFront& front) {
    ParameterBlock& pb = params();
    const double before = pb.previewScale;
    if (!set_preview_scale(1.0)) {
        set_preview_scale(before);
        pb.previewRendered = 0;
        image2Ofscr();
        distance2Ofscr();
        return;
    }
    pb.previewRendered = 0;
    image2Ofscr();
    distance2Ofscr();
    front.set_text(kItemZoomLabel, "100%");
    front.invalidate(kItemZoomLabel);
    front.update(kItemPicture);
    front.invalidate(kItemPicture);
}

namespace {

// Shift+Click: the distance under the mouse becomes the On-Focus Distance.
void pick_focus(DialogFront& front, int px, int py) {
    ParameterBlock& pb = params();
    if (!pb.distanceOffscreen || pb.distanceLayerIndex == 0) return;
    const int x = pb.previewOffsetX + px, y = pb.previewOffsetY + py;
    if (!(0 < x && x < pb.previewSourceWidth && 0 < y && y < pb.previewSourceHeight)) return;
    void* off = pb.distanceOffscreen;
    if (x >= offscreen_width(off) || y >= offscreen_height(off)) return;
    int rowBytes = 0;
    const uint8_t* base = begin_offscreen(off, rowBytes);
    const int v = base ? base[static_cast<std::size_t>(y) * rowBytes + 4 * x] : -1;
    end_offscreen(off);
    if (v < 0) return;
    front.set_number(kItemOnFocus, static_cast<float>(v));
    pb.onFocusDistance = static_cast<float>(v);
    front.invalidate(kItemOnFocus);
}

}  // namespace

void picture_event(DialogFront& front, PictureEvent event, int x, int y, bool shift) {
    ParameterBlock& pb = params();
    DragState& drag = drag_state();
    front.set_picture_cursor(shift);
    if (event == PictureEvent::Press) {
        if (shift) {
            pick_focus(front, x, y);
        } else if (drag.dragging == 0) {
            drag.dragging = 1;
            pb.previewRendered = 0;
            drag.dragAnchor = ADMPoint{x, y};
        }
        return;
    }
    if (event == PictureEvent::MoveWithButton && drag.dragging == 1) {
        const int PW = pb.previewWidth, PH = pb.previewHeight;
        if (pb.previewSourceWidth > PW) {
            pb.previewOffsetX += drag.dragAnchor.h - x;
            pb.previewOffsetX = std::min(pb.previewOffsetX, pb.previewSourceWidth - PW);
            pb.previewOffsetX = std::max(pb.previewOffsetX, 0);
        }
        if (pb.previewSourceHeight > PH) {
            pb.previewOffsetY += drag.dragAnchor.v - y;
            pb.previewOffsetY = std::min(pb.previewOffsetY, pb.previewSourceHeight - PH);
            pb.previewOffsetY = std::max(pb.previewOffsetY, 0);
        }
        drag.dragAnchor = ADMPoint{x, y};
        front.invalidate(kItemPicture);
    } else if (event == PictureEvent::Release && drag.dragging == 1) {
        drag.dragging = 0;
        front.invalidate(kItemPicture);
    }
}

// ---- the dialog manager's front end: the notifiers are thin wrappers ----

namespace {

ADMDialogRef dialog_of(ADMItemRef item) {
    const ADMItemSuite4* is = adm_item();
    return is ? is->GetDialog(item) : nullptr;
}

class AdmFront final : public DialogFront {
public:
    AdmFront(const ADMItemSuite4& is, ADMDialogRef dialog) : is_(is), dialog_(dialog) {}
    void set_check(int32_t id, bool on) override { is_.SetBooleanValue(ref(id), on ? 1 : 0); }
    void set_number(int32_t id, float value) override { is_.SetFloatValue(ref(id), value); }
    void set_text(int32_t id, const char* text) override { is_.SetText(ref(id), text); }
    void make_ok_default() override {
        if (const ADMDialogSuite5* ds = adm_dialog()) ds->SetDefaultItemID(dialog_, kItemOK);
    }
    void update(int32_t id) override { is_.Update(ref(id)); }
    void invalidate(int32_t id) override { is_.Invalidate(ref(id)); }
    void set_picture_cursor(bool crossHair) override {
        is_.SetCursorID(ref(kItemPicture), host_plugin_ref(), crossHair ? kADMCrossCursorID : kADMFistCursorID);
    }

private:
    static ADMItemRef ref(int32_t id) {
        const ParameterBlock& pb = params();
        switch (id) {
            case kItemPicture: return static_cast<ADMItemRef>(pb.previewItem);
            case kItemShowMap: return static_cast<ADMItemRef>(pb.showMapItem);
            case kItemOnFocus: return static_cast<ADMItemRef>(pb.onFocusItem);
            case kItemZoomLabel: return static_cast<ADMItemRef>(pb.zoomLabelItem);
            default: return nullptr;
        }
    }
    const ADMItemSuite4& is_;
    ADMDialogRef dialog_;
};

// Runs a notifier's body with the host's default handling first.
template <class F>
void with_default(ADMItemRef item, ADMNotifierRef notifier, F&& body) {
    const ADMItemSuite4* is = adm_item();
    if (!is) return;
    callback_guard(is->GetDialog(item), [&] {
        is->DefaultNotify(item, notifier);
        AdmFront front(*is, is->GetDialog(item));
        body(*is, front);
    });
}

// The id of a popup's active entry, when the list exists and has entries.
bool active_entry_id(void* listRef, int32_t& id) {
    const ADMListSuite3* ls = adm_list();
    const ADMEntrySuite2* es = adm_entry();
    auto list = static_cast<ADMListRef>(listRef);
    if (!ls || !es || !list || ls->NumberOfEntries(list) < 1) return false;
    ADMEntryRef active = ls->GetActiveEntry(list);
    if (!active) return false;
    id = es->GetID(active);
    return true;
}

void popup_notify(ADMItemRef item, ADMNotifierRef notifier, void* list, ItemSetting setting) {
    with_default(item, notifier, [&](const ADMItemSuite4&, AdmFront& front) {
        int32_t id = 0;
        if (active_entry_id(list, id))
            entry_chosen(front, setting, id);
        else if (setting == ItemSetting::DistanceLayer)
            front.invalidate(kItemPicture);
    });
}

void float_notify(ADMItemRef item, ADMNotifierRef notifier, ItemSetting setting) {
    with_default(item, notifier,
                 [&](const ADMItemSuite4& is, AdmFront&) { number_edited(setting, is.GetFloatValue(item)); });
}

PictureEvent picture_event_of(ADMAction action) {
    switch (action) {
        case kADMButtonDownAction: return PictureEvent::Press;
        case kADMMouseMovedDownAction: return PictureEvent::MoveWithButton;
        case kADMButtonUpAction: return PictureEvent::Release;
        default: return PictureEvent::Other;
    }
}

}  // namespace

void VELUM_HOSTCALL ok_notify(ADMItemRef item, ADMNotifierRef notifier) {
    const ADMItemSuite4* is = adm_item();
    const ADMDialogSuite5* ds = adm_dialog();
    if (!is || !ds) return;
    ADMDialogRef dialog = is->GetDialog(item);
    callback_guard(dialog, [&] {
        accept_dialog();
        is->DefaultNotify(item, notifier);
        ds->EndModal(dialog, params().modalResult, 1);
    });
}

void VELUM_HOSTCALL cancel_notify(ADMItemRef item, ADMNotifierRef notifier) {
    const ADMItemSuite4* is = adm_item();
    const ADMDialogSuite5* ds = adm_dialog();
    if (!is || !ds) return;
    ADMDialogRef dialog = is->GetDialog(item);
    callback_guard(dialog, [&] {
        is->DefaultNotify(item, notifier);
        ds->EndModal(dialog, params().modalResult, 0);
        cancel_dialog();
    });
}

void VELUM_HOSTCALL preview_notify(ADMItemRef item, ADMNotifierRef notifier) {
    with_default(item, notifier, [&](const ADMItemSuite4&, AdmFront& front) { preview_pressed(front); });
}

void VELUM_HOSTCALL help_notify(ADMItemRef item, ADMNotifierRef) {
    callback_guard(dialog_of(item), [&] { open_help(item); });
}

void VELUM_HOSTCALL about_notify(ADMItemRef item, ADMNotifierRef) {
    ADMDialogRef dialog = dialog_of(item);
    callback_guard(dialog, [&] {
        auto box = std::make_unique<AboutBox>();
        copy_text(box->folder, params().pluginFolder, sizeof box->folder);
        show_about_box(*box);
        if (const ADMDialogSuite5* ds = adm_dialog()) ds->SetDefaultItemID(dialog, kItemOK);
    });
    // A failure kept inside the about box ends the main dialog too.
    if (failure_kept())
        if (const ADMDialogSuite5* ds = adm_dialog()) ds->EndModal(dialog, -1, 1);
}

void VELUM_HOSTCALL show_map_notify(ADMItemRef item, ADMNotifierRef notifier) {
    with_default(item, notifier, [&](const ADMItemSuite4& is, AdmFront& front) {
        show_map_switched(front, is.GetBooleanValue(item) != 0);
    });
}

void VELUM_HOSTCALL iris_shape_notify(ADMItemRef item, ADMNotifierRef notifier) {
    popup_notify(item, notifier, params().irisShapeList, ItemSetting::IrisShape);
}

void VELUM_HOSTCALL quality_notify(ADMItemRef item, ADMNotifierRef notifier) {
    popup_notify(item, notifier, params().qualityList, ItemSetting::Quality);
}

void VELUM_HOSTCALL distance_layer_notify(ADMItemRef item, ADMNotifierRef notifier) {
    popup_notify(item, notifier, params().distanceLayerList, ItemSetting::DistanceLayer);
}

void VELUM_HOSTCALL on_focus_notify(ADMItemRef item, ADMNotifierRef notifier) {
    float_notify(item, notifier, ItemSetting::OnFocusDistance);
}

void VELUM_HOSTCALL bokeh_amount_notify(ADMItemRef item, ADMNotifierRef notifier) {
    float_notify(item, notifier, ItemSetting::BokehAmount);
}

void VELUM_HOSTCALL hardness_notify(ADMItemRef item, ADMNotifierRef notifier) {
    float_notify(item, notifier, ItemSetting::Hardness);
}

void VELUM_HOSTCALL brightness_notify(ADMItemRef item, ADMNotifierRef notifier) {
    float_notify(item, notifier, ItemSetting::Brightness);
}

void VELUM_HOSTCALL precision_notify(ADMItemRef item, ADMNotifierRef notifier) {
    with_default(item, notifier, [&](const ADMItemSuite4& is, AdmFront&) {
        number_edited(ItemSetting::DistancePrecision, is.GetIntValue(item));
    });
}

void VELUM_HOSTCALL zoom_in_notify(ADMItemRef item, ADMNotifierRef notifier) {
    with_default(item, notifier, [&](const ADMItemSuite4&, AdmFront& front) { zoom_by(front, 1.25); });
}

void VELUM_HOSTCALL zoom_out_notify(ADMItemRef item, ADMNotifierRef notifier) {
    with_default(item, notifier, [&](const ADMItemSuite4&, AdmFront& front) { zoom_by(front, 0.8); });
}

ADMBoolean VELUM_HOSTCALL track_preview(ADMItemRef item, ADMTrackerRef tracker) {
    callback_guard(dialog_of(item), [&] {
        const ADMTrackerSuite1* ts = adm_tracker();
        const ADMItemSuite4* is = adm_item();
        if (!ts || !is) return;
        const PictureEvent event = picture_event_of(ts->GetAction(tracker));
        const bool shift = ts->TestModifier(tracker, kADMShiftKeyDownModifier) != 0;
        ADMPoint p{};
        ts->GetPoint(tracker, &p);
        AdmFront front(*is, is->GetDialog(item));
        picture_event(front, event, p.h, p.v, shift);
    });
    return 0;
}

ADMBoolean VELUM_HOSTCALL track_zoom_label(ADMItemRef item, ADMTrackerRef tracker) {
    callback_guard(dialog_of(item), [&] {
        const ADMTrackerSuite1* ts = adm_tracker();
        const ADMItemSuite4* is = adm_item();
        if (!ts || !is) return;
        const ADMAction action = ts->GetAction(tracker);
        if (action != kADMButtonDownAction && action != kADMButtonUpAction) return;
        AdmFront front(*is, is->GetDialog(item));
        zoom_reset(front);
    });
    return 0;
}

}  // namespace velum
