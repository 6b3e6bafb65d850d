/*
 * Builds and draws the parameter columns in two stages. buildColumnsView reads the plug-in's
 * parameters, Link Params, the peers' flags, hover and drag ids and the engine's crest factor into
 * a ColumnsView value. drawSpecLines paints only from that view. While the own Link Params is on
 * and the link group's record reads with every value finite, every column shows the group's value
 * in place of its own. Small pure helpers map a value to a height, a state to a look, and a value
 * to text and its place.
 */
#include "editor/parameter_columns.h"

#include <algorithm>
#include <cmath>

#include "editor/tavix_ui.h"
#include "editor/text_format.h"
#include "flock/flock_registry.h"
#include "platform/nanovg/nanovg.h"
#include "plugin/tavix_params.h"

// buildColumnsView reads a link record's entry k for column k, so the columns must keep the
// sound-parameter order; this checks the first, seventh and last entries.
static_assert(kSpecLines[0].paramIndex == kParamMap[0] && kSpecLines[6].paramIndex == kParamMap[6] &&
                  kSpecLines[7].paramIndex == kParamMap[7],
              "the columns follow the sound-parameter order");
// The drawing code compares a column's controlId with kCrestColumnId; this ties that id to the
// entry showing kCrest.
static_assert(kSpecLines[kCrestColumnId].paramIndex == kCrest, "the Crest column");

namespace {

// Link glow and mark.
constexpr float kGlowMargin = 2.0f, kGlowRadius = 6.0f, kGlowFeather = 12.0f;
constexpr std::uint8_t kGlowAlpha = 24, kLinkMarkAlpha = 176;
constexpr float kLinkMarkSize = 13.0f, kLinkMarkDx = 2.0f, kLinkMarkDy = -14.0f;
constexpr const char* kLinkMark = "\u25C9";

// Column furniture.
constexpr float kSeparatorWidth = 0.5f;
constexpr NVGcolor kSeparatorColor{64.0f / 255.0f, 64.0f / 255.0f, 80.0f / 255.0f, 32.0f / 255.0f};
constexpr float kCentreLineWidth = 0.75f;
constexpr NVGcolor kCentreLineColor{128.0f / 255.0f, 128.0f / 255.0f, 144.0f / 255.0f, 64.0f / 255.0f};
constexpr float kMarkInset = 1.0f;
constexpr float kHighlightHalf = 4.0f, kHighlightRadius = 4.0f, kHighlightFeather = 8.0f;
constexpr float kHighlightFillHalf = 10.0f;
constexpr std::uint8_t kHighlightAlpha = 48;
constexpr float kDashOn = 6.0f, kDashPitch = 12.0f;
constexpr int kMaxDashes = 64;
constexpr float kCaptionSize = 13.0f, kCaptionDy = 3.0f;
constexpr float kValueSize = 14.0f, kValueGap = 4.0f, kValueLowZone = 20.0f, kValueMinDy = 18.0f;

// Mark width and alphas per state: normal, hot, inactive, inactive and hot.
struct StateLook {
    bool dashed;
    float markWidth;
    std::uint8_t markAlpha, captionAlpha, valueAlpha;
};
// Indexed by the ColumnState value, so the rows must stay in the enum's order: Normal, Hot,
// Inactive, InactiveHot.
constexpr StateLook kStateLooks[] = {
    {false, 1.5f, 153, 144, 170},
    {false, 2.5f, 255, 238, 255},
    {true, 1.0f, 48, 80, 96},
    {true, 2.0f, 96, 238, 176},
};
constexpr PaletteColor kNegativeRed{255, 85, 85};

NVGcolor lineColor(const SpecLine& line, std::uint8_t alpha) {
    return nvgRGBA(line.r, line.g, line.b, alpha);
}

// The group's shared settings, when the own Link Params is on and the record reads. The record comes
// from another instance: one that holds a value that is not finite is not applied by the engine (it
// keeps the own values then), and is not shown either.
bool readGroupValues(EditorPlugin& plugin, tavix::LinkParamsRecord& record) {
    const tavix::TavixSHM& shm = plugin.GetRegistry();
    const tavix::FlockRegistry* reg = shm.registry();
    if (!shm.isOpen() || reg == nullptr) return false;
    // A slot number at or beyond kNumLinkSlots gives false instead of indexing past the groups
    // array.
    const std::uint32_t group = shm.linkSlot.load(std::memory_order_relaxed);
    if (group >= static_cast<std::uint32_t>(tavix::kNumLinkSlots)) return false;
    // When seqGuardedRead reports failure, the record is not used and the own values are shown.
    if (!tavix::seqGuardedRead(reg->groups[group], record)) return false;
    // One non-finite entry rejects the whole record, so the columns never mix group values with
    // own values.
    return std::all_of(std::begin(record.params), std::end(record.params),
                       [](float v) { return std::isfinite(v); });
}

} // namespace

// For example, y 40, h 200 and normalized 0.25 give 40 + 0.75 × 200 = 190; 1 lands on the top edge
// and 0 on the bottom edge.
float columnLineY(float y, float h, float normalized) {
    return y + (1.0f - normalized) * h;
}

ColumnState columnState(const ColumnView& column) {
    // Inactive is tested first, so hovering a dimmed Crest column keeps the dashed look and only
    // brightens it.
    if (column.crestInactive) return column.hot ? ColumnState::InactiveHot : ColumnState::Inactive;
    return column.hot ? ColumnState::Hot : ColumnState::Normal;
}

ColumnStyle columnStyle(const SpecLine& line, ColumnState state, float value) {
    const StateLook& look = kStateLooks[static_cast<int>(state)];
    ColumnStyle style{look.dashed, look.markWidth, lineColor(line, look.markAlpha),
                      lineColor(line, look.captionAlpha), lineColor(line, look.valueAlpha)};
    // Only a solid mark turns red; a dashed mark keeps the column colour, and the caption and
    // value colours never change here.
    if (!look.dashed && line.bipolar && value < 0.0f)
        style.markColor = paletteColor(kNegativeRed, look.markAlpha);
    return style;
}

void formatColumnValue(const SpecLine& line, float value, char (&out)[32]) {
    // Not printable: an empty string, so nothing is printed.
    if (!isPrintableNumber(value)) {
        out[0] = '\0';
        return;
    }
    // Zero or negative decimals print whole numbers, and any positive count prints one decimal:
    // 42.35 with "%" gives "42%" at 0 and "42.4%" at 2.
    if (line.decimals <= 0)
        formatText(out, sizeof out, "%.0f%s", static_cast<double>(value), line.unit);
    else
        formatText(out, sizeof out, "%.1f%s", static_cast<double>(value), line.unit);
}

ColumnTextPlace columnValuePlace(float lineY, float y, float h) {
    // With y 0 and h 200, a line at 185 lies past 180, so the text ends at 181, above the line. A
    // line at 5 would put the text at 9, but max lifts it to 18, clear of the caption.
    if (lineY > y + h - kValueLowZone) return {lineY - kValueGap, NVG_ALIGN_CENTER | NVG_ALIGN_BOTTOM};
    return {std::max(y + kValueMinDy, lineY + kValueGap), NVG_ALIGN_CENTER | NVG_ALIGN_TOP};
}

int columnDashes(float s, float u, float (*dashes)[2], int maxDashes) {
    int n = 0;
    // With s 10 and u 30, dashes start at 10 and 22 and give [10,16) and [22,28); a start at 34 is
    // past u. The last dash is cut at u, and no more than maxDashes are written.
    for (; s < u && n < maxDashes; s += kDashPitch, ++n) {
        dashes[n][0] = s;
        dashes[n][1] = std::min(s + kDashOn, u);
    }
    return n;
}

void buildColumnsView(const TavixUI& ui, EditorPlugin* plugin, ColumnsView& view) {
    // The three flags are reset before the plug-in test; without a plug-in the columns keep their
    // previous contents, which drawSpecLines ignores.
    view.hasPlugin = plugin != nullptr;
    view.linkGlow = false;
    view.showsGroupValues = false;
    if (plugin == nullptr) return;

    // 1. Link state: the own toggle, or any peer of the group with its own on.
    const bool ownLink = plugin->GetParamValue(kLinkParams) >= 0.5;
    bool peerLinks = false;
    // peerCount comes from the sync state; clamping keeps the loop inside the peers array.
    const int peerCount = std::clamp(ui.sync.peerCount, 0, kMaxPeers);
    for (int p = 0; p < peerCount && !peerLinks; ++p)
        peerLinks = ui.sync.peers[p].linkParams != 0;
    view.linkGlow = ownLink || peerLinks;

    // 2. The group's values, while the own Link Params is on.
    tavix::LinkParamsRecord record;
    // Because of the &&, the record is read only while the own toggle is on; otherwise it is never
    // used.
    view.showsGroupValues = ownLink && readGroupValues(*plugin, record);

    // 5 and 8. Each column's value, position and state.
    const float crestDb = plugin->GetEngineDisplay().crestDb;
    for (int k = 0; k < kNumColumns; ++k) {
        const SpecLine& line = kSpecLines[k];
        ColumnView& column = view.columns[k];
        double plain;
        if (view.showsGroupValues) {
            // What the engine applies: the group's value held to the parameter's range.
            plain =
                plugin->ConstrainParamValue(line.paramIndex, static_cast<double>(record.params[k]) * 100.0);
            column.value = static_cast<float>(plain);
        } else {
            plain = plugin->GetParamValue(line.paramIndex);
            column.value = static_cast<float>(plain);
        }
        // An absent column gets position 0 and loses its mark, highlight and printed value, but
        // keeps its separator, centre line and caption.
        column.absent = !isPrintableNumber(column.value);
        // The clamp keeps the mark inside the plot even if the plug-in's normalization falls
        // outside 0..1.
        column.normalized =
            column.absent ? 0.0f
                          : std::clamp(static_cast<float>(plugin->ParamToNormalized(line.paramIndex, plain)),
                                       0.0f, 1.0f);
        column.hot = line.controlId == ui.hoverId || line.controlId == ui.dragId;
        // The crest factor is read once per build and compared with the threshold only for the
        // Crest column.
        column.crestInactive = line.controlId == kCrestColumnId && crestDb < kCrestActiveMinDb;
    }
}

void drawSpecLines(NVGcontext* vg, int font, const ColumnsView& view, CanvasRect plot) {
    // Without a plug-in nothing is drawn at all, not even the captions.
    if (!view.hasPlugin) return;
    const float x = plot.x, y = plot.y, w = plot.w, h = plot.h;
    const float columnW = w / static_cast<float>(kNumColumns);
    nvgFontFaceId(vg, font);

    // 3. Link glow and mark, beneath the columns.
    if (view.linkGlow) {
        // The glow box reaches kGlowMargin beyond the plot on every side, and its gradient fades
        // out from the accent colour.
        const float gx = x - kGlowMargin, gy = y - kGlowMargin;
        const float gw = w + 2.0f * kGlowMargin, gh = h + 2.0f * kGlowMargin;
        nvgBeginPath(vg);
        nvgRoundedRect(vg, gx, gy, gw, gh, kGlowRadius);
        nvgFillPaint(vg,
                     nvgBoxGradient(vg, gx, gy, gw, gh, kGlowRadius, kGlowFeather,
                                    paletteColor(kColorAccent, kGlowAlpha), paletteColor(kColorAccent, 0)));
        nvgFill(vg);
        nvgFontSize(vg, kLinkMarkSize);
        nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
        nvgFillColor(vg, paletteColor(kColorAccent, kLinkMarkAlpha));
        // kLinkMarkDy is negative, so the mark sits above the plot's top edge.
        nvgText(vg, x + kLinkMarkDx, y + kLinkMarkDy, kLinkMark, nullptr);
    }

    // 4. The columns, each drawn completely before the next.
    for (int k = 0; k < kNumColumns; ++k) {
        const SpecLine& line = kSpecLines[k];
        const ColumnView& column = view.columns[k];
        const float left = x + static_cast<float>(k) * columnW;
        const float lineY = columnLineY(y, h, column.normalized);
        const ColumnStyle style = columnStyle(line, columnState(column), column.value);

        // 6. Separator.
        if (k > 0) {
            nvgBeginPath(vg);
            nvgMoveTo(vg, left, y);
            nvgLineTo(vg, left, y + h);
            nvgStrokeWidth(vg, kSeparatorWidth);
            nvgStrokeColor(vg, kSeparatorColor);
            nvgStroke(vg);
        }
        // 7. Centre line of a bipolar column.
        if (line.bipolar) {
            nvgBeginPath(vg);
            nvgMoveTo(vg, left + kMarkInset, y + h * 0.5f);
            nvgLineTo(vg, left + columnW - kMarkInset, y + h * 0.5f);
            nvgStrokeWidth(vg, kCentreLineWidth);
            nvgStrokeColor(vg, kCentreLineColor);
            nvgStroke(vg);
        }

        if (!column.absent) {
            // 9. Highlight of a hot column.
            if (column.hot) {
                nvgBeginPath(vg);
                // The filled band is 20 units tall, centred on the line; the box gradient
                // concentrates its colour within 4 units of the line and feathers outward.
                nvgRect(vg, left, lineY - kHighlightFillHalf, columnW, 2.0f * kHighlightFillHalf);
                nvgFillPaint(vg, nvgBoxGradient(vg, left, lineY - kHighlightHalf, columnW,
                                                2.0f * kHighlightHalf, kHighlightRadius, kHighlightFeather,
                                                lineColor(line, kHighlightAlpha), lineColor(line, 0)));
                nvgFill(vg);
            }
            // 10. Value mark: a line, or dashes while the Crest column is inactive.
            const float s = left + kMarkInset, u = left + columnW - kMarkInset;
            nvgBeginPath(vg);
            if (style.dashed) {
                // The dash buffer lives on the stack and holds kMaxDashes pairs; columnDashes
                // never writes more.
                float dashes[kMaxDashes][2];
                const int n = columnDashes(s, u, dashes, kMaxDashes);
                for (int d = 0; d < n; ++d) {
                    nvgMoveTo(vg, dashes[d][0], lineY);
                    nvgLineTo(vg, dashes[d][1], lineY);
                }
            } else {
                nvgMoveTo(vg, s, lineY);
                nvgLineTo(vg, u, lineY);
            }
            nvgStrokeWidth(vg, style.markWidth);
            nvgStrokeColor(vg, style.markColor);
            nvgStroke(vg);
        }

        // 11. Caption.
        nvgFontSize(vg, kCaptionSize);
        nvgTextAlign(vg, NVG_ALIGN_CENTER | NVG_ALIGN_TOP);
        nvgFillColor(vg, style.captionColor);
        nvgText(vg, left + columnW * 0.5f, y + kCaptionDy, line.label, nullptr);

        // 12. Printed value (never red).
        if (!column.absent) {
            char text[32];
            formatColumnValue(line, column.value, text);
            const ColumnTextPlace place = columnValuePlace(lineY, y, h);
            nvgFontSize(vg, kValueSize);
            nvgTextAlign(vg, place.align);
            nvgFillColor(vg, style.valueColor);
            nvgText(vg, left + columnW * 0.5f, place.y, text, nullptr);
        }
    }
}
