// The Graph view: the last 256 input and output levels on a -40..0 dB scale and the reduction from
// the one to the other, as curves that scroll from right to left, the newest entry at the right. The
// levels are the signals' mean power over the analyser's frames, and the reduction is taken from the
// same frames: where the output is the quieter, its curve lies the reduction below the input's.
#pragma once

#include "editor/analyzer.h"
#include "editor/analyzer_plot.h"

struct NVGcontext;

inline constexpr float kGraphRangeDb = 40.0f;
// The reduction hangs from the top edge: 0 dB there, this many dB (and more) on the bottom edge.
inline constexpr float kGraphReductionRangeDb = 20.0f;
// The labelled levels (left of the plot, on the grid's lines; none half way up, where the axis title
// stands) and reductions (right of it, in the reduction's colour; each on a level line).
inline constexpr int kGraphLevelTicks[] = {-40, -32, -24, -16, -8, 0};
inline constexpr int kGraphReductionTicks[] = {0, 4, 8, 12, 16, 20};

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
// The reduction's scale right of the plot: each of kGraphReductionTicks at graphReductionY, size 11,
// in the reduction's colour. (The levels' scale is the grid's, with kGraphLevelTicks.)
void drawGraphReductionScale(NVGcontext* vg, int font, CanvasRect plot);
