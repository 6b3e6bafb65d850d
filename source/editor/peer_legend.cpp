#include "editor/peer_legend.h"

#include "editor/tavix_ui.h"

void resolvePeerHover(TavixUI&, float) {}

void buildLegendView(const TavixUI& ui, LegendView& view) {
    view.count = 0;
    view.overflow = 0;
    view.hoveredPeerId = ui.hoveredPeerId;
}

void drawFlockLegend(NVGcontext*, int, const LegendView&, CanvasRect) {}
