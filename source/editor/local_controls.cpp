#include "editor/local_controls.h"

#include "editor/tavix_ui.h"

void buildLocalControlsView(const TavixUI& ui, EditorPlugin* plugin, LocalControlsView& view) {
    view.hasPlugin = plugin != nullptr;
    view.hoverId = ui.hoverId;
}

void drawLocalControls(NVGcontext*, int, const LocalControlsView&, CanvasRect) {}

void buildActionPanelView(const TavixUI&, EditorPlugin* plugin, ActionPanelView& view) {
    view.hasPlugin = plugin != nullptr;
}

void drawActionPanel(NVGcontext*, int, const ActionPanelView&, CanvasRect) {}
