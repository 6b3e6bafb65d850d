/*
 * Copies whether the pointer hovers the resize grip into a view, then strokes two short parallel
 * diagonals at fixed coordinates: accent when hovered, else dim text at alpha 128.
 */
#include "editor/resize_grip.h"

#include "editor/editor_types.h"
#include "editor/tavix_ui.h"

void buildGripView(const TavixUI& ui, GripView& view) {
    view.hovered = ui.hoverId == kControlResizeGrip;
}

void drawResizeGrip(NVGcontext* vg, const GripView& view) {
    nvgBeginPath(vg);
    nvgMoveTo(vg, 944.0f, 580.0f);
    nvgLineTo(vg, 948.0f, 576.0f);
    nvgMoveTo(vg, 940.0f, 580.0f);
    nvgLineTo(vg, 948.0f, 572.0f);
    nvgStrokeWidth(vg, kGripStrokeWidth);
    nvgStrokeColor(vg, view.hovered ? paletteColor(kColorAccent) : paletteColor(kColorTextDim, 128));
    nvgStroke(vg);
}
