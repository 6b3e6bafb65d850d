#include "editor/scaffold.h"

#include "editor/tavix_ui.h"

void buildHeaderView(const TavixUI& ui, EditorPlugin* plugin, HeaderView& view) {
    view.hasPlugin = plugin != nullptr;
    view.logoImage = ui.logoImage;
    view.showMakerSubtitle = ui.showMakerSubtitle;
    view.hoverId = ui.hoverId;
    view.abCurrent = ui.history.abCurrent;
    view.viewMode = ui.viewMode;
}

void drawScaffold(NVGcontext*, int, const HeaderView&, CanvasRect) {}
