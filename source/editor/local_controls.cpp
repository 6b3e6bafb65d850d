/*
 * Turns the plug-in's parameters, its engine display and the editor's hover and peer sync state
 * into plain view structs, then draws the per-instance buttons and the corrections panel from
 * those views with NanoVG. The build functions fill a view from TavixUI and the plug-in, and the
 * draw functions read only the view. Because of that split, sameActionPanelPicture can compare two
 * views by what they would put on screen. The panel's drawing comes in two layers: a track layer
 * that never changes and a readings layer drawn over it. drawActionPanel draws both layers in one
 * pass.
 */
#include "editor/local_controls.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "editor/draw_primitives.h"
#include "editor/hit_regions.h"
#include "editor/tavix_ui.h"
#include "editor/text_format.h"
#include "platform/nanovg/nanovg.h"
#include "plugin/tavix_params.h"

namespace {

// Local controls: rounded buttons on the controls' hit regions, their texts on the buttons' middle line.
constexpr float kButtonRadius = 6.0f;
constexpr float kButtonFontSize = 12.0f;
constexpr float kOutlineWidth = 1.0f;
constexpr std::uint8_t kOutlineAlpha = 128;
constexpr PaletteColor kWhite{255, 255, 255};
constexpr float kSlotTextInset = 10.0f;               // "Slot n" from the left edge
constexpr float kSlotArrowInset = 8.0f;               // the arrow's right end from the right edge
constexpr float kLinkGlyphInset = 8.0f;               // the Link Params glyph from the left edge
constexpr float kLinkLabelCentre = 53.0f;             // the Link Params label's centre from the left edge
constexpr const char* kSlotArrow = "\xE2\x96\xBE";    // U+25BE
constexpr const char* kLinkOnGlyph = "\xE2\x97\x89";  // U+25C9
constexpr const char* kLinkOffGlyph = "\xE2\x97\x8B"; // U+25CB
constexpr int kSlotTextSize = 32;
constexpr double kToggleOnAt = 0.5;

// Corrections panel.
constexpr float kAccentBarX = 16.0f, kAccentBarY = 490.0f, kAccentBarW = 3.0f, kAccentBarH = 48.0f;
constexpr float kAccentBarRadius = 1.5f;
constexpr float kRowTextY = 496.0f;
constexpr float kRowPitch = 12.0f;
constexpr float kRowFontSize = 9.5f;
constexpr float kRowLabelX = 26.0f;
constexpr float kTrackX = 62.0f, kTrackY = 493.5f, kTrackW = 170.0f, kBarH = 5.0f, kBarRadius = 2.5f;
constexpr float kTickX = 146.5f, kTickY = 492.5f, kTickW = 1.0f, kTickH = 7.0f;
constexpr PaletteColor kTickColor{96, 96, 112};
constexpr std::uint8_t kTickAlpha = 192;
constexpr float kBarCentre = kTrackX + kTrackW / 2.0f;
constexpr float kBarHalfWidth = kTrackW / 2.0f;
constexpr float kMinBarWidth = 0.5f;
constexpr std::uint8_t kBarAlpha = 208;
constexpr float kValueTextX = 312.0f;

struct Button {
    float x, y, w, h;
    float midY() const { return y + h * 0.5f; }
};

// A control without a hit region gets a zero-size button at the origin, and drawing goes on
// instead of stopping.
Button buttonOf(ControlId id) {
    const HitRegion* r = controlRegion(id);
    if (r == nullptr) return {0.0f, 0.0f, 0.0f, 0.0f};
    return {r->left, r->top, r->right - r->left, r->bottom - r->top};
}

void fillButton(NVGcontext* vg, const Button& b, NVGcolor fill) {
    fillRoundedRect(vg, {b.x, b.y, b.w, b.h}, kButtonRadius, fill);
}

// A toggle's button: while on, the fill in `onColor` outlined in it at half alpha, whatever the hover;
// off, the hover or idle fill. Answers the colour of its texts (white, accent, dim).
NVGcolor drawToggle(NVGcontext* vg, const Button& b, bool on, bool hovered, PaletteColor onColor) {
    if (on) {
        fillButton(vg, b, paletteColor(onColor));
        // The stroke uses the path that fillButton left current, so the outline follows the
        // button's rounded rectangle.
        nvgStrokeColor(vg, paletteColor(onColor, kOutlineAlpha));
        nvgStrokeWidth(vg, kOutlineWidth);
        nvgStroke(vg);
        return paletteColor(kWhite);
    }
    fillButton(vg, b, paletteColor(hovered ? kColorControlHover : kColorControl));
    return paletteColor(hovered ? kColorAccent : kColorTextDim);
}

// Every text is centred vertically on y. Only the horizontal alignment varies between callers.
void text(NVGcontext* vg, float x, float y, int align, NVGcolor color, const char* string) {
    nvgTextAlign(vg, align | NVG_ALIGN_MIDDLE);
    nvgFillColor(vg, color);
    nvgText(vg, x, y, string, nullptr);
}

// A value is absent when it is NaN, infinite or beyond the row's limit. For PAN that is any
// magnitude over 10, so a peer's 12.0 is absent. The row must be 0..3.
bool plausibleCorrection(int row, float value) {
    return std::isfinite(value) && std::fabs(value) <= kCorrectionRows[row].plausibleLimit;
}

} // namespace

// Intensity arrives in percent. At 150, i = 1.5 and EQ's full bar is 4 × 1.5 = 6 dB. At 80 %, i
// stays below 1 and EQ keeps 4 dB. PAN and TRAN never scale.
float correctionFullScale(int row, double intensityPercent) {
    const CorrectionRow& spec = kCorrectionRows[row];
    const double i = intensityPercent * 0.01;
    if (spec.scalesWithIntensity && i > 1.0) return spec.baseFullScale * static_cast<float>(i);
    return spec.baseFullScale;
}

// The !(fullScale > 0) test also rejects NaN. GAIN -1.0 at full scale 2 gives f = -0.5, width 85 ×
// 0.5 = 42.5 and x = 147 − 42.5 = 104.5, so the bar ends at the centre. GAIN +0.005 gives width
// 0.21, which is under half a unit, so it is not drawn.
CorrectionBar correctionBar(int row, float value, float fullScale) {
    if (!plausibleCorrection(row, value) || !(fullScale > 0.0f) || !std::isfinite(fullScale))
        return {false, kBarCentre, 0.0f};
    const float f = std::clamp(value / fullScale, -1.0f, 1.0f);
    const float width = kBarHalfWidth * std::fabs(f);
    return {width > kMinBarWidth, f >= 0.0f ? kBarCentre : kBarCentre - width, width};
}

// An absent value always leaves the buffer empty. Otherwise the text and the answer are whatever
// formatNumber gives for the row's format; "%+.2f" prints PAN 0.3 as "+0.30".
bool correctionText(int row, float value, char (&out)[24]) {
    if (!plausibleCorrection(row, value)) {
        out[0] = '\0';
        return false;
    }
    return formatNumber(out, kCorrectionRows[row].format, value);
}

// hasPlugin and hoverId are written on every call. Without a plug-in, the toggle and slot fields
// keep what the view held before. A toggle reads on at a parameter of 0.5 or more.
void buildLocalControlsView(const TavixUI& ui, EditorPlugin* plugin, LocalControlsView& view) {
    view.hasPlugin = plugin != nullptr;
    view.hoverId = ui.hoverId;
    if (plugin == nullptr) return;
    view.pinCenterOn = plugin->GetParamValue(kPinCenter) >= kToggleOnAt;
    view.linkSlotKnown = truncatedInt(plugin->GetParamValue(kLinkSlot), view.linkSlot);
    view.linkParamsOn = plugin->GetParamValue(kLinkParams) >= kToggleOnAt;
}

void drawLocalControls(NVGcontext* vg, int font, const LocalControlsView& view, CanvasRect) {
    if (!view.hasPlugin) return;
    nvgFontFaceId(vg, font);
    nvgFontSize(vg, kButtonFontSize);

    const Button pin = buttonOf(kControlPinCenter);
    const NVGcolor pinText =
        drawToggle(vg, pin, view.pinCenterOn, view.hoverId == kControlPinCenter, kColorOn);
    text(vg, pin.x + pin.w * 0.5f, pin.midY(), NVG_ALIGN_CENTER, pinText, "Pin Center");

    // Link Slot: the same look whether or not its menu is open.
    const Button slot = buttonOf(kControlLinkSlot);
    const bool slotHovered = view.hoverId == kControlLinkSlot;
    fillButton(vg, slot, paletteColor(slotHovered ? kColorControlHover : kColorControl));
    char slotText[kSlotTextSize];
    // The slot text is drawn only when the value converted to a number and formatText wrote
    // something. The arrow is drawn either way.
    if (view.linkSlotKnown && formatText(slotText, sizeof slotText, "Slot %d", view.linkSlot) > 0)
        text(vg, slot.x + kSlotTextInset, slot.midY(), NVG_ALIGN_LEFT,
             paletteColor(slotHovered ? kColorAccent : kColorText), slotText);
    text(vg, slot.x + slot.w - kSlotArrowInset, slot.midY(), NVG_ALIGN_RIGHT, paletteColor(kColorTextDim),
         kSlotArrow);

    // Link Params: its glyph is filled while on.
    const Button link = buttonOf(kControlLinkParams);
    const NVGcolor linkText =
        drawToggle(vg, link, view.linkParamsOn, view.hoverId == kControlLinkParams, kColorAccent);
    text(vg, link.x + kLinkGlyphInset, link.midY(), NVG_ALIGN_LEFT, linkText,
         view.linkParamsOn ? kLinkOnGlyph : kLinkOffGlyph);
    text(vg, link.x + kLinkLabelCentre, link.midY(), NVG_ALIGN_CENTER, linkText, "Link Params");
}

// The accent and the values start from the own instance on every build. So once the hover leaves a
// peer, the next build shows the own colour and corrections again.
void buildActionPanelView(const TavixUI& ui, EditorPlugin* plugin, ActionPanelView& view) {
    view.hasPlugin = plugin != nullptr;
    if (plugin == nullptr) return;
    const EngineDisplay own = plugin->GetEngineDisplay();
    float values[kNumCorrectionRows] = {own.tiltDb, own.gainDb, own.pan, own.transientDb};

    // The hovered peer's corrections instead, while it is still in the peer list; its trail colour
    // (once it has a trail) as the accent.
    const RegistrySyncState& sync = ui.sync;
    const PaletteColor accent = kColorAccent;
    view.accent[0] = accent.r / 255.0f;
    view.accent[1] = accent.g / 255.0f;
    view.accent[2] = accent.b / 255.0f;
    // A hovered id of 0 means no peer. peerCount is clamped to 0..kMaxPeers so a stray count
    // cannot index past the peers array. The first peer with a matching token wins.
    if (ui.hoveredPeerId != 0) {
        const int peerCount = std::clamp(sync.peerCount, 0, kMaxPeers);
        for (int p = 0; p < peerCount; ++p) {
            const PeerSnapshot& peer = sync.peers[p];
            if (peer.ownerToken != ui.hoveredPeerId) continue;
            values[0] = peer.tiltDb;
            values[1] = peer.gainDb;
            values[2] = peer.pan;
            values[3] = peer.transientDb;
            // The trail's r, g and b go into the accent unchanged, so they are taken to be in 0..1
            // already. A peer without a matching trail keeps the default accent.
            const int trailCount = std::clamp(sync.trailCount, 0, kMaxPeers);
            for (int t = 0; t < trailCount; ++t) {
                if (sync.trails[t].ownerToken != peer.ownerToken) continue;
                view.accent[0] = sync.trails[t].r;
                view.accent[1] = sync.trails[t].g;
                view.accent[2] = sync.trails[t].b;
                break;
            }
            break;
        }
    }

    // The full scales always come from this instance's own Intensity, also when a peer's values
    // are shown.
    const double intensity = plugin->GetParamValue(kIntensity);
    for (int j = 0; j < kNumCorrectionRows; ++j) {
        view.rows[j].value = values[j];
        view.rows[j].fullScale = correctionFullScale(j, intensity);
    }
}

// The accent must match exactly. A row whose bytes are equal is skipped. Otherwise two rows match
// when they print the same text and their bars are both hidden or lie within tolerance in x and
// width. Two absent values print the same empty text.
bool sameActionPanelPicture(const ActionPanelView& drawn, const ActionPanelView& next, float tolerance) {
    if (drawn.hasPlugin != next.hasPlugin) return false;
    if (!next.hasPlugin) return true;
    if (!std::equal(std::begin(drawn.accent), std::end(drawn.accent), std::begin(next.accent))) return false;
    for (int j = 0; j < kNumCorrectionRows; ++j) {
        const CorrectionRowView& a = drawn.rows[j];
        const CorrectionRowView& b = next.rows[j];
        if (std::memcmp(&a, &b, sizeof a) == 0) continue;
        char textA[24], textB[24];
        const bool printedA = correctionText(j, a.value, textA), printedB = correctionText(j, b.value, textB);
        if (printedA != printedB || std::strcmp(textA, textB) != 0) return false;
        const CorrectionBar barA = correctionBar(j, a.value, a.fullScale);
        const CorrectionBar barB = correctionBar(j, b.value, b.fullScale);
        if (barA.drawn != barB.drawn) return false;
        if (barA.drawn &&
            (std::fabs(barA.x - barB.x) > tolerance || std::fabs(barA.width - barB.width) > tolerance))
            return false;
    }
    return true;
}

namespace {

// The bar spans y 490 to 538, the height of the four rows, and is fully opaque.
void drawAccentBar(NVGcontext* vg, const ActionPanelView& view) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, kAccentBarX, kAccentBarY, kAccentBarW, kAccentBarH, kAccentBarRadius);
    nvgFillColor(vg, nvgRGBAf(view.accent[0], view.accent[1], view.accent[2], 1.0f));
    nvgFill(vg);
}

// Row j's caption, track and centre tick (the font and its size set).
void drawRowTrack(NVGcontext* vg, int j) {
    // Rows are 12 units apart: row 3's caption sits at 496 + 36 = 532 and its track at 529.5. The
    // one-unit tick at 146.5 is centred on the bar centre, 62 + 170 / 2 = 147.
    const float step = kRowPitch * static_cast<float>(j);
    text(vg, kRowLabelX, kRowTextY + step, NVG_ALIGN_LEFT, paletteColor(kColorTextFaint),
         kCorrectionRows[j].label);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, kTrackX, kTrackY + step, kTrackW, kBarH, kBarRadius);
    nvgFillColor(vg, paletteColor(kColorControl));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRect(vg, kTickX, kTickY + step, kTickW, kTickH);
    nvgFillColor(vg, paletteColor(kTickColor, kTickAlpha));
    nvgFill(vg);
}

// Row j's bar and value (the font and its size set).
void drawRowReading(NVGcontext* vg, const ActionPanelView& view, int j) {
    const float step = kRowPitch * static_cast<float>(j);
    const CorrectionRowView& row = view.rows[j];
    const CorrectionBar bar = correctionBar(j, row.value, row.fullScale);
    if (bar.drawn) {
        nvgBeginPath(vg);
        nvgRoundedRect(vg, bar.x, kTrackY + step, bar.width, kBarH, kBarRadius);
        nvgFillColor(vg, paletteColor(kCorrectionRows[j].color, kBarAlpha));
        nvgFill(vg);
    }
    char value[24];
    if (correctionText(j, row.value, value))
        text(vg, kValueTextX, kRowTextY + step, NVG_ALIGN_RIGHT, paletteColor(kColorTextSoft), value);
}

void setRowFont(NVGcontext* vg, int font) {
    nvgFontFaceId(vg, font);
    nvgFontSize(vg, kRowFontSize);
}

} // namespace

// Each row's track is drawn just before its reading, so the bar and value lie over it.
void drawActionPanel(NVGcontext* vg, int font, const ActionPanelView& view, CanvasRect) {
    if (!view.hasPlugin) return;
    drawAccentBar(vg, view);
    setRowFont(vg, font);
    for (int j = 0; j < kNumCorrectionRows; ++j) {
        drawRowTrack(vg, j);
        drawRowReading(vg, view, j);
    }
}

// This layer depends only on hasPlugin, never on the values.
void drawActionPanelTracks(NVGcontext* vg, int font, const ActionPanelView& view, CanvasRect) {
    if (!view.hasPlugin) return;
    setRowFont(vg, font);
    for (int j = 0; j < kNumCorrectionRows; ++j)
        drawRowTrack(vg, j);
}

// The accent bar belongs with the readings because its colour follows the hovered peer.
void drawActionPanelReadings(NVGcontext* vg, int font, const ActionPanelView& view, CanvasRect) {
    if (!view.hasPlugin) return;
    drawAccentBar(vg, view);
    setRowFont(vg, font);
    for (int j = 0; j < kNumCorrectionRows; ++j)
        drawRowReading(vg, view, j);
}
