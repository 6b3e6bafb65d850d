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
    bool linkSlotKnown = false; // the Link Slot value is a number ("Slot %d" is shown only then)
    int linkSlot = 0;
    bool linkParamsOn = false;
    ControlId hoverId = kControlNone;

    bool operator==(const LocalControlsView&) const = default;
};

inline constexpr int kNumCorrectionRows = 4; // EQ, GAIN, PAN, TRAN

// One row of the corrections panel: its caption, the value of a full bar at Intensity 100 % (EQ and
// GAIN widen with the Intensity above it), the text format, the colour, and the largest magnitude
// that is still a correction rather than garbage from a peer (beyond it the value is absent).
struct CorrectionRow {
    const char* label;
    float baseFullScale;
    bool scalesWithIntensity;
    const char* format;
    PaletteColor color;
    float plausibleLimit;
};
inline constexpr CorrectionRow kCorrectionRows[kNumCorrectionRows] = {
    {"EQ", 4.0f, true, "%+.1f dB", {255, 85, 85}, 120.0f},
    {"GAIN", 2.0f, true, "%+.1f dB", {102, 255, 102}, 60.0f},
    {"PAN", 1.0f, false, "%+.2f", {204, 102, 255}, 10.0f},
    {"TRAN", 6.0f, false, "%+.1f dB", {255, 102, 153}, 60.0f},
};

struct CorrectionRowView {
    float value = 0.0f;     // the correction shown (not clamped)
    float fullScale = 1.0f; // the value of a full bar
};

struct ActionPanelView {
    bool hasPlugin = false;
    float accent[3] = {1.0f, 140.0f / 255.0f, 0.0f}; // accent bar colour, 0..1
    CorrectionRowView rows[kNumCorrectionRows];
};

// The full scale of row `row` at the own Intensity (percent): the base, times Intensity / 100 while
// that is above 1.
float correctionFullScale(int row, double intensityPercent);

// A bar of the corrections panel: it starts at the centre and runs right for f >= 0, or ends at the
// centre and runs left, with f = value / full scale held to -1..1. `drawn` is false for a bar narrower
// than half a unit and for a value that is absent (not finite, or beyond the row's plausible limit).
struct CorrectionBar {
    bool drawn;
    float x;
    float width;
};
CorrectionBar correctionBar(int row, float value, float fullScale);

// The row's value text into a 24-byte buffer; false (and empty) when the value is absent.
bool correctionText(int row, float value, char (&out)[24]);

void buildLocalControlsView(const TavixUI& ui, EditorPlugin* plugin, LocalControlsView& view);
void drawLocalControls(NVGcontext* vg, int font, const LocalControlsView& view, CanvasRect canvas);

void buildActionPanelView(const TavixUI& ui, EditorPlugin* plugin, ActionPanelView& view);

// Whether `next` draws what `drawn` drew: the same accent colour and texts, bars within `tolerance`
// canvas units of each other.
bool sameActionPanelPicture(const ActionPanelView& drawn, const ActionPanelView& next, float tolerance);

// The corrections panel: the row captions, tracks and centre ticks, which never change (the cached
// layer of the frame), then the accent bar, the bars and the values over them.
void drawActionPanel(NVGcontext* vg, int font, const ActionPanelView& view, CanvasRect canvas);
void drawActionPanelTracks(NVGcontext* vg, int font, const ActionPanelView& view, CanvasRect canvas);
void drawActionPanelReadings(NVGcontext* vg, int font, const ActionPanelView& view, CanvasRect canvas);
