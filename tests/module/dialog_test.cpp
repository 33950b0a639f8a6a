// The main dialog through the headless dialog manager: layout, popups and
// fields, zoom and scrolling, Shift+Click, Preview, OK and Cancel, about box
// and help.
#include <algorithm>
#include <cstring>

#include "entry/host_services.h"

#include "engine/allocation.h"
#include "entry/distance_sources.h"
#include "engine/rendering.h"
#include "tests/module/dialog_fixture.h"
#include "tests/support/shape_tiffs.h"
#include "ui/control_events.h"
#include "ui/preview_pipeline.h"

namespace velum::test {
namespace {

using host::Dialog;
using host::Item;
using host::UserAction;

std::string shown(const Dialog& d, int32 id) {
    const Item* i = d.item(id);
    return i ? i->shown_text() : std::string("<no item>");
}

TEST_F(DialogTest, BuildsEveryItemInOrderWithItsBoundsAndFirstRunFallbacks) {
    add_layer(doc, "depth A", [](int, int) { return 10u; });
    add_layer(doc, "depth B", [](int, int) { return 20u; });
    bool checked = false;
    auto r = run({check([&](Dialog& d) {
                      checked = true;
                      EXPECT_EQ(d.title, "Velumbrant8.0");
                      EXPECT_EQ(d.width, 630);
                      EXPECT_EQ(d.height, 370);
                      EXPECT_EQ(d.x, 300);
                      EXPECT_EQ(d.y, 150);
                      EXPECT_EQ(d.defaultItemID, kItemOK);
                      EXPECT_EQ(d.cancelItemID, kItemCancel);
                      const int32 order[] = {
                          kItemOK, kItemCancel, kItemPreview, kItemHelp, kItemAbout, kItemShowMap,
                          kItemIrisShapeLabel, kItemIrisShape,
                          kItemDistanceLayerLabel, kItemDistanceLayer,
                          kItemQualityLabel, kItemQuality,
                          kItemOnFocusLabel, kItemOnFocus, kItemFocusHereLabel,
                          kItemBokehAmountLabel, kItemBokehAmount,
                          kItemHardnessLabel, kItemHardness,
                          kItemBrightnessLabel, kItemBrightness,
                          kItemPrecisionLabel, kItemPrecision,
                          kItemPicture, kItemZoomLabel, kItemZoomIn, kItemZoomOut};
                      ASSERT_EQ(d.items.size(), std::size(order));
                      for (size_t k = 0; k < d.items.size(); ++k) EXPECT_EQ(d.items[k]->id, order[k]) << k;
                      struct B {
                          int32 id;
                          ADMRect r;
                      };
                      const B bounds[] = {{kItemOK, {560, 335, 620, 360}},
                                          {kItemPreview, {490, 300, 620, 325}},
                                          {kItemShowMap, {320, 300, 480, 325}},
                                          {kItemIrisShape, {440, 10, 590, 30}},
                                          {kItemPrecision, {440, 255, 480, 275}},
                                          {kItemPicture, {0, 0, 300, 300}},
                                          {kItemZoomLabel, {135, 307, 165, 322}},
                                          {kItemZoomIn, {175, 305, 190, 320}},
                                          {kItemZoomOut, {110, 305, 125, 320}}};
                      for (const B& b : bounds) {
                          const ADMRect& got = d.item(b.id)->bounds;
                          EXPECT_EQ(got.left, b.r.left) << b.id;
                          EXPECT_EQ(got.top, b.r.top) << b.id;
                          EXPECT_EQ(got.right, b.r.right) << b.id;
                          EXPECT_EQ(got.bottom, b.r.bottom) << b.id;
                      }
                      EXPECT_EQ(shown(d, kItemIrisShape), "06");
                      EXPECT_EQ(params().irisShapeIndex, 1);
                      EXPECT_EQ(shown(d, kItemQuality), "Auto(Speed)");
                      EXPECT_EQ(params().quality, 1);
                      EXPECT_EQ(shown(d, kItemDistanceLayer), "none");
                      // "none", the image layer itself, then the two depth layers
                      ASSERT_EQ(d.item(kItemDistanceLayer)->list->entries.size(), 4u);
                      EXPECT_EQ(d.item(kItemDistanceLayer)->list->entries[3]->text, "depth B");
                      EXPECT_EQ(d.item(kItemDistanceLayer)->list->entries[3]->id, 3);
                      EXPECT_EQ(shown(d, kItemOnFocus), "0.00");
                      EXPECT_EQ(shown(d, kItemBokehAmount), "20.00");
                      EXPECT_EQ(shown(d, kItemHardness), "1.00");
                      EXPECT_EQ(shown(d, kItemBrightness), "1.00");
                      EXPECT_EQ(shown(d, kItemPrecision), "10");
                      EXPECT_EQ(shown(d, kItemZoomLabel), "100%");
                      EXPECT_EQ(d.item(kItemPicture)->cursorID, kADMFistCursorID);
                      EXPECT_FALSE(d.item(kItemShowMap)->checked);
                  }),
                  click(kItemCancel)});
    EXPECT_TRUE(checked);
    EXPECT_EQ(r.outcome, host::RunOutcome::cancelled);
    EXPECT_EQ(host::dialog_manager().live_images(), 0);
}

TEST_F(DialogTest, StoredShapeIndexBeyondTheListFallsBackToShape06) {
    ASSERT_EQ(run({click(kItemOK)}).outcome, host::RunOutcome::done);  // stores the settings
    auto* stored = reinterpret_cast<ParameterBlock*>(session->data_handle_bytes()->data());
    stored->irisShapeIndex = 9;
    stored->quality = 4;
    run({check([](Dialog& d) {
             EXPECT_EQ(shown(d, kItemIrisShape), "06");
             EXPECT_EQ(params().irisShapeIndex, 1);
             EXPECT_EQ(shown(d, kItemQuality), "Normal");
         }),
         click(kItemCancel)});
}

TEST_F(DialogTest, FieldsStoreTypedValuesBroughtToTheirLimits) {
    run({UserAction::type(kItemOnFocus, "127.5"), UserAction::type(kItemBokehAmount, "400"), UserAction::type(kItemHardness, "0.1"),
         UserAction::type(kItemBrightness, "2.345"), UserAction::type(kItemPrecision, "0"),
         UserAction::choose(kItemQuality, "High"), UserAction::choose(kItemIrisShape, "08"),
         check([](Dialog& d) {
             const ParameterBlock& pb = params();
             EXPECT_FLOAT_EQ(pb.onFocusDistance, 127.5f);
             EXPECT_FLOAT_EQ(pb.bokehAmount, 300.0f);
             EXPECT_EQ(pb.hardness, 0.4f);  // the single-precision minimum itself
             EXPECT_FLOAT_EQ(pb.brightness, 2.35f);
             EXPECT_EQ(pb.distancePrecision, 1);
             EXPECT_EQ(pb.quality, 5);
             EXPECT_EQ(pb.irisShapeIndex, 2);
             EXPECT_EQ(shown(d, kItemBokehAmount), "300.00");
             EXPECT_EQ(shown(d, kItemHardness), "0.40");
         }),
         click(kItemCancel)});
    EXPECT_TRUE(host::dialog_manager().failures().empty());
}

TEST_F(DialogTest, UnknownPopupEntryEndsTheScriptAsCancelled) {
    auto r = run({UserAction::choose(kItemIrisShape, "Hexagon"), click(kItemOK)});
    EXPECT_EQ(r.outcome, host::RunOutcome::cancelled);
    ASSERT_EQ(host::dialog_manager().failures().size(), 1u);
    EXPECT_NE(host::dialog_manager().failures()[0].find("\"Hexagon\""), std::string::npos);
}

TEST_F(DialogTest, SmallAreaIsShownCentredAtFullSizeAndTheZoomButtonsKeepIt) {
    run({check([](Dialog& d) {
             // the view sits centred in the picture, grey around it on the first paint
             const ADMRect& p = d.item(kItemPicture)->bounds;
             EXPECT_EQ(d.canvas.rgb_at(p.left + 10, p.top + 10), 0x808080u);
             EXPECT_EQ(d.canvas.rgb_at(p.left + 50, p.top + 100), 0x00070Eu);  // document pixel (0, 0)
             const ParameterBlock& pb = params();
             EXPECT_EQ(pb.previewScale, 1.0);
             EXPECT_EQ(pb.previewOffsetX, -50);
             EXPECT_EQ(pb.previewOffsetY, -100);
             EXPECT_EQ(pb.previewSourceWidth, 200);
             EXPECT_EQ(pb.previewSourceHeight, 100);
         }),
         click(kItemZoomOut), click(kItemZoomIn),
         check([](Dialog& d) {
             EXPECT_EQ(params().previewScale, 1.0);
             EXPECT_EQ(params().previewOffsetX, -50);
             EXPECT_EQ(shown(d, kItemZoomLabel), "100%");
         }),
         click(kItemCancel)});
}

TEST_F(DialogTest, WideAreaOpensAtTheCoveringScaleAndDragsWithinItsLimits) {
    doc = gradient_document(3000, 2000);
    run({check([](Dialog& d) {
             const ParameterBlock& pb = params();
             EXPECT_DOUBLE_EQ(pb.previewScale, 0.15);
             EXPECT_EQ(pb.previewSourceWidth, 450);
             EXPECT_EQ(pb.previewSourceHeight, 300);
             EXPECT_EQ(pb.previewOffsetX, 75);
             EXPECT_EQ(pb.previewOffsetY, 0);
             EXPECT_EQ(shown(d, kItemZoomLabel), "15%");
         }),
         UserAction::drag(kItemPicture, {100, 100}, {140, 100}),
         check([](Dialog&) { EXPECT_EQ(params().previewOffsetX, 35); }),
         UserAction::drag(kItemPicture, {100, 100}, {100, 180}),
         check([](Dialog&) { EXPECT_EQ(params().previewOffsetY, 0); }),
         UserAction::drag(kItemPicture, {10, 10}, {290, 10}),
         check([](Dialog&) { EXPECT_EQ(params().previewOffsetX, 0); }),
         UserAction::drag(kItemPicture, {290, 10}, {0, 10}), UserAction::drag(kItemPicture, {290, 10}, {0, 10}),
         check([](Dialog&) { EXPECT_EQ(params().previewOffsetX, 150); }),
         click(kItemCancel)});
}

TEST_F(DialogTest, TallAreaZoomsOutAndSnapsBackToTheFittedScale) {
    doc = gradient_document(2000, 3000);
    run({check([](Dialog&) {
             EXPECT_DOUBLE_EQ(params().previewScale, 0.15);
             EXPECT_EQ(params().previewSourceWidth, 300);
             EXPECT_EQ(params().previewSourceHeight, 450);
         }),
         click(kItemZoomOut),
         check([](Dialog& d) {
             EXPECT_DOUBLE_EQ(params().previewScale, 0.12);
             EXPECT_EQ(params().previewSourceWidth, 240);
             EXPECT_EQ(params().previewSourceHeight, 360);
             EXPECT_EQ(params().previewOffsetX, -30);
             EXPECT_EQ(shown(d, kItemZoomLabel), "12%");
         }),
         click(kItemZoomOut),
         check([](Dialog& d) {
             EXPECT_DOUBLE_EQ(params().previewScale, 0.15);
             EXPECT_EQ(params().previewSourceWidth, 300);
             EXPECT_EQ(params().previewSourceHeight, 450);
             EXPECT_EQ(shown(d, kItemZoomLabel), "15%");
         }),
         check([](Dialog&) { ASSERT_EQ(set_preview_scale(0.9), 1); }), click(kItemZoomIn),
         check([](Dialog& d) {
             EXPECT_EQ(params().previewScale, 1.0);
             EXPECT_EQ(shown(d, kItemZoomLabel), "100%");
         }),
         click(kItemZoomOut), click(kItemZoomOut),
         check([](Dialog&) { EXPECT_LT(params().previewScale, 1.0); }),
         click(kItemZoomLabel),
         check([](Dialog& d) {
             EXPECT_EQ(params().previewScale, 1.0);
             EXPECT_EQ(shown(d, kItemZoomLabel), "100%");
             EXPECT_EQ(params().previewSourceWidth, 2000);
         }),
         click(kItemCancel)});
}

TEST_F(DialogTest, FailedOffscreenAtAZoomFallsBackToThePreviousScale) {
    doc = gradient_document(3000, 2000);
    run({UserAction::step([](host::DialogManager& m, Dialog&, std::string&) {
             m.fail_image_creation(1);
             return true;
         }),
         click(kItemZoomIn),
         check([](Dialog& d) {
             EXPECT_DOUBLE_EQ(params().previewScale, 0.15);
             EXPECT_EQ(shown(d, kItemZoomLabel), "15%");
             EXPECT_NE(params().imageOffscreen, nullptr);
         }),
         click(kItemCancel)});
    ASSERT_FALSE(alerts().empty());
    EXPECT_EQ(alerts()[0], "Error creating new offscreen area (not enough memory)");
    EXPECT_EQ(host::dialog_manager().live_images(), 0);
}

TEST_F(DialogTest, ShiftClickPicksTheDistanceUnderTheMouse) {
    add_layer(doc, "depth", [](int x, int y) { return (x == 120 && y == 40) ? 128u : 7u; });
    // the 200 x 100 view sits at (50, 100) in the picture
    run({UserAction::shift_click(kItemPicture, {50 + 120, 100 + 40}),
         check([](Dialog&) { EXPECT_EQ(params().onFocusDistance, 0.0f); }),  // no layer chosen yet
         UserAction::choose(kItemDistanceLayer, "depth"),
         UserAction::shift_click(kItemPicture, {50 + 120, 100 + 40}),
         check([](Dialog& d) {
             EXPECT_EQ(params().onFocusDistance, 128.0f);
             EXPECT_EQ(shown(d, kItemOnFocus), "128.00");
             EXPECT_EQ(d.item(kItemPicture)->cursorID, kADMCrossCursorID);
         }),
         UserAction::shift_click(kItemPicture, {50 + 0, 100 + 40}),  // the view's first column does not count
         UserAction::shift_click(kItemPicture, {10, 10}),            // outside the view
         check([](Dialog&) { EXPECT_EQ(params().onFocusDistance, 128.0f); }),
         UserAction::shift_click(kItemPicture, {50 + 1, 100 + 1}),
         check([](Dialog&) { EXPECT_EQ(params().onFocusDistance, 7.0f); }),
         click(kItemCancel)});
}

TEST_F(DialogTest, PreviewScalesTheAmountAndStaysSilentThenOKRendersWithProgress) {
    doc = gradient_document(3000, 2000);
    run({click(kItemPreview),
         check([this](Dialog&) {
             EXPECT_DOUBLE_EQ(renderer().bokehAmount, 3.0);
             const std::string path = params().shapeFilePath;
             EXPECT_NE(path.find("06"), std::string::npos);
             EXPECT_EQ(path.substr(path.size() - 7), "021.tif");
             EXPECT_EQ(params().muteProgress, 1);
             EXPECT_EQ(params().previewRendered, 1);
             EXPECT_EQ(progressReports, 0);
         }),
         click(kItemCancel)});
    EXPECT_EQ(progressReports, 0);
}

TEST_F(DialogTest, PreviewStaysOnScreenUntilPreviewIsPressedAgain) {
    add_layer(doc, "depth", [](int x, int) { return x < 100 ? 0u : 255u; });
    host::Canvas before;
    run({UserAction::choose(kItemDistanceLayer, "depth"), UserAction::type(kItemBokehAmount, "8"), click(kItemPreview),
         check([&](Dialog& d) { before = d.canvas.crop(d.item(kItemPicture)->bounds); }),
         UserAction::type(kItemBokehAmount, "30"), UserAction::choose(kItemIrisShape, "08"),
         check([&](Dialog& d) {
             EXPECT_EQ(d.canvas.crop(d.item(kItemPicture)->bounds).rgba, before.rgba);
             EXPECT_EQ(params().previewRendered, 1);
         }),
         click(kItemShowMap),
         check([&](Dialog& d) {
             EXPECT_EQ(params().previewRendered, 0);
             EXPECT_EQ(d.canvas.rgb_at(50 + 10, 100 + 10), 0x000000u);  // the distance view
             EXPECT_EQ(d.canvas.rgb_at(50 + 150, 100 + 10), 0xFFFFFFu);
         }),
         UserAction::type(kItemBokehAmount, "8"), click(kItemPreview),
         check([&](Dialog& d) {
             EXPECT_EQ(params().showDistanceMap, 0);
             EXPECT_FALSE(d.item(kItemShowMap)->checked);
         }),
         click(kItemCancel)});
}

// With nothing out of focus in the window the driver writes nothing: the
// picture after Preview is the sharp window it showed before, not grey.
TEST_F(DialogTest, PreviewOfAWindowAllInFocusShowsTheSourceWindow) {
    struct Case {
        const char* what;
        int width, height;
        bool layerAtFocus;   // a distance layer of one value, that value in focus
        const char* amount;
        ADMRect view;        // where the view lies in the picture
    };
    const Case cases[] = {
        {"small area, layer in focus", 200, 100, true, "30", {50, 100, 250, 200}},
        {"covering zoom, layer in focus", 3000, 2000, true, "30", {0, 0, 300, 300}},
        {"small area, no amount", 200, 100, false, "0", {50, 100, 250, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session.reset();
        host::dialog_manager().reset();
        reset_module_state();
        doc = gradient_document(c.width, c.height);
        std::vector<UserAction> actions;
        if (c.layerAtFocus) {
            add_layer(doc, "depth", [](int, int) { return 40u; });
            actions.push_back(UserAction::choose(kItemDistanceLayer, "depth"));
            actions.push_back(UserAction::type(kItemOnFocus, "40"));
        }
        actions.push_back(UserAction::type(kItemBokehAmount, c.amount));
        host::Canvas sharp, previewed;
        auto view_of = [&](Dialog& d) {
            const ADMRect& p = d.item(kItemPicture)->bounds;
            return d.canvas.crop({p.left + c.view.left, p.top + c.view.top, p.left + c.view.right,
                                  p.top + c.view.bottom});
        };
        actions.push_back(check([&](Dialog& d) { sharp = view_of(d); }));
        actions.push_back(click(kItemPreview));
        actions.push_back(check([&](Dialog& d) {
            EXPECT_EQ(params().previewRendered, 1);
            previewed = view_of(d);
        }));
        actions.push_back(click(kItemCancel));
        run(std::move(actions));
        ASSERT_FALSE(sharp.rgba.empty());
        EXPECT_TRUE(previewed.rgba == sharp.rgba);
        EXPECT_TRUE(alerts().empty());
    }
}

// A preview that fails shows grey, not the sharp window: the picture must
// not pass for a render.
TEST_F(DialogTest, FailedPreviewShowsGreyRatherThanTheSourceWindow) {
    struct Case {
        const char* what;
        const char* amount;
        bool failDistanceBuffer;
        const char* alert;  // the last one shown
    };
    const Case cases[] = {
        {"distance buffer cannot be had", "30", true, "Can not allocale distance buffer for Preview"},
        {"render refused", "300", false, "VlbEr=1 : [QV8.0] Shape Image size < MaxEffect  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session.reset();
        host::dialog_manager().reset();
        reset_module_state();
        doc = gradient_document(200, 100);
        add_layer(doc, "depth", [](int x, int) { return x < 100 ? 0u : 255u; });
        std::vector<uint32_t> shown;
        std::vector<UserAction> actions = {UserAction::choose(kItemDistanceLayer, "depth"),
                                           UserAction::type(kItemBokehAmount, c.amount)};
        if (c.failDistanceBuffer) actions.push_back(check([](Dialog&) { arm_alloc_failure(1); }));
        actions.push_back(click(kItemPreview));
        actions.push_back(check([&](Dialog& d) {
            disarm_alloc_failure();
            EXPECT_EQ(params().previewRendered, 1);
            const ADMRect& p = d.item(kItemPicture)->bounds;
            for (int y = 100; y < 200; y += 9)
                for (int x = 50; x < 250; x += 7) shown.push_back(d.canvas.rgb_at(p.left + x, p.top + y));
        }));
        actions.push_back(click(kItemCancel));
        run(std::move(actions));
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(std::count(shown.begin(), shown.end(), 0x808080u), static_cast<long>(shown.size()));
        ASSERT_FALSE(alerts().empty());
        EXPECT_EQ(alerts().back(), c.alert);
    }
}

TEST_F(DialogTest, OKRendersTheWholeImageAndReportsProgress) {
    add_layer(doc, "depth", [](int x, int) { return x < 100 ? 0u : 255u; });
    const std::vector<uint8_t> original = doc.pixels8;
    auto r = run({UserAction::choose(kItemDistanceLayer, "depth"), UserAction::type(kItemOnFocus, "255"),
                  UserAction::type(kItemBokehAmount, "6"), click(kItemOK)});
    EXPECT_EQ(r.outcome, host::RunOutcome::done) << r.message;
    EXPECT_GT(progressReports, 0);
    EXPECT_NE(doc.pixels8, original);
    // the far half is blurred, the focused half keeps its pixels
    for (int y = 0; y < 100; y += 9)
        for (int x = 110; x < 200; x += 7)
            for (int c = 0; c < 3; ++c) {
                const size_t i = (size_t(y) * 200 + x) * 3 + c;
                ASSERT_EQ(doc.pixels8[i], original[i]) << x << "," << y;
            }
}

TEST_F(DialogTest, ClosingWithoutOKOrCancelRendersNothingAndStoresNothing) {
    const std::vector<uint8_t> original = doc.pixels8;
    auto r = run({UserAction::type(kItemBokehAmount, "50")});  // the script ends: the window is closed
    EXPECT_EQ(r.outcome, host::RunOutcome::cancelled);
    EXPECT_EQ(doc.pixels8, original);
}

TEST_F(DialogTest, AboutBoxShowsItsPictureAndHelpOpensThePage) {
    std::vector<uint8_t> rgb(4 * 3 * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 255;  // red
    dfs::create_directories(pluginDir / "bokeh");
    ASSERT_TRUE(write_test_tiff((pluginDir / "bokeh" / "XqAb40.bin").string(), 4, 3, rgb));
    bool painted = false;
    run({click(kItemAbout),
         check([&](Dialog& d) {
             EXPECT_EQ(d.title, "About Velumbrant8.0");
             EXPECT_EQ(d.width, 400);
             EXPECT_EQ(d.height, 490);
             EXPECT_EQ(d.canvas.rgb_at(0, 0), 0xFF0000u);
             EXPECT_EQ(d.canvas.rgb_at(3, 2), 0xFF0000u);
             EXPECT_NE(d.canvas.rgb_at(4, 2), 0xFF0000u);  // the rest of the item keeps its default look
             painted = true;
         }),
         click(kAboutHelp),
         click(kAboutOK),
         check([](Dialog& d) { EXPECT_EQ(d.defaultItemID, kItemOK); }),
         click(kItemHelp), click(kItemCancel)});
    EXPECT_TRUE(painted);
    const std::string page = (pluginDir / "help" / "index.html").string() + "\n";
    EXPECT_EQ(opened(), page + page);
    EXPECT_TRUE(alerts().empty());
}

TEST_F(DialogTest, MissingHelpPageAndAboutPictureAreReported) {
    dfs::remove(pluginDir / "help" / "index.html");
    run({click(kItemHelp), click(kItemAbout), click(kAboutOK), click(kItemCancel)});
    ASSERT_EQ(alerts().size(), 2u);
    EXPECT_EQ(alerts()[0], "Velumbrant: Help file not found");
    EXPECT_EQ(alerts()[1], "Velumbrant: File (bokeh/cXqAb40.bin) not found");
    EXPECT_EQ(opened(), "");
}

}  // namespace
}  // namespace velum::test

namespace velum::test {
namespace {

using host::Dialog;
using host::UserAction;

TEST_F(DialogTest, DistanceViewIsReadOnlyWhenTheLayerChangesOrTheZoomDoes) {
    add_layer(doc, "A", [](int, int) { return 40u; });
    add_layer(doc, "B", [](int, int) { return 90u; });
    doc.layers.back().readable = false;
    const ADMPoint p{50 + 20, 100 + 20};  // image pixel (20, 20) of the centred 200 x 100 view
    std::vector<UserAction> s = {UserAction::choose(kItemDistanceLayer, "A"), UserAction::shift_click(kItemPicture, p),
                                 check([](Dialog&) { EXPECT_EQ(params().onFocusDistance, 40.0f); }),
                                 check([this](Dialog&) { doc.layers[0].samples8[20 * 200 + 20] = 41; }),
                                 UserAction::choose(kItemDistanceLayer, "A"),  // the same layer: not read again
                                 UserAction::shift_click(kItemPicture, p),
                                 check([](Dialog&) { EXPECT_EQ(params().onFocusDistance, 40.0f); }),
                                 UserAction::choose(kItemDistanceLayer, "B"),  // cannot be read: the view stays
                                 UserAction::shift_click(kItemPicture, p),
                                 check([](Dialog&) { EXPECT_EQ(params().onFocusDistance, 40.0f); }),
                                 UserAction::choose(kItemDistanceLayer, "A"), click(kItemZoomIn),  // "+" at 100% re-reads
                                 check([](Dialog& d) {
                                     EXPECT_EQ(params().previewScale, 1.0);
                                     EXPECT_EQ(d.item(kItemZoomLabel)->text, "100%");
                                 }),
                                 UserAction::shift_click(kItemPicture, p),
                                 check([](Dialog&) { EXPECT_EQ(params().onFocusDistance, 41.0f); }),
                                 click(kItemCancel)};
    run(std::move(s));
}

TEST_F(DialogTest, MissingListSuiteEndsTheRunThroughTheEntryWithoutShowingTheDialog) {
    run({click(kItemCancel)});
    release_all_suites();
    host::suites().remove(kADMListSuite, kADMListSuiteVersion3);
    auto r = run({click(kItemOK)});
    EXPECT_EQ(r.outcome, host::RunOutcome::failed);
    // Named to the user and to the host.
    const std::string text = "Host service \"ADM List Suite\" version 3 is not available";
    EXPECT_EQ(r.result, -30904);
    EXPECT_EQ(r.message, text);
    EXPECT_EQ(alerts(), std::vector<std::string>{text});
    const auto& ev = host::dialog_manager().events();
    EXPECT_NE(std::find(ev.begin(), ev.end(), "not shown Velumbrant8.0"), ev.end());
    EXPECT_EQ(host::dialog_manager().live_images(), 0);
    release_all_suites();
    host::register_dialog_suites(host::suites());
}

}  // namespace
}  // namespace velum::test

namespace velum::test {
namespace {

TEST_F(DialogTest, AboutPictureLargerThanItsItemIsCroppedToTheTopLeft) {
    std::vector<uint8_t> rgb(size_t(410) * 310 * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) rgb[i + 2] = 255;  // blue
    dfs::create_directories(pluginDir / "bokeh");
    ASSERT_TRUE(write_test_tiff((pluginDir / "bokeh" / "XqAb40.bin").string(), 410, 310, rgb));
    run({click(kItemAbout),
         check([](host::Dialog& d) {
             EXPECT_EQ(d.canvas.rgb_at(399, 299), 0x0000FFu);
             EXPECT_NE(d.canvas.rgb_at(5, 303), 0x0000FFu);  // below the item: not painted
         }),
         click(kAboutOK), click(kItemCancel)});
}

}  // namespace
}  // namespace velum::test

namespace velum::test {
namespace {

TEST_F(DialogTest, ScriptedDialogRecordsTheHelpPageInsteadOfOpeningIt) {
    ::unsetenv("VELUM_RECORD_OPEN");
    run({click(kItemHelp), click(kItemCancel)});
    const auto& opened = host::dialog_manager().opened_documents();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], (pluginDir / "help" / "index.html").string());
    EXPECT_EQ(std::getenv("VELUM_RECORD_OPEN"), nullptr);
}

}  // namespace
}  // namespace velum::test

namespace velum::test {
namespace {

// A missing about picture is said once, when the box opens; repaints (as a
// real host makes when that alert closes) draw a plain placeholder in silence.
TEST_F(DialogTest, MissingAboutPictureIsReportedOnceHoweverOftenTheBoxRepaints) {
    auto repaint = check([](host::Dialog& d) { d.item(kAboutPicture)->dirty = true; });
    int paints = 0;
    run({click(kItemAbout), repaint, repaint, repaint,
         check([&](host::Dialog& d) {
             paints = d.item(kAboutPicture)->paints;
             EXPECT_EQ(d.canvas.rgb_at(10, 10), 0x808080u);
             EXPECT_EQ(d.canvas.rgb_at(399, 299), 0x808080u);
         }),
         click(kAboutOK), click(kItemAbout), click(kAboutOK), click(kItemCancel)});
    EXPECT_GE(paints, 4);
    // Once for each of the two boxes.
    EXPECT_EQ(alerts(), (std::vector<std::string>(2, "Velumbrant: File (bokeh/cXqAb40.bin) not found")));
}

// Windows names files in any case: a module "Velumbrant.8BF" finds its shapes.
TEST_F(DialogTest, UpperCaseModuleExtensionFindsTheShapesAndRenders) {
    session = std::make_unique<host::FilterSession>(doc);
    session->use_entry(&velum::plugin_main, (pluginDir / "Velumbrant.8BF").string());
    session->showProgress = false;
    host::register_dialog_suites(host::suites());
    const std::vector<uint8_t> original = doc.pixels8;
    size_t shapes = 0;
    auto r = run({check([&](host::Dialog& d) { shapes = d.item(kItemIrisShape)->list->entries.size(); }), click(kItemOK)});
    EXPECT_EQ(shapes, 3u);
    EXPECT_EQ(r.outcome, host::RunOutcome::done) << r.message;
    EXPECT_TRUE(alerts().empty());
    EXPECT_NE(doc.pixels8, original);
}

}  // namespace
}  // namespace velum::test

namespace velum::test {
namespace {

// A front that shows nothing: the file choice is the dialog logic's, whichever
// front end asked the user.
struct SilentFront final : DialogFront {
    void set_check(int32_t, bool) override {}
    void set_number(int32_t, float) override {}
    void set_text(int32_t, const char*) override {}
    void make_ok_default() override {}
    void update(int32_t) override {}
    void invalidate(int32_t) override {}
    void set_picture_cursor(bool) override {}
};

std::string grey_file(const dfs::path& at, int width, int height, int bits, uint16_t left, uint16_t right) {
    testing::TiffSpec t;
    t.width = width;
    t.height = height;
    t.samples = 1;
    t.bits = bits;
    const int bytes = bits / 8;
    t.pixels.resize(static_cast<size_t>(width) * height * bytes);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint16_t v = x < width / 2 ? left : right;
            uint8_t* p = t.pixels.data() + (static_cast<size_t>(y) * width + x) * bytes;
            if (bytes == 1)
                *p = static_cast<uint8_t>(v);
            else
                std::memcpy(p, &v, 2);
        }
    EXPECT_TRUE(testing::write_tiff(at.string(), t));
    return at.string();
}

// A file chosen in the dialog becomes the distance: listed and chosen, its
// view (scaled to the image) read for Shift+Click; another file replaces it
// in the same entry and is read anew; a file that cannot be read changes nothing.
TEST_F(DialogTest, DistanceFileChosenInTheDialogIsTheViewForShiftClick) {
    forget_distance_file();
    struct Case {
        const char* name;
        int width, height, bits;
        uint16_t left, right;
        bool loads;
        float focusLeft, focusRight;  // Shift+Click at image (20, 20) and (180, 20)
    };
    const Case cases[] = {
        {"half.tif", 100, 50, 8, 30, 200, true, 30.0f, 200.0f},         // scaled to the 200 x 100 image
        {"wide16.tif", 200, 100, 16, 65535, 0, true, 255.0f, 0.0f},    // 16 bits to the 8-bit scale
        {"missing.tif", 0, 0, 8, 0, 0, false, 255.0f, 0.0f},           // the view stays the last file's
    };
    std::vector<UserAction> s;
    for (const Case& c : cases) {
        const std::string path = c.loads ? grey_file(root / c.name, c.width, c.height, c.bits, c.left, c.right)
                                         : (root / c.name).string();
        s.push_back(check([path, c](Dialog&) {
            SCOPED_TRACE(c.name);
            SilentFront front;
            const int32_t before = params().distanceLayerIndex;
            char error[256] = {};
            EXPECT_EQ(distance_file_chosen(front, path.c_str(), error, sizeof error), c.loads) << error;
            if (c.loads) {
                ASSERT_GT(params().distanceLayerIndex, 0);
                const ReadLayerDesc* chosen = params().layerList[params().distanceLayerIndex];
                ASSERT_NE(chosen, nullptr);
                EXPECT_STREQ(chosen->name, c.name);
                if (before > 0) {
                    EXPECT_EQ(params().distanceLayerIndex, before);  // the same entry
                }
            } else {
                EXPECT_NE(error[0], 0);
                EXPECT_EQ(params().distanceLayerIndex, before);
            }
        }));
        s.push_back(UserAction::shift_click(kItemPicture, {50 + 20, 100 + 20}));
        s.push_back(check([c](Dialog&) { EXPECT_EQ(params().onFocusDistance, c.focusLeft) << c.name; }));
        s.push_back(UserAction::shift_click(kItemPicture, {50 + 180, 100 + 20}));
        s.push_back(check([c](Dialog&) { EXPECT_EQ(params().onFocusDistance, c.focusRight) << c.name; }));
    }
    s.push_back(click(kItemCancel));
    run(std::move(s));
    forget_distance_file();
}

}  // namespace
}  // namespace velum::test
