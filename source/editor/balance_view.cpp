/*
 * Draws the Balance view: the mean-removed band shapes of input and output as two curves around a
 * centre line, the output-minus-input difference as a tinted area, and the centre line on top.
 * buildBalanceView only copies the analyser's three shape arrays; the drawing reads nothing but
 * that copy.
 */
#include "editor/balance_view.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "platform/nanovg/nanovg.h"

namespace {

constexpr int kBands = SpectralAnalyzer::kBands;
constexpr std::uint8_t kShapeAlpha = 160;
constexpr std::uint8_t kDiffAlpha = 32;
constexpr std::uint8_t kCentreAlpha = 64;
constexpr float kCentreWidth = 0.5f;

float centreY(CanvasRect plot) {
    return plot.y + plot.h / 2.0f;
}

} // namespace

void buildBalanceView(const SpectralAnalyzer& analyzer, BalanceView& view) {
    std::copy(std::begin(analyzer.shapeIn), std::end(analyzer.shapeIn), view.shapeIn);
    std::copy(std::begin(analyzer.shapeOut), std::end(analyzer.shapeOut), view.shapeOut);
    std::copy(std::begin(analyzer.shapeDiff), std::end(analyzer.shapeDiff), view.shapeDiff);
}

// Positive shapes lie above the centre and are clamped at ±kBalanceRangeDb: a shape of half the
// range gives o = 0.5 and y = mid - h / 4.
float balanceShapeY(float shape, CanvasRect plot) {
    if (!std::isfinite(shape)) return NAN;
    const float o = shape / kBalanceRangeDb;
    if (o < -1.0f) return plot.y + plot.h;
    if (o > 1.0f) return plot.y;
    return centreY(plot) - o * (plot.h / 2.0f);
}

PlotPoint balanceCurvePoint(const float* shape, int k, CanvasRect plot) {
    return {columnCentre(plot, kBands, k), balanceShapeY(shape[k], plot)};
}

void drawBalanceView(NVGcontext* vg, const BalanceView& view, CanvasRect plot) {
    const float mid = centreY(plot);
    PlotPoint points[kBands];
    // Input first, then output, so the output curve lies over the input curve; both reuse one
    // point buffer.
    for (const auto& [shape, color] :
         {std::pair{view.shapeIn, kColorAnalyzerInput}, std::pair{view.shapeOut, kColorAnalyzerOutput}}) {
        for (int k = 0; k < kBands; ++k)
            points[k] = balanceCurvePoint(shape, k, plot);
        strokeCurve(vg, points, kBands, paletteColor(color, kShapeAlpha), kAnalyzerCurveWidth);
    }

    // The difference: the area of the closed path from the centre line at the left edge through the
    // difference curve to the centre line at the right edge, that is between the curve and the line.
    PlotPoint diff[kBands + 2], centre[kBands + 2];
    // The extra points on the centre line at both plot edges let the area begin and end on the
    // line.
    diff[0] = {plot.x, mid};
    for (int k = 0; k < kBands; ++k)
        diff[k + 1] = balanceCurvePoint(view.shapeDiff, k, plot);
    diff[kBands + 1] = {plot.x + plot.w, mid};
    // The centre points copy the difference curve's x positions, because fillBetween pairs the
    // points by index.
    for (int k = 0; k < kBands + 2; ++k)
        centre[k] = {diff[k].x, mid};
    // The vertical gradient tints the area above the centre line, where the output shape is the
    // higher, in the boost colour and the area below in the cut colour.
    fillBetween(vg, diff, centre, kBands + 2,
                nvgLinearGradient(vg, 0.0f, plot.y, 0.0f, plot.y + plot.h,
                                  paletteColor(kColorAnalyzerBoost, kDiffAlpha),
                                  paletteColor(kColorAnalyzerCut, kDiffAlpha)));

    // The centre line is stroked last so that it lies over the fill.
    nvgBeginPath(vg);
    nvgMoveTo(vg, plot.x, mid);
    nvgLineTo(vg, plot.x + plot.w, mid);
    nvgStrokeColor(vg, paletteColor(kColorTextDim, kCentreAlpha));
    nvgStrokeWidth(vg, kCentreWidth);
    nvgStroke(vg);
}
