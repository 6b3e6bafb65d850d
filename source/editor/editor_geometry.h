// The editor's canvas and how it is scaled into its window: the arithmetic of the scale, the offsets
// that centre the canvas, the saved editor size and the resize grip's drag, free of any window or
// drawing object.
#pragma once

#include <cstdint>

// The editor's design size: the logical canvas on which every editor rectangle is given (origin top
// left, y downwards), which is also the editor's size in pixels at scale 1 and its default size.
inline constexpr int kEditorDesignWidth = 960;
inline constexpr int kEditorDesignHeight = 600;
inline constexpr float kCanvasWidth = static_cast<float>(kEditorDesignWidth);
inline constexpr float kCanvasHeight = static_cast<float>(kEditorDesignHeight);
inline constexpr float kMinUIScale = 0.5f;
inline constexpr float kMaxUIScale = 4.0f;
// The editor sizes in pixels that the resize grip and the host's proposals are held to: the canvas at
// the smallest and at the largest scale (480 x 300 .. 3840 x 2400).
inline constexpr int kMinEditorWidth = static_cast<int>(kEditorDesignWidth * kMinUIScale);
inline constexpr int kMinEditorHeight = static_cast<int>(kEditorDesignHeight * kMinUIScale);
inline constexpr int kMaxEditorWidth = static_cast<int>(kEditorDesignWidth * kMaxUIScale);
inline constexpr int kMaxEditorHeight = static_cast<int>(kEditorDesignHeight * kMaxUIScale);

// The height that keeps the design ratio for a width, rounded to the nearest pixel (halves up).
constexpr int editorHeightForWidth(int width) {
    return static_cast<int>((static_cast<long long>(width) * kEditorDesignHeight + kEditorDesignWidth / 2) /
                            kEditorDesignWidth);
}

// The central plot area (feature space, analyser views and parameter columns).
inline constexpr float kPlotX = 16.0f;
inline constexpr float kPlotY = 84.0f;
inline constexpr float kPlotWidth = 928.0f;
inline constexpr float kPlotHeight = 360.0f;

struct CanvasPoint {
    float x, y;
};

// A rectangle in canvas units: the place an area is drawn in.
struct CanvasRect {
    float x, y, w, h;
};

// The whole canvas and the plot area as rectangles.
inline constexpr CanvasRect kCanvasRect{0.0f, 0.0f, kCanvasWidth, kCanvasHeight};
inline constexpr CanvasRect kPlotRect{kPlotX, kPlotY, kPlotWidth, kPlotHeight};

// The scale at which the canvas fits a window of w x h pixels: min(h / 600, w / 960), clamped to
// 0.5..4.0.
float scaleForWindow(float width, float height);

// One easing step of the scale towards `target`: a distance above 0.1 is jumped at once; otherwise
// the scale moves 20 % of the way and snaps to the target when it ends within 0.001 of it.
float easeUIScale(float current, float target);

// The canvas offset (in canvas units) that centres the scaled canvas in a window extent of `window`
// pixels: (window / scale - canvas) / 2; negative when the window is narrower than the scaled canvas.
float canvasOffset(float window, float scale, float canvasExtent);

// A window position in pixels as a canvas position: (p / scale - offset).
CanvasPoint windowToCanvas(float px, float py, float scale, float offsetX, float offsetY);

// The scale a saved editor size asks for: m = min(H / 600, W / 960) when both are positive and m is
// above 0.5, capped at 4.0. False when the saved size does not apply.
bool savedSizeScale(std::int32_t width, std::int32_t height, float& scale);

// Pixels of a canvas extent at a scale, rounded (max(1, trunc(scale x extent + 0.5))) or truncated
// (max(1, trunc(scale x extent))). Truncation forgives a product that lies a rounding error below a
// whole pixel (within 1/64): 1.05 is 1.0499999523 as a float, and must still give 1008 x 630.
inline constexpr float kPixelRoundingSlack = 1.0f / 64.0f;
int roundedCanvasPixels(float scale, float canvasExtent);
int truncatedCanvasPixels(float scale, float canvasExtent);

// A resize-grip drag: the scale and the window size for the pointer at `pointerX` (view pixels) when
// the drag started (or was last re-based) at `startX` with the scale `startScale`. Only the horizontal
// movement counts; the scale stops at 0.5 (480 x 300) and 4.0 (3840 x 2400), and `held` tells so.
struct GripDragSize {
    float scale;
    int width;
    int height;
    bool held = false;
};
GripDragSize gripDragSize(float pointerX, float startX, float startScale);
