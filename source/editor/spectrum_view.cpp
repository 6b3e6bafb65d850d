#include "editor/spectrum_view.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "platform/nanovg/nanovg.h"

namespace {

constexpr int kBands = SpectralAnalyzer::kBands;
constexpr std::uint8_t kGapTopAlpha = 48;
constexpr std::uint8_t kCurveAlpha = 192;

} // namespace

void buildSpectrumView(const SpectralAnalyzer& analyzer, SpectrumView& view) {
    std::copy(std::begin(analyzer.bandIn), std::end(analyzer.bandIn), view.bandIn);
    std::copy(std::begin(analyzer.bandOut), std::end(analyzer.bandOut), view.bandOut);
}

float spectrumLevelY(float level, CanvasRect plot) {
    return clampedLevelY(level, kBandRangeDb, plot);
}

PlotPoint spectrumCurvePoint(const float* bands, int k, CanvasRect plot) {
    return {columnCentre(plot, kBands, k), spectrumLevelY(bands[k], plot)};
}

void drawSpectrumView(NVGcontext* vg, const SpectrumView& view, CanvasRect plot) {
    // The gap: the area of the closed path from the bottom left corner through the input bands and
    // back through the output bands (each band at its column's left edge), that is the area between the
    // two curves.
    PlotPoint in[kBands], out[kBands];
    for (int k = 0; k < kBands; ++k) {
        const float x = columnLeft(plot, kBands, k);
        in[k] = {x, spectrumLevelY(view.bandIn[k], plot)};
        out[k] = {x, spectrumLevelY(view.bandOut[k], plot)};
    }
    fillBetween(vg, in, out, kBands,
                nvgLinearGradient(vg, plot.x, plot.y, plot.x, plot.y + plot.h,
                                  paletteColor(kColorAnalyzerCut, kGapTopAlpha),
                                  paletteColor(kColorAnalyzerCut, 0)));

    PlotPoint points[kBands];
    for (const auto& [bands, color] :
         {std::pair{view.bandIn, kColorAnalyzerInput}, std::pair{view.bandOut, kColorAnalyzerOutput}}) {
        for (int k = 0; k < kBands; ++k)
            points[k] = spectrumCurvePoint(bands, k, plot);
        strokeCurve(vg, points, kBands, paletteColor(color, kCurveAlpha), kAnalyzerCurveWidth);
    }
}
