// The analyser views over the feature space in the plot area: Spectrum (input and output bands),
// Waterfall (the last 64 output band updates), Graph (overall levels and reduction) and Balance (the
// band shapes and their difference). Building the view runs the analysis (SpectralAnalyzer::process)
// for every view but Boids and copies what the selected view draws.
#pragma once

#include <cstdint>

#include "editor/analyzer.h"
#include "editor/editor_geometry.h"

struct NVGcontext;
class TavixUI;
class EditorPlugin;

struct AnalyzerView {
    std::int32_t viewMode = 0;
    bool hasData = false; // a plug-in, and a view that draws from the analyser
    float bandIn[SpectralAnalyzer::kBands] = {};
    float bandOut[SpectralAnalyzer::kBands] = {};
    float bandHistory[SpectralAnalyzer::kHistoryRows][SpectralAnalyzer::kBands] = {};
    int historyRow = 0;
    float levelIn[SpectralAnalyzer::kLevelEntries] = {};
    float levelOut[SpectralAnalyzer::kLevelEntries] = {};
    float reduction[SpectralAnalyzer::kLevelEntries] = {};
    int levelIndex = 0;
    float shapeIn[SpectralAnalyzer::kBands] = {};
    float shapeOut[SpectralAnalyzer::kBands] = {};
    float shapeDiff[SpectralAnalyzer::kBands] = {};
};

void buildAnalyzerView(const TavixUI& ui, EditorPlugin* plugin, AnalyzerView& view);
void drawAnalyzerOverlay(NVGcontext* vg, int font, const AnalyzerView& view, CanvasRect plot);
