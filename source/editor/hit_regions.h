// Where the editor's controls are: the hit region of every control on the canvas, asked in a fixed
// order, and the logo's region. Pure data and lookups; the actions are control_actions.h's.
#pragma once

#include <span>

#include "editor/editor_geometry.h"
#include "editor/editor_types.h"

// One control's region in canvas units; both ranges are closed.
struct HitRegion {
    ControlId id;
    float left, right, top, bottom;

    constexpr bool contains(CanvasPoint p) const {
        return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
    }
};

// The logo: a press on it toggles the header's subtitle. It has no ControlId and is never hovered.
inline constexpr HitRegion kLogoRegion{kControlNone, 18.0f, 50.0f, 9.0f, 41.0f};

// Parameter column k spans kPlotX + k * kColumnWidth .. kPlotX + (k + 1) * kColumnWidth across the
// plot area's height.
inline constexpr float kColumnWidth = kPlotWidth / kNumColumns;

// Every control's region, in the order in which they are asked. Regions do not overlap, except that
// neighbouring columns share an edge; the column on the left comes first and so owns it.
std::span<const HitRegion> controlRegions();

// The control whose region holds p (the first in order), or kControlNone.
ControlId hitTestControl(CanvasPoint p);

// Whether p lies on the logo.
bool isOnLogo(CanvasPoint p);

// The region of a control, or null for an id that has none.
const HitRegion* controlRegion(ControlId id);
