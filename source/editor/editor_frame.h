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

// Whether `next` draws what `drawn` drew: every area's view the same, apart from positions and sizes
// that moved by no more than `tolerance` canvas units (a fraction of a pixel: a meter bar or a dot
// that creeps, a trail that jitters).
bool sameFramePicture(const FrameViews& drawn, const FrameViews& next, float tolerance);
// The tolerance in window pixels: a frame is drawn again once a mark has moved by more than this.
inline constexpr float kFrameTolerancePixels = 0.25f;

// The parts of the canvas to draw again when not the whole frame is: a few rectangles in canvas units
// that hold everything the areas whose picture changed draw, in the last frame and in this one. Every
// area draws within a rectangle of its own (frameAreaBounds); a rectangle redrawn is drawn again whole,
// the cached layer and every area that reaches into it, so a frame redrawn in parts shows what the
// whole frame would.
struct FrameDamage {
    static constexpr int kMaxRects = 4;
    int count = 0; // none: nothing changed
    CanvasRect rects[kMaxRects] = {};
};
FrameDamage frameDamage(const FrameViews& drawn, const FrameViews& next, float tolerance);

// The areas of a frame in drawing order, and the rectangle each of them draws within.
enum class FrameArea {
    Header,
    FeatureSpace,
    Analyzer,
    Columns,
    Meters,
    LocalControls,
    Legend,
    ActionPanel,
    InfoBar,
    Grip,
    Dialogs,
};
inline constexpr int kNumFrameAreas = 11;
CanvasRect frameAreaBounds(FrameArea area);

// What the frame's cached layer shows, apart from the frame's size: the layer is drawn again when
// this changes.
struct FrameLayerKey {
    int logoImage = -1;
    bool showMakerSubtitle = false;
    bool featureSpace = false; // the grid, axes and titles
    bool graphScales = false;  // with the Graph view's level scale and its reduction scale
    bool meterTracks = false;
    bool panelTracks = false;

    bool operator==(const FrameLayerKey&) const = default;
};
FrameLayerKey frameLayerKey(const FrameViews& views);

// Builds every view from the editor and its plug-in (ui.plugin, may be null), in drawing order, so
// that what one step changes (the hovered peer, the meter smoothing, the analysis) is seen by the
// later ones. `time` is the editor's clock in seconds: the meters step by the time since their last
// step, the carets blink with it. The caller holds the plug-in lock.
void buildFrameViews(TavixUI& ui, double time, FrameViews& views);

// Draws the frame from its views in canvas units: header, feature space (every view but None),
// analyser overlay, parameter columns, meters, local controls, peer legend, corrections panel, info
// bar, resize grip and, over everything, the overlays. Reads nothing but the views (and keeps the
// drawing's own images that the views own up to date).
//
// A frame is its layer and its content: drawFrameLayer draws what never changes while the layer key
// stays (the background, the header band with logo, title and subtitle, the feature space's grid,
// labels and titles, the meters' and the corrections panel's captions and tracks, the info bar's
// separator), drawFrameContent everything else over it. Nothing of the content that comes before a
// part of the layer in the order above touches a pixel of it, so the two give the same picture as
// the order above.
void drawFrameViews(NVGcontext* vg, int font, FrameViews& views);
void drawFrameLayer(NVGcontext* vg, int font, const FrameViews& views);
// The content; with `clip`, only the areas that reach into that rectangle (the rest would be cut away).
void drawFrameContent(NVGcontext* vg, int font, FrameViews& views, const CanvasRect* clip = nullptr);
