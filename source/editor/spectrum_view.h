// The Spectrum view: the analysed input and output band levels on a -60..0 dB scale, as two curves
// over the 256 bands with the gap between them filled.
#pragma once

#include "editor/analyzer.h"
#include "editor/analyzer_plot.h"

struct NVGcontext;

struct SpectrumView {
    float bandIn[SpectralAnalyzer::kBands] = {};
    float bandOut[SpectralAnalyzer::kBands] = {};

    bool operator==(const SpectrumView&) const = default;
};

void buildSpectrumView(const SpectralAnalyzer& analyzer, SpectrumView& view);

// The y of a band level: the bottom edge at -60 dB and below, the top edge at 0 dB and above; NaN for
// an absent level.
float spectrumLevelY(float level, CanvasRect plot);
// The point of band k of a curve: at the band column's centre.
PlotPoint spectrumCurvePoint(const float* bands, int k, CanvasRect plot);

// The gap fill (a vertical gradient of the cut colour, 48 alpha at the top to 0 at the bottom, over
// the area between the curves, each band at its column's left edge), then the input curve and the
// output curve.
void drawSpectrumView(NVGcontext* vg, const SpectrumView& view, CanvasRect plot);
