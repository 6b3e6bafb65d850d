// The editor without a display: the scale step of an expose with the saved editor size, what a frame
// draws (the grip, through the recording back end) and the grip gesture.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "editor/tavix_ui.h"
#include "platform/nanovg/nanovg_recording.h"
#include "plugin/plugin_fixture.h"
#include "pugl_events.h"

using tavix::test::PluginTest;

namespace {

// Short forms of the shared event builders, so the gesture tests read as press, move and release
// at view pixels.
PuglButtonEvent button(PuglEventType type, double x, double y) {
    return editor_test::buttonEvent(type, x, y);
}

PuglMotionEvent motion(double x, double y) {
    return editor_test::motionEvent(x, y);
}

// ---------------------------------------------------------------------------------------------------

using EditorExpose = PluginTest;

// The editor's base canvas is 960 x 600, so the first expose turns a saved size into a scale: 1920
// x 1200 gives 2.0. When the window does not show that size, the host is asked for it once; the
// scale stays within 0.5 to 4.0, so 5000 x 4000 becomes 3840 x 2400.
TEST_F(EditorExpose, SavedSizeIsAppliedOnceAtTheFirstExpose) {
    // One case: the saved size, the window the first expose sees, the scale expected after it, and
    // whether the host is asked for a size and for which.
    struct Row {
        int savedW, savedH;
        float windowW, windowH;
        float scale;
        bool asksHost;
        int askedW, askedH;
    };
    const Row rows[] = {
        {1920, 1200, 1920, 1200, 2.0f, false, 0, 0},
        {1920, 1200, 960, 600, 2.0f, true, 1920, 1200},
        {480, 300, 960, 600, 1.0f, false, 0, 0},  // m = 0.5: the window decides
        {480, 300, 1440, 900, 1.5f, false, 0, 0}, // and a step of 0.5 is taken at once
        {5000, 4000, 3840, 2400, 4.0f, false, 0, 0},
        {5000, 4000, 960, 600, 4.0f, true, 3840, 2400},
        {963, 602, 960, 600, 963.0f / 960.0f, false, 0, 0},    // 963 x 602 at that scale: within 4 pixels
        {966, 604, 960, 600, 966.0f / 960.0f, true, 966, 604}, // 6 pixels wider
    };
    // Each row gets a fresh plug-in and editor, so no expose from an earlier row counts as the
    // first.
    for (const Row& r : rows) {
        auto plug = makePlug();
        plug->mEditorWidth = r.savedW;
        plug->mEditorHeight = r.savedH;
        // Clears what plug-in creation and the size writes queued, so the count below holds only
        // what the expose asked for.
        plug->DrainHostNotifications();
        TavixUI ui;
        ui.plugin = plug.get();
        ui.updateScaleForExpose(r.windowW, r.windowH);
        EXPECT_NEAR(ui.uiScale, r.scale, 1e-6f) << r.savedW << "x" << r.savedH << " in " << r.windowW;
        // The flag is set even when nothing was asked, so a saved size is used only once.
        EXPECT_TRUE(ui.initialSizeApplied);
        // Exactly one notification: the resize request, with GetEditorWidth and GetEditorHeight
        // then reporting the asked size.
        EXPECT_EQ(plug->DrainHostNotifications(), r.asksHost ? 1 : 0) << r.savedW << "x" << r.savedH;
        if (r.asksHost) {
            EXPECT_EQ(plug->GetEditorWidth(), r.askedW);
            EXPECT_EQ(plug->GetEditorHeight(), r.askedH);
        }
        // Later exposes follow the window again and never ask the host.
        ui.updateScaleForExpose(r.windowW, r.windowH);
        // Two more exposes at the same window: none of them may ask the host again.
        ui.updateScaleForExpose(r.windowW, r.windowH);
        EXPECT_EQ(plug->DrainHostNotifications(), 0);
        // Only a gap over 0.1 is expected to land exactly on the window's scale; smaller gaps ease
        // over several exposes, as the next test shows, so they are not checked here.
        if (std::fabs(r.scale - scaleForWindow(r.windowW, r.windowH)) > 0.1f) {
            EXPECT_FLOAT_EQ(ui.uiScale, scaleForWindow(r.windowW, r.windowH));
        }
    }
}

// Small gaps ease by a fifth of the remaining distance per expose, large ones are taken at once,
// and an active grip drag freezes the scale.
TEST_F(EditorExpose, ScaleEasesTowardsTheWindowAndHoldsDuringAGripDrag) {
    TavixUI ui;                         // no plug-in: no saved size to apply
    ui.updateScaleForExpose(1008, 630); // target 1.05
    EXPECT_FALSE(ui.initialSizeApplied);
    // From 1.0 towards 1.05: 1.0 + 0.2 × 0.05 = 1.01.
    EXPECT_NEAR(ui.uiScale, 1.01f, 1e-6f);
    ui.updateScaleForExpose(1008, 630);
    // Next step: 1.01 + 0.2 × 0.04 = 1.018.
    EXPECT_NEAR(ui.uiScale, 1.018f, 1e-6f);
    // While the grip drives the size, exposes must not fight it with the window's scale.
    ui.gripResizing = true;
    ui.updateScaleForExpose(1920, 1200);
    EXPECT_NEAR(ui.uiScale, 1.018f, 1e-6f);
    ui.gripResizing = false;
    // The gap 0.982 is taken whole, landing on 2.0 = 1920 / 960.
    ui.updateScaleForExpose(1920, 1200);
    EXPECT_FLOAT_EQ(ui.uiScale, 2.0f);
}

// A frame measures w / scale by h / scale units, and the 960 x 600 canvas is centred in it. For
// 1000 x 600 at 1.0, dx = (1000 − 960) / 2 = 20. For 1440 x 1000 at 1.5, dy = (666.67 − 600) / 2 ≈
// 33.3.
TEST(EditorFrame, GripIsDrawnOnTheCentredCanvas) {
    struct Row {
        float w, h, scale;
        // Only a hover on the grip itself lights it; row four hovers control 3 and the grip stays
        // dim.
        ControlId hover;
        float dx, dy; // the canvas offset in frame units
        NVGcolor color;
    };
    const NVGcolor dim = nvgRGBA(128, 128, 144, 128);
    const NVGcolor accent = nvgRGBA(255, 140, 0, 255);
    const Row rows[] = {
        {960, 600, 1.0f, kControlNone, 0, 0, dim},
        {1000, 600, 1.0f, kControlNone, 20, 0, dim},
        {1440, 900, 1.5f, kControlResizeGrip, 0, 0, accent},
        {1440, 1000, 1.5f, 3, 0, (1000.0f / 1.5f - 600.0f) / 2.0f, dim},
    };
    for (const Row& r : rows) {
        TavixUI ui;
        // The recording back end keeps every drawing call as data, so the frame can be checked
        // without a display.
        ui.vg = nvgCreateRecording();
        ui.uiScale = r.scale;
        ui.hoverId = r.hover;
        ui.renderFrame(r.w, r.h);
        const NVGrecordedFrame& frame = nvgRecordedFrame(ui.vg);
        EXPECT_TRUE(frame.ended);
        EXPECT_FLOAT_EQ(frame.width, r.w / r.scale);
        EXPECT_FLOAT_EQ(frame.height, r.h / r.scale);
        EXPECT_FLOAT_EQ(frame.devicePixelRatio, r.scale);
        EXPECT_FLOAT_EQ(ui.offsetX, r.dx);
        EXPECT_FLOAT_EQ(ui.offsetY, r.dy);

        ASSERT_FALSE(frame.ops.empty());
        // The grip must be the frame's last operation, a stroke drawn over everything else.
        const NVGrecordedOp& grip = frame.ops.back();
        ASSERT_EQ(grip.kind, NVGrecordedKind::Stroke);
        EXPECT_FLOAT_EQ(grip.strokeWidth, 1.5f);
        const NVGcolor c = grip.paint.innerColor;
        EXPECT_NEAR(c.r, r.color.r, 1e-3f);
        EXPECT_NEAR(c.g, r.color.g, 1e-3f);
        EXPECT_NEAR(c.b, r.color.b, 1e-3f);
        EXPECT_NEAR(c.a, r.color.a, 1e-3f);
        ASSERT_EQ(grip.contours.size(), 2u);
        // Two open diagonal strokes near the canvas's bottom-right corner, in canvas units, each
        // shifted by the row's offset.
        const float expected[2][4] = {{944, 580, 948, 576}, {940, 580, 948, 572}};
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(grip.contours[k].points.size(), 2u);
            EXPECT_FALSE(grip.contours[k].closed);
            EXPECT_FLOAT_EQ(grip.contours[k].points[0].x, expected[k][0] + r.dx);
            EXPECT_FLOAT_EQ(grip.contours[k].points[0].y, expected[k][1] + r.dy);
            EXPECT_FLOAT_EQ(grip.contours[k].points[1].x, expected[k][2] + r.dx);
            EXPECT_FLOAT_EQ(grip.contours[k].points[1].y, expected[k][3] + r.dy);
        }
        nvgDeleteRecording(ui.vg);
        ui.vg = nullptr;
    }
}

TEST(EditorResources, TheLogoIsA100By118RgbaPng) {
    // The smallest size that holds the 8-byte signature plus the IHDR chunk: 4 bytes of length, 4
    // of type, 13 of data and 4 of CRC, 33 in all.
    ASSERT_GT(kLogoXPngSize, 33u);
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_EQ(std::memcmp(kLogoXPng, signature, 8), 0);
    // IHDR: width and height big-endian at 16 and 20, 8 bits, colour type 6 (RGBA).
    const auto word = [](const unsigned char* p) { return p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; };
    EXPECT_EQ(word(kLogoXPng + 16), 100);
    EXPECT_EQ(word(kLogoXPng + 20), 118);
    EXPECT_EQ(kLogoXPng[24], 8);
    EXPECT_EQ(kLogoXPng[25], 6);

    NVGcontext* vg = nvgCreateRecording();
    // Decoding through the recording context checks that the bytes are a PNG nanovg can load, not
    // just one with a valid header.
    const int image =
        nvgCreateImageMem(vg, NVG_IMAGE_PREMULTIPLIED, kLogoXPng, static_cast<int>(kLogoXPngSize));
    ASSERT_GT(image, 0) << "decodes";
    int w = 0, h = 0;
    nvgImageSize(vg, image, &w, &h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 118);
    nvgDeleteImage(vg, image);
    nvgDeleteRecording(vg);
}

// ---------------------------------------------------------------------------------------------------

using GripGesture = PluginTest;

// At scale 1 the grip adds view pixels to the width one for one: scale = 1 + dx / 960, and the
// height follows at 600 / 960 of the width.
TEST_F(GripGesture, DragResizesReportsInStepsAndRecordsTheFinalSize) {
    auto plug = makePlug();
    plug->DrainHostNotifications();
    TavixUI ui;
    ui.plugin = plug.get();

    // (940, 570) lies on the grip at scale 1; the last reported size starts at the base 960 x 600.
    ui.onButtonPress(button(PUGL_BUTTON_PRESS, 940, 570));
    ASSERT_TRUE(ui.gripResizing);
    EXPECT_EQ(ui.lastSentWidth, 960);
    EXPECT_EQ(ui.lastSentHeight, 600);

    // 96 pixels right: scale 1.1, 1056 x 660, reported; the press stays the drag's start.
    ui.onMotion(motion(1036, 400));
    EXPECT_NEAR(ui.uiScale, 1.1f, 1e-6f);
    EXPECT_EQ(plug->mEditorWidth.load(), 1056);
    EXPECT_EQ(plug->mEditorHeight.load(), 660);
    EXPECT_EQ(plug->GetEditorWidth(), 1056);
    EXPECT_FLOAT_EQ(ui.gripStartX, 940.0f);

    // 3 more pixels: the scale moves, nothing is reported.
    ui.onMotion(motion(1039, 0));
    EXPECT_NEAR(ui.uiScale, 1.103125f, 1e-6f);
    EXPECT_EQ(plug->mEditorWidth.load(), 1056);
    EXPECT_EQ(plug->GetEditorWidth(), 1056);
    EXPECT_EQ(ui.hoverId, kControlNone) << "a grip drag does not hover";

    // The release records the final size and reports it; the host is asked to save the project.
    ui.onButtonRelease(button(PUGL_BUTTON_RELEASE, 1039, 0));
    EXPECT_FALSE(ui.gripResizing);
    EXPECT_EQ(plug->mEditorWidth.load(), 1059);
    EXPECT_EQ(plug->mEditorHeight.load(), 661);
    EXPECT_EQ(plug->GetEditorWidth(), 1059);
    EXPECT_EQ(plug->GetEditorHeight(), 661);
    EXPECT_EQ(plug->DrainHostNotifications(), 2) << "the latest resize and one dirty mark";

    // Released where the last report was: the size still changed during the drag.
    const double gx = 946 * 1.103125, gy = 570 * 1.103125;
    ui.onButtonPress(button(PUGL_BUTTON_PRESS, gx, gy));
    // 96 pixels more: 1059 + 96 = 1155, which is scale 1.203125, used by the presses below.
    ui.onMotion(motion(gx + 96, gy));
    ui.onButtonRelease(button(PUGL_BUTTON_RELEASE, gx + 96, gy));
    EXPECT_EQ(plug->mEditorWidth.load(), 1155);
    EXPECT_EQ(plug->DrainHostNotifications(), 2) << "resize and dirty";
    // A click on the grip without a move reports the size and changes nothing to save.
    ui.onButtonPress(button(PUGL_BUTTON_PRESS, 946 * 1.203125, 570 * 1.203125));
    ui.onButtonRelease(button(PUGL_BUTTON_RELEASE, 946 * 1.203125, 570 * 1.203125));
    EXPECT_EQ(plug->mEditorWidth.load(), 1155);
    // With no change in size only the resize goes out; there is no dirty mark.
    EXPECT_EQ(plug->DrainHostNotifications(), 1) << "the resize only";

    // Far to the left stops at 480 x 300.
    ui.onButtonPress(button(PUGL_BUTTON_PRESS, 946 * 1.203125, 570 * 1.203125));
    ASSERT_TRUE(ui.gripResizing);
    // Any drag below the minimum holds the scale at 0.5, 480 x 300.
    ui.onMotion(motion(-4000, 0));
    EXPECT_FLOAT_EQ(ui.uiScale, 0.5f);
    ui.onButtonRelease(button(PUGL_BUTTON_RELEASE, -4000, 0));
    EXPECT_EQ(plug->mEditorWidth.load(), 480);
    EXPECT_EQ(plug->mEditorHeight.load(), 300);
}

// With no plug-in a press on the grip starts nothing and motion tracks the pointer without
// hovering anything.
TEST_F(GripGesture, HoverPressAndTheEditorWithoutAPlugin) {
    auto plug = makePlug();
    TavixUI ui;
    ui.onButtonPress(button(PUGL_BUTTON_PRESS, 940, 570));
    EXPECT_FALSE(ui.gripResizing) << "without a plug-in the grip does nothing";
    ui.onMotion(motion(940, 570));
    EXPECT_TRUE(ui.pointerInside);
    EXPECT_FLOAT_EQ(ui.mouseX, 940.0f);
    EXPECT_EQ(ui.hoverId, kControlNone) << "no hover without a plug-in";

    ui.plugin = plug.get();
    // At 933 the press misses the grip that 940 hits.
    ui.onButtonPress(button(PUGL_BUTTON_PRESS, 933, 570));
    EXPECT_FALSE(ui.gripResizing) << "just left of the grip";
    ui.onMotion(motion(940, 570));
    EXPECT_EQ(ui.hoverId, kControlResizeGrip);
    // Set by hand so the pointer-out below can be seen to clear it.
    ui.hoveredPeerId = 42;
    PuglCrossingEvent out{};
    out.type = PUGL_POINTER_OUT;
    ui.onPointerOut(out);
    EXPECT_FALSE(ui.pointerInside);
    EXPECT_EQ(ui.hoveredPeerId, 0u);
    EXPECT_EQ(ui.hoverId, kControlNone) << "no control stays lit once the pointer has left";
    ui.onMotion(motion(100, 100));
    EXPECT_EQ(ui.hoverId, 0) << "the Intensity column";
    ui.onMotion(motion(300, 60));
    EXPECT_EQ(ui.hoverId, kControlNone);

    // A release without a grip drag only ends a column drag.
    ui.dragging = true;
    ui.dragId = 3;
    ui.onButtonRelease(button(PUGL_BUTTON_RELEASE, 0, 0));
    EXPECT_FALSE(ui.dragging);
    EXPECT_EQ(ui.dragId, kControlNone);
    EXPECT_EQ(plug->mEditorWidth.load(), 960);
}

} // namespace
