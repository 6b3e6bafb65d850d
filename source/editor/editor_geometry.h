// The editor's canvas and how it is scaled into its window: the arithmetic of the scale, the offsets
// that centre the canvas, the saved editor size and the resize grip, free of any window or drawing
// object.
#pragma once

#include <cstdint>

// Every editor rectangle is given on this logical canvas, origin top left, y downwards.
inline constexpr float kCanvasWidth = 960.0f;
inline constexpr float kCanvasHeight = 600.0f;
inline constexpr float kMinUIScale = 0.5f;
inline constexpr float kMaxUIScale = 4.0f;

// The central plot area (feature space, analyser views and parameter columns).
inline constexpr float kPlotX = 16.0f;
inline constexpr float kPlotY = 84.0f;
inline constexpr float kPlotWidth = 928.0f;
inline constexpr float kPlotHeight = 360.0f;

// The resize grip's hit region (closed ranges) and its two strokes, in canvas units.
inline constexpr float kGripLeft = 934.0f;
inline constexpr float kGripRight = 948.0f;
inline constexpr float kGripTop = 566.0f;
inline constexpr float kGripBottom = 580.0f;
inline constexpr float kGripStrokeWidth = 1.5f;

struct CanvasPoint {
    float x, y;
};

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
// (max(1, trunc(scale x extent))).
int roundedCanvasPixels(float scale, float canvasExtent);
int truncatedCanvasPixels(float scale, float canvasExtent);

// A resize-grip drag: the scale and the window size for the pointer at `pointerX` (view pixels) when
// the drag started (or was last re-based) at `startX` with the scale `startScale`. Only the horizontal
// movement counts; the scale stops at 0.5 (480 x 300) and 4.0 (3840 x 2400).
struct GripDragSize {
    float scale;
    int width;
    int height;
};
GripDragSize gripDragSize(float pointerX, float startX, float startScale);

// Whether a canvas position lies on the resize grip.
bool isOnResizeGrip(CanvasPoint p);
