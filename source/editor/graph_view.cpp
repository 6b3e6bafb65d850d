/*
 * Copies the analyser's ring of input level, output level and reduction entries into a fixed
 * GraphView ordered oldest first, then strokes it: the two level curves on the clamped -40..0 dB
 * axis and the reduction curve hanging from the top edge. buildGraphView fills the view and
 * drawGraphView reads only the view, so the two share no other state. drawGraphReductionScale
 * labels the reduction axis right of the plot through the same graphReductionY mapping, so each
 * label sits at the height its value takes on the curve.
 */
#include "editor/graph_view.h"

#include <algorithm>
#include <cmath>

#include "editor/text_format.h"
#include "platform/nanovg/nanovg.h"

namespace {

constexpr int kEntries = SpectralAnalyzer::kLevelEntries;
constexpr std::uint8_t kLevelAlpha = 192;
constexpr std::uint8_t kReductionAlpha = 160;
constexpr float kReductionWidth = 1.0f;
constexpr float kScaleFontSize = 11.0f;
constexpr float kScaleGap = 2.0f; // between the plot's right edge and the reduction's labels

} // namespace

void buildGraphView(const SpectralAnalyzer& analyzer, GraphView& view) {
    // levelIndex is read as the ring position of the oldest entry; clamping keeps a stray index
    // from reading outside the ring.
    const int oldest = std::clamp(analyzer.levelIndex, 0, kEntries - 1);
    // The written entries are the newest `filled`; the ring's older entries were never written.
    const int filled = std::clamp(analyzer.levelCount, 0, kEntries);
    for (int k = 0; k < kEntries; ++k) {
        // The first kEntries - filled slots stay absent, so the written history ends at the right
        // edge. Example with 256 entries and filled = 10: k 0..245 are NaN and k 246..255 read
        // ring positions oldest+246 .. oldest+255, modulo 256.
        if (k < kEntries - filled) {
            view.levelIn[k] = view.levelOut[k] = view.reduction[k] = NAN;
            continue;
        }
        const int at = (oldest + k) % kEntries;
        view.levelIn[k] = analyzer.levelIn[at];
        view.levelOut[k] = analyzer.levelOut[at];
        view.reduction[k] = analyzer.reduction[at];
    }
}

float graphEntryX(int k, CanvasRect plot) {
    return columnLeft(plot, kEntries, k);
}

float graphLevelY(float level, CanvasRect plot) {
    return clampedLevelY(level, kGraphRangeDb, plot);
}

float graphReductionY(float reduction, CanvasRect plot) {
    // A NaN or infinite reduction yields NaN, so its point is absent; negative values clamp to the
    // top edge and 20 dB or more to the bottom. Example: 5 dB on a 100-high plot lies 25 below
    // plot.y.
    if (!std::isfinite(reduction)) return NAN;
    return plot.y + std::clamp(reduction / kGraphReductionRangeDb, 0.0f, 1.0f) * plot.h;
}

void drawGraphView(NVGcontext* vg, const GraphView& view, CanvasRect plot) {
    PlotPoint points[kEntries];
    // Both level curves refill the same points buffer in turn, and the reduction reuses it last
    // with a lower alpha and a thinner stroke.
    for (const auto& [levels, color] :
         {std::pair{view.levelIn, kColorAnalyzerInput}, std::pair{view.levelOut, kColorAnalyzerOutput}}) {
        for (int k = 0; k < kEntries; ++k)
            points[k] = {graphEntryX(k, plot), graphLevelY(levels[k], plot)};
        strokeCurve(vg, points, kEntries, paletteColor(color, kLevelAlpha), kAnalyzerCurveWidth);
    }
    for (int k = 0; k < kEntries; ++k)
        points[k] = {graphEntryX(k, plot), graphReductionY(view.reduction[k], plot)};
    strokeCurve(vg, points, kEntries, paletteColor(kColorAnalyzerCut, kReductionAlpha), kReductionWidth);
}

void drawGraphReductionScale(NVGcontext* vg, int font, CanvasRect plot) {
    nvgFontFaceId(vg, font);
    nvgFontSize(vg, kScaleFontSize);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    nvgFillColor(vg, paletteColor(kColorAnalyzerCut));
    for (int db : kGraphReductionTicks) {
        char label[16];
        // A tick whose label formats to nothing is skipped.
        if (formatText(label, sizeof label, "%d", db) == 0) continue;
        nvgText(vg, plot.x + plot.w + kScaleGap, graphReductionY(static_cast<float>(db), plot), label,
                nullptr);
    }
}
