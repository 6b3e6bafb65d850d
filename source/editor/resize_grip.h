// The resize grip: two diagonal strokes in the bottom right corner of the canvas, accent-coloured
// while the pointer rests on it.
#pragma once

#include "editor/editor_geometry.h"

struct NVGcontext;
class TavixUI;

inline constexpr float kGripStrokeWidth = 1.5f;

struct GripView {
    bool hovered = false;

    bool operator==(const GripView&) const = default;
};

void buildGripView(const TavixUI& ui, GripView& view);
void drawResizeGrip(NVGcontext* vg, const GripView& view);
