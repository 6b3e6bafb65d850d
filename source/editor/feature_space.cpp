#include "editor/feature_space.h"

#include "editor/tavix_ui.h"

void buildFeatureSpaceView(const TavixUI& ui, EditorPlugin*, FeatureSpaceView& view) {
    view.visible = viewDrawsFeatureSpace(ui.viewMode);
}

void drawFeatureSpace(NVGcontext*, int, const FeatureSpaceView&, CanvasRect) {}
