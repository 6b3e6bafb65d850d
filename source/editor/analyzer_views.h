// The analyser views over the feature space in the plot area: Spectrum, Waterfall, Graph and Balance
// (spectrum_view.h, waterfall_view.h, graph_view.h, balance_view.h). Building the frame's view is also
// where the editor drives the analysis: for every view but Boids it runs SpectralAnalyzer::process
// (which analyses on every second call) and then copies what the selected view draws.
#pragma once

#include <cstdint>

#include "editor/balance_view.h"
#include "editor/editor_geometry.h"
#include "editor/editor_types.h"
#include "editor/graph_view.h"
#include "editor/spectrum_view.h"
#include "editor/waterfall_view.h"

struct NVGcontext;
class TavixUI;
class EditorPlugin;

struct AnalyzerView {
    // The view drawn: Spectrum, Waterfall, Graph or Balance; anything else draws nothing.
    std::int32_t drawn = kViewNone;
    // Only the drawn view's part is filled.
    SpectrumView spectrum;
    WaterfallView waterfall;
    GraphView graph;
    BalanceView balance;
    // Not part of the view: the Waterfall's image, which the drawing keeps from frame to frame.
    WaterfallImage waterfallImage;
};

// The same view drawn with the same values (the drawn part only).
bool operator==(const AnalyzerView& a, const AnalyzerView& b);

// The dispatch for the selected view mode: with an analyser and a mode other than Boids, runs the
// analysis and copies what the mode's view draws (None draws nothing).
void buildAnalyzerView(std::int32_t viewMode, SpectralAnalyzer* analyzer, AnalyzerView& view);
// The same for the editor's selected view and its plug-in's analyser (no plug-in: nothing).
void buildAnalyzerView(const TavixUI& ui, EditorPlugin* plugin, AnalyzerView& view);

// Draws the view into the plot area (and keeps the Waterfall's image up to date). The font is not used.
void drawAnalyzerOverlay(NVGcontext* vg, int font, AnalyzerView& view, CanvasRect plot);
