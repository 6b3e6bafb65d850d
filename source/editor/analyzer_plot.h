// What the four analyser views (Spectrum, Waterfall, Graph, Balance) share: their colours, the columns
// they lay their 256 bands or history entries out in, the clamped level scales, and curves and fills
// through points of which some may be absent.
//
// A value that is not a finite number is absent: its point has the y NaN, a curve breaks there and a
// fill leaves its column out.
#pragma once

#include "editor/editor_geometry.h"
#include "editor/editor_types.h"
#include "platform/nanovg/nanovg.h"

// The input's and the output's colour in every view, and the colours of a reduction and of a gain.
inline constexpr PaletteColor kColorAnalyzerInput{0, 204, 255};
inline constexpr PaletteColor kColorAnalyzerOutput = kColorAccent;
inline constexpr PaletteColor kColorAnalyzerCut{255, 85, 85};
inline constexpr PaletteColor kColorAnalyzerBoost{0, 204, 102};
// The band levels' scale in the Spectrum and Waterfall views: -60 dB (bottom, darkest) .. 0 dB.
inline constexpr float kBandRangeDb = 60.0f;
// Stroke width of the input and output curves.
inline constexpr float kAnalyzerCurveWidth = 1.5f;

// The plot is divided into `count` equal columns; the left edge and the centre of column k.
float columnLeft(CanvasRect plot, int count, int k);
float columnCentre(CanvasRect plot, int count, int k);

// A level on a scale from -rangeDb (bottom edge) to 0 (top edge): m = (rangeDb + v) / rangeDb; the
// bottom edge below m = 0, the top edge above m = 1, else y + h (1 - m). NaN for an absent level.
float clampedLevelY(float level, float rangeDb, CanvasRect plot);

struct PlotPoint {
    float x, y; // y is NaN where the value is absent
};

// Fills the area between two curves given at the same x positions (a[k].x, ascending): the area that
// the closed path along one curve and back along the other fills by the nonzero rule. It is filled as
// one path of a piece per column (two triangles where the curves cross), which gives the same picture
// at a fraction of the cost in a software renderer: the winding count no longer sweeps long slivers
// from one corner across the whole plot. Columns with an absent point are left out; nothing is drawn
// when no column is left.
void fillBetween(NVGcontext* vg, const PlotPoint* a, const PlotPoint* b, int count, NVGpaint paint);

// Strokes an open curve through the points, broken where a point is absent (a point between two
// absent ones is left out); nothing when no two neighbouring points are present.
void strokeCurve(NVGcontext* vg, const PlotPoint* points, int count, NVGcolor color, float width);
