// The Graph view: the last 256 overall input and output levels on a -40..0 dB scale and the mean
// band-wise reduction, as curves that scroll from right to left, the newest entry at the right.
#pragma once

#include "editor/analyzer.h"
#include "editor/analyzer_plot.h"

struct NVGcontext;

inline constexpr float kGraphRangeDb = 40.0f;
// The reduction hangs from the top edge: 0 dB there, this many dB (and more) on the bottom edge.
inline constexpr float kGraphReductionRangeDb = 20.0f;

struct GraphView {
    // Entry k is the k-th oldest of the last 256 updates; entries the analyser has not written yet
    // (before its 256th update) are absent (NaN), so only the history that exists is drawn.
    float levelIn[SpectralAnalyzer::kLevelEntries] = {};
    float levelOut[SpectralAnalyzer::kLevelEntries] = {};
    float reduction[SpectralAnalyzer::kLevelEntries] = {};

    bool operator==(const GraphView&) const = default;
};

void buildGraphView(const SpectralAnalyzer& analyzer, GraphView& view);

// The x of entry k (0 the oldest): the left edge of its column, x + k w / 256.
float graphEntryX(int k, CanvasRect plot);
// The y of a level: the bottom edge at -40 dB and below, the top edge at 0 dB and above; NaN when
// absent.
float graphLevelY(float level, CanvasRect plot);
// The y of a reduction v (dB, never negative from the analyser): y + clamp(v / 20, 0, 1) h; NaN when
// absent.
float graphReductionY(float reduction, CanvasRect plot);

// The input level (input colour), the output level (output colour), then the reduction (cut colour,
// thinner).
void drawGraphView(NVGcontext* vg, const GraphView& view, CanvasRect plot);
