#include "editor/meters.h"

void buildMetersView(MeterSmoothing& smoothing, EditorPlugin* plugin, MetersView& view) {
    view.hasPlugin = plugin != nullptr;
    view.values = smoothing;
}

void drawMeters(NVGcontext*, int, const MetersView&, CanvasRect) {}
