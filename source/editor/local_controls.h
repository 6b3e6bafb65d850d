// The lower left of the canvas: the three per-instance controls below the columns (Pin Center, the
// Link Slot dropdown, Link Params) and, under them, the corrections panel: bars EQ, GAIN, PAN and TRAN
// of the corrections the engine applies, or of the peer hovered in the legend.
#pragma once

#include <cstdint>

#include "editor/editor_geometry.h"
#include "editor/editor_types.h"

struct NVGcontext;
class TavixUI;
class EditorPlugin;

struct LocalControlsView {
    bool hasPlugin = false;
    bool pinCenterOn = false;
    int linkSlot = 0;
    bool linkParamsOn = false;
    ControlId hoverId = kControlNone;
};

inline constexpr int kNumCorrectionRows = 4; // EQ, GAIN, PAN, TRAN

struct CorrectionRowView {
    float value = 0.0f;     // the correction shown (not clamped)
    float fullScale = 1.0f; // the value of a full bar
};

struct ActionPanelView {
    bool hasPlugin = false;
    float accent[3] = {1.0f, 140.0f / 255.0f, 0.0f}; // accent bar colour, 0..1
    CorrectionRowView rows[kNumCorrectionRows];
};

void buildLocalControlsView(const TavixUI& ui, EditorPlugin* plugin, LocalControlsView& view);
void drawLocalControls(NVGcontext* vg, int font, const LocalControlsView& view, CanvasRect canvas);

void buildActionPanelView(const TavixUI& ui, EditorPlugin* plugin, ActionPanelView& view);
void drawActionPanel(NVGcontext* vg, int font, const ActionPanelView& view, CanvasRect canvas);
