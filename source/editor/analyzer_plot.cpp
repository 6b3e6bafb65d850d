/*
 * Turns band or history columns and dB levels into canvas coordinates, and builds NanoVG paths for
 * the analyser views. clampedLevelY returns NaN for a level that is not finite, and that NaN is
 * how fillBetween and strokeCurve recognise an absent point. Each of the two drawing functions
 * begins one path, adds pieces only where the points are present, and fills or strokes it only
 * when at least one piece was added.
 */
#include "editor/analyzer_plot.h"

#include <cmath>
#include <initializer_list>

// Each column is plot.w / count wide: with w = 512 and count = 256, column 3 starts at x + 6.
float columnLeft(CanvasRect plot, int count, int k) {
    return plot.x + static_cast<float>(k) * (plot.w / static_cast<float>(count));
}

// The centre sits half a column past the left edge: with w = 512, count = 256 and k = 3 it is x +
// 7.
float columnCentre(CanvasRect plot, int count, int k) {
    return plot.x + (static_cast<float>(k) + 0.5f) * (plot.w / static_cast<float>(count));
}

float clampedLevelY(float level, float rangeDb, CanvasRect plot) {
    if (!std::isfinite(level)) return NAN;
    // With rangeDb = 60, a level of -15 gives m = 0.75 and y + 0.25 h, while -70 gives m < 0 and
    // the bottom edge.
    const float m = (rangeDb + level) / rangeDb;
    if (m < 0.0f) return plot.y + plot.h;
    if (m > 1.0f) return plot.y;
    return plot.y + plot.h * (1.0f - m);
}

namespace {

// The first corner opens the subpath with a move and the rest add lines; closing it joins the last
// corner back to the first.
void addPolygon(NVGcontext* vg, std::initializer_list<PlotPoint> corners) {
    bool first = true;
    for (const PlotPoint& p : corners) {
        if (first)
            nvgMoveTo(vg, p.x, p.y);
        else
            nvgLineTo(vg, p.x, p.y);
        first = false;
    }
    nvgClosePath(vg);
}

} // namespace

void fillBetween(NVGcontext* vg, const PlotPoint* a, const PlotPoint* b, int count, NVGpaint paint) {
    nvgBeginPath(vg);
    bool any = false;
    for (int k = 0; k + 1 < count; ++k) {
        const float x0 = a[k].x, x1 = a[k + 1].x;
        const float a0 = a[k].y, a1 = a[k + 1].y, b0 = b[k].y, b1 = b[k + 1].y;
        if (std::isnan(a0) || std::isnan(a1) || std::isnan(b0) || std::isnan(b1)) continue;
        const float d0 = a0 - b0, d1 = a1 - b1;
        // Both curves meet at both edges, so the column has no area; it is skipped and does not
        // count towards any.
        if (d0 == 0.0f && d1 == 0.0f) continue;
        if ((d0 > 0.0f && d1 < 0.0f) || (d0 < 0.0f && d1 > 0.0f)) {
            // The curves cross inside the column: a triangle on each side of the crossing.
            const float t = d0 / (d0 - d1);
            const PlotPoint cross{x0 + t * (x1 - x0), a0 + t * (a1 - a0)};
            addPolygon(vg, {{x0, a0}, cross, {x0, b0}});
            addPolygon(vg, {cross, {x1, a1}, {x1, b1}});
        } else {
            addPolygon(vg, {{x0, a0}, {x1, a1}, {x1, b1}, {x0, b0}});
        }
        any = true;
    }
    if (!any) return;
    nvgFillPaint(vg, paint);
    nvgFill(vg);
}

void strokeCurve(NVGcontext* vg, const PlotPoint* points, int count, NVGcolor color, float width) {
    nvgBeginPath(vg);
    bool drawing = false;
    bool any = false;
    for (int k = 0; k < count; ++k) {
        const PlotPoint& p = points[k];
        // A NaN ends the current subpath, and the next present point restarts it with a move, so a
        // lone point adds no segment.
        if (std::isnan(p.y)) {
            drawing = false;
        } else if (drawing) {
            nvgLineTo(vg, p.x, p.y);
            any = true;
        } else {
            nvgMoveTo(vg, p.x, p.y);
            drawing = true;
        }
    }
    if (!any) return; // no segment: nothing to stroke
    nvgStrokeColor(vg, color);
    nvgStrokeWidth(vg, width);
    nvgStroke(vg);
}
