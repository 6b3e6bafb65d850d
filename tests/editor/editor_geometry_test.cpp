// The arithmetic of the editor's canvas: the scale for a window, its easing, the centring offsets, the
// saved editor size and the resize-grip drag, against values worked out by hand.
#include <gtest/gtest.h>

#include "editor/editor_geometry.h"

namespace {

TEST(EditorGeometry, ScaleAndOffsetsForWindowSizes) {
    struct Row {
        float w, h;
        float scale, offsetX, offsetY;
    };
    const Row rows[] = {
        {960, 600, 1.0f, 0.0f, 0.0f},
        {1000, 600, 1.0f, 20.0f, 0.0f}, // wider than the canvas: centred horizontally
        {1440, 900, 1.5f, 0.0f, 0.0f},
        {1920, 1200, 2.0f, 0.0f, 0.0f},
        {1920, 600, 1.0f, 480.0f, 0.0f},    // the height limits the scale
        {960, 900, 1.0f, 0.0f, 150.0f},     // the width limits the scale
        {300, 200, 0.5f, -180.0f, -100.0f}, // below 0.5: clamped, the canvas overhangs the window
        {5000, 4000, 4.0f, 145.0f, 200.0f}, // min(6.67, 5.21) capped at 4
        {480, 300, 0.5f, 0.0f, 0.0f},
    };
    for (const Row& r : rows) {
        const float s = scaleForWindow(r.w, r.h);
        EXPECT_FLOAT_EQ(s, r.scale) << r.w << "x" << r.h;
        EXPECT_FLOAT_EQ(canvasOffset(r.w, s, kCanvasWidth), r.offsetX) << r.w << "x" << r.h;
        EXPECT_FLOAT_EQ(canvasOffset(r.h, s, kCanvasHeight), r.offsetY) << r.w << "x" << r.h;
    }
}

TEST(EditorGeometry, WindowPixelsMapToCanvasThroughScaleAndOffset) {
    // 1000 x 600 at scale 1: offset 20, so window x 964 is canvas x 944.
    CanvasPoint p = windowToCanvas(964.0f, 580.0f, 1.0f, 20.0f, 0.0f);
    EXPECT_FLOAT_EQ(p.x, 944.0f);
    EXPECT_FLOAT_EQ(p.y, 580.0f);
    // 1440 x 900 at scale 1.5: window (1416, 864) is canvas (944, 576).
    p = windowToCanvas(1416.0f, 864.0f, 1.5f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(p.x, 944.0f);
    EXPECT_FLOAT_EQ(p.y, 576.0f);
}

TEST(EditorGeometry, ScaleEasesInFifthsAndJumpsLargeSteps) {
    // 1.0 towards 1.05: 1.01, 1.018, 1.0244, ... each step a fifth of the rest.
    float s = 1.0f;
    const float expected[] = {1.01f, 1.018f, 1.0244f, 1.02952f};
    for (float e : expected) {
        s = easeUIScale(s, 1.05f);
        EXPECT_NEAR(s, e, 1e-5f);
    }
    // Within 0.001 of the target after a step: snapped onto it.
    EXPECT_FLOAT_EQ(easeUIScale(1.049f, 1.05f), 1.05f);
    EXPECT_FLOAT_EQ(easeUIScale(1.0f, 1.2f), 1.2f) << "more than 0.1 away is taken at once";
    EXPECT_FLOAT_EQ(easeUIScale(2.0f, 1.5f), 1.5f);
    EXPECT_NEAR(easeUIScale(1.0f, 1.09375f), 1.01875f, 1e-6f) << "just under 0.1 away still eases";
}

TEST(EditorGeometry, SavedEditorSize) {
    struct Row {
        int w, h;
        bool applies;
        float scale;
        int pixelsW, pixelsH; // rounded pixel size at that scale
    };
    const Row rows[] = {
        {1920, 1200, true, 2.0f, 1920, 1200},
        {960, 600, true, 1.0f, 960, 600},
        {480, 300, false, 0, 0, 0},                  // m = 0.5 exactly: the window decides
        {481, 301, true, 481.0f / 960.0f, 481, 301}, // m = min(0.50167, 0.50104)
        {5000, 4000, true, 4.0f, 3840, 2400},        // capped
        {0, 600, false, 0, 0, 0},
        {960, -1, false, 0, 0, 0},
        {1056, 660, true, 1.1f, 1056, 660},
    };
    for (const Row& r : rows) {
        float s = -1.0f;
        EXPECT_EQ(savedSizeScale(r.w, r.h, s), r.applies) << r.w << "x" << r.h;
        if (!r.applies) continue;
        EXPECT_FLOAT_EQ(s, r.scale) << r.w << "x" << r.h;
        EXPECT_EQ(roundedCanvasPixels(s, kCanvasWidth), r.pixelsW) << r.w << "x" << r.h;
        EXPECT_EQ(roundedCanvasPixels(s, kCanvasHeight), r.pixelsH) << r.w << "x" << r.h;
    }
}

TEST(EditorGeometry, GripDragFollowsHorizontalMovementWithinBounds) {
    struct Row {
        float pointerX, startX, startScale;
        float scale;
        int w, h;
    };
    const Row rows[] = {
        {196.0f, 100.0f, 1.0f, 1.1f, 1056, 660},      // 96 px right of the start
        {199.0f, 196.0f, 1.1f, 1.103125f, 1059, 661}, // 3 px more from the re-based start
        {100.0f, 100.0f, 1.5f, 1.5f, 1440, 900},      {-5000.0f, 100.0f, 1.0f, 0.5f, 480, 300}, // far left
        {9000.0f, 100.0f, 1.0f, 4.0f, 3840, 2400},                                              // far right
        {0.0f, 480.0f, 1.0f, 0.5f, 480, 300},                                                   // exactly 0.5
    };
    for (const Row& r : rows) {
        const GripDragSize g = gripDragSize(r.pointerX, r.startX, r.startScale);
        EXPECT_NEAR(g.scale, r.scale, 1e-6f) << r.pointerX;
        EXPECT_EQ(g.width, r.w) << r.pointerX;
        EXPECT_EQ(g.height, r.h) << r.pointerX;
    }
    // Truncated pixel sizes of a scale (the software buffer and the grip's final size).
    EXPECT_EQ(truncatedCanvasPixels(1.5f, kCanvasWidth), 1440);
    EXPECT_EQ(truncatedCanvasPixels(1.5f, kCanvasHeight), 900);
    EXPECT_EQ(truncatedCanvasPixels(0.0001f, kCanvasHeight), 1);
}

} // namespace
