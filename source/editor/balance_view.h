// The Balance view: the smoothed band shapes of input and output (each band's level minus the mean of
// all bands) around a centre line on a +-24 dB scale, and their difference as a fill between the
// difference curve and the centre line, greenish where the output is raised and reddish where cut.
#pragma once

#include "editor/analyzer.h"
#include "editor/analyzer_plot.h"

struct NVGcontext;

inline constexpr float kBalanceRangeDb = 24.0f;

struct BalanceView {
    float shapeIn[SpectralAnalyzer::kBands] = {};
    float shapeOut[SpectralAnalyzer::kBands] = {};
    float shapeDiff[SpectralAnalyzer::kBands] = {};

    bool operator==(const BalanceView&) const = default;
};

void buildBalanceView(const SpectralAnalyzer& analyzer, BalanceView& view);

// The y of a shape value: the centre line at 0, the top edge at +24 dB and above, the bottom edge at
// -24 dB and below; NaN when absent.
float balanceShapeY(float shape, CanvasRect plot);
// The point of band k of a curve: at the band column's centre.
PlotPoint balanceCurvePoint(const float* shape, int k, CanvasRect plot);

// The input shape, the output shape, the difference fill and the centre line.
void drawBalanceView(NVGcontext* vg, const BalanceView& view, CanvasRect plot);
