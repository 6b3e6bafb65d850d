// One editor frame as views: every area's view is built once per frame while the editor holds the
// plug-in (the only time it reads the plug-in), then the areas are drawn from their views alone,
// back to front, without holding it.
#pragma once

#include "editor/analyzer_views.h"
#include "editor/dialogs.h"
#include "editor/feature_space.h"
#include "editor/info_bar.h"
#include "editor/local_controls.h"
#include "editor/meters.h"
#include "editor/parameter_columns.h"
#include "editor/peer_legend.h"
#include "editor/resize_grip.h"
#include "editor/scaffold.h"

struct NVGcontext;
class TavixUI;

struct FrameViews {
    HeaderView header;
    FeatureSpaceView featureSpace;
    AnalyzerView analyzer;
    ColumnsView columns;
    MetersView meters;
    LocalControlsView localControls;
    LegendView legend;
    ActionPanelView actionPanel;
    InfoBarView infoBar;
    GripView grip;
    DialogsView dialogs;
};

// Builds every view from the editor and its plug-in (ui.plugin, may be null), in drawing order, so
// that what one step changes (the hovered peer, the meter smoothing, the analysis) is seen by the
// later ones. `time` is the window layer's clock in seconds. The caller holds the plug-in lock.
void buildFrameViews(TavixUI& ui, double time, FrameViews& views);

// Draws the frame from its views in canvas units: header, feature space (every view but None),
// analyser overlay, parameter columns, meters, local controls, peer legend, corrections panel, info
// bar, resize grip and, over everything, the overlays. Reads nothing but the views (and keeps the
// drawing's own images that the views own up to date).
void drawFrameViews(NVGcontext* vg, int font, FrameViews& views);
