/*
 * Lays out and draws the legend of flock peers as chips, one per peer with a non-zero token, each
 * with the peer's trail colour (or the no-trail colour) and its name. layoutFlockLegend places
 * chips from the registry sync state. resolvePeerHover re-runs the layout to hit-test the pointer,
 * and buildLegendView runs it at kCanvasWidth for drawing. Hover therefore matches the drawn chips
 * when both get the same width. drawFlockLegend paints from the LegendView and adds a "+N" count
 * for peers that found no place.
 */
#include "editor/peer_legend.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "editor/editor_types.h"
#include "editor/tavix_ui.h"
#include "editor/text_format.h"
#include "platform/nanovg/nanovg.h"

namespace {

// Room at the right of the canvas for the legend's fallback row count: a chip and its gap per 84 units
// of width - 340.
constexpr float kFallbackReservedWidth = 340.0f;
constexpr float kFallbackChipPitch = kLegendMinChipWidth + kLegendGap;

// Drawing.
constexpr float kChipRadius = 5.0f;
constexpr float kDotInset = 11.0f;
constexpr float kDotRadius = 4.0f;
constexpr float kLabelInset = 20.0f;
constexpr float kLabelRightMargin = 6.0f; // the label's clip ends this far inside the chip's right edge
constexpr float kLabelFontSize = 11.0f;
constexpr PaletteColor kLabelHoveredColor{232, 232, 240};
constexpr int kOverflowTextSize = 16;

int clampCount(int count) {
    return std::clamp(count, 0, kMaxPeers);
}

float chipWidthFor(float area, int perRow) {
    // n chips and n - 1 gaps share the area equally.
    return (area - kLegendGap * static_cast<float>(perRow - 1)) / static_cast<float>(perRow);
}

} // namespace

int layoutFlockLegend(const RegistrySyncState& sync, float width, FlockLegendEntry* entries, int maxEntries,
                      int& overflow) {
    overflow = 0;
    // overflow is cleared before any early return, so callers always read a defined count.
    if (entries == nullptr || maxEntries <= 0) return 0;
    const int peerCount = clampCount(sync.peerCount);
    const int trailCount = clampCount(sync.trailCount);

    int members = 0;
    for (int p = 0; p < peerCount; ++p)
        members += sync.peers[p].ownerToken != 0 ? 1 : 0;
    // Filled slots are counted first, because the chips per row depend on how many there are.
    if (members == 0) return 0;

    // One row if the chips are wide enough, else two, else three, else as many minimum-width chips as
    // fit a row.
    const float area = width - kLegendReservedWidth;
    int perRow = 0;
    float chipWidth = 0.0f;
    for (int rows = 1; rows <= kLegendMaxRows; ++rows) {
        // Ceiling division: 5 members over 2 rows gives 3 chips per row.
        const int k = (members + rows - 1) / rows;
        const float w = chipWidthFor(area, k);
        if (w >= kLegendMinChipWidth) {
            perRow = k;
            // A wide canvas caps the chips at the maximum width instead of stretching them.
            chipWidth = std::min(w, kLegendMaxChipWidth);
            break;
        }
    }
    if (perRow == 0) {
        // For example, a width of 1000 gives floor(660 / 84) = 7 minimum-width chips per row.
        const float fit = std::floor((width - kFallbackReservedWidth) / kFallbackChipPitch);
        // At least one and at most kMaxPeers chips per row, even on a very narrow canvas.
        perRow = fit >= 1.0f ? static_cast<int>(std::min(fit, static_cast<float>(kMaxPeers))) : 1;
        chipWidth = kLegendMinChipWidth;
    }

    int placed = 0;
    for (int p = 0; p < peerCount; ++p) {
        const PeerSnapshot& peer = sync.peers[p];
        if (peer.ownerToken == 0) continue;
        const int row = placed / perRow;
        const int column = placed % perRow;
        // placed does not advance for an overflowed peer, so every later peer overflows too and is
        // only counted.
        if (row >= kLegendMaxRows || placed >= maxEntries) {
            ++overflow;
            continue;
        }
        FlockLegendEntry& chip = entries[placed++];
        chip.ownerToken = peer.ownerToken;
        chip.x = kLegendLeft + static_cast<float>(column) * (chipWidth + kLegendGap);
        chip.y = kLegendTop + kLegendRowPitch * static_cast<float>(row);
        chip.w = chipWidth;
        chip.h = kLegendChipHeight;
        // The first trail with the peer's token gives the colour; a peer with no trail keeps
        // kLegendNoTrailColor.
        PeerColor color = kLegendNoTrailColor;
        for (int t = 0; t < trailCount; ++t) {
            if (sync.trails[t].ownerToken == peer.ownerToken) {
                color = {sync.trails[t].r, sync.trails[t].g, sync.trails[t].b};
                break;
            }
        }
        chip.r = color.r;
        chip.g = color.g;
        chip.b = color.b;
        const char* name = peer.name[0] != '\0' ? peer.name : kLegendUnnamedPeer;
        // At most kPeerNameSize - 1 bytes are copied and the label is terminated, even if the
        // peer's name array has no NUL.
        const std::size_t length = strnlen(name, kPeerNameSize - 1);
        std::memcpy(chip.label, name, length);
        chip.label[length] = '\0';
    }
    return placed;
}

int layoutFlockLegend(const TavixUI& ui, float width, FlockLegendEntry* entries, int maxEntries,
                      int& overflow) {
    return layoutFlockLegend(ui.sync, width, entries, maxEntries, overflow);
}

std::uint64_t legendChipAt(const FlockLegendEntry* entries, int count, float x, float y) {
    for (int i = 0; i < clampCount(count); ++i) {
        const FlockLegendEntry& chip = entries[i];
        // Edges are inclusive; where chips touch, the earlier chip wins.
        if (chip.x <= x && x <= chip.x + chip.w && chip.y <= y && y <= chip.y + chip.h)
            return chip.ownerToken;
    }
    // 0 means no chip, since every placed chip carries a non-zero token.
    return 0;
}

void resolvePeerHover(TavixUI& ui, float width) {
    ui.hoveredPeerId = 0;
    if (!ui.pointerInside) return;
    ControlId dragged;
    {
        // dragId is read under interactionMutex; while any drag is in progress (id 0 or above), no
        // chip is hovered.
        std::lock_guard<std::mutex> lock(ui.interactionMutex);
        dragged = ui.dragId;
    }
    if (dragged >= 0) return;
    FlockLegendEntry entries[kMaxPeers];
    int overflow = 0;
    const int count = layoutFlockLegend(ui, width, entries, kMaxPeers, overflow);
    ui.hoveredPeerId = legendChipAt(entries, count, ui.mouseX, ui.mouseY);
}

void buildLegendView(const TavixUI& ui, LegendView& view) {
    // Always laid out at the full canvas width; resolvePeerHover must get the same width for hover
    // to land on the drawn chip.
    view.count = layoutFlockLegend(ui, kCanvasWidth, view.entries, kMaxPeers, view.overflow);
    view.hoveredPeerId = ui.hoveredPeerId;
}

void drawFlockLegend(NVGcontext* vg, int font, const LegendView& view, CanvasRect) {
    const int count = clampCount(view.count);
    if (count == 0) return;
    nvgFontFaceId(vg, font);
    nvgFontSize(vg, kLabelFontSize);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    for (int i = 0; i < count; ++i) {
        const FlockLegendEntry& chip = view.entries[i];
        // A hoveredPeerId of 0 matches no chip, because placed chips never have token 0.
        const bool hovered = chip.ownerToken == view.hoveredPeerId;
        const float midY = chip.y + chip.h * 0.5f;

        nvgBeginPath(vg);
        nvgRoundedRect(vg, chip.x, chip.y, chip.w, chip.h, kChipRadius);
        nvgFillColor(vg, paletteColor(hovered ? kColorControlHover : kColorControl));
        nvgFill(vg);

        nvgBeginPath(vg);
        nvgCircle(vg, chip.x + kDotInset, midY, kDotRadius);
        nvgFillColor(vg, nvgRGBAf(chip.r, chip.g, chip.b, 1.0f));
        nvgFill(vg);

        // A long name is cut at the chip's right edge; the clip ends with the label.
        nvgScissor(vg, chip.x + kLabelInset, chip.y, chip.w - kLabelInset - kLabelRightMargin, chip.h);
        nvgFillColor(vg, paletteColor(hovered ? kLabelHoveredColor : kColorTextSoft));
        nvgText(vg, chip.x + kLabelInset, midY, chip.label, nullptr);
        nvgResetScissor(vg);
    }
    if (view.overflow > 0) {
        char text[kOverflowTextSize];
        // count is at least 1 here, so the last placed chip exists; "+N" follows it on the same
        // row.
        if (formatText(text, sizeof text, "+%d", view.overflow) > 0) {
            const FlockLegendEntry& last = view.entries[count - 1];
            nvgFillColor(vg, paletteColor(kColorTextFaint));
            nvgText(vg, last.x + last.w + kLegendGap, last.y + last.h * 0.5f, text, nullptr);
        }
    }
}
