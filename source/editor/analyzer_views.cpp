/*
 * Dispatches on the view mode. Building runs the analyser, copies the selected view's data and
 * records it in drawn; comparison and drawing then switch on drawn alone.
 */
#include "editor/analyzer_views.h"

#include "editor/editor_plugin.h"
#include "editor/tavix_ui.h"

void buildAnalyzerView(std::int32_t viewMode, SpectralAnalyzer* analyzer, AnalyzerView& view) {
    // Reset first, so that every early return leaves a view that draws nothing.
    view.drawn = kViewNone;
    if (analyzer == nullptr || viewMode == kViewBoids) return;
    // The analysis runs before the mode is checked, so an unrecognised mode still advances the
    // analyser's every-second-call counter.
    analyzer->process();
    switch (viewMode) {
    case kViewSpectrum:
        buildSpectrumView(*analyzer, view.spectrum);
        break;
    case kViewWaterfall:
        buildWaterfallView(*analyzer, view.waterfall);
        break;
    case kViewGraph:
        buildGraphView(*analyzer, view.graph);
        break;
    case kViewBalance:
        buildBalanceView(*analyzer, view.balance);
        break;
    default:
        return;
    }
    view.drawn = viewMode;
}

bool operator==(const AnalyzerView& a, const AnalyzerView& b) {
    if (a.drawn != b.drawn) return false;
    // Only the drawn part is compared; None or any other value counts as equal once drawn matches.
    switch (a.drawn) {
    case kViewSpectrum:
        return a.spectrum == b.spectrum;
    case kViewWaterfall:
        return a.waterfall == b.waterfall;
    case kViewGraph:
        return a.graph == b.graph;
    case kViewBalance:
        return a.balance == b.balance;
    default:
        return true;
    }
}

void buildAnalyzerView(const TavixUI& ui, EditorPlugin* plugin, AnalyzerView& view) {
    // Without a plug-in the analyser is null, so drawn stays None.
    buildAnalyzerView(ui.viewMode, plugin != nullptr ? &plugin->GetAnalyzer() : nullptr, view);
}

void drawAnalyzerOverlay(NVGcontext* vg, int /*font*/, AnalyzerView& view, CanvasRect plot) {
    switch (view.drawn) {
    case kViewSpectrum:
        drawSpectrumView(vg, view.spectrum, plot);
        break;
    case kViewWaterfall:
        // The image lives outside the copied view data, so it is carried from frame to frame.
        drawWaterfallView(vg, view.waterfall, plot, view.waterfallImage);
        break;
    case kViewGraph:
        drawGraphView(vg, view.graph, plot);
        break;
    case kViewBalance:
        drawBalanceView(vg, view.balance, plot);
        break;
    default:
        break;
    }
}
