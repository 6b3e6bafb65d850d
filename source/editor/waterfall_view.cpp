#include "editor/waterfall_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/nanovg/nanovg.h"

namespace {

constexpr int kRows = kWaterfallRows;
constexpr int kColumns = kWaterfallColumns;
// Every cell reaches half a unit into its right and lower neighbours (the grid half a unit beyond the
// plot's right and bottom edges), so that antialiased cell edges leave no seams.
constexpr float kCellOverlap = 0.5f;

std::uint8_t channel(float value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
}

} // namespace

void buildWaterfallView(const SpectralAnalyzer& analyzer, WaterfallView& view) {
    std::memcpy(view.history, analyzer.bandHistory, sizeof view.history);
    view.oldestRow = std::clamp(analyzer.historyRow, 0, kRows - 1);
    // The rows the analyser has not written yet (before its 64th update) are the oldest ones shown:
    // absent, so that only the history that exists is drawn.
    const int filled = std::clamp(analyzer.historyCount, 0, kRows);
    for (int j = 0; j < kRows - filled; ++j)
        std::fill(std::begin(view.history[waterfallSourceRow(view, j)]),
                  std::end(view.history[waterfallSourceRow(view, j)]), NAN);
}

std::optional<WaterfallColor> waterfallColor(float level) {
    if (!std::isfinite(level)) return std::nullopt;
    const float m = (kBandRangeDb + level) / kBandRangeDb;
    if (m < 0.0f) return WaterfallColor{8, 96, 192};
    if (m < 0.4f) {
        const float t = m / 0.4f;
        return WaterfallColor{channel(8.0f + 48.0f * t), channel(96.0f + 128.0f * t),
                              channel(192.0f + 63.0f * t)};
    }
    if (m < 0.75f) {
        const float t = (m - 0.4f) / 0.35f;
        return WaterfallColor{channel(56.0f + 199.0f * t), channel(224.0f + 31.0f * t), 255};
    }
    if (m <= 1.0f) return WaterfallColor{255, 255, channel(std::min(255.0f, (m + 1.0f) * 128.0f))};
    return WaterfallColor{255, 255, 255};
}

std::uint8_t waterfallRowAlpha(int row) {
    const float age = 1.0f - static_cast<float>(row) / static_cast<float>(kRows);
    return channel(255.0f * (0.25f + 0.75f * age));
}

int waterfallSourceRow(const WaterfallView& view, int row) {
    return (std::clamp(view.oldestRow, 0, kRows - 1) + row) % kRows;
}

CanvasRect waterfallCell(int row, int column, CanvasRect plot) {
    const float rowH = plot.h / static_cast<float>(kRows);
    return {columnLeft(plot, kColumns, column), plot.y + static_cast<float>(row) * rowH,
            plot.w / static_cast<float>(kColumns), rowH};
}

int WaterfallImage::sync(NVGcontext* vg, const WaterfallView& view) {
    if (vg != mContext || mImage == 0) {
        // A new context knows nothing of an image made in another: start afresh.
        mContext = vg;
        mCurrent = false;
        mImage =
            nvgCreateImageRGBA(vg, kColumns, kRows, NVG_IMAGE_PREMULTIPLIED | NVG_IMAGE_NEAREST, nullptr);
        if (mImage == 0) return 0;
    }
    // Bitwise comparison: an absent (NaN) level equals itself here.
    if (mCurrent && std::memcmp(&mShows, &view, sizeof view) == 0) return mImage;
    std::memcpy(&mShows, &view, sizeof view);
    mAnyShown = false;
    std::uint8_t* px = mPixels;
    for (int j = 0; j < kRows; ++j) {
        const unsigned alpha = waterfallRowAlpha(j);
        const float* levels = view.history[waterfallSourceRow(view, j)];
        for (int k = 0; k < kColumns; ++k, px += 4) {
            const std::optional<WaterfallColor> c = waterfallColor(levels[k]);
            const unsigned a = c ? alpha : 0;
            // Premultiplied, rounded.
            px[0] = static_cast<std::uint8_t>(((c ? c->r : 0u) * a + 127u) / 255u);
            px[1] = static_cast<std::uint8_t>(((c ? c->g : 0u) * a + 127u) / 255u);
            px[2] = static_cast<std::uint8_t>(((c ? c->b : 0u) * a + 127u) / 255u);
            px[3] = static_cast<std::uint8_t>(a);
            mAnyShown = mAnyShown || c.has_value();
        }
    }
    nvgUpdateImage(vg, mImage, mPixels);
    mCurrent = true;
    return mImage;
}

void drawWaterfallView(NVGcontext* vg, const WaterfallView& view, CanvasRect plot, WaterfallImage& image) {
    const int id = image.sync(vg, view);
    if (id == 0 || !image.anyShown()) return;
    // The image over the plot; the overlap beyond the right and bottom edges shows the edge cells.
    nvgBeginPath(vg);
    nvgRect(vg, plot.x, plot.y, plot.w + kCellOverlap, plot.h + kCellOverlap);
    nvgFillPaint(vg, nvgImagePattern(vg, plot.x, plot.y, plot.w, plot.h, 0.0f, id, 1.0f));
    nvgFill(vg);
}
