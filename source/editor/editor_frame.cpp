#include "editor/editor_frame.h"

#include "editor/tavix_ui.h"

void buildFrameViews(TavixUI& ui, double time, FrameViews& views) {
    EditorPlugin* plugin = ui.plugin;
    buildHeaderView(ui, plugin, views.header);
    resolvePeerHover(ui, kCanvasWidth);
    buildFeatureSpaceView(ui, plugin, views.featureSpace);
    buildAnalyzerView(ui, plugin, views.analyzer);
    buildColumnsView(ui, plugin, views.columns);
    buildMetersView(ui.meterSmoothing, plugin, views.meters);
    buildLocalControlsView(ui, plugin, views.localControls);
    buildLegendView(ui, views.legend);
    buildActionPanelView(ui, plugin, views.actionPanel);
    buildInfoBarView(ui, plugin, views.infoBar);
    buildGripView(ui, views.grip);
    buildDialogsView(ui, plugin, time, views.dialogs);
}

void drawFrameViews(NVGcontext* vg, int font, FrameViews& views) {
    drawScaffold(vg, font, views.header, kCanvasRect);
    if (views.featureSpace.visible) drawFeatureSpace(vg, font, views.featureSpace, kPlotRect);
    drawAnalyzerOverlay(vg, font, views.analyzer, kPlotRect);
    drawSpecLines(vg, font, views.columns, kPlotRect);
    drawMeters(vg, font, views.meters, kCanvasRect);
    drawLocalControls(vg, font, views.localControls, kCanvasRect);
    drawFlockLegend(vg, font, views.legend, kCanvasRect);
    if (views.actionPanel.hasPlugin) drawActionPanel(vg, font, views.actionPanel, kCanvasRect);
    drawInfoBar(vg, font, views.infoBar, kCanvasRect);
    drawResizeGrip(vg, views.grip);
    drawDialogs(vg, font, views.dialogs, kCanvasRect);
}
