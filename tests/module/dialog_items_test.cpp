// The dialog's item table and the logic every front end shares: bounds, Tab
// order, the numeric fields' limits, the popups' opening entries, and the
// picture as a front end that paints it itself receives it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "entry/host_services.h"
#include "entry/parameter_block.h"
#include "hostapi/filter_record.h"
#include "ui/control_events.h"
#include "hostapi/filter_dialog_items.h"
#include "ui/main_dialog.h"
#include "ui/preview_pipeline.h"
#include "ui/preview_rendering.h"

namespace velum {
namespace {

// Keeps the module-wide record as it was around a test that edits it.
class SharedDialogLogic : public ::testing::Test {
protected:
    void SetUp() override {
        // The whole record is copied before the defaults are loaded, so a test starts from the
        // same values whatever ran before it.
        saved_ = std::make_unique<ParameterBlock>(params());
        load_parameter_defaults(params());
    }
    void TearDown() override {
        // Offscreens go first, while params() still holds them and the store they were made in is
        // still selected. Copying the saved record back earlier would overwrite the imageOffscreen
        // they are reached by.
        destroy_preview_offscreens();
        use_offscreen_store(OffscreenStore::Host);
        params() = *saved_;
    }

private:
    std::unique_ptr<ParameterBlock> saved_;
};

TEST(DialogItems, BoundsFollowTheLayoutForTheStandardAndALargerPreview) {
    struct Case {
        int W, H;
        int32_t id;
        ItemRect want;
    };
    // Rectangles are left, top, right, bottom. The OK button sits at W + 260 and H + 35, giving
    // 560 and 335 for a 300 preview, 660 and 435 for 400. The zoom label moves by half the growth
    // in width instead: its left edge goes from 135 to 185.
    const Case cases[] = {
        {300, 300, kItemOK, {560, 335, 620, 360}},      {300, 300, kItemCancel, {490, 335, 550, 360}},
        {300, 300, kItemPreview, {490, 300, 620, 325}}, {300, 300, kItemShowMap, {320, 300, 480, 325}},
        {300, 300, kItemIrisShape, {440, 10, 590, 30}}, {300, 300, kItemFocusHereLabel, {320, 135, 520, 155}},
        {300, 300, kItemPrecision, {440, 255, 480, 275}}, {300, 300, kItemPicture, {0, 0, 300, 300}},
        {300, 300, kItemZoomLabel, {135, 307, 165, 322}}, {300, 300, kItemZoomIn, {175, 305, 190, 320}},
        {300, 300, kItemZoomOut, {110, 305, 125, 320}},
        // W = H = 400: D = 340 + 130 = 470, Z = 185
        {400, 400, kItemOK, {660, 435, 720, 460}},      {400, 400, kItemZoomLabel, {185, 407, 215, 422}},
        {400, 400, kItemPicture, {0, 0, 400, 400}},     {400, 400, kItemBokehAmount, {540, 165, 580, 185}},
    };
    for (const Case& c : cases) {
        const DialogItem* item = dialog_item(c.id);
        ASSERT_NE(item, nullptr) << c.id;
        const ItemRect r = item_rect(*item, DialogLayout{c.W, c.H});
        EXPECT_EQ(r.left, c.want.left) << c.id << " at " << c.W;
        EXPECT_EQ(r.top, c.want.top) << c.id << " at " << c.W;
        EXPECT_EQ(r.right, c.want.right) << c.id << " at " << c.W;
        EXPECT_EQ(r.bottom, c.want.bottom) << c.id << " at " << c.W;
    }
    EXPECT_EQ(DialogLayout({300, 300}).width(), 630);
    EXPECT_EQ(DialogLayout({300, 300}).height(), 370);
    // The height is H + 70 for a 300 preview, but a 200 one gives 340 and not 270, so the dialog
    // does not shrink all the way with the picture.
    EXPECT_EQ(DialogLayout({300, 200}).height(), 340);
}

TEST(DialogItems, IdsAreUniqueAndTabReachesEveryControlOnce) {
    std::set<int32_t> ids, controls;
    for (const DialogItem& item : kDialogItems) {
        EXPECT_TRUE(ids.insert(item.id).second) << "id " << item.id << " twice";
        // These four kinds take the keyboard focus. A label or picture listed in kTabOrder would
        // make the set comparison below fail, as would one of these controls left out of it.
        const bool focusable = item.kind == ItemKind::PushButton || item.kind == ItemKind::CheckBox ||
                               item.kind == ItemKind::Popup || item.kind == ItemKind::NumberField;
        if (focusable) controls.insert(item.id);
    }
    // Two checks are needed. Comparing sets finds missing or extra ids but hides repeats: an order
    // 1, 2, 2 has the set 1, 2. Comparing the sizes, 3 against 2, then shows the repeat.
    std::multiset<int32_t> tab(std::begin(kTabOrder), std::end(kTabOrder));
    EXPECT_EQ(std::set<int32_t>(tab.begin(), tab.end()), controls);
    EXPECT_EQ(tab.size(), controls.size());
}

// The ids are the numbers a host that drives the dialogs item by item sends.
TEST(DialogItems, PublishedIdsKeepTheirNumbers) {
    const std::pair<int32_t, int32_t> cases[] = {
        {kItemOK, 1},
        {kItemCancel, 2},
        {kItemAbout, 3},
        {kItemHelp, 4},
        {kItemPicture, 8},
        {kItemPreview, 9},
        {kItemShowMap, 10},
        {kItemHardness, 12},
        {kItemHardnessLabel, 13},
        {kItemBrightness, 15},
        {kItemBrightnessLabel, 16},
        {kItemBokehAmount, 18},
        {kItemBokehAmountLabel, 19},
        {kItemOnFocus, 21},
        {kItemOnFocusLabel, 22},
        {kItemPrecision, 24},
        {kItemPrecisionLabel, 25},
        {kItemIrisShape, 26},
        {kItemIrisShapeLabel, 27},
        {kItemQuality, 28},
        {kItemQualityLabel, 29},
        {kItemDistanceLayer, 30},
        {kItemDistanceLayerLabel, 31},
        {kItemZoomIn, 32},
        {kItemZoomOut, 33},
        {kItemZoomLabel, 34},
        {kItemFocusHereLabel, 36},
        {kAboutOK, 1},
        {kAboutHelp, 3},
        {kAboutCredits, 6},
        {kAboutPicture, 7},
    };
    for (const auto& [id, number] : cases) EXPECT_EQ(id, number);
    // The first 27 rows above are the main dialog's items, so an item added to kDialogItems fails
    // here until its number is listed too. The four About rows number a separate dialog, which is
    // why 1 and 3 occur twice.
    EXPECT_EQ(std::size(kDialogItems), 27u);
}

TEST(DialogItems, AboutBoxItemsLieAtTheirFixedPlacesInCreationOrder) {
    struct Case {
        int32_t id;
        ItemKind kind;
        ItemRect want;
    };
    const Case cases[] = {
        {kAboutOK, ItemKind::PushButton, {330, 455, 390, 480}},
        {kAboutHelp, ItemKind::PushButton, {260, 455, 320, 480}},
        {kAboutCredits, ItemKind::Label, {10, 310, 390, 395}},
        {kAboutPicture, ItemKind::Picture, {0, 0, 400, 300}},
    };
    // The loop indexes both tables with the same i, so a difference in length has to stop the test
    // first. Pairing by position is also what checks the creation order.
    ASSERT_EQ(std::size(kAboutItems), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const DialogItem& item = kAboutItems[i];
        const Case& c = cases[i];
        EXPECT_EQ(item.id, c.id);
        EXPECT_EQ(item.kind, c.kind) << c.id;
        const ItemRect r = item_rect(item, DialogLayout{});
        EXPECT_EQ(r.left, c.want.left) << c.id;
        EXPECT_EQ(r.top, c.want.top) << c.id;
        EXPECT_EQ(r.right, c.want.right) << c.id;
        EXPECT_EQ(r.bottom, c.want.bottom) << c.id;
    }
}

TEST(DialogItems, NumericFieldsCarryTheirLimitsAndDecimals) {
    struct Case {
        int32_t id;
        float lo, hi;
        int decimals;
        ItemSetting setting;
    };
    // Limits are compared exactly, so 0.4f here must be the same float as in the item table.
    // Precision has no decimals because it is stored as a whole number.
    const Case cases[] = {
        {kItemOnFocus, 0.0f, 255.0f, 2, ItemSetting::OnFocusDistance},
        {kItemBokehAmount, 0.0f, 300.0f, 2, ItemSetting::BokehAmount},
        {kItemHardness, 0.4f, 2.0f, 2, ItemSetting::Hardness},
        {kItemBrightness, 0.4f, 6.0f, 2, ItemSetting::Brightness},
        {kItemPrecision, 1.0f, 128.0f, 0, ItemSetting::DistancePrecision},
    };
    for (const Case& c : cases) {
        const DialogItem* item = dialog_item(c.id);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->kind, ItemKind::NumberField);
        EXPECT_EQ(item->minimum, c.lo) << c.id;
        EXPECT_EQ(item->maximum, c.hi) << c.id;
        EXPECT_EQ(item->decimals, c.decimals) << c.id;
        EXPECT_EQ(item->setting, c.setting) << c.id;
    }
}

TEST(DialogItems, TypedValuesAreBroughtIntoTheLimitsAndToTheShownDecimals) {
    struct Case {
        int32_t id;
        double typed, want;
    };
    // A typed value is both limited and rounded: 12.345 becomes 12.35 with two decimals, and 10.6
    // becomes 11 with none. 255.004 ends at the limit of 255, and a value that is not a number
    // gives 0 for the focus distance. Hardness expects 0.4f, the float limit widened to double,
    // which differs from the double 0.4 by more than the comparison allows.
    const Case cases[] = {
        {kItemBokehAmount, 500.0, 300.0}, {kItemBokehAmount, -3.0, 0.0},  {kItemBokehAmount, 12.345, 12.35},
        {kItemBokehAmount, 12.0, 12.0},   {kItemHardness, 0.1, 0.4f},     {kItemBrightness, 7.5, 6.0},
        {kItemPrecision, 0.0, 1.0},       {kItemPrecision, 300.0, 128.0}, {kItemPrecision, 10.6, 11.0},
        {kItemOnFocus, 255.004, 255.0},   {kItemOnFocus, NAN, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(clamp_to_item(*dialog_item(c.id), c.typed), c.want) << c.id << " typed " << c.typed;
}

TEST_F(SharedDialogLogic, NumberEditsStoreTheSettingAndReadBack) {
    number_edited(ItemSetting::BokehAmount, 42.5);
    number_edited(ItemSetting::DistancePrecision, 17.0);
    number_edited(ItemSetting::OnFocusDistance, 128.0);
    EXPECT_FLOAT_EQ(params().bokehAmount, 42.5f);
    EXPECT_EQ(params().distancePrecision, 17);
    // 128 and 17 are held exactly by float and integer fields alike, so reading them back can be
    // checked without a wider tolerance.
    EXPECT_DOUBLE_EQ(setting_value(ItemSetting::OnFocusDistance), 128.0);
    EXPECT_DOUBLE_EQ(setting_value(ItemSetting::DistancePrecision), 17.0);
}

std::vector<PopupEntry> shapes(std::initializer_list<const char*> names) {
    std::vector<PopupEntry> entries;
    int32_t id = 0;
    // Ids count up from 0, so in these lists an entry's id equals its index.
    for (const char* n : names) entries.push_back({n, id++});
    return entries;
}

TEST_F(SharedDialogLogic, PopupsOpenWithTheStoredEntryElseTheirFallback) {
    ParameterBlock& pb = params();
    struct Case {
        ItemSetting setting;
        int32_t stored;
        std::vector<PopupEntry> entries;
        int wantIndex;
        int32_t wantStored;
    };
    // The wanted index is a place in the list, while the stored value is an entry's id. Quality
    // ids start at 1, so stored 4 opens at index 3, and stored 0 matches no entry and falls back
    // to index 0 with id 1. A missing shape falls back to "06" if it is listed, otherwise to the
    // first entry.
    const Case cases[] = {
        {ItemSetting::IrisShape, 2, shapes({"01", "06", "12"}), 2, 2},
        {ItemSetting::IrisShape, -1, shapes({"01", "06", "12"}), 1, 1},   // first run
        {ItemSetting::IrisShape, 9, shapes({"01", "06", "12"}), 1, 1},    // shapes removed
        {ItemSetting::IrisShape, 9, shapes({"01", "12"}), 0, 0},          // and no "06"
        {ItemSetting::Quality, 0, popup_entries(ItemSetting::Quality), 0, 1},
        {ItemSetting::Quality, 4, popup_entries(ItemSetting::Quality), 3, 4},
        {ItemSetting::DistanceLayer, 3, {{"none", 0}, {"depth", 1}}, 0, 0},
    };
    for (const Case& c : cases) {
        // A reference is needed here, because open_with_entry reads the stored value from the
        // record and writes the fallback back to the same field.
        int32_t& field = c.setting == ItemSetting::IrisShape ? pb.irisShapeIndex
                         : c.setting == ItemSetting::Quality ? pb.quality
                                                             : pb.distanceLayerIndex;
        field = c.stored;
        EXPECT_EQ(open_with_entry(c.setting, c.entries), c.wantIndex) << c.stored;
        EXPECT_EQ(field, c.wantStored) << c.stored;
    }
    pb.quality = 3;
    // An empty list has nothing to select, so the result is -1 and the stored quality stays at 3
    // rather than being replaced by a fallback.
    EXPECT_EQ(open_with_entry(ItemSetting::Quality, {}), -1);
    EXPECT_EQ(pb.quality, 3);
}

TEST_F(SharedDialogLogic, PopupEntriesListShapesLayersAndQualities) {
    ParameterBlock& pb = params();
    pb.shapeCount = 2;
    std::strcpy(pb.shapeNames[0], "06");
    std::strcpy(pb.shapeNames[1], "Tinted06");
    // The count includes the "none" entry, so 1 means that the document offers no layer.
    pb.layerListCount = 1;
    const std::vector<PopupEntry> s = popup_entries(ItemSetting::IrisShape);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].text, "Tinted06");
    EXPECT_EQ(s[1].id, 1);
    const std::vector<PopupEntry> layers = popup_entries(ItemSetting::DistanceLayer);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].text, "none");
    const std::vector<PopupEntry> q = popup_entries(ItemSetting::Quality);
    ASSERT_EQ(q.size(), 5u);
    EXPECT_EQ(q[0].text, "Auto(Speed)");
    // Quality ids run from 1, so the fifth entry has id 5.
    EXPECT_EQ(q[4].id, 5);
}

// A 4 x 4 picture window.
void small_window(ParameterBlock& pb) {
    pb.previewWidth = pb.previewHeight = 4;
    // Four pixels of four bytes make 16 bytes a row, so the tests' 64-byte buffers hold exactly
    // four rows.
    pb.previewRowBytes = 16;
}

TEST_F(SharedDialogLogic, ComposedPictureShowsTheRenderedWindowShiftedByTheMargin) {
    ParameterBlock& pb = params();
    small_window(pb);
    std::vector<uint8_t> out(64);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i);  // alpha, red, green, blue
    pb.Outbuffer = out.data();
    pb.previewRendered = 1;
    pb.previewOffsetX = -1;  // a view one pixel narrower than the window on each side
    pb.previewOffsetY = 0;
    std::vector<uint8_t> frame(64);
    compose_preview(frame.data(), 16);
    // The record only borrows the local vector's memory, so the pointer is cleared before the
    // vector goes.
    pb.Outbuffer = nullptr;
    const uint8_t grey[4] = {0x80, 0x80, 0x80, 0xFF};
    EXPECT_EQ(std::memcmp(&frame[0], grey, 4), 0);  // the margin
    // frame (1, 0) is Outbuffer (0, 0), turned into blue, green, red, alpha
    EXPECT_EQ(frame[4], 3);
    EXPECT_EQ(frame[5], 2);
    EXPECT_EQ(frame[6], 1);
    EXPECT_EQ(frame[7], 0);
    // frame (3, 2) is Outbuffer (2, 2)
    EXPECT_EQ(frame[2 * 16 + 12], 2 * 16 + 8 + 3);
}

TEST_F(SharedDialogLogic, ComposedPictureShowsTheViewInTheModulesOwnOffscreen) {
    ParameterBlock& pb = params();
    small_window(pb);
    // The store has to be chosen before create_image_offscreen, which makes the offscreen in it
    // with the previewSource size.
    use_offscreen_store(OffscreenStore::Memory);
    pb.previewSourceWidth = 2;
    pb.previewSourceHeight = 2;
    ASSERT_EQ(create_image_offscreen(), 1);
    ASSERT_EQ(offscreen_width(pb.imageOffscreen), 2);
    ASSERT_EQ(offscreen_height(pb.imageOffscreen), 2);
    int rowBytes = 0;
    uint8_t* px = begin_offscreen(pb.imageOffscreen, rowBytes);
    ASSERT_NE(px, nullptr);
    // Two pixels of four bytes fill a row without padding, so the loop below can write the 16
    // bytes of both rows in one go.
    ASSERT_EQ(rowBytes, 8);
    for (int i = 0; i < 16; ++i) px[i] = static_cast<uint8_t>(100 + i);
    end_offscreen(pb.imageOffscreen);
    pb.previewOffsetX = pb.previewOffsetY = -1;  // the 2 x 2 view centred in the 4 x 4 window
    std::vector<uint8_t> frame(64);
    compose_preview(frame.data(), 16);
    EXPECT_EQ(frame[0], 0x80);                       // outside the view
    EXPECT_EQ(frame[16 + 4], 100);                   // (1, 1) is view (0, 0)
    // View row 1 starts at byte 8 and the alpha of its second pixel is 7 further on, giving 115.
    // Unlike Outbuffer, the offscreen is already in the frame's byte order, so its bytes arrive
    // unswapped.
    EXPECT_EQ(frame[2 * 16 + 8 + 3], 100 + 8 + 7);   // (2, 2) is view (1, 1), its alpha byte
    EXPECT_EQ(frame[3 * 16 + 12], 0x80);
}

// A front end that paints the picture itself gets, after Preview of a window
// with nothing to blur, the view it showed before rather than grey.
TEST_F(SharedDialogLogic, ComposedPictureOfAWindowWithNothingToBlurIsTheView) {
    ParameterBlock& pb = params();
    small_window(pb);
    use_offscreen_store(OffscreenStore::Memory);
    pb.previewSourceWidth = 2;
    pb.previewSourceHeight = 2;
    pb.previewOffsetX = pb.previewOffsetY = -1;
    // Amount 0 together with layer 0, the "none" entry, leaves nothing to blur anywhere in the
    // window.
    pb.bokehAmount = 0.0f;
    pb.distanceLayerIndex = 0;
    ASSERT_EQ(create_image_offscreen(), 1);
    int rowBytes = 0;
    uint8_t* px = begin_offscreen(pb.imageOffscreen, rowBytes);
    ASSERT_NE(px, nullptr);
    // The fourth byte of a pixel is alpha and is set to 255, so the comparison at the end, which
    // includes alpha, works on opaque pixels.
    for (int i = 0; i < 16; ++i) px[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(100 + i);
    end_offscreen(pb.imageOffscreen);
    std::vector<uint8_t> in(64), out(64), sharp(64), previewed(64);
    pb.Inbuffer = in.data();
    pb.Outbuffer = out.data();
    // The reference picture is taken before rendering, while the view itself is being shown.
    compose_preview(sharp.data(), 16);
    EXPECT_EQ(render_preview(), 0);
    // This makes the second picture that of a finished preview. Without it the test could pass by
    // composing the sharp view twice.
    pb.previewRendered = 1;
    compose_preview(previewed.data(), 16);
    pb.Inbuffer = pb.Outbuffer = nullptr;
    // With offsets of -1 the 2 by 2 view covers columns and rows 1 and 2 of the window; the margin
    // around it is not compared.
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 3; ++x)
            EXPECT_EQ(std::memcmp(&previewed[y * 16 + 4 * x], &sharp[y * 16 + 4 * x], 4), 0) << x << "," << y;
}

// A host without the scaled read of the document (no ChannelPorts suite, no
// document description): the colour view samples the filter area's input.
TEST_F(SharedDialogLogic, ColourViewSamplesTheInputWhereTheHostHasNoScaledRead) {
    ParameterBlock& pb = params();
    SuiteRef& ports = suite_ref(Suite::ChannelPorts);
    // The suite pointer and the host's basic suite lie outside the record that TearDown restores,
    // so the test keeps them and puts them back itself.
    const void* keptPorts = ports.suite;
    SPBasicSuite* keptBasic = host_basic();
    ports.suite = nullptr;
    set_host(nullptr, host_plugin_ref());
    struct Case {
        int depth;
        std::vector<uint16_t> samples;  // 4 x 2 RGB pixels, interleaved
        uint8_t wantRed, wantGreen, wantBlue;  // of view pixel (1, 0): input pixel (2, 0)
    };
    std::vector<uint16_t> eight(24), sixteen(24);
    for (int i = 0; i < 24; ++i) eight[static_cast<std::size_t>(i)] = static_cast<uint16_t>(10 * i);
    sixteen[6] = 32768;
    sixteen[7] = 16384;
    sixteen[8] = 128;
    // At scale 0.5 view pixel 1 reads input pixel 2, whose samples are 6 to 8. The 8-bit ones pass
    // through as 60, 70, 80. The 16-bit ones are scaled from 32768 to 255: 16384 gives 127.5,
    // rounded to 128, and 128 gives 0.996, rounded to 1.
    const Case cases[] = {{8, eight, 60, 70, 80}, {16, sixteen, 255, 128, 1}};
    for (const Case& c : cases) {
        // The table keeps samples of both depths as 16-bit numbers; the host's buffer needs 24
        // bytes at depth 8 and 48 at depth 16. The wide samples are copied bytewise, in the
        // machine's own byte order.
        std::vector<uint8_t> input(c.samples.size() * (c.depth / 8));
        for (std::size_t i = 0; i < c.samples.size(); ++i) {
            if (c.depth == 8)
                input[i] = static_cast<uint8_t>(c.samples[i]);
            else
                std::memcpy(&input[2 * i], &c.samples[i], 2);
        }
        FilterRecord fr{};
        fr.inData = input.data();
        // Four pixels of three planes take 12 bytes a row at depth 8 and 24 at depth 16.
        fr.inRowBytes = 4 * 3 * (c.depth / 8);
        fr.inLoPlane = 0;
        fr.inHiPlane = 2;
        fr.depth = c.depth;
        pb.filterRecord = &fr;
        pb.visibleWidth = 4;
        pb.visibleHeight = 2;
        use_offscreen_store(OffscreenStore::Memory);
        pb.previewScale = 0.5;
        pb.previewSourceWidth = 2;
        pb.previewSourceHeight = 1;
        ASSERT_EQ(create_image_offscreen(), 1);
        EXPECT_EQ(image2Ofscr(), 1) << c.depth;
        int rowBytes = 0;
        const uint8_t* px = begin_offscreen(pb.imageOffscreen, rowBytes);
        ASSERT_NE(px, nullptr);
        // Offset 4 is the second pixel of the view, stored as blue, green, red, alpha, the reverse
        // of the input's colour order.
        EXPECT_EQ(px[4 + 0], c.wantBlue) << c.depth;
        EXPECT_EQ(px[4 + 1], c.wantGreen) << c.depth;
        EXPECT_EQ(px[4 + 2], c.wantRed) << c.depth;
        EXPECT_EQ(px[4 + 3], 255) << c.depth;
        end_offscreen(pb.imageOffscreen);
        // The offscreen is dropped after each depth, so the next pass cannot pass on pixels left
        // by this one.
        destroy_preview_offscreens();
        // fr lives for one pass of the loop, so the record must not keep its address.
        pb.filterRecord = nullptr;
    }
    ports.suite = keptPorts;
    set_host(keptBasic, host_plugin_ref());
}

}  // namespace
}  // namespace velum
