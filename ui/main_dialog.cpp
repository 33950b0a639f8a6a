// The dialog manager's main dialog, built item by item from the table, and
// the popups' entries every front end lists.
#include "ui/main_dialog.h"

#include <algorithm>
#include <string>
#include <vector>

#include "entry/host_services.h"
#include "entry/parameter_block.h"
#include "hostapi/plugin_api.h"
#include "ui/adm_access.h"
#include "ui/control_events.h"
#include "ui/preview_pipeline.h"

namespace velum {

namespace {

// The suites a build needs beyond the dialog and item suites: missing ones
// are raised after the modal call returns.
struct ListSuites {
    const ADMListSuite3* ls;
    const ADMEntrySuite2* es;
};
// Reached through fill_popup, so inside build_main_dialog's callback_guard: a suite that cannot be
// had stops the build with its result still 1.
ListSuites need_lists() {
    return ListSuites{need<ADMListSuite3>(Suite::ADMList), need<ADMEntrySuite2>(Suite::ADMEntry)};
}

// Positions run from 0 in the order popup_entries gives; the id is set apart from the position,
// and lookups and the stored settings go by id. A null entry is skipped but still uses up its
// position.
void insert_entries(const ListSuites& s, ADMListRef list, const std::vector<PopupEntry>& entries) {
    int32 index = 0;
    for (const PopupEntry& entry : entries) {
        ADMEntryRef e = s.ls->InsertEntry(list, index++);
        if (e) {
            s.es->SetText(e, entry.text.c_str());
            s.es->SetID(e, entry.id);
        }
    }
}

// Selects the entry with the id, else the entry with the fallback text, and
// returns the id of the entry that is then active.
int32 select_entry(const ListSuites& s, ADMListRef list, int32 id, const char* fallback) {
    // GetEntry looks up by entry id, not by list position; IndexEntry would be the one for
    // positions.
    if (ADMEntryRef e = s.ls->GetEntry(list, id)) {
        s.es->Select(e, 1);
        return id;
    }
    s.ls->SelectByText(list, fallback);
    ADMEntryRef active = s.ls->GetActiveEntry(list);
    // With no active entry, because the fallback text matched nothing, the id passed in comes back
    // and the caller's setting stays as it was.
    return active ? s.es->GetID(active) : id;
}

// Fills the list, then makes the stored setting and the selected entry agree, so that what the
// popup shows is what a render uses even if the user never touches it.
void fill_popup(ItemSetting setting, ADMListRef list) {
    ParameterBlock& pb = params();
    const ListSuites s = need_lists();
    insert_entries(s, list, popup_entries(setting));
    switch (setting) {
        case ItemSetting::IrisShape:
            // With 12 shapes and a stored index of 40, no entry has id 40, so "06" is selected; if
            // it is the sixth shape, its id 5 becomes the stored index.
            pb.irisShapeIndex = select_entry(s, list, pb.irisShapeIndex, kFallbackShape);
            break;
        case ItemSetting::DistanceLayer:
            // A different id back means the stored layer is not in the list: a stored 7 with three
            // layers selects "none", gets 0 back and is reset to 0.
            if (select_entry(s, list, pb.distanceLayerIndex, "none") != pb.distanceLayerIndex)
                pb.distanceLayerIndex = 0;
            break;
        case ItemSetting::Quality:
            // Unlike the other two popups, the fallback id comes straight from the table, so
            // quality ends up valid without asking the list what is active.
            if (ADMEntryRef e = s.ls->GetEntry(list, pb.quality)) {
                s.es->Select(e, 1);
                break;
            }
            s.ls->SelectByText(list, kQualities[0].text);
            pb.quality = kQualities[0].id;
            break;
        default: break;
    }
}

// Covers the items whose builders set a notifier: buttons, check box, popups and number fields.
// The picture and the zoom label work through track routines and are not listed. A new item of
// those kinds needs a case here, else it gets a null notifier.
ADMItemNotifyProc notifier_of(int32 id) {
    switch (id) {
        case kItemOK: return ok_notify;
        case kItemCancel: return cancel_notify;
        case kItemPreview: return preview_notify;
        case kItemHelp: return help_notify;
        case kItemAbout: return about_notify;
        case kItemShowMap: return show_map_notify;
        case kItemIrisShape: return iris_shape_notify;
        case kItemDistanceLayer: return distance_layer_notify;
        case kItemQuality: return quality_notify;
        case kItemOnFocus: return on_focus_notify;
        case kItemBokehAmount: return bokeh_amount_notify;
        case kItemHardness: return hardness_notify;
        case kItemBrightness: return brightness_notify;
        case kItemPrecision: return precision_notify;
        case kItemZoomIn: return zoom_in_notify;
        case kItemZoomOut: return zoom_out_notify;
        default: return nullptr;
    }
}

// Returns a reference so that build_popup can store the list in the parameter block through it.
// Call it for the three popup settings only: anything else lands on the quality list.
void*& popup_list_ref(ItemSetting setting) {
    ParameterBlock& pb = params();
    switch (setting) {
        case ItemSetting::IrisShape: return pb.irisShapeList;
        case ItemSetting::DistanceLayer: return pb.distanceLayerList;
        default: return pb.qualityList;
    }
}

void build_push_button(const ADMDialogSuite5& ds, const ADMItemSuite4& is, ADMDialogRef dialog, ADMItemRef item,
                       const DialogItem& it) {
    if (it.id == kItemOK) ds.SetDefaultItemID(dialog, kItemOK);
    is.SetText(item, it.label);
    is.SetNotifyProc(item, notifier_of(it.id));
    // Ties the Escape key to Cancel, as the default item id above ties Return to OK.
    if (it.id == kItemCancel) ds.SetCancelItemID(dialog, kItemCancel);
}

void build_check_box(const ADMItemSuite4& is, ADMItemRef item, const DialogItem& it) {
    is.SetText(item, it.label);
    is.SetNotifyProc(item, notifier_of(it.id));
    // Starts unchecked to match showDistanceMap, which prepare_main_dialog has just cleared.
    is.SetBooleanValue(item, 0);
    params().showMapItem = item;
}

void build_popup(const ADMItemSuite4& is, ADMItemRef item, const DialogItem& it) {
    void*& list = popup_list_ref(it.setting);
    is.SetNotifyProc(item, notifier_of(it.id));
    list = is.GetList(item);
    fill_popup(it.setting, static_cast<ADMListRef>(list));
}

// Integers for a field without decimals, floats otherwise.
void build_number_field(const ADMItemSuite4& is, ADMItemRef item, const DialogItem& it) {
    is.SetUnits(item, kADMNoUnits);
    if (it.decimals == 0) {
        // The cast drops any fraction; setting_value returns a double for integer settings too.
        is.SetIntValue(item, static_cast<int32>(setting_value(it.setting)));
        is.SetMinIntValue(item, static_cast<int32>(it.minimum));
        is.SetMaxIntValue(item, static_cast<int32>(it.maximum));
    } else {
        is.SetFloatValue(item, static_cast<float>(setting_value(it.setting)));
        is.SetMinFloatValue(item, it.minimum);
        is.SetMaxFloatValue(item, it.maximum);
    }
    is.SetPrecision(item, it.decimals);
    is.SetNotifyProc(item, notifier_of(it.id));
    // The one number field whose item is kept, because its value can also change from outside the
    // field, by Shift+Click in the picture.
    if (it.id == kItemOnFocus) params().onFocusItem = item;
}

void build_picture(const ADMItemSuite4& is, ADMItemRef item) {
    params().previewItem = item;
    is.SetDrawProc(item, draw_preview);
    is.SetTrackProc(item, track_preview);
    // Adds the Shift key's press and release to the events the track routine receives. The item's
    // existing mask is read and kept, since setting the two bits alone would drop the mouse
    // events.
    is.SetMask(item, is.GetMask(item) | kADMShiftKeyDownMask | kADMShiftKeyUpMask);
    is.SetCursorID(item, host_plugin_ref(), kADMFistCursorID);
}

void build_zoom_label(const ADMItemSuite4& is, ADMItemRef item) {
    params().zoomLabelItem = item;
    char zoomText[32];
    // Reads previewScale, so the covering zoom must be set before the dialog is built. The
    // percentage is truncated: a scale of 0.756 shows as 75%.
    format_zoom_label(zoomText, sizeof zoomText);
    is.SetText(item, zoomText);
    is.SetJustify(item, kADMCenterJustify);
    is.SetTrackProc(item, track_zoom_label);
}

// Creates one item of the table and configures it for its kind.
void build_item(const ADMDialogSuite5& ds, const ADMItemSuite4& is, ADMDialogRef dialog, const DialogItem& it,
                const DialogLayout& layout) {
    ADMItemRef item = create_table_item(ds, dialog, it, layout);
    // Each kind of item has its own builder; a kind added to the table without a case here would
    // be created but left unconfigured.
    switch (it.kind) {
        case ItemKind::PushButton: build_push_button(ds, is, dialog, item, it); break;
        case ItemKind::CheckBox: build_check_box(is, item, it); break;
        case ItemKind::Label: is.SetText(item, it.label); break;
        case ItemKind::Popup: build_popup(is, item, it); break;
        case ItemKind::NumberField: build_number_field(is, item, it); break;
        case ItemKind::Picture: build_picture(is, item); break;
        case ItemKind::ZoomLabel: build_zoom_label(is, item); break;
    }
}

}  // namespace

// The single source of the popups' texts and ids, for the dialog manager's lists and for front
// ends with their own. A setting that has no popup gives an empty vector, which open_with_entry
// answers with -1.
std::vector<PopupEntry> popup_entries(ItemSetting setting) {
    const ParameterBlock& pb = params();
    std::vector<PopupEntry> entries;
    switch (setting) {
        case ItemSetting::IrisShape:
            // The id is the index into shapeNames, held to the array's size as well as to the
            // scanned count.
            for (int i = 0; i < std::min(pb.shapeCount, kMaxShapes); ++i) entries.push_back({pb.shapeNames[i], i});
            break;
        case ItemSetting::DistanceLayer:
            entries.push_back({"none", 0});
            // Slot 0 is taken by "none", so a count of 4 lists layers 1 to 3. A missing descriptor
            // or name still gets an entry, with empty text, to keep the id equal to the layerList
            // index.
            for (int i = 1; i < std::min(pb.layerListCount, kLayerListEntries); ++i) {
                const ReadLayerDesc* layer = pb.layerList[i];
                entries.push_back({layer && layer->name ? layer->name : "", i});
            }
            break;
        case ItemSetting::Quality:
            for (const QualityEntry& q : kQualities) entries.push_back({q.text, q.id});
            break;
        default: break;
    }
    return entries;
}

int open_with_entry(ItemSetting setting, const std::vector<PopupEntry>& entries) {
    ParameterBlock& pb = params();
    int32_t* stored = setting == ItemSetting::IrisShape       ? &pb.irisShapeIndex
                      : setting == ItemSetting::DistanceLayer ? &pb.distanceLayerIndex
                      : setting == ItemSetting::Quality       ? &pb.quality
                                                              : nullptr;
    if (!stored || entries.empty()) return -1;
    auto find = [&](auto&& match) {
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (match(entries[i])) return static_cast<int>(i);
        return -1;
    };
    // Index and id are separate things: the match is on the id, the result is the position. With
    // 12 shapes and a stored 40 nothing matches, so the next step looks for "06"; found at
    // position 5, it returns 5 and stores that entry's id.
    int index = find([&](const PopupEntry& e) { return e.id == *stored; });
    if (index < 0 && setting == ItemSetting::IrisShape)
        index = find([](const PopupEntry& e) { return e.text == kFallbackShape; });
    // The first entry is "none" for the layers and the first table entry for the quality, so only
    // the shapes need a search by name.
    if (index < 0) index = 0;
    *stored = entries[static_cast<std::size_t>(index)].id;
    return index;
}

int32 VELUM_HOSTCALL build_main_dialog(ADMDialogRef dialog) {
    const ADMDialogSuite5* ds = adm_dialog();
    const ADMItemSuite4* is = adm_item();
    if (!ds || !is) return 1;
    // Cleared only as the last step inside the guard, so a failure at any item leaves 1 and the
    // half-built dialog is not shown.
    int32 built = 1;
    callback_guard(nullptr, [&] {
        ParameterBlock& pb = params();
        // The drag state outlives a dialog; without this, one closed in mid-drag would leave the
        // next one dragging.
        drag_state() = DragState{};
        const DialogLayout layout{pb.previewWidth, pb.previewHeight};
        ds->Size(dialog, layout.width(), layout.height());
        ds->SetText(dialog, kDialogTitle);
        for (const DialogItem& it : kDialogItems) build_item(*ds, *is, dialog, it, layout);
        ds->Move(dialog, 300, 150);
        built = 0;
    });
    return built;
}

void prepare_main_dialog() {
    ParameterBlock& pb = params();
    const int PW = pb.previewWidth, PH = pb.previewHeight;
    const int VW = pb.visibleWidth, VH = pb.visibleHeight;
    // The larger ratio makes the image fill the window in both directions, overhanging in one. A
    // 400x300 window on an 800x400 area gives 0.5 and 0.75, so 0.75: the image is 600x300. The
    // casts prevent integer division, which would give 0 here, and an empty area takes 1.0 instead
    // of dividing by zero.
    const double cover = (VW > 0 && VH > 0)
                             ? std::max(static_cast<double>(PW) / VW, static_cast<double>(PH) / VH)
                             : 1.0;
    // Must come before image2Ofscr, which fills the offscreens that setting the scale creates.
    set_preview_scale(cover);
    image2Ofscr();
    pb.previewRendered = 0;
    pb.showDistanceMap = 0;
    // Only OK renders; a dialog that ends any other way has done nothing.
    pb.runStatus = 1;
}

int run_main_dialog() {
    prepare_main_dialog();
    const ADMDialogSuite5* ds = need<ADMDialogSuite5>(Suite::ADMDialog);
    const int result = ds->Modal(nullptr, kDialogTitle, 0, kADMModalDialogStyle, build_main_dialog, nullptr, 0);
    // A failure kept by a callback is raised only now, when the host's own modal loop has been
    // left and no host frames lie between it and the handler.
    raise_kept_failure();
    return result;
}

}  // namespace velum
