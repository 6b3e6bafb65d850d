/*
 * A constant table of control regions, in the order they are asked, with lookups that scan it
 * linearly: by point, where the first region holding it wins, and by id, where the first row with
 * that id is returned. Columns and view tabs come from constexpr helpers, so their spacing follows
 * one formula each.
 */
#include "editor/hit_regions.h"

#include <array>

namespace {

constexpr float kPlotBottom = kPlotY + kPlotHeight;

// Each column spans the whole plot height; neighbouring columns share an x edge, and the left one
// wins it because it comes earlier in the table.
constexpr HitRegion column(int k) {
    return {kControlColumn0 + k, kPlotX + kColumnWidth * static_cast<float>(k),
            kPlotX + kColumnWidth * static_cast<float>(k + 1), kPlotY, kPlotBottom};
}

// Tabs are 60 wide at a 64 pitch, leaving 4-unit gaps; tab 2 runs from 696 to 756.
constexpr HitRegion viewTab(int m) {
    const float left = 568.0f + 64.0f * static_cast<float>(m);
    return {kControlViewTab0 + m, left, left + 60.0f, 50.0f, 72.0f};
}

constexpr std::array<HitRegion, 29> kRegions = {{
    {kControlInstanceName, 56.0f, 354.0f, 32.0f, 46.0f},
    column(0),
    column(1),
    column(2),
    column(3),
    column(4),
    column(5),
    column(6),
    column(7),
    {kControlPresetPrev, 362.0f, 382.0f, 14.0f, 38.0f},
    {kControlPresetName, 384.0f, 485.0f, 14.0f, 38.0f},
    {kControlPresetNext, 487.0f, 507.0f, 14.0f, 38.0f},
    {kControlPresetSave, 511.0f, 547.0f, 14.0f, 38.0f},
    {kControlSnapshotA, 551.0f, 573.0f, 14.0f, 38.0f},
    {kControlSnapshotB, 575.0f, 597.0f, 14.0f, 38.0f},
    {kControlSnapshotCopy, 599.0f, 635.0f, 14.0f, 38.0f},
    {kControlUndo, 639.0f, 661.0f, 14.0f, 38.0f},
    {kControlRedo, 663.0f, 685.0f, 14.0f, 38.0f},
    {kControlBypass, 886.0f, 940.0f, 14.0f, 38.0f},
    viewTab(0),
    viewTab(1),
    viewTab(2),
    viewTab(3),
    viewTab(4),
    viewTab(5),
    {kControlPinCenter, 16.0f, 106.0f, 460.0f, 486.0f},
    {kControlLinkSlot, 114.0f, 214.0f, 460.0f, 486.0f},
    {kControlLinkParams, 222.0f, 312.0f, 460.0f, 486.0f},
    {kControlResizeGrip, 934.0f, 948.0f, 566.0f, 580.0f},
}};

// A table given fewer than 29 initialisers would end in default rows, and this check then fails
// because the last row would not be the resize grip.
static_assert(kRegions.back().id == kControlResizeGrip, "every row of the table is filled");

} // namespace

std::span<const HitRegion> controlRegions() {
    return kRegions;
}

ControlId hitTestControl(CanvasPoint p) {
    for (const HitRegion& r : controlRegions())
        if (r.contains(p)) return r.id;
    return kControlNone;
}

bool isOnLogo(CanvasPoint p) {
    return kLogoRegion.contains(p);
}

// An id with no row, kControlNone among them, returns null.
const HitRegion* controlRegion(ControlId id) {
    for (const HitRegion& r : controlRegions())
        if (r.id == id) return &r;
    return nullptr;
}
