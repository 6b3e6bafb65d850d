#include "editor/analyzer_views.h"

#include "editor/tavix_ui.h"

void buildAnalyzerView(const TavixUI& ui, EditorPlugin* plugin, AnalyzerView& view) {
    view.viewMode = ui.viewMode;
    view.hasData = false;
    (void)plugin;
}

void drawAnalyzerOverlay(NVGcontext*, int, const AnalyzerView&, CanvasRect) {}
