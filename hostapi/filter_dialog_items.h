// The filter's main dialog items as the module publishes them: id, kind,
// label, bounds, limits, decimal places and the setting an item edits, in
// creation order. The module's front ends build their dialogs from it, and a
// host that drives the dialog item by item (ours, its tests) addresses items
// through it rather than by bare numbers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velum {

// Item ids.
inline constexpr int32_t kItemOK = 1;
inline constexpr int32_t kItemCancel = 2;
inline constexpr int32_t kItemAbout = 3;
inline constexpr int32_t kItemHelp = 4;
inline constexpr int32_t kItemPicture = 8;
inline constexpr int32_t kItemPreview = 9;
inline constexpr int32_t kItemShowMap = 10;
inline constexpr int32_t kItemHardness = 12;
inline constexpr int32_t kItemBrightness = 15;
inline constexpr int32_t kItemBokehAmount = 18;
inline constexpr int32_t kItemOnFocus = 21;
inline constexpr int32_t kItemPrecision = 24;
inline constexpr int32_t kItemIrisShape = 26;
inline constexpr int32_t kItemQuality = 28;
inline constexpr int32_t kItemDistanceLayer = 30;
inline constexpr int32_t kItemZoomIn = 32;
inline constexpr int32_t kItemZoomOut = 33;
inline constexpr int32_t kItemZoomLabel = 34;
// The labels beside the settings.
inline constexpr int32_t kItemHardnessLabel = 13;
inline constexpr int32_t kItemBrightnessLabel = 16;
inline constexpr int32_t kItemBokehAmountLabel = 19;
inline constexpr int32_t kItemOnFocusLabel = 22;
inline constexpr int32_t kItemPrecisionLabel = 25;
inline constexpr int32_t kItemIrisShapeLabel = 27;
inline constexpr int32_t kItemQualityLabel = 29;
inline constexpr int32_t kItemDistanceLayerLabel = 31;
inline constexpr int32_t kItemFocusHereLabel = 36;

enum class ItemKind { PushButton, CheckBox, Label, ZoomLabel, Popup, NumberField, Picture };

// What an item edits in the settings record.
enum class ItemSetting {
    None,
    ShowDistanceMap,
    IrisShape,
    DistanceLayer,
    Quality,
    OnFocusDistance,
    BokehAmount,
    Hardness,
    Brightness,
    DistancePrecision,
};

// A coordinate as an offset from an edge of the layout: 0, the preview width
// W, the preview height H, the dialog height D or the zoom label's left Z.
enum class Edge { Zero, W, H, D, Z };
struct Coord {
    Edge edge;
    int offset;
};

struct DialogItem {
    int32_t id;
    ItemKind kind;
    const char* label;  // nullptr for popups, fields and the picture
    Coord left, top, right, bottom;
    float minimum = 0.0f, maximum = 0.0f;  // numeric fields only
    int decimals = 0;
    ItemSetting setting = ItemSetting::None;
};

inline constexpr DialogItem kDialogItems[] = {
    {kItemOK, ItemKind::PushButton, "OK", {Edge::W, 260}, {Edge::D, -35}, {Edge::W, 320}, {Edge::D, -10}},
    {kItemCancel, ItemKind::PushButton, "Cancel", {Edge::W, 190}, {Edge::D, -35}, {Edge::W, 250}, {Edge::D, -10}},
    {kItemPreview, ItemKind::PushButton, "Preview", {Edge::W, 190}, {Edge::D, -70}, {Edge::W, 320}, {Edge::D, -45}},
    {kItemHelp, ItemKind::PushButton, "Help", {Edge::W, 20}, {Edge::D, -35}, {Edge::W, 80}, {Edge::D, -10}},
    {kItemAbout, ItemKind::PushButton, "About", {Edge::W, 90}, {Edge::D, -35}, {Edge::W, 150}, {Edge::D, -10}},
    {kItemShowMap, ItemKind::CheckBox, "Show Distance Map", {Edge::W, 20}, {Edge::D, -70}, {Edge::W, 180},
     {Edge::D, -45}, 0, 0, 0, ItemSetting::ShowDistanceMap},
    {kItemIrisShapeLabel, ItemKind::Label, "Iris Shape:", {Edge::W, 20}, {Edge::Zero, 15}, {Edge::W, 130}, {Edge::Zero, 35}},
    {kItemIrisShape, ItemKind::Popup, nullptr, {Edge::W, 140}, {Edge::Zero, 10}, {Edge::W, 290}, {Edge::Zero, 30},
     0, 0, 0, ItemSetting::IrisShape},
    {kItemDistanceLayerLabel, ItemKind::Label, "Distance Layer:", {Edge::W, 20}, {Edge::Zero, 45}, {Edge::W, 130}, {Edge::Zero, 65}},
    {kItemDistanceLayer, ItemKind::Popup, nullptr, {Edge::W, 140}, {Edge::Zero, 40}, {Edge::W, 290},
     {Edge::Zero, 60}, 0, 0, 0, ItemSetting::DistanceLayer},
    {kItemQualityLabel, ItemKind::Label, "Quality:", {Edge::W, 20}, {Edge::Zero, 75}, {Edge::W, 130}, {Edge::Zero, 95}},
    {kItemQuality, ItemKind::Popup, nullptr, {Edge::W, 140}, {Edge::Zero, 70}, {Edge::W, 290}, {Edge::Zero, 90},
     0, 0, 0, ItemSetting::Quality},
    {kItemOnFocusLabel, ItemKind::Label, "On-Focus Distance:", {Edge::W, 20}, {Edge::Zero, 105}, {Edge::W, 130},
     {Edge::Zero, 125}},
    {kItemOnFocus, ItemKind::NumberField, nullptr, {Edge::W, 140}, {Edge::Zero, 100}, {Edge::W, 180},
     {Edge::Zero, 120}, 0.0f, 255.0f, 2, ItemSetting::OnFocusDistance},
    {kItemFocusHereLabel, ItemKind::Label, "Focus Here: Shift+Click", {Edge::W, 20}, {Edge::Zero, 135}, {Edge::W, 220},
     {Edge::Zero, 155}},
    {kItemBokehAmountLabel, ItemKind::Label, "Bokeh Amount:", {Edge::W, 20}, {Edge::Zero, 170}, {Edge::W, 130}, {Edge::Zero, 190}},
    {kItemBokehAmount, ItemKind::NumberField, nullptr, {Edge::W, 140}, {Edge::Zero, 165}, {Edge::W, 180},
     {Edge::Zero, 185}, 0.0f, 300.0f, 2, ItemSetting::BokehAmount},
    {kItemHardnessLabel, ItemKind::Label, "Hardness:", {Edge::W, 20}, {Edge::Zero, 200}, {Edge::W, 130}, {Edge::Zero, 220}},
    {kItemHardness, ItemKind::NumberField, nullptr, {Edge::W, 140}, {Edge::Zero, 195}, {Edge::W, 180},
     {Edge::Zero, 215}, 0.4f, 2.0f, 2, ItemSetting::Hardness},
    {kItemBrightnessLabel, ItemKind::Label, "Brightness:", {Edge::W, 20}, {Edge::Zero, 230}, {Edge::W, 130}, {Edge::Zero, 250}},
    {kItemBrightness, ItemKind::NumberField, nullptr, {Edge::W, 140}, {Edge::Zero, 225}, {Edge::W, 180},
     {Edge::Zero, 245}, 0.4f, 6.0f, 2, ItemSetting::Brightness},
    {kItemPrecisionLabel, ItemKind::Label, "Distance Precision:", {Edge::W, 20}, {Edge::Zero, 260}, {Edge::W, 130},
     {Edge::Zero, 280}},
    {kItemPrecision, ItemKind::NumberField, nullptr, {Edge::W, 140}, {Edge::Zero, 255}, {Edge::W, 180},
     {Edge::Zero, 275}, 1.0f, 128.0f, 0, ItemSetting::DistancePrecision},
    {kItemPicture, ItemKind::Picture, nullptr, {Edge::Zero, 0}, {Edge::Zero, 0}, {Edge::W, 0}, {Edge::H, 0}},
    {kItemZoomLabel, ItemKind::ZoomLabel, nullptr, {Edge::Z, 0}, {Edge::H, 7}, {Edge::Z, 30}, {Edge::H, 22}},
    {kItemZoomIn, ItemKind::PushButton, "+", {Edge::Z, 40}, {Edge::H, 5}, {Edge::Z, 55}, {Edge::H, 20}},
    {kItemZoomOut, ItemKind::PushButton, "-", {Edge::Z, -25}, {Edge::H, 5}, {Edge::Z, -10}, {Edge::H, 20}},
};

// The native dialog's Tab order: the settings top to bottom, then the buttons
// row by row, left to right, then the zoom buttons under the picture.
inline constexpr int32_t kTabOrder[] = {
    kItemIrisShape, kItemDistanceLayer, kItemQuality, kItemOnFocus, kItemBokehAmount, kItemHardness,
    kItemBrightness, kItemPrecision, kItemShowMap, kItemPreview, kItemHelp, kItemAbout, kItemCancel,
    kItemOK, kItemZoomOut, kItemZoomIn,
};

// The dialog's size and the layout's edges for a preview of W x H.
struct DialogLayout {
    int W, H;
    int width() const { return W + 330; }
    int height() const { return 340 + (H > 270 ? H - 270 : 0); }
    int zoom_left() const { return (W - 30) / 2; }
    int at(Coord c) const {
        switch (c.edge) {
            case Edge::W: return W + c.offset;
            case Edge::H: return H + c.offset;
            case Edge::D: return height() + c.offset;
            case Edge::Z: return zoom_left() + c.offset;
            case Edge::Zero: break;
        }
        return c.offset;
    }
};

struct ItemRect {
    int left, top, right, bottom;
};
inline ItemRect item_rect(const DialogItem& item, const DialogLayout& layout) {
    return ItemRect{layout.at(item.left), layout.at(item.top), layout.at(item.right), layout.at(item.bottom)};
}

// The table's entry for an id; nullptr for an id the dialog does not have.
inline const DialogItem* dialog_item(int32_t id) {
    for (const DialogItem& item : kDialogItems)
        if (item.id == id) return &item;
    return nullptr;
}

// The Quality popup's entries: text and id (the stored quality value).
struct QualityEntry {
    const char* text;
    int32_t id;
};
inline constexpr QualityEntry kQualities[] = {
    {"Auto(Speed)", 1}, {"Auto(Quality)", 2}, {"Low", 3}, {"Normal", 4}, {"High", 5},
};

// The native dialog's last Distance Layer entry, which opens the system's
// file dialog to choose a grey image file as the distance; its entry id is
// no source's index.
inline constexpr const char* kDistanceFileEntry = "Distance file...";
inline constexpr int32_t kDistanceFileEntryId = -1;

inline constexpr const char* kDialogTitle = "Velumbrant8.0";

// ---- the about box: a fixed layout of kAboutWidth x kAboutHeight, in
// creation order. The credits' text is the module's credit text.
inline constexpr int32_t kAboutOK = 1;
inline constexpr int32_t kAboutHelp = 3;
inline constexpr int32_t kAboutCredits = 6;
inline constexpr int32_t kAboutPicture = 7;
inline constexpr int kAboutWidth = 400, kAboutHeight = 490;
inline constexpr const char* kAboutTitle = "About Velumbrant8.0";

inline constexpr DialogItem kAboutItems[] = {
    {kAboutOK, ItemKind::PushButton, "OK", {Edge::Zero, 330}, {Edge::Zero, 455}, {Edge::Zero, 390},
     {Edge::Zero, 480}},
    {kAboutHelp, ItemKind::PushButton, "Help", {Edge::Zero, 260}, {Edge::Zero, 455}, {Edge::Zero, 320},
     {Edge::Zero, 480}},
    {kAboutCredits, ItemKind::Label, nullptr, {Edge::Zero, 10}, {Edge::Zero, 310}, {Edge::Zero, 390},
     {Edge::Zero, 395}},
    {kAboutPicture, ItemKind::Picture, nullptr, {Edge::Zero, 0}, {Edge::Zero, 0}, {Edge::Zero, kAboutWidth},
     {Edge::Zero, 300}},
};

}  // namespace velum
