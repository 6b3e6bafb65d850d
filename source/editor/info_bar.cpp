#include "editor/info_bar.h"

#include "editor/tavix_ui.h"

void buildInfoBarView(const TavixUI& ui, EditorPlugin*, InfoBarView& view) {
    view.content = InfoBarContent::Help;
    view.hoverId = ui.hoverId;
}

void drawInfoBar(NVGcontext*, int, const InfoBarView&, CanvasRect) {}
