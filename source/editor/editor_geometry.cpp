/*
 * Does the arithmetic that fits the fixed 960 x 600 canvas into a window: a fit scale clamped to
 * the UI range, an easing step towards it, centring offsets and the pointer mapping that undoes
 * them. It also gives pixel sizes for saved editor sizes and grip drags. windowToCanvas divides by
 * the scale, so it needs the same scale that the offsets were computed with.
 */
#include "editor/editor_geometry.h"

#include <algorithm>
#include <cmath>

float scaleForWindow(float width, float height) {
    return std::clamp(std::min(height / kCanvasHeight, width / kCanvasWidth), kMinUIScale, kMaxUIScale);
}

float easeUIScale(float current, float target) {
    if (std::fabs(target - current) > 0.1f) return target;
    const float next = current + 0.2f * (target - current);
    return std::fabs(next - target) <= 0.001f ? target : next;
}

float canvasOffset(float window, float scale, float canvasExtent) {
    return (window / scale - canvasExtent) / 2.0f;
}

CanvasPoint windowToCanvas(float px, float py, float scale, float offsetX, float offsetY) {
    return {px / scale - offsetX, py / scale - offsetY};
}

bool savedSizeScale(std::int32_t width, std::int32_t height, float& scale) {
    if (width <= 0 || height <= 0) return false;
    const float m =
        std::min(static_cast<float>(height) / kCanvasHeight, static_cast<float>(width) / kCanvasWidth);
    // m exactly 0.5 (a saved 480 x 300) is refused as well, so only sizes above the minimum
    // restore a scale.
    if (!(m > 0.5f)) return false;
    scale = std::min(m, kMaxUIScale);
    return true;
}

int roundedCanvasPixels(float scale, float canvasExtent) {
    return std::max(1, static_cast<int>(scale * canvasExtent + 0.5f));
}

int truncatedCanvasPixels(float scale, float canvasExtent) {
    return std::max(1, static_cast<int>(scale * canvasExtent + kPixelRoundingSlack));
}

GripDragSize gripDragSize(float pointerX, float startX, float startScale) {
    // For example, from scale 1.0, a pointer 96 pixels right of the start gives s = 1.1 and a
    // window of 1056 x 660.
    const float s = (pointerX - startX) / kCanvasWidth + startScale;
    if (s < kMinUIScale) return {kMinUIScale, kMinEditorWidth, kMinEditorHeight, true};
    if (s > kMaxUIScale) return {kMaxUIScale, kMaxEditorWidth, kMaxEditorHeight, true};
    return {s, truncatedCanvasPixels(s, kCanvasWidth), truncatedCanvasPixels(s, kCanvasHeight)};
}
