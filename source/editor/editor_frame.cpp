/*
 * Builds one view per frame area, compares the last drawn views with the next to find the areas
 * that changed, and turns those into at most FrameDamage::kMaxRects rectangles to redraw. Each
 * area has fixed bounds on the canvas, and both the damage and the clipped content drawing test
 * against them. Drawing splits into a layer keyed by frameLayerKey and the content over it, and
 * the content skips the areas outside a clip. The FrameArea order ties the changed flags, the
 * bounds and the drawing order together.
 */
#include "editor/editor_frame.h"

#include <algorithm>
#include <iterator>

#include "editor/hit_regions.h"
#include "editor/tavix_ui.h"

namespace {

// Room around the plot for what the flock draws beyond it: the own dot's glow and crest text below
// and left of the plot, the peers' names above and right of their dots.
constexpr float kFlockMargin = 24.0f;
// Room above the plot for the columns' link mark and around it for their glow.
constexpr float kColumnsAbove = 16.0f, kColumnsMargin = 4.0f;
// Every other area is taken two units larger on each side, for antialiased edges and glyph ink.
constexpr float kEdge = 2.0f;

CanvasRect grown(CanvasRect r, float by) {
    return {r.x - by, r.y - by, r.w + 2.0f * by, r.h + 2.0f * by};
}

CanvasRect unite(CanvasRect a, CanvasRect b) {
    const float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const float x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

// The comparisons are strict, so rectangles that only share an edge do not count as overlapping
// and are not joined by the first merge pass.
bool intersect(CanvasRect a, CanvasRect b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

float area(CanvasRect r) {
    return r.w * r.h;
}

// Gives the union of the hit regions of `ids`, turned from edges into origin and size. Ids without
// a region are skipped, and when none has one the result is the empty rectangle at the origin.
CanvasRect controlsBounds(std::initializer_list<ControlId> ids) {
    CanvasRect bounds{};
    bool first = true;
    for (ControlId id : ids) {
        const HitRegion* r = controlRegion(id);
        if (r == nullptr) continue;
        const CanvasRect rect{r->left, r->top, r->right - r->left, r->bottom - r->top};
        bounds = first ? rect : unite(bounds, rect);
        first = false;
    }
    return bounds;
}

} // namespace

void buildFrameViews(TavixUI& ui, double time, FrameViews& views) {
    EditorPlugin* plugin = ui.plugin;
    buildHeaderView(ui, plugin, views.header);
    resolvePeerHover(ui, kCanvasWidth);
    buildFeatureSpaceView(ui, plugin, views.featureSpace);
    buildAnalyzerView(ui, plugin, views.analyzer);
    buildColumnsView(ui, plugin, views.columns);
    buildMetersView(ui.meterSmoothing, plugin, views.meters, time);
    buildLocalControlsView(ui, plugin, views.localControls);
    buildLegendView(ui, views.legend);
    buildActionPanelView(ui, plugin, views.actionPanel);
    buildInfoBarView(ui, plugin, views.infoBar);
    buildGripView(ui, views.grip);
    buildDialogsView(ui, plugin, time, views.dialogs);
}

// Holds exactly when frameDamage yields no rectangle, so each area's own tolerant comparison
// decides both.
bool sameFramePicture(const FrameViews& drawn, const FrameViews& next, float tolerance) {
    return frameDamage(drawn, next, tolerance).count == 0;
}

CanvasRect frameAreaBounds(FrameArea area) {
    switch (area) {
    case FrameArea::Header:
        // The instance name, the top bar and the view tabs.
        return {0.0f, 0.0f, kCanvasWidth, 76.0f};
    case FrameArea::FeatureSpace:
        // For example, the plot at y 84 with height 360 grows by 24 above and below, spanning y
        // 60..468 across the full width.
        return {0.0f, kPlotY - kFlockMargin, kCanvasWidth, kPlotHeight + 2.0f * kFlockMargin};
    case FrameArea::Analyzer:
        return grown(kPlotRect, kEdge);
    case FrameArea::Columns:
        // For example, this gives x 12..948 and y 68..448: 16 units above the plot's top at 84,
        // and 4 units at each side and below.
        return {kPlotX - kColumnsMargin, kPlotY - kColumnsAbove, kPlotWidth + 2.0f * kColumnsMargin,
                kPlotHeight + kColumnsAbove + kColumnsMargin};
    case FrameArea::Meters:
        // The bars and printed values on the meters' row.
        return {0.0f, 538.0f, kCanvasWidth, 28.0f};
    case FrameArea::LocalControls:
        return grown(controlsBounds({kControlPinCenter, kControlLinkSlot, kControlLinkParams}), kEdge);
    case FrameArea::Legend:
        return {kLegendLeft - kEdge, kLegendTop - kEdge, kCanvasWidth - kLegendLeft + kEdge,
                kLegendRowPitch * static_cast<float>(kLegendMaxRows) + 2.0f * kEdge};
    case FrameArea::ActionPanel:
        return {12.0f, 486.0f, 304.0f, 56.0f};
    case FrameArea::InfoBar:
        return {0.0f, kCanvasHeight - 24.0f, kCanvasWidth, 24.0f};
    case FrameArea::Grip:
        return {936.0f, 568.0f, 16.0f, 16.0f};
    case FrameArea::Dialogs:
        return kCanvasRect;
    }
    // Reached only for a value outside the enumerators; the whole canvas covers anything such an
    // area could draw.
    return kCanvasRect;
}

FrameDamage frameDamage(const FrameViews& drawn, const FrameViews& next, float tolerance) {
    // Listed in FrameArea order, because the loop below casts each index back to its area. A new
    // area needs its entry at its enumerator's place.
    const bool changed[kNumFrameAreas] = {
        !(drawn.header == next.header),
        !sameFeatureSpacePicture(drawn.featureSpace, next.featureSpace, kPlotRect, tolerance),
        !(drawn.analyzer == next.analyzer),
        !(drawn.columns == next.columns),
        !sameMetersPicture(drawn.meters, next.meters, tolerance),
        !(drawn.localControls == next.localControls),
        !(drawn.legend == next.legend),
        !sameActionPanelPicture(drawn.actionPanel, next.actionPanel, tolerance),
        !(drawn.infoBar == next.infoBar),
        !(drawn.grip == next.grip),
        !(drawn.dialogs == next.dialogs),
    };
    FrameDamage damage;
    // An area's own parts where it knows them (the flock's trails and dots, each meter), else the area.
    constexpr int kMaxParts = 12;
    // Sized for the worst case: one rectangle for each plain area, plus up to kMaxParts
    // feature-space parts and one rectangle per meter.
    CanvasRect rects[kNumFrameAreas + kMaxParts + kNumMeters];
    int count = 0;
    for (int a = 0; a < kNumFrameAreas; ++a) {
        if (!changed[a]) continue;
        const auto area = static_cast<FrameArea>(a);
        if (area == FrameArea::FeatureSpace) {
            // A negative count means the feature space cannot split its change into parts, so the
            // code falls through to its whole area.
            const int parts = featureSpaceDamage(drawn.featureSpace, next.featureSpace, kPlotRect, tolerance,
                                                 rects + count, kMaxParts);
            if (parts >= 0) {
                count += parts;
                continue;
            }
        } else if (area == FrameArea::Meters && drawn.meters.hasPlugin == next.meters.hasPlugin) {
            for (int k = 0; k < kNumMeters; ++k)
                if (!sameMeterPicture(k, drawn.meters, next.meters, tolerance))
                    rects[count++] = meterBounds(k, kCanvasWidth);
            continue;
        }
        rects[count++] = frameAreaBounds(area);
    }
    // Overlapping rectangles become one; then the pair that grows least when joined, until few are left.
    for (bool merged = true; merged;) {
        merged = false;
        // The scan restarts after each merge, because the grown rectangle may now overlap one
        // already passed. The last rectangle moves into the freed slot.
        for (int i = 0; i < count && !merged; ++i) {
            for (int j = i + 1; j < count && !merged; ++j) {
                if (!intersect(rects[i], rects[j])) continue;
                rects[i] = unite(rects[i], rects[j]);
                rects[j] = rects[--count];
                merged = true;
            }
        }
    }
    while (count > FrameDamage::kMaxRects) {
        int bestI = 0, bestJ = 1;
        float bestGrowth = 0.0f;
        for (int i = 0; i < count; ++i) {
            for (int j = i + 1; j < count; ++j) {
                // Growth is the area the joined box adds beyond the two. After the first pass the
                // rectangles are disjoint, so growth is never negative. For example, two 10 x 10
                // rectangles at x 0 and x 10 join into 20 x 10 with growth 0, so touching
                // neighbours are joined first.
                const float growth = area(unite(rects[i], rects[j])) - area(rects[i]) - area(rects[j]);
                // The first pair always seeds the choice, because no growth falls below the 0 that
                // bestGrowth starts at.
                if ((i == 0 && j == 1) || growth < bestGrowth) {
                    bestI = i, bestJ = j;
                    bestGrowth = growth;
                }
            }
        }
        rects[bestI] = unite(rects[bestI], rects[bestJ]);
        rects[bestJ] = rects[--count];
    }
    damage.count = count;
    std::copy(rects, rects + count, damage.rects);
    return damage;
}

FrameLayerKey frameLayerKey(const FrameViews& views) {
    // graphScales is set only when the feature space is visible and the analyser draws the Graph
    // view, the same test drawFrameLayer uses to pick the graph's grid.
    return {views.header.logoImage,     views.header.showMakerSubtitle,
            views.featureSpace.visible, views.featureSpace.visible && views.analyzer.drawn == kViewGraph,
            views.meters.hasPlugin,     views.actionPanel.hasPlugin};
}

void drawFrameViews(NVGcontext* vg, int font, FrameViews& views) {
    drawFrameLayer(vg, font, views);
    drawFrameContent(vg, font, views);
}

void drawFrameLayer(NVGcontext* vg, int font, const FrameViews& views) {
    drawScaffoldBackground(vg, font, views.header, kCanvasRect);
    // The Graph's curves read on scales of their own: the grid shows those.
    if (frameLayerKey(views).graphScales) {
        constexpr LevelScale kGraphLevels{kGraphLevelTicks, static_cast<int>(std::size(kGraphLevelTicks)),
                                          graphLevelY};
        drawFeatureSpaceGrid(vg, font, kPlotRect, kGraphLevels);
        drawGraphReductionScale(vg, font, kPlotRect);
    } else if (views.featureSpace.visible) {
        drawFeatureSpaceGrid(vg, font, kPlotRect);
    }
    drawMeterTracks(vg, font, views.meters, kCanvasRect);
    if (views.actionPanel.hasPlugin) drawActionPanelTracks(vg, font, views.actionPanel, kCanvasRect);
    drawInfoBarSeparator(vg, kCanvasRect);
}

void drawFrameContent(NVGcontext* vg, int font, FrameViews& views, const CanvasRect* clip) {
    // Without a clip every area is drawn. With a clip, an area is skipped when its bounds miss the
    // clip; the Dialogs bounds are the whole canvas, so any clip of positive size reaches them.
    auto reaches = [clip](FrameArea area) {
        return clip == nullptr || intersect(*clip, frameAreaBounds(area));
    };
    if (reaches(FrameArea::Header)) drawScaffoldControls(vg, font, views.header, kCanvasRect);
    if (views.featureSpace.visible && reaches(FrameArea::FeatureSpace))
        drawFeatureSpaceFlock(vg, font, views.featureSpace, kPlotRect);
    if (reaches(FrameArea::Analyzer)) drawAnalyzerOverlay(vg, font, views.analyzer, kPlotRect);
    if (reaches(FrameArea::Columns)) drawSpecLines(vg, font, views.columns, kPlotRect);
    if (reaches(FrameArea::Meters)) drawMeterReadings(vg, font, views.meters, kCanvasRect);
    if (reaches(FrameArea::LocalControls)) drawLocalControls(vg, font, views.localControls, kCanvasRect);
    if (reaches(FrameArea::Legend)) drawFlockLegend(vg, font, views.legend, kCanvasRect);
    if (views.actionPanel.hasPlugin && reaches(FrameArea::ActionPanel))
        drawActionPanelReadings(vg, font, views.actionPanel, kCanvasRect);
    if (reaches(FrameArea::InfoBar)) drawInfoBarText(vg, font, views.infoBar, kCanvasRect);
    if (reaches(FrameArea::Grip)) drawResizeGrip(vg, views.grip);
    if (reaches(FrameArea::Dialogs)) drawDialogs(vg, font, views.dialogs, kCanvasRect);
}
