// The analyser views without a display: their value-to-pixel and colour mappings as tables, what each
// view draws on the recording back end (edges, clamps, the colour ramp, the newest entry at the right,
// the reduction inside the plot, absent values), and the dispatch that runs the analysis for every
// view but Boids, also through the plug-in with its view tabs and its audio path.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "editor/analyzer_views.h"
#include "editor/control_actions.h"
#include "editor/editor_frame.h"
#include "editor/tavix_ui.h"
#include "platform/nanovg/nanovg_recording.h"
#include "plugin/plugin_fixture.h"

#include "analyzer_test_support.h"
#include "recorded_frame.h"

namespace {

using analyzer_test::makeAnalyzer;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kBands = SpectralAnalyzer::kBands;
constexpr int kRows = SpectralAnalyzer::kHistoryRows;
constexpr int kEntries = SpectralAnalyzer::kLevelEntries;

constexpr CanvasRect kPlot = kPlotRect; // 16, 84, 928 x 360
constexpr float kTop = kPlotY;
constexpr float kBottom = kPlotY + kPlotHeight;
constexpr float kMid = kPlotY + kPlotHeight / 2.0f;

// --- mappings ---

TEST(AnalyzerViewMapping, LevelsToHeightsWithEdgesClampsAndAbsentValues) {
    struct Row {
        const char* what;
        float (*map)(float, CanvasRect);
        float value;
        float y; // NaN: absent
    };
    const Row rows[] = {
        {"spectrum 0 dB", spectrumLevelY, 0.0f, kTop},
        {"spectrum -60 dB", spectrumLevelY, -60.0f, kBottom},
        {"spectrum -30 dB", spectrumLevelY, -30.0f, kMid},
        {"spectrum -15 dB", spectrumLevelY, -15.0f, kTop + 0.25f * kPlotHeight},
        {"spectrum above 0", spectrumLevelY, 6.0f, kTop},
        {"spectrum floor", spectrumLevelY, -100.0f, kBottom},
        {"spectrum NaN", spectrumLevelY, kNaN, kNaN},
        {"spectrum +inf", spectrumLevelY, kInf, kNaN},
        {"spectrum -inf", spectrumLevelY, -kInf, kNaN},
        {"graph 0 dB", graphLevelY, 0.0f, kTop},
        {"graph -40 dB", graphLevelY, -40.0f, kBottom},
        {"graph -10 dB", graphLevelY, -10.0f, kTop + 0.25f * kPlotHeight},
        {"graph below -40", graphLevelY, -65.0f, kBottom},
        {"graph above 0", graphLevelY, 3.0f, kTop},
        {"graph NaN", graphLevelY, kNaN, kNaN},
        {"reduction 0", graphReductionY, 0.0f, kTop},
        {"reduction 5 dB", graphReductionY, 5.0f, kTop + 0.25f * kPlotHeight},
        {"reduction 10 dB", graphReductionY, 10.0f, kMid},
        {"reduction 20 dB", graphReductionY, 20.0f, kBottom},
        {"reduction beyond 20", graphReductionY, 35.0f, kBottom},
        {"reduction negative", graphReductionY, -3.0f, kTop},
        {"reduction +inf", graphReductionY, kInf, kNaN},
        {"balance 0", balanceShapeY, 0.0f, kMid},
        {"balance +24", balanceShapeY, 24.0f, kTop},
        {"balance -24", balanceShapeY, -24.0f, kBottom},
        {"balance +12", balanceShapeY, 12.0f, kTop + 0.25f * kPlotHeight},
        {"balance beyond +24", balanceShapeY, 40.0f, kTop},
        {"balance beyond -24", balanceShapeY, -40.0f, kBottom},
        {"balance NaN", balanceShapeY, kNaN, kNaN},
    };
    for (const Row& r : rows) {
        const float y = r.map(r.value, kPlot);
        if (std::isnan(r.y))
            EXPECT_TRUE(std::isnan(y)) << r.what << ": " << y;
        else
            EXPECT_FLOAT_EQ(y, r.y) << r.what;
    }
}

TEST(AnalyzerViewMapping, WaterfallColourRampAndRowAlpha) {
    struct Row {
        float level;
        int r, g, b; // -1: absent
    };
    const Row rows[] = {
        {-100.0f, 8, 96, 192},                            // below the ramp
        {-60.0f, 8, 96, 192},                             // its bottom
        {-47.3f, 33, 163, 225},  {-36.0f, 56, 224, 255},  // m = 0.4
        {-20.5f, 202, 246, 255}, {-15.0f, 255, 255, 224}, // m = 0.75
        {-10.0f, 255, 255, 234}, {0.0f, 255, 255, 255},   // its top
        {12.0f, 255, 255, 255},  {kNaN, -1, -1, -1},      {-kInf, -1, -1, -1},
    };
    for (const Row& r : rows) {
        const auto c = waterfallColor(r.level);
        if (r.r < 0) {
            EXPECT_FALSE(c.has_value()) << r.level;
            continue;
        }
        ASSERT_TRUE(c.has_value()) << r.level;
        EXPECT_EQ(c->r, r.r) << r.level;
        EXPECT_EQ(c->g, r.g) << r.level;
        EXPECT_EQ(c->b, r.b) << r.level;
    }
    const struct { int row, alpha; } alphas[] = {{0, 255}, {16, 207}, {32, 159}, {63, 66}};
    for (const auto& a : alphas)
        EXPECT_EQ(waterfallRowAlpha(a.row), a.alpha) << a.row;
    for (int j = 1; j < kRows; ++j)
        ASSERT_LT(waterfallRowAlpha(j), waterfallRowAlpha(j - 1)) << j;

    const CanvasRect first = waterfallCell(0, 0, kPlot);
    const CanvasRect last = waterfallCell(63, 255, kPlot);
    EXPECT_FLOAT_EQ(first.x, kPlotX);
    EXPECT_FLOAT_EQ(first.y, kPlotY);
    EXPECT_FLOAT_EQ(first.w, 928.0f / 256.0f);
    EXPECT_FLOAT_EQ(first.h, 360.0f / 64.0f);
    EXPECT_FLOAT_EQ(last.x + last.w, kPlotX + kPlotWidth);
    EXPECT_FLOAT_EQ(last.y + last.h, kBottom);
}

// --- drawing on the recording back end ---

// Every point of every contour of an op.
std::vector<NVGrecordedPoint> points(const NVGrecordedOp& op) {
    std::vector<NVGrecordedPoint> all;
    for (const auto& c : op.contours)
        all.insert(all.end(), c.points.begin(), c.points.end());
    return all;
}

// The area that a fill's contours enclose (shoelace), and the fills among ops.
double area(const NVGrecordedOp& op) {
    double sum = 0.0;
    for (const auto& c : op.contours) {
        double twice = 0.0;
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            const auto& p = c.points[i];
            const auto& q = c.points[(i + 1) % c.points.size()];
            twice += static_cast<double>(p.x) * q.y - static_cast<double>(q.x) * p.y;
        }
        sum += std::abs(twice) / 2.0;
    }
    return sum;
}

std::vector<const NVGrecordedOp*> fills(const std::vector<NVGrecordedOp>& ops) {
    std::vector<const NVGrecordedOp*> out;
    for (const auto& op : ops)
        if (op.kind == NVGrecordedKind::Fill) out.push_back(&op);
    return out;
}

// A frame of the canvas with the view drawn into the plot area.
const std::vector<NVGrecordedOp>& drawRecorded(NVGcontext* vg, AnalyzerView& view) {
    nvgBeginFrame(vg, kCanvasWidth, kCanvasHeight, 1.0f);
    drawAnalyzerOverlay(vg, -1, view, kPlot);
    nvgEndFrame(vg);
    return nvgRecordedFrame(vg).ops;
}

class AnalyzerViewDrawing : public ::testing::Test {
protected:
    void SetUp() override { vg = nvgCreateRecording(); }
    void TearDown() override { nvgDeleteRecording(vg); }

    const std::vector<NVGrecordedOp>& draw(AnalyzerView& v) { return drawRecorded(vg, v); }

    static NVGcolor rgba(int r, int g, int b, int a) {
        return nvgRGBA(static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                       static_cast<unsigned char>(b), static_cast<unsigned char>(a));
    }
    static void expectColor(NVGcolor c, NVGcolor e, const char* what) {
        EXPECT_NEAR(c.r, e.r, 1e-3f) << what;
        EXPECT_NEAR(c.g, e.g, 1e-3f) << what;
        EXPECT_NEAR(c.b, e.b, 1e-3f) << what;
        EXPECT_NEAR(c.a, e.a, 1e-3f) << what;
    }
    NVGcontext* vg = nullptr;
    std::unique_ptr<AnalyzerView> view = std::make_unique<AnalyzerView>();
};

TEST_F(AnalyzerViewDrawing, SpectrumCurvesSitOnTheEdgesAndTheGapBetweenThem) {
    view->drawn = kViewSpectrum;
    for (int k = 0; k < kBands; ++k) {
        view->spectrum.bandIn[k] = k % 2 ? 0.0f : 9.0f;       // 0 dB and above: the top edge
        view->spectrum.bandOut[k] = k % 2 ? -60.0f : -120.0f; // -60 and below: the bottom edge
    }
    const auto& ops = draw(*view);
    // The gap first, the input curve, then the output curve.
    const auto gap = fills(ops);
    ASSERT_EQ(ops.size(), gap.size() + 2);
    ASSERT_FALSE(gap.empty());
    // Vertical gradient of the cut colour, 48 alpha at the top edge to nothing at the bottom.
    for (const NVGrecordedOp* piece : gap) {
        expectColor(nvgRecordedPaintColorAt(piece->paint, 500.0f, kTop), rgba(255, 85, 85, 48), "gap top");
        EXPECT_NEAR(nvgRecordedPaintColorAt(piece->paint, 500.0f, kBottom).a, 0.0f, 1e-3f);
    }
    // The gap spans the plot from its left edge to the last band's left edge, between the edges.
    float minX = 1e9f, maxX = -1e9f;
    double gapArea = 0.0;
    for (const NVGrecordedOp* piece : gap) {
        for (const auto& p : points(*piece)) {
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
            EXPECT_TRUE(p.y == kTop || p.y == kBottom) << p.y;
        }
        gapArea += area(*piece);
    }
    EXPECT_FLOAT_EQ(minX, kPlotX);
    EXPECT_FLOAT_EQ(maxX, kPlotX + 255.0f * kPlotWidth / 256.0f);
    EXPECT_NEAR(gapArea, 255.0 * kPlotWidth / 256.0 * kPlotHeight, 1.0);

    const struct {
        const NVGrecordedOp& op;
        NVGcolor color;
        float y;
    } curves[] = {{ops[ops.size() - 2], rgba(0, 204, 255, 192), kTop},
                  {ops.back(), rgba(255, 140, 0, 192), kBottom}};
    for (const auto& c : curves) {
        ASSERT_EQ(c.op.kind, NVGrecordedKind::Stroke);
        EXPECT_FLOAT_EQ(c.op.strokeWidth, 1.5f);
        expectColor(c.op.paint.innerColor, c.color, "curve");
        ASSERT_EQ(c.op.contours.size(), 1u);
        const auto& pts = c.op.contours[0].points;
        ASSERT_EQ(pts.size(), 256u);
        for (const auto& p : pts)
            ASSERT_FLOAT_EQ(p.y, c.y);
        EXPECT_FLOAT_EQ(pts.front().x, kPlotX + 0.5f * kPlotWidth / 256.0f);
        EXPECT_FLOAT_EQ(pts.back().x, kPlotX + 255.5f * kPlotWidth / 256.0f);
        EXPECT_FLOAT_EQ(pts.front().y, c.y);
        EXPECT_FLOAT_EQ(pts.back().y, c.y);
        EXPECT_FALSE(c.op.contours[0].closed);
    }
}

TEST_F(AnalyzerViewDrawing, AbsentValuesBreakCurvesAndLeaveTheirColumnsOut) {
    view->drawn = kViewSpectrum;
    for (int k = 0; k < kBands; ++k) {
        view->spectrum.bandIn[k] = -10.0f - 0.1f * static_cast<float>(k);
        view->spectrum.bandOut[k] = -20.0f - 0.1f * static_cast<float>(k);
    }
    view->spectrum.bandIn[100] = kNaN;
    view->spectrum.bandOut[200] = kInf;
    const auto& ops = draw(*view);
    // The gap (one piece per column) leaves out the columns on both sides of bands 100 and 200; the
    // curves break there.
    ASSERT_EQ(ops.size(), 3u);
    ASSERT_EQ(ops[0].kind, NVGrecordedKind::Fill);
    EXPECT_EQ(ops[0].contours.size(), 255u - 4u);
    for (const auto& p : points(ops[0]))
        for (int absent : {100, 200})
            ASSERT_NE(p.x, columnLeft(kPlot, kBands, absent));
    EXPECT_EQ(ops[ops.size() - 2].contours.size(), 2u);
    EXPECT_EQ(ops.back().contours.size(), 2u);
    for (const auto& op : ops)
        for (const auto& p : points(op))
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));

    // A whole curve absent: neither it nor the gap is drawn.
    for (int k = 0; k < kBands; ++k)
        view->spectrum.bandIn[k] = kNaN;
    const auto& outOnly = draw(*view);
    ASSERT_EQ(outOnly.size(), 1u);
    EXPECT_EQ(outOnly[0].kind, NVGrecordedKind::Stroke);
    expectColor(outOnly[0].paint.innerColor, rgba(255, 140, 0, 192), "the output curve");

    // The Waterfall: an absent cell is transparent; with nothing but absent cells nothing is drawn.
    view->drawn = kViewWaterfall;
    for (auto& row : view->waterfall.history)
        for (float& v : row)
            v = -30.0f;
    view->waterfall.oldestRow = 0;
    view->waterfall.history[10][20] = kNaN;
    const auto& grid = draw(*view);
    ASSERT_EQ(grid.size(), 1u);
    const CanvasRect absent = waterfallCell(10, 20, kPlot);
    const CanvasRect present = waterfallCell(10, 21, kPlot);
    EXPECT_EQ(nvgRecordedPaintColorAt(vg, grid[0].paint, absent.x + 1.0f, absent.y + 1.0f).a, 0.0f);
    EXPECT_GT(nvgRecordedPaintColorAt(vg, grid[0].paint, present.x + 1.0f, present.y + 1.0f).a, 0.5f);
    for (auto& row : view->waterfall.history)
        for (float& v : row)
            v = kNaN;
    EXPECT_TRUE(draw(*view).empty());
}

TEST_F(AnalyzerViewDrawing, WaterfallRowsOldestAtTheTopInTheRampColoursAndRowAlphas) {
    auto a = makeAnalyzer();
    // Rows written in ring order; the oldest is at historyRow.
    a->historyRow = 37;
    a->historyCount = kRows;
    for (int r = 0; r < kRows; ++r)
        for (int k = 0; k < kBands; ++k)
            a->bandHistory[r][k] = -62.0f + static_cast<float>((r * 7 + k) % 64);
    buildWaterfallView(*a, view->waterfall);
    view->drawn = kViewWaterfall;
    const auto& ops = draw(*view);
    // One image over the plot, reaching half a unit beyond its right and bottom edges as every cell
    // reaches into its neighbours; made and filled in this frame.
    ASSERT_EQ(ops.size(), 1u);
    ASSERT_EQ(ops[0].kind, NVGrecordedKind::Fill);
    ASSERT_EQ(ops[0].contours.size(), 1u);
    const auto& pts = ops[0].contours[0].points;
    ASSERT_EQ(pts.size(), 4u);
    EXPECT_FLOAT_EQ(pts[0].x, kPlotX);
    EXPECT_FLOAT_EQ(pts[0].y, kTop);
    EXPECT_FLOAT_EQ(pts[2].x, kPlotX + kPlotWidth + 0.5f);
    EXPECT_FLOAT_EQ(pts[2].y, kBottom + 0.5f);
    const NVGrecordedImage* image = nvgRecordedImage(vg, ops[0].paint.image);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, kBands);
    EXPECT_EQ(image->height, kRows);
    EXPECT_NE(image->flags & NVG_IMAGE_NEAREST, 0);
    EXPECT_EQ(nvgRecordedFrame(vg).imageUpdates.size(), 1u);

    // Every cell, the oldest row (history row 37) at the top, shows its level's ramp colour at its
    // row's alpha, also at its edges and where it reaches into its neighbours.
    auto expectCells = [&](const NVGrecordedOp& op, int oldest) {
        for (int j = 0; j < kRows; ++j) {
            for (int k = 0; k < kBands; ++k) {
                const float level = a->bandHistory[(oldest + j) % kRows][k];
                const auto c = waterfallColor(level);
                ASSERT_TRUE(c.has_value());
                const NVGcolor want = rgba(c->r, c->g, c->b, waterfallRowAlpha(j));
                const CanvasRect cell = waterfallCell(j, k, kPlot);
                const bool lastRow = j == kRows - 1, lastColumn = k == kBands - 1;
                for (const auto& [px, py] : {std::pair{cell.x + cell.w / 2.0f, cell.y + cell.h / 2.0f},
                                             std::pair{cell.x + 0.01f, cell.y + 0.01f},
                                             std::pair{cell.x + cell.w - 0.01f, cell.y + cell.h - 0.01f},
                                             std::pair{cell.x + cell.w + (lastColumn ? 0.4f : -0.01f),
                                                       cell.y + cell.h + (lastRow ? 0.4f : -0.01f)}}) {
                    const NVGcolor got = nvgRecordedPaintColorAt(vg, op.paint, px, py);
                    // Kept premultiplied in 8 bits: the straight colour is within half a level of the
                    // alpha's share.
                    const float tolerance = 0.6f / static_cast<float>(waterfallRowAlpha(j));
                    ASSERT_NEAR(got.r, want.r, tolerance) << j << ", " << k << " at level " << level;
                    ASSERT_NEAR(got.g, want.g, tolerance) << j << ", " << k;
                    ASSERT_NEAR(got.b, want.b, tolerance) << j << ", " << k;
                    ASSERT_FLOAT_EQ(got.a, want.a) << j << ", " << k;
                }
            }
        }
    };
    expectCells(ops[0], 37);

    // A frame without an analyser update uploads nothing; an update moves every row up, the new one
    // at the bottom, in one upload.
    EXPECT_TRUE((draw(*view), nvgRecordedFrame(vg).imageUpdates.empty()));
    for (int k = 0; k < kBands; ++k)
        a->bandHistory[37][k] = k < 128 ? 0.0f : -60.0f;
    a->historyRow = 38;
    buildWaterfallView(*a, view->waterfall);
    const auto& next = draw(*view);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(nvgRecordedFrame(vg).imageUpdates.size(), 1u);
    expectCells(next[0], 38);
    const CanvasRect newest = waterfallCell(63, 10, kPlot);
    expectColor(nvgRecordedPaintColorAt(vg, next[0].paint, newest.x + 1.0f, newest.y + 1.0f),
                rgba(255, 255, 255, 66), "the new row at the bottom");
}

TEST_F(AnalyzerViewDrawing, GraphNewestEntryRightmostAndReductionInsideThePlot) {
    auto a = makeAnalyzer();
    a->levelIndex = 200; // entry 199 is the newest, entry 200 the oldest
    a->levelCount = kEntries;
    for (int e = 0; e < kEntries; ++e) {
        const int age = (199 - e + kEntries) % kEntries;  // 0 for the newest
        a->levelIn[e] = -static_cast<float>(age) * 0.25f; // 0 dB newest .. -63.75 dB oldest
        a->levelOut[e] = a->levelIn[e] - 3.0f;
        a->reduction[e] = static_cast<float>(age) * 0.2f; // 0 .. 51 dB
    }
    buildGraphView(*a, view->graph);
    EXPECT_EQ(view->graph.levelIn[255], 0.0f);
    EXPECT_EQ(view->graph.levelIn[0], -63.75f);

    view->drawn = kViewGraph;
    const auto& ops = draw(*view);
    ASSERT_EQ(ops.size(), 3u);
    const NVGcolor colors[] = {rgba(0, 204, 255, 192), rgba(255, 140, 0, 192), rgba(255, 85, 85, 160)};
    const float widths[] = {1.5f, 1.5f, 1.0f};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(ops[i].kind, NVGrecordedKind::Stroke);
        expectColor(ops[i].paint.innerColor, colors[i], "graph curve");
        EXPECT_FLOAT_EQ(ops[i].strokeWidth, widths[i]);
        ASSERT_EQ(ops[i].contours.size(), 1u);
    }
    // The input level: the newest point rightmost at x + 255 w / 256, on the top edge (0 dB); the old
    // ones below -40 dB lie on the bottom edge.
    const auto& in = ops[0].contours[0].points;
    EXPECT_FLOAT_EQ(in.back().x, kPlotX + 255.0f * kPlotWidth / 256.0f);
    EXPECT_FLOAT_EQ(in.back().y, kTop);
    EXPECT_FLOAT_EQ(in.front().x, kPlotX);
    EXPECT_FLOAT_EQ(in.front().y, kBottom);
    for (std::size_t i = 1; i < in.size(); ++i)
        ASSERT_GT(in[i].x, in[i - 1].x);
    // The reduction: 0 on the top edge (the newest), growing downwards, 20 dB and more on the bottom
    // edge; never outside the plot.
    const auto& cut = ops[2].contours[0].points;
    EXPECT_FLOAT_EQ(cut.back().y, kTop);
    EXPECT_FLOAT_EQ(cut.front().y, kBottom);
    for (const auto& p : cut) {
        ASSERT_GE(p.y, kTop);
        ASSERT_LE(p.y, kBottom);
    }
    // 10 dB (age 50) half way down.
    EXPECT_FLOAT_EQ(graphReductionY(view->graph.reduction[255 - 50], kPlot), kMid);
}

// An analyser that has updated 40 times since the plug-in was made: the Graph view draws those 40
// entries at the right end and nothing for the entries that were never written (no 0 dB line along
// the top edge, no drop from it to the first real level).
TEST_F(AnalyzerViewDrawing, GraphDrawsOnlyTheHistoryThatExists) {
    auto a = makeAnalyzer();
    constexpr int kUpdates = 40;
    analyzer_test::feedSweep(*a, *a, kUpdates);
    ASSERT_EQ(a->levelIndex, kUpdates);
    ASSERT_EQ(a->levelCount, kUpdates);
    buildGraphView(*a, view->graph);
    for (int k = 0; k < kEntries; ++k) {
        const bool written = k >= kEntries - kUpdates;
        EXPECT_EQ(std::isfinite(view->graph.levelIn[k]), written) << k;
        EXPECT_EQ(std::isfinite(view->graph.levelOut[k]), written) << k;
        EXPECT_EQ(std::isfinite(view->graph.reduction[k]), written) << k;
    }

    view->drawn = kViewGraph;
    const auto& ops = draw(*view);
    ASSERT_EQ(ops.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(ops[i].contours.size(), 1u) << "one unbroken curve";
        const auto& points = ops[i].contours[0].points;
        ASSERT_EQ(points.size(), static_cast<std::size_t>(kUpdates)) << i;
        EXPECT_FLOAT_EQ(points.front().x, graphEntryX(kEntries - kUpdates, kPlot)) << i;
        EXPECT_FLOAT_EQ(points.back().x, graphEntryX(kEntries - 1, kPlot)) << i;
    }
    // The levels of a programme well below full scale lie inside the plot, none on its top edge.
    for (int i = 0; i < 2; ++i)
        for (const auto& p : ops[i].contours[0].points)
            EXPECT_GT(p.y, kTop + 1.0f) << i;

    // A fresh analyser (no update yet) draws no curve at all.
    auto fresh = makeAnalyzer();
    buildGraphView(*fresh, view->graph);
    EXPECT_TRUE(draw(*view).empty());
}

// An analyser that has updated 10 times since the plug-in was made (the Waterfall opened from the
// Boids view, where nothing is analysed: a third of a second): the Waterfall shows those 10 rows at
// the bottom and nothing where no row was written yet (not the 0 dB white of an empty row).
TEST_F(AnalyzerViewDrawing, WaterfallDrawsOnlyTheRowsThatExist) {
    auto a = makeAnalyzer();
    constexpr int kUpdates = 10;
    analyzer_test::feedSweep(*a, *a, kUpdates);
    ASSERT_EQ(a->historyCount, kUpdates);
    buildWaterfallView(*a, view->waterfall);
    for (int j = 0; j < kRows; ++j) {
        const float* row = view->waterfall.history[waterfallSourceRow(view->waterfall, j)];
        const bool written = j >= kRows - kUpdates;
        for (int k = 0; k < kBands; ++k)
            ASSERT_EQ(std::isfinite(row[k]), written) << "display row " << j << ", band " << k;
    }
    view->drawn = kViewWaterfall;
    const auto& ops = draw(*view);
    ASSERT_EQ(ops.size(), 1u);
    for (int j : {0, 20, kRows - kUpdates - 1, kRows - kUpdates, kRows - 1}) {
        const CanvasRect cell = waterfallCell(j, 100, kPlot);
        const NVGcolor got =
            nvgRecordedPaintColorAt(vg, ops[0].paint, cell.x + cell.w / 2.0f, cell.y + cell.h / 2.0f);
        if (j < kRows - kUpdates) {
            EXPECT_EQ(got.a, 0.0f) << "display row " << j << " is not written: nothing shows";
        } else {
            EXPECT_FLOAT_EQ(got.a, waterfallRowAlpha(j) / 255.0f) << "display row " << j;
        }
    }
    // A fresh analyser (no update yet) draws nothing at all.
    auto fresh = makeAnalyzer();
    buildWaterfallView(*fresh, view->waterfall);
    EXPECT_TRUE(draw(*view).empty());
}

TEST_F(AnalyzerViewDrawing, BalanceShapesAroundTheCentreLineWithTheDifferenceFilled) {
    view->drawn = kViewBalance;
    for (int k = 0; k < kBands; ++k) {
        view->balance.shapeIn[k] = k < 128 ? 24.0f : 40.0f;    // top edge, beyond it clamped
        view->balance.shapeOut[k] = k < 128 ? -24.0f : -40.0f; // bottom edge
        view->balance.shapeDiff[k] = k < 128 ? 12.0f : -12.0f;
    }
    const auto& ops = draw(*view);
    // The two shapes, the difference and the centre line.
    const auto diff = fills(ops);
    ASSERT_EQ(ops.size(), diff.size() + 3);
    const struct {
        NVGcolor color;
        float y;
    } curves[] = {{rgba(0, 204, 255, 160), kTop}, {rgba(255, 140, 0, 160), kBottom}};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(ops[i].kind, NVGrecordedKind::Stroke);
        expectColor(ops[i].paint.innerColor, curves[i].color, "shape");
        for (const auto& p : points(ops[i]))
            ASSERT_FLOAT_EQ(p.y, curves[i].y);
    }
    // The difference runs from the centre line at the left edge (+12: 90 units up) across the centre
    // line between bands 127 and 128 (-12: 90 units down) to the centre line at the right edge: the
    // half columns at both ends and the crossing column are triangles, 255 columns in all.
    float minX = 1e9f, maxX = -1e9f;
    double diffArea = 0.0;
    for (const NVGrecordedOp* piece : diff) {
        for (const auto& p : points(*piece)) {
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
            EXPECT_TRUE(p.y == kMid || p.y == kMid - 90.0f || p.y == kMid + 90.0f) << p.y;
        }
        diffArea += area(*piece);
        // Greenish at the top, reddish at the bottom, faint.
        expectColor(nvgRecordedPaintColorAt(piece->paint, 100.0f, kTop), rgba(0, 204, 102, 32), "diff top");
        expectColor(nvgRecordedPaintColorAt(piece->paint, 100.0f, kBottom), rgba(255, 85, 85, 32),
                    "diff bottom");
    }
    EXPECT_FLOAT_EQ(minX, kPlotX);
    EXPECT_FLOAT_EQ(maxX, kPlotX + kPlotWidth);
    EXPECT_NEAR(diffArea, 255.0 * kPlotWidth / 256.0 * 90.0, 0.5);

    const NVGrecordedOp& centre = ops.back();
    ASSERT_EQ(centre.kind, NVGrecordedKind::Stroke);
    EXPECT_FLOAT_EQ(centre.strokeWidth, 0.5f);
    expectColor(centre.paint.innerColor, rgba(128, 128, 144, 64), "centre line");
    const auto c = points(centre);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_FLOAT_EQ(c[0].y, kMid);
    EXPECT_FLOAT_EQ(c[1].x, kPlotX + kPlotWidth);
}

// --- dispatch ---

TEST_F(AnalyzerViewDrawing, DispatchAnalysesForEveryViewButBoidsAndDrawsOnlyAnalysisViews) {
    struct Row {
        std::int32_t mode;
        bool analyses;
        bool draws;
    };
    const Row rows[] = {
        {kViewBoids, false, false},   {kViewNone, true, false}, {kViewSpectrum, true, true},
        {kViewWaterfall, true, true}, {kViewGraph, true, true}, {kViewBalance, true, true},
    };
    for (const Row& r : rows) {
        auto a = makeAnalyzer();
        a->levelCount = kEntries; // a level history to draw (one update alone makes no curve)
        analyzer_test::appendIn(*a, 4096,
                                [](std::uint32_t n) { return std::sin(0.1f * static_cast<float>(n)); });
        // Two frames: the first call of the analysis returns at once, the second analyses.
        buildAnalyzerView(r.mode, a.get(), *view);
        buildAnalyzerView(r.mode, a.get(), *view);
        EXPECT_EQ(a->readIn, r.analyses ? 4096u : 0u) << r.mode;
        EXPECT_EQ(a->historyRow, r.analyses ? 1 : 0) << r.mode;
        EXPECT_EQ(view->drawn, r.draws ? r.mode : kViewNone) << r.mode;
        EXPECT_EQ(draw(*view).empty(), !r.draws) << r.mode;
    }
    // Without an analyser (no plug-in) nothing is analysed or drawn.
    buildAnalyzerView(kViewSpectrum, nullptr, *view);
    EXPECT_TRUE(draw(*view).empty());
}

// --- the scales ---

// The Graph's curves read on a level scale of -40 .. 0 dB and a reduction scale of 0 .. 20 dB: the
// grid under them labels those (the levels left of the plot, the reductions right of it in their
// colour), not the feature space's -60 .. 0; the other views keep the feature space's labels. The
// labels are part of the frame's cached layer, whose key tells the two apart.
class GraphScales : public editor_test::RecordedFrameTest {};

TEST_F(GraphScales, TheGridLabelsTheScalesTheCurvesUse) {
    auto views = std::make_unique<FrameViews>();
    views->featureSpace.visible = true;
    const FrameLayerKey boidsKey = frameLayerKey(*views);
    // The text drawn at height y left of the plot (right-aligned, ending left of it, kept on the
    // canvas), or at (x, y) right of it; null when there is none.
    const float left = -1.0f, right = kPlotX + kPlotWidth + 2.0f;
    auto textAt = [this, left](const std::string& text, float x, float y) -> const NVGrecordedOp* {
        for (const NVGrecordedOp* op : textOps(text)) {
            if (std::fabs(op->y - y) >= 0.01f) continue;
            if (x == left ? op->bounds[2] <= kPlotX && op->bounds[0] >= 0.0f : std::fabs(op->x - x) < 0.01f)
                return op;
        }
        return nullptr;
    };
    auto gridLineAt = [this](float y) {
        for (const NVGrecordedOp& op : ops())
            if (op.kind == NVGrecordedKind::Stroke && op.contours.size() == 1 &&
                op.contours[0].points.size() == 2 && std::fabs(op.contours[0].points[0].y - y) < 0.01f &&
                std::fabs(op.contours[0].points[1].y - y) < 0.01f)
                return true;
        return false;
    };

    views->analyzer.drawn = kViewGraph;
    EXPECT_FALSE(frameLayerKey(*views) == boidsKey) << "the layer is drawn again for the Graph's scales";
    begin();
    drawFrameLayer(vg, font, *views);
    for (int db : kGraphLevelTicks) {
        const float y = graphLevelY(static_cast<float>(db), kPlot);
        const NVGrecordedOp* label = textAt(std::to_string(db), left, y);
        ASSERT_NE(label, nullptr) << db << " dB at the left, at y " << y;
        EXPECT_NEAR(label->paint.innerColor.r * 255.0f, 128.0f, 0.6f);
        EXPECT_TRUE(gridLineAt(y)) << db << " dB";
    }
    for (int db : kGraphReductionTicks) {
        const float y = graphReductionY(static_cast<float>(db), kPlot);
        const NVGrecordedOp* label = textAt(std::to_string(db), right, y);
        ASSERT_NE(label, nullptr) << db << " dB of reduction at the right, at y " << y;
        EXPECT_NEAR(label->paint.innerColor.r * 255.0f, 255.0f, 0.6f);
        EXPECT_NEAR(label->paint.innerColor.g * 255.0f, 85.0f, 0.6f);
        EXPECT_TRUE(gridLineAt(y)) << db << " dB of reduction on a grid line";
        EXPECT_LE(label->bounds[2], kCanvasWidth) << "on the canvas";
    }
    // The labels read -40 .. 0 and 0 .. 20, none of the feature space's (whose -24 is a Graph tick too).
    EXPECT_EQ(textAt("-40", left, kPlotY + kPlotHeight), textAt("-40", left, graphLevelY(-40.0f, kPlot)));
    EXPECT_NE(textAt("-40", left, kPlotY + kPlotHeight), nullptr);
    EXPECT_NE(textAt("20", right, kPlotY + kPlotHeight), nullptr);
    EXPECT_NE(textAt("0", right, kPlotY), nullptr);
    for (const char* boids : {"-60", "-48", "-36", "-12"})
        EXPECT_TRUE(textOps(boids).empty()) << boids;

    // Every other view: the feature space's scale.
    for (std::int32_t mode : {kViewBoids, kViewSpectrum, kViewWaterfall, kViewBalance}) {
        views->analyzer.drawn = mode == kViewBoids ? kViewNone : mode;
        EXPECT_TRUE(frameLayerKey(*views) == boidsKey) << mode;
        begin();
        drawFrameLayer(vg, font, *views);
        for (int db : kFeatureYTicks)
            EXPECT_NE(textAt(std::to_string(db), left, featureSpaceY(static_cast<float>(db), kPlot)), nullptr)
                << mode << ": " << db;
        for (const char* graph : {"-40", "-32", "-16", "-8"})
            EXPECT_TRUE(textOps(graph).empty()) << mode << ": " << graph;
        EXPECT_EQ(textAt("4", right, graphReductionY(4.0f, kPlot)), nullptr) << mode;
    }
}

// --- through the plug-in ---

class AnalyzerViewsInThePlugin : public tavix::test::PluginTest {};

TEST_F(AnalyzerViewsInThePlugin, ViewTabsFeedTheAnalyserAndItsViewShowsTheInput) {
    auto plug = makePlug();
    reset(*plug, 48000, 512);
    auto view = std::make_unique<AnalyzerView>();
    auto ui = std::make_unique<TavixUI>();
    ui->plugin = plug.get();
    PointerInput in;
    auto pressTab = [&](std::int32_t mode) {
        controlAction(kControlViewTab0 + mode).press(*ui, kControlViewTab0 + mode, in);
    };
    std::uint32_t t = 0;
    auto runBlocks = [&](int blocks) {
        // A 1 kHz sine on both channels.
        std::vector<double> l(512), r(512), ol(512), orr(512);
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < 512; ++i, ++t)
                l[i] = r[i] = 0.5 * std::sin(2.0 * 3.141592653589793 * 1000.0 * t / 48000.0);
            run(*plug, l, r, ol, orr);
        }
    };

    const struct {
        std::int32_t mode;
        bool feeds;
    } tabs[] = {{kViewSpectrum, true}, {kViewNone, false}, {kViewWaterfall, true},
                {kViewBoids, false},   {kViewGraph, true}, {kViewBalance, true}};
    for (const auto& tab : tabs) {
        pressTab(tab.mode);
        EXPECT_EQ(ui->viewMode, tab.mode);
        EXPECT_EQ(plug->mAnalyzerOn.load(), tab.feeds) << tab.mode;
        const std::uint32_t before = plug->mAnalyzerRings.writeIn.load();
        runBlocks(1);
        EXPECT_EQ(plug->mAnalyzerRings.writeIn.load() - before, tab.feeds ? 512u : 0u) << tab.mode;
    }

    // Spectrum: a few frames over the fed audio put the input's 1 kHz band well above the rest.
    pressTab(kViewSpectrum);
    for (int frame = 0; frame < 40; ++frame) {
        runBlocks(2);
        buildAnalyzerView(*ui, plug.get(), *view);
    }
    ASSERT_EQ(view->drawn, kViewSpectrum);
    int loudest = 0;
    for (int k = 1; k < kBands; ++k)
        if (view->spectrum.bandIn[k] > view->spectrum.bandIn[loudest]) loudest = k;
    // Band k starts at 20 Hz x 1000^(k / 256); at 48 kHz the 1 kHz bin (85) is in bands 144 and 145.
    EXPECT_NEAR(loudest, 144.5, 1.0);
    EXPECT_GT(view->spectrum.bandIn[loudest], -40.0f);
    EXPECT_LT(view->spectrum.bandIn[20], -55.0f);
    NVGcontext* vg = nvgCreateRecording();
    const auto ops = drawRecorded(vg, *view);
    nvgDeleteRecording(vg);
    ASSERT_GE(ops.size(), 2u);
    // The input curve's highest point is at the loudest band's column.
    const auto inCurve = points(ops[ops.size() - 2]);
    auto highest = std::min_element(inCurve.begin(), inCurve.end(),
                                    [](const auto& p, const auto& q) { return p.y < q.y; });
    EXPECT_NEAR(highest->x, columnCentre(kPlot, kBands, loudest), 0.01f);
}

} // namespace
