// The four analyser views as pixels: one 960 x 600 frame each, drawn by the OpenGL back end in Mesa's
// software renderer from an analyser fed with a sweeping tone over noise (input) and that signal
// darkened and lowered (output). Each frame is written as a PNG beside the test binary
// (analyzer_<view>.png) and probed where the view's mapping says its marks are.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "editor/analyzer_views.h"
#include "platform/nanovg/nanovg_gl.h"
#include "platform/nanovg/osmesa_context.h"
#include "platform/nanovg/png_writer.h"

#include "analyzer_test_support.h"
#include "fake_plugin.h"
#include "offscreen_editor.h"

namespace {

constexpr int kW = 960;
constexpr int kH = 600;
constexpr int kBands = SpectralAnalyzer::kBands;
constexpr int kRows = SpectralAnalyzer::kHistoryRows;
constexpr int kEntries = SpectralAnalyzer::kLevelEntries;
constexpr PaletteColor kBackground = kColorBackgroundTop;

struct Rgb {
    int r, g, b;
};

// The background with a colour blended over it at alpha a (0..255).
Rgb over(Rgb c, int a) {
    auto mix = [a](int fg, int bg) { return bg + (fg - bg) * a / 255; };
    return {mix(c.r, kBackground.r), mix(c.g, kBackground.g), mix(c.b, kBackground.b)};
}

// An analyser after 320 updates of the sweep programme at 48 kHz (analyzer_test_support.h).
std::unique_ptr<analyzer_test::FedAnalyzer> fedAnalyzer() {
    auto a = analyzer_test::makeAnalyzer();
    a->prepare(48000.0);
    analyzer_test::feedSweep(*a, *a, 5 * kRows);
    return a;
}

class AnalyzerViewsRender : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mesa.ok()) << mesa.error();
        vg = nvgCreateGL2(mesa.gl(), NVG_ANTIALIAS | NVG_STENCIL_STROKES);
        ASSERT_NE(vg, nullptr);
        analyzer = fedAnalyzer();
    }
    void TearDown() override {
        if (vg != nullptr) nvgDeleteGL2(vg);
    }

    // Draws the view over the background and writes the frame as analyzer_<name>.png.
    void render(std::int32_t mode, const char* name) {
        buildAnalyzerView(mode, analyzer.get(), *view);
        ASSERT_EQ(view->drawn, mode);
        mesa.clear(kBackground.r, kBackground.g, kBackground.b);
        nvgBeginFrame(vg, static_cast<float>(kW), static_cast<float>(kH), 1.0f);
        drawAnalyzerOverlay(vg, -1, *view, kPlotRect);
        nvgEndFrame(vg);
        mesa.finish();
        const std::vector<std::uint8_t> rgba = frame();
        const std::vector<std::uint8_t> png = nvgtest::encodePng(kW, kH, rgba);
        const std::string path = std::string(TAVIX_TEST_OUTPUT_DIR) + "/analyzer_" + name + ".png";
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(png.data(), 1, png.size(), f);
            std::fclose(f);
        }
    }

    // The frame as RGBA rows, top row first.
    std::vector<std::uint8_t> frame() const {
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kW) * kH * 4);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const auto p = mesa.at(x, y);
                std::uint8_t* o = &rgba[(static_cast<std::size_t>(y) * kW + x) * 4];
                o[0] = static_cast<std::uint8_t>(p.r), o[1] = static_cast<std::uint8_t>(p.g);
                o[2] = static_cast<std::uint8_t>(p.b), o[3] = 255;
            }
        return rgba;
    }

    Rgb pixel(float x, float y) const {
        const auto p = mesa.at(static_cast<int>(x), static_cast<int>(y));
        return {p.r, p.g, p.b};
    }
    static void expectNear(Rgb got, Rgb want, int tolerance, const std::string& what) {
        EXPECT_NEAR(got.r, want.r, tolerance) << what;
        EXPECT_NEAR(got.g, want.g, tolerance) << what;
        EXPECT_NEAR(got.b, want.b, tolerance) << what;
    }
    // Whether a pixel within `reach` rows of (x, y) has the colour: a curve's stroke is there.
    bool curveNear(float x, float y, Rgb color, int reach = 2, int tolerance = 40) const {
        for (int dy = -reach; dy <= reach; ++dy) {
            const Rgb p = pixel(x, y + static_cast<float>(dy));
            if (std::abs(p.r - color.r) <= tolerance && std::abs(p.g - color.g) <= tolerance &&
                std::abs(p.b - color.b) <= tolerance)
                return true;
        }
        return false;
    }

    // The input curve (cyan) and the output curve (orange) at the alpha pass through (x, yIn), (x, yOut).
    void expectCurves(float x, float yIn, float yOut, int alpha, const std::string& what) const {
        EXPECT_TRUE(curveNear(x, yIn, over({0, 204, 255}, alpha))) << "input, " << what;
        EXPECT_TRUE(curveNear(x, yOut, over({255, 140, 0}, alpha))) << "output, " << what;
    }

    // Whether the reduction's thin red stroke (partly covered pixels included) is within two rows.
    bool reductionNear(float x, float y) const {
        for (int dy = -2; dy <= 2; ++dy) {
            const Rgb p = pixel(x, y + static_cast<float>(dy));
            if (p.r > p.g + 30 && p.b > 35) return true;
        }
        return false;
    }

    nvgtest::OsMesaContext mesa{kW, kH};
    NVGcontext* vg = nullptr;
    std::unique_ptr<analyzer_test::FedAnalyzer> analyzer;
    std::unique_ptr<AnalyzerView> view = std::make_unique<AnalyzerView>();
};

TEST_F(AnalyzerViewsRender, Spectrum) {
    render(kViewSpectrum, "spectrum");
    // The last tone (10 kHz) is the input's loudest band; both curves pass through their bands'
    // heights there and at a quiet band.
    int loudest = 0;
    for (int k = 0; k < kBands; ++k)
        if (view->spectrum.bandIn[k] > view->spectrum.bandIn[loudest]) loudest = k;
    EXPECT_GT(loudest, 220);
    for (int k : {loudest, 40})
        expectCurves(columnCentre(kPlotRect, kBands, k), spectrumLevelY(view->spectrum.bandIn[k], kPlotRect),
                     spectrumLevelY(view->spectrum.bandOut[k], kPlotRect), 192, "band " + std::to_string(k));
    // Between the curves the gap is tinted by the red gradient (48 alpha at the top edge, none at the
    // bottom): half way between them above the 10 kHz tone, where the output lies on the bottom edge.
    const int band = 250;
    const float x = columnLeft(kPlotRect, kBands, band);
    const float yIn = spectrumLevelY(view->spectrum.bandIn[band], kPlotRect);
    const float yOut = spectrumLevelY(view->spectrum.bandOut[band], kPlotRect);
    ASSERT_GT(yOut - yIn, 20.0f);
    const float y = (yIn + yOut) / 2.0f;
    const Rgb gap = pixel(x, y);
    expectNear(gap, over({255, 85, 85}, static_cast<int>(48.0f * (1.0f - (y - kPlotY) / kPlotHeight))), 2,
               "gap");
    EXPECT_GT(gap.r, kBackground.r);
    expectNear(pixel(x, kPlotY + 2.0f), {kBackground.r, kBackground.g, kBackground.b}, 0, "above the curves");
    expectNear(pixel(8.0f, 300.0f), {kBackground.r, kBackground.g, kBackground.b}, 0, "outside");
}

TEST_F(AnalyzerViewsRender, Waterfall) {
    render(kViewWaterfall, "waterfall");
    // Cell centres: the oldest row opaque in its ramp colour, the newest at alpha 66 over the
    // background.
    struct Probe {
        int row, column;
    };
    for (const Probe p : {Probe{0, 10}, Probe{0, 200}, Probe{30, 128}, Probe{63, 60}, Probe{63, 250}}) {
        const CanvasRect cell = waterfallCell(p.row, p.column, kPlotRect);
        const auto c =
            waterfallColor(view->waterfall.history[waterfallSourceRow(view->waterfall, p.row)][p.column]);
        ASSERT_TRUE(c.has_value());
        const Rgb want = over({c->r, c->g, c->b}, waterfallRowAlpha(p.row));
        expectNear(pixel(cell.x + cell.w / 2.0f, cell.y + cell.h / 2.0f), want, 2,
                   "row " + std::to_string(p.row) + ", column " + std::to_string(p.column));
    }
    // The sweep: in the newest row the loudest cell lies far right of the loudest in the oldest.
    auto loudestColumn = [&](int row) {
        const float* levels = view->waterfall.history[waterfallSourceRow(view->waterfall, row)];
        return static_cast<int>(std::max_element(levels, levels + kBands) - levels);
    };
    EXPECT_GT(loudestColumn(kRows - 1), loudestColumn(0) + 50);
    expectNear(pixel(8.0f, 300.0f), {kBackground.r, kBackground.g, kBackground.b}, 0, "outside");

    // The oldest and the newest rows as separate cell fills, each half a unit larger than its pitch
    // each way, as the grid was once drawn: the image gives the same picture but for the faint seams
    // where such cells overlap their neighbours.
    const std::vector<std::uint8_t> drawn = frame();
    const int compared[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 56, 57, 58, 59, 60, 61, 62, 63};
    mesa.clear(kBackground.r, kBackground.g, kBackground.b);
    nvgBeginFrame(vg, static_cast<float>(kW), static_cast<float>(kH), 1.0f);
    for (int j : compared)
        for (int k = 0; k < kBands; ++k) {
            const CanvasRect cell = waterfallCell(j, k, kPlotRect);
            const auto c = waterfallColor(view->waterfall.history[waterfallSourceRow(view->waterfall, j)][k]);
            nvgBeginPath(vg);
            nvgRect(vg, cell.x, cell.y, cell.w + 0.5f, cell.h + 0.5f);
            nvgFillColor(vg, nvgRGBA(c->r, c->g, c->b, waterfallRowAlpha(j)));
            nvgFill(vg);
        }
    nvgEndFrame(vg);
    mesa.finish();
    const std::vector<std::uint8_t> cells = frame();
    // The pixel columns and rows that a seam between two cells of the fills touches.
    std::vector<bool> seamColumn(kW, false), seamRow(kH, false);
    for (int k = 1; k < kBands; ++k) {
        const float edge = columnLeft(kPlotRect, kBands, k);
        for (int x = static_cast<int>(edge - 0.5f); x <= static_cast<int>(edge + 0.99f); ++x)
            seamColumn[static_cast<std::size_t>(x)] = true;
    }
    for (int j = 1; j < kRows; ++j) {
        const float edge = waterfallCell(j, 0, kPlotRect).y;
        for (int y = static_cast<int>(edge - 0.5f); y <= static_cast<int>(edge + 0.99f); ++y)
            seamRow[static_cast<std::size_t>(y)] = true;
    }
    // The pixel rows drawn alike: those of rows 0..10 and of rows 57..63 (the last reaching half a
    // unit below the plot), clear of the rows left out.
    const int rowsA[2] = {static_cast<int>(waterfallCell(0, 0, kPlotRect).y),
                          static_cast<int>(waterfallCell(11, 0, kPlotRect).y)};
    const int rowsB[2] = {static_cast<int>(waterfallCell(57, 0, kPlotRect).y),
                          static_cast<int>(kPlotY + kPlotHeight + 1.0f)};
    auto comparedRow = [&](int y) {
        return (y >= rowsA[0] && y < rowsA[1]) || (y >= rowsB[0] && y < rowsB[1]);
    };
    int centresOff = 0, pixelsOff = 0, offBesideSeams = 0, largest = 0;
    for (int j : compared)
        for (int k = 0; k < kBands; ++k) {
            const CanvasRect cell = waterfallCell(j, k, kPlotRect);
            const std::size_t at = (static_cast<std::size_t>(cell.y + cell.h / 2.0f) * kW +
                                    static_cast<std::size_t>(cell.x + cell.w / 2.0f)) *
                                   4;
            for (int ch = 0; ch < 3; ++ch)
                centresOff += std::abs(drawn[at + ch] - cells[at + ch]) > 1;
        }
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        if (i % 4 == 3 || !comparedRow(static_cast<int>(i / 4 / kW))) continue;
        const int d = std::abs(drawn[i] - cells[i]);
        largest = std::max(largest, d);
        pixelsOff += d > 4;
        offBesideSeams += d > 2 && !seamColumn[(i / 4) % kW] && !seamRow[i / 4 / kW];
    }
    EXPECT_EQ(centresOff, 0);
    EXPECT_EQ(offBesideSeams, 0);
    RecordProperty("seam_values_off_by_more_than_4", pixelsOff);
    RecordProperty("largest_seam_difference", largest);
    std::printf(
        "waterfall image against cell fills: %d channel values at seams off by more than 4, largest %d\n",
        pixelsOff, largest);
}

TEST_F(AnalyzerViewsRender, Graph) {
    render(kViewGraph, "graph");
    for (int k : {255, 128, 10}) {
        const float x = graphEntryX(k, kPlotRect) + (k == 255 ? -0.5f : 0.0f);
        // Where a curve is steep its stroke passes the column within the rise to its neighbour.
        for (const auto& [levels, color] : {std::pair{view->graph.levelIn, Rgb{0, 204, 255}},
                                            std::pair{view->graph.levelOut, Rgb{255, 140, 0}}}) {
            const float y = graphLevelY(levels[k], kPlotRect);
            const float rise = std::fabs(y - graphLevelY(levels[k - 1], kPlotRect));
            EXPECT_TRUE(curveNear(x, y, over(color, 192), 2 + static_cast<int>(std::ceil(rise))))
                << color.r << ", entry " << k;
        }
        const float yCut = graphReductionY(view->graph.reduction[k], kPlotRect);
        EXPECT_GT(yCut, kPlotY + 1.0f) << "the reduction hangs inside the plot";
        EXPECT_TRUE(reductionNear(x, yCut)) << "reduction, entry " << k;
    }
    // Nothing right of the newest entry's column start (but the strokes' half widths).
    expectNear(pixel(graphEntryX(255, kPlotRect) + 3.0f, 200.0f),
               {kBackground.r, kBackground.g, kBackground.b}, 0, "right of the newest");
}

// The Waterfall and the Graph as the user opens them from the Boids view (the editor's first view,
// where nothing is analysed): whole frames of the editor in its software renderer, a fraction of a
// second and a second and a half after the view was chosen. Written as PNGs beside the test binary
// (analyzer_<view>_first_seconds.png).
class AnalysisViewsOpened : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(editor.ok) << "libosmesa6 and a font are needed";
        ui.plugin = &plugin;
        plugin.analyzer->prepare(48000.0);
        ui.viewMode = kViewBoids;
        ui.osmesaFrameStep();
        boids = editor.topDownPixels();
    }
    void TearDown() override { ui.plugin = nullptr; }

    Rgb at(float x, float y) const {
        const auto p = editor.at(static_cast<int>(x), static_cast<int>(y));
        return {p.r, p.g, p.b};
    }
    Rgb boidsAt(float x, float y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)) * 4;
        return {boids[i], boids[i + 1], boids[i + 2]};
    }
    void writePng(const char* name) const {
        const std::vector<std::uint8_t> png = nvgtest::encodePng(kW, kH, editor.topDownPixels());
        const std::string path = std::string(TAVIX_TEST_OUTPUT_DIR) + "/analyzer_" + name + ".png";
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(png.data(), 1, png.size(), f);
            std::fclose(f);
        }
    }
    // The rows of the column at x (whole pixels) whose colour is within 40 of `color`.
    std::vector<int> rowsOf(float x, Rgb color) const {
        std::vector<int> rows;
        for (int y = static_cast<int>(kPlotY); y < static_cast<int>(kPlotY + kPlotHeight); ++y) {
            const Rgb p = at(x, static_cast<float>(y));
            if (std::abs(p.r - color.r) <= 40 && std::abs(p.g - color.g) <= 40 &&
                std::abs(p.b - color.b) <= 40)
                rows.push_back(y);
        }
        return rows;
    }

    editor_test::FakePlugin plugin{false};
    editor_test::OffscreenEditor editor;
    TavixUI& ui = editor.ui;
    std::vector<std::uint8_t> boids;
};

TEST_F(AnalysisViewsOpened, TheWaterfallShowsOnlyTheRowsItHasAfterAFractionOfASecond) {
    ui.viewMode = kViewWaterfall;
    constexpr int kUpdates = 10; // 10 hops of 2048 samples at 48 kHz: 0.43 s
    analyzer_test::feedSweep(*plugin.rings, *plugin.analyzer, kUpdates);
    ui.osmesaFrameStep();
    writePng("waterfall_first_seconds");
    // The rows not written yet leave the frame as the Boids view had it: captions, dots, values.
    for (int j : {0, 10, 30, kRows - kUpdates - 1})
        for (int k : {5, 100, 200, 250}) {
            const CanvasRect cell = waterfallCell(j, k, kPlotRect);
            const float x = cell.x + cell.w / 2.0f, y = cell.y + cell.h / 2.0f;
            const Rgb got = at(x, y), want = boidsAt(x, y);
            EXPECT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b)
                << "display row " << j << ", band " << k << ": " << got.r << ", " << got.g << ", " << got.b;
        }
    // The rows written show the ramp over it (blue to white, at their rows' alphas).
    for (int j : {kRows - kUpdates, kRows - 1}) {
        int coloured = 0;
        for (int k = 0; k < kBands; k += 8) {
            const CanvasRect cell = waterfallCell(j, k, kPlotRect);
            const float x = cell.x + cell.w / 2.0f, y = cell.y + cell.h / 2.0f;
            const Rgb got = at(x, y), was = boidsAt(x, y);
            coloured += got.b > was.b + 20;
        }
        EXPECT_EQ(coloured, kBands / 8) << "display row " << j;
    }
}

TEST_F(AnalysisViewsOpened, TheGraphsLevelsLieTheReductionApartAfterASecondAndAHalf) {
    ui.viewMode = kViewGraph;
    // A sine of amplitude 0.3 (-13.47 dB) that the flock turns down by 5.3 dB.
    constexpr int kUpdates = 35; // 1.5 s
    const double gain = std::pow(10.0, -5.3 / 20.0);
    std::vector<float> in(SpectralAnalyzer::kHop), out(SpectralAnalyzer::kHop);
    std::uint32_t n = 0;
    for (int update = 0; update < kUpdates; ++update) {
        for (std::size_t i = 0; i < in.size(); ++i, ++n) {
            in[i] = 0.3f * static_cast<float>(std::sin(0.0917 * n));
            out[i] = static_cast<float>(gain) * in[i];
        }
        plugin.rings->appendIn(in.data(), static_cast<int>(in.size()));
        plugin.rings->appendOut(out.data(), static_cast<int>(out.size()));
        ui.osmesaFrameStep();
        ui.osmesaFrameStep();
    }
    writePng("graph_first_seconds");
    const SpectralAnalyzer& a = *plugin.analyzer;
    ASSERT_EQ(a.levelCount, kUpdates);
    const int newest = (a.levelIndex + kEntries - 1) % kEntries;
    EXPECT_NEAR(a.levelIn[newest], -13.47f, 0.05f);
    EXPECT_NEAR(a.levelOut[newest] - a.levelIn[newest], -5.3f, 0.01f);
    EXPECT_NEAR(a.reduction[newest], 5.3f, 0.01f);
    // In a column of the history that exists: the input's curve, the output's 5.3 dB below it on the
    // Graph's 40 dB scale (47.7 units), the reduction 5.3 dB down from the top on its 20 dB scale.
    const float x = graphEntryX(kEntries - 10, kPlotRect);
    const std::vector<int> input = rowsOf(x, over({0, 204, 255}, 192));
    const std::vector<int> output = rowsOf(x, over({255, 140, 0}, 192));
    ASSERT_FALSE(input.empty());
    ASSERT_FALSE(output.empty());
    const float middleIn = 0.5f * static_cast<float>(input.front() + input.back());
    const float middleOut = 0.5f * static_cast<float>(output.front() + output.back());
    EXPECT_NEAR(middleIn, graphLevelY(-13.47f, kPlotRect), 1.5f);
    EXPECT_NEAR(middleOut - middleIn, 5.3f / kGraphRangeDb * kPlotHeight, 1.5f);
    bool cut = false;
    for (int dy = -2; dy <= 2; ++dy) {
        const Rgb p = at(x, graphReductionY(5.3f, kPlotRect) + static_cast<float>(dy));
        cut = cut || (p.r > p.g + 30 && p.b > 35);
    }
    EXPECT_TRUE(cut) << "the reduction at 5.3 dB";
    // Left of the history that exists, the frame is the Boids view's there (nothing at 0 dB).
    const float before = graphEntryX(kEntries - kUpdates - 5, kPlotRect);
    EXPECT_TRUE(rowsOf(before, over({0, 204, 255}, 192)).empty());
}

TEST_F(AnalyzerViewsRender, Balance) {
    render(kViewBalance, "balance");
    const float mid = kPlotY + kPlotHeight / 2.0f;
    for (int k : {30, 128, 240})
        expectCurves(columnCentre(kPlotRect, kBands, k), balanceShapeY(view->balance.shapeIn[k], kPlotRect),
                     balanceShapeY(view->balance.shapeOut[k], kPlotRect), 160, "band " + std::to_string(k));
    // The highs are cut in the output: there the difference lies well below the centre line, in the
    // reddish lower part of the gradient; the band raised most lies above it, in the greenish part.
    // (Bands clear of the plot's ends, where the fill's last triangle slopes to the centre line.)
    int cutBand = 8, raisedBand = 8;
    for (int k = 8; k < kBands - 8; ++k) {
        if (view->balance.shapeDiff[k] < view->balance.shapeDiff[cutBand]) cutBand = k;
        if (view->balance.shapeDiff[k] > view->balance.shapeDiff[raisedBand]) raisedBand = k;
    }
    EXPECT_GT(cutBand, 200);
    const float yCut = balanceShapeY(view->balance.shapeDiff[cutBand], kPlotRect);
    const float yRaised = balanceShapeY(view->balance.shapeDiff[raisedBand], kPlotRect);
    ASSERT_GT(yCut, mid + 40.0f);
    ASSERT_LT(yRaised, mid - 10.0f);
    for (const auto& [band, y] : {std::pair{cutBand, mid + 0.8f * (yCut - mid)},
                                  std::pair{raisedBand, mid + 0.8f * (yRaised - mid)}}) {
        // The gradient from (0, 204, 102) at the top to (255, 85, 85) at the bottom, at alpha 32.
        const float t = (y - kPlotY) / kPlotHeight;
        const Rgb tint{static_cast<int>(255.0f * t), static_cast<int>(204.0f + (85.0f - 204.0f) * t),
                       static_cast<int>(102.0f + (85.0f - 102.0f) * t)};
        const Rgb got = pixel(columnCentre(kPlotRect, kBands, band), y);
        expectNear(got, over(tint, 32), 2, "difference fill, band " + std::to_string(band));
        if (y > mid)
            EXPECT_GT(got.r, got.g);
        else
            EXPECT_GT(got.g, got.r);
    }
}

// The Spectrum's gap and the Balance's difference are filled column by column; the pixels are those
// of the one closed path along one curve and back along the other, filled by the nonzero rule, but
// for the seams where neighbouring columns meet (at most a few levels apart).
TEST_F(AnalyzerViewsRender, ColumnFillsGiveTheClosedPathsPicture) {
    buildAnalyzerView(kViewSpectrum, analyzer.get(), *view);
    buildAnalyzerView(kViewBalance, analyzer.get(), *view);
    const NVGcolor cut = nvgRGBA(255, 85, 85, 255);
    constexpr int kN = kBands + 2;
    struct Case {
        const char* name;
        std::vector<PlotPoint> a, b; // the curves (b reversed closes the path)
        NVGpaint paint;
    };
    std::vector<Case> cases(2);
    const float mid = kPlotY + kPlotHeight / 2.0f;
    cases[0].name = "spectrum gap";
    cases[1].name = "balance difference";
    cases[0].paint = nvgLinearGradient(vg, kPlotX, kPlotY, kPlotX, kPlotY + kPlotHeight,
                                       nvgRGBA(255, 85, 85, 48), nvgRGBA(255, 85, 85, 0));
    cases[1].paint = nvgLinearGradient(vg, 0.0f, kPlotY, 0.0f, kPlotY + kPlotHeight, nvgRGBA(0, 204, 102, 32),
                                       nvgRGBA(255, 85, 85, 32));
    (void)cut;
    for (int k = 0; k < kBands; ++k) {
        const float x = columnLeft(kPlotRect, kBands, k);
        cases[0].a.push_back({x, spectrumLevelY(view->spectrum.bandIn[k], kPlotRect)});
        cases[0].b.push_back({x, spectrumLevelY(view->spectrum.bandOut[k], kPlotRect)});
    }
    cases[1].a.push_back({kPlotX, mid});
    for (int k = 0; k < kBands; ++k)
        cases[1].a.push_back(balanceCurvePoint(view->balance.shapeDiff, k, kPlotRect));
    cases[1].a.push_back({kPlotX + kPlotWidth, mid});
    for (const PlotPoint& p : cases[1].a)
        cases[1].b.push_back({p.x, mid});
    static_assert(kN == kBands + 2);

    for (const Case& c : cases) {
        std::vector<std::uint8_t> pictures[2];
        for (int way = 0; way < 2; ++way) {
            mesa.clear(kBackground.r, kBackground.g, kBackground.b);
            nvgBeginFrame(vg, static_cast<float>(kW), static_cast<float>(kH), 1.0f);
            if (way == 0) {
                fillBetween(vg, c.a.data(), c.b.data(), static_cast<int>(c.a.size()), c.paint);
            } else {
                nvgBeginPath(vg);
                nvgMoveTo(vg, c.a.front().x, c.a.front().y);
                for (const PlotPoint& p : c.a)
                    nvgLineTo(vg, p.x, p.y);
                for (auto p = c.b.rbegin(); p != c.b.rend(); ++p)
                    nvgLineTo(vg, p->x, p->y);
                nvgClosePath(vg);
                nvgFillPaint(vg, c.paint);
                nvgFill(vg);
            }
            nvgEndFrame(vg);
            mesa.finish();
            pictures[way] = frame();
        }
        // Inside the fill (where the path's picture is smooth: no neighbour more than a level apart)
        // both pictures agree; along the edges they antialias a little differently.
        const std::vector<std::uint8_t>& path = pictures[1];
        auto value = [&](int x, int y, int ch) {
            return static_cast<int>(path[(static_cast<std::size_t>(y) * kW + x) * 4 + ch]);
        };
        int tinted = 0, insideOff = 0, edgeOff = 0;
        for (int y = 1; y < kH - 1; ++y)
            for (int x = 1; x < kW - 1; ++x) {
                if (value(x, y, 0) <= kBackground.r + 1 && value(x, y, 1) <= kBackground.g + 1) continue;
                ++tinted;
                bool smooth = true;
                int d = 0;
                for (int ch = 0; ch < 3; ++ch) {
                    d = std::max(d, std::abs(pictures[0][(static_cast<std::size_t>(y) * kW + x) * 4 + ch] -
                                             value(x, y, ch)));
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            smooth = smooth && std::abs(value(x + dx, y + dy, ch) - value(x, y, ch)) <= 1;
                }
                if (smooth)
                    insideOff += d > 2;
                else
                    edgeOff += d > 3;
            }
        EXPECT_GT(tinted, 2000) << c.name << ": the fill shows";
        EXPECT_EQ(insideOff, 0) << c.name;
        EXPECT_LT(edgeOff, tinted / 20) << c.name;
        std::printf("%s: %d of %d pixels more than 3 levels off, all at edges\n", c.name, edgeOff, tinted);
    }
}

} // namespace
