// The Waterfall view: the last 64 output band updates as a grid of 64 rows by 256 cells, the oldest
// row at the top and the newest at the bottom, each cell coloured by its level on a -60..0 dB ramp
// from deep blue through cyan to white, the rows fading from opaque (oldest) to about a quarter
// (newest).
//
// The grid is drawn as an image of 256 x 64 cells that the drawing keeps from frame to frame in the
// history's own row order (WaterfallImage): an analyser update changes one row of it, and only that
// row is converted and uploaded; each display row is then one rectangle showing its image row at its
// alpha, reaching half a unit into the next row and beyond the right edge as every cell does. Sixteen
// thousand separate cell fills per frame would be far too slow for the software renderer.
#pragma once

#include <cstdint>
#include <optional>

#include "editor/analyzer.h"
#include "editor/analyzer_plot.h"

struct NVGcontext;

inline constexpr int kWaterfallRows = SpectralAnalyzer::kHistoryRows;
inline constexpr int kWaterfallColumns = SpectralAnalyzer::kBands;

struct WaterfallView {
    // The last 64 updates of the output bands as the analyser keeps them: oldestRow is the oldest,
    // the rows after it (wrapping) ever newer. Rows the analyser has not written yet (before its 64th
    // update) are absent (NaN): they are drawn as nothing.
    float history[kWaterfallRows][kWaterfallColumns] = {};
    int oldestRow = 0;

    bool operator==(const WaterfallView&) const = default;
};

void buildWaterfallView(const SpectralAnalyzer& analyzer, WaterfallView& view);

struct WaterfallColor {
    std::uint8_t r, g, b;
};

// The ramp colour of a level: m = (60 + level) / 60; (8, 96, 192) below 0, through (56, 224, 255) at
// 0.4 and (255, 255, 224) at 0.75 to white at 1 and above; channels truncated. Nothing for an absent
// level.
std::optional<WaterfallColor> waterfallColor(float level);
// The alpha of display row j: trunc(255 (0.25 + 0.75 (1 - j / 64))), 255 for the oldest row down to
// 66 for the newest.
std::uint8_t waterfallRowAlpha(int row);
// The history row shown in display row j (0 the oldest, at the top).
int waterfallSourceRow(const WaterfallView& view, int row);
// The area of cell k of display row j: (x + k w / 256, y + j h / 64), w / 256 by h / 64 (drawn, a
// cell reaches half a unit further right and down, under its neighbours).
CanvasRect waterfallCell(int row, int column, CanvasRect plot);

// The grid's image, kept by the drawing between frames for one vector-graphics context: pixel (k, j)
// is cell k of display row j in its ramp colour at the row's alpha, premultiplied; an absent cell is
// transparent.
class WaterfallImage {
public:
    // Brings the image up to date with the view in `vg`: makes it on first use (or when the context
    // is another than last time) and rebuilds and uploads it when the view shows other rows than it
    // does. The image's handle; 0 when it cannot be made.
    int sync(NVGcontext* vg, const WaterfallView& view);
    // Whether any cell of the image is shown.
    bool anyShown() const { return mAnyShown; }

private:
    NVGcontext* mContext = nullptr;
    int mImage = 0;
    bool mCurrent = false;
    bool mAnyShown = false;
    WaterfallView mShows; // what the image shows
    std::uint8_t mPixels[kWaterfallRows * kWaterfallColumns * 4] = {};
};

// Draws the grid through `image`, which holds it between frames.
void drawWaterfallView(NVGcontext* vg, const WaterfallView& view, CanvasRect plot, WaterfallImage& image);
