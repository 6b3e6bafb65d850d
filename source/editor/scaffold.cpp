/*
 * Draws the editor's header from a HeaderView snapshot. buildHeaderView copies editor state and,
 * when a plug-in exists, its name, Bypass value and preset label into the view. drawScaffold then
 * draws the background part first and the controls over it, in that order. The controls walk the
 * kHeaderButtons table and the view tabs, asking the pure style functions for colours, so the look
 * depends on the view alone.
 */
#include "editor/scaffold.h"

#include <cmath>
#include <mutex>

#include "editor/draw_primitives.h"
#include "editor/tavix_ui.h"
#include "editor/text_format.h"
#include "platform/nanovg/nanovg.h"
#include "presets/preset_manager.h"

namespace {

// Header band, logo tile and texts.
constexpr float kBandX = 12.0f, kBandY = 8.0f, kBandH = 38.0f, kBandRadius = 8.0f;
constexpr float kLogoTileX = 18.0f, kLogoTileY = 9.0f, kLogoTileSize = 32.0f, kLogoTileRadius = 6.0f;
constexpr float kLogoX = 20.0f, kLogoY = 11.0f, kLogoSize = 28.0f, kLogoRadius = 4.0f;
constexpr float kLogoAlpha = 0.85f;
constexpr float kTitleX = 56.0f, kTitleY = 25.0f, kTitleSize = 24.0f;
constexpr float kSubtitleGap = 12.0f, kSubtitleSize = 13.0f;
constexpr float kNameX = 56.0f, kNameY = 40.0f, kNameSize = 11.0f;
// The name is cut at x = 56 + 286 = 342, short of the first top-bar button at 362.
constexpr float kNameClipW = 286.0f, kNameClipH = 50.0f;
// A raw RGBA value rather than a palette entry: grey at alpha 160 of 255.
constexpr NVGcolor kNameIdleColor{96.0f / 255.0f, 96.0f / 255.0f, 112.0f / 255.0f, 160.0f / 255.0f};

// Top bar.
constexpr float kButtonY = 14.0f, kButtonH = 24.0f, kButtonRadius = 6.0f, kButtonTextY = 26.0f;
// The preset text is cut to x 386..483, two units inside the name button's 384..485.
constexpr float kPresetClipX = 386.0f, kPresetClipW = 97.0f;

// View tabs.
constexpr float kTabsFromRight = 392.0f, kTabPitch = 64.0f, kTabY = 50.0f, kTabW = 60.0f, kTabH = 22.0f;
constexpr float kTabRadius = 6.0f, kTabTextSize = 11.0f, kTabTextY = 61.0f;
constexpr std::uint8_t kTabSelectedFillAlpha = 64, kTabSelectedOutlineAlpha = 128;

constexpr PaletteColor kWhite{255, 255, 255};

// The table holds nullptr for the preset-name and copy buttons; their text comes from the view
// instead.
const char* buttonText(const HeaderView& view, const HeaderButton& button) {
    if (button.id == kControlPresetName) return view.presetLabel;
    if (button.id == kControlSnapshotCopy) return snapshotCopyLabel(view.abCurrent);
    return button.text;
}

HeaderButtonStyle plainStyle(bool hovered) {
    return {paletteColor(hovered ? kColorControlHover : kColorControl),
            paletteColor(hovered ? kColorAccent : kColorTextDim)};
}

} // namespace

// Left-to-right buttons from 362 to 685 with 2-4 unit gaps; Bypass alone is placed from the right,
// at width - 74, so it ends 20 units before the right edge.
const HeaderButton kHeaderButtons[kNumHeaderButtons] = {
    {kControlPresetPrev, 362.0f, 20.0f, "<", 14.0f, false},
    {kControlPresetName, 384.0f, 101.0f, nullptr, 14.0f, false},
    {kControlPresetNext, 487.0f, 20.0f, ">", 14.0f, false},
    {kControlPresetSave, 511.0f, 36.0f, "SAVE", 11.0f, false},
    {kControlSnapshotA, 551.0f, 22.0f, "A", 12.0f, false},
    {kControlSnapshotB, 575.0f, 22.0f, "B", 12.0f, false},
    {kControlSnapshotCopy, 599.0f, 36.0f, nullptr, 10.0f, false},
    {kControlUndo, 639.0f, 22.0f, "\u2190", 14.0f, false},
    {kControlRedo, 663.0f, 22.0f, "\u2192", 14.0f, false},
    {kControlBypass, 74.0f, 54.0f, "BYPASS", 14.0f, true},
};

void formatPresetLabel(bool modified, const char* name, char (&out)[kPresetLabelSize]) {
    // A null name prints as "", giving "* " alone when modified.
    formatText(out, sizeof out, modified ? "* %s" : "%s", name != nullptr ? name : "");
}

const char* snapshotCopyLabel(std::int32_t abCurrent) {
    // Any value other than 0 counts as B active.
    return abCurrent == 0 ? "A>B" : "B>A";
}

const char* headerSubtitle(bool showMakerSubtitle) {
    return showMakerSubtitle ? kMakerSubtitle : kProductSubtitle;
}

NVGcolor instanceNameColor(ControlId hoverId) {
    return hoverId == kControlInstanceName ? paletteColor(kColorAccent) : kNameIdleColor;
}

// Hover decides the fill for most buttons; the preset name always keeps the full text colour.
HeaderButtonStyle headerButtonStyle(const HeaderView& view, ControlId id) {
    const bool hovered = view.hoverId == id;
    switch (id) {
    case kControlPresetName:
        return {plainStyle(hovered).fill, paletteColor(kColorText)};
    case kControlSnapshotA:
    case kControlSnapshotB: {
        // A is active when abCurrent is 0, B when it is 1; hover overrides the active fill but the
        // white text stays.
        const bool active = view.abCurrent == (id == kControlSnapshotA ? 0 : 1);
        const PaletteColor fill = hovered ? kColorControlHover : (active ? kColorOn : kColorControl);
        return {paletteColor(fill), paletteColor(active ? kWhite : kColorTextDim)};
    }
    case kControlBypass:
        // While Bypass is on, the danger fill ignores hover.
        if (view.bypassOn) return {paletteColor(kColorDanger), paletteColor(kWhite)};
        return plainStyle(hovered);
    default:
        return plainStyle(hovered);
    }
}

HeaderButtonStyle viewTabStyle(const HeaderView& view, int mode) {
    // The selected tab ignores hover and gets a translucent accent fill plus an outline.
    if (view.viewMode == mode) {
        HeaderButtonStyle style{paletteColor(kColorAccent, kTabSelectedFillAlpha),
                                paletteColor(kColorAccent)};
        style.outlined = true;
        style.outline = paletteColor(kColorAccent, kTabSelectedOutlineAlpha);
        return style;
    }
    // Tab ids are assumed consecutive from kControlViewTab0, one per mode.
    if (view.hoverId == kControlViewTab0 + mode)
        return {paletteColor(kColorControlHover), paletteColor(kColorText)};
    return {paletteColor(kColorControl), paletteColor(kColorTextDim)};
}

float viewTabX(float width, int mode) {
    return width - kTabsFromRight + kTabPitch * static_cast<float>(mode);
}

void buildHeaderView(const TavixUI& ui, EditorPlugin* plugin, HeaderView& view) {
    view.hasPlugin = plugin != nullptr;
    view.logoImage = ui.logoImage;
    view.showMakerSubtitle = ui.showMakerSubtitle;
    view.hoverId = ui.hoverId;
    view.abCurrent = ui.history.abCurrent;
    view.viewMode = ui.viewMode;
    // Without a plug-in the strings and Bypass are reset, so nothing left from a previous build is
    // shown.
    if (plugin == nullptr) {
        view.instanceName[0] = '\0';
        view.presetLabel[0] = '\0';
        view.bypassOn = false;
        return;
    }
    // The host's thread may restore a state (and with it the name) at any time: a whole copy.
    plugin->GetInstanceName(view.instanceName);
    // Forces termination in case the copy filled the whole buffer.
    view.instanceName[kInstanceNameSize - 1] = '\0';
    const double bypass = plugin->GetParamValue(kBypass);
    // NaN or infinity reads as off; otherwise the integer part decides: 0.7 is off, 1.0 or -1.0 is
    // on.
    view.bypassOn = std::isfinite(bypass) && std::trunc(bypass) != 0.0;

    tx::PresetManager& presets = plugin->GetPresetManager();
    // The modified flag is read atomically before the lock; the name is formatted under the lock
    // so it stays valid while copied.
    const bool modified = presets.modified.load();
    std::lock_guard<std::recursive_mutex> lock(presets.mutex);
    formatPresetLabel(modified, presets.GetCurrentName(), view.presetLabel);
}

void drawScaffold(NVGcontext* vg, int font, const HeaderView& view, CanvasRect canvas) {
    drawScaffoldBackground(vg, font, view, canvas);
    drawScaffoldControls(vg, font, view, canvas);
}

void drawScaffoldBackground(NVGcontext* vg, int font, const HeaderView& view, CanvasRect canvas) {
    const float width = canvas.w, height = canvas.h;
    nvgFontFaceId(vg, font);

    // 1. Background.
    nvgBeginPath(vg);
    // A vertical gradient over the whole canvas, from the top colour to the bottom colour.
    nvgRect(vg, 0.0f, 0.0f, width, height);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0.0f, 0.0f, 0.0f, height, paletteColor(kColorBackgroundTop),
                                       paletteColor(kColorBackgroundBottom)));
    nvgFill(vg);

    // 2. Header band.
    fillRoundedRect(vg, {kBandX, kBandY, width - 2.0f * kBandX, kBandH}, kBandRadius,
                    paletteColor(kColorPanel));

    // 3. Logo tile, with the logo laid over it when there is one.
    fillRoundedRect(vg, {kLogoTileX, kLogoTileY, kLogoTileSize, kLogoTileSize}, kLogoTileRadius,
                    paletteColor(kColorAccent));
    // logoImage is -1 when there is no image; then only the accent tile shows.
    if (view.logoImage >= 0) {
        nvgBeginPath(vg);
        nvgRoundedRect(vg, kLogoX, kLogoY, kLogoSize, kLogoSize, kLogoRadius);
        nvgFillPaint(
            vg, nvgImagePattern(vg, kLogoX, kLogoY, kLogoSize, kLogoSize, 0.0f, view.logoImage, kLogoAlpha));
        nvgFill(vg);
    }

    // 4. Title, and the subtitle 12 units after the title's end.
    const int leftMiddle = NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE;
    drawLabel(vg, font, kProductTitle, kTitleX, kTitleY, kTitleSize, leftMiddle, paletteColor(kColorAccent));
    // The advance is measured from the origin, so the subtitle starts at advance + 56 + 12.
    const float titleAdvance = nvgTextBounds(vg, 0.0f, 0.0f, kProductTitle, nullptr, nullptr);
    drawLabel(vg, font, headerSubtitle(view.showMakerSubtitle), titleAdvance + kTitleX + kSubtitleGap,
              kTitleY, kSubtitleSize, leftMiddle, paletteColor(kColorTextDim));
}

void drawScaffoldControls(NVGcontext* vg, int font, const HeaderView& view, CanvasRect canvas) {
    // Without a plug-in, only the background part is drawn.
    if (!view.hasPlugin) return;
    const float width = canvas.w;
    const int leftMiddle = NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE;

    // 5. Instance name, cut at the end of its place.
    nvgScissor(vg, kNameX, 0.0f, kNameClipW, kNameClipH);
    drawLabel(vg, font, view.instanceName, kNameX, kNameY, kNameSize, leftMiddle,
              instanceNameColor(view.hoverId));
    nvgResetScissor(vg);

    // 6. Preset bar and buttons.
    const int centreMiddle = NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE;
    for (const HeaderButton& button : kHeaderButtons) {
        // For Bypass, x is width - 74.
        const float x = button.fromRight ? width - button.x : button.x;
        const HeaderButtonStyle style = headerButtonStyle(view, button.id);
        fillRoundedRect(vg, {x, kButtonY, button.w, kButtonH}, kButtonRadius, style.fill);
        const char* text = buttonText(view, button);
        // Every button but the preset name is centred on its rectangle and needs no clipping.
        if (button.id != kControlPresetName) {
            drawLabel(vg, font, text, x + button.w * 0.5f, kButtonTextY, button.textSize, centreMiddle,
                      style.text);
            continue;
        }
        // The preset name, centred while it fits; a longer one starts at the button's inner edge and is
        // cut at its end, so that its start and the modified mark stay in sight.
        nvgFontFaceId(vg, font);
        nvgFontSize(vg, button.textSize);
        // Example: text 90 units wide fits and is centred; 120 wide does not and is drawn from
        // 386, cut at 483.
        const bool fits = nvgTextBounds(vg, 0.0f, 0.0f, text, nullptr, nullptr) <= kPresetClipW;
        nvgScissor(vg, kPresetClipX, kButtonY, kPresetClipW, kButtonH);
        drawLabel(vg, font, text, fits ? x + button.w * 0.5f : kPresetClipX, kButtonTextY, button.textSize,
                  fits ? centreMiddle : leftMiddle, style.text);
        nvgResetScissor(vg);
    }

    // 7. View tabs.
    for (int mode = 0; mode < kNumViewModes; ++mode) {
        const float x = viewTabX(width, mode);
        const HeaderButtonStyle style = viewTabStyle(view, mode);
        fillRoundedRect(vg, {x, kTabY, kTabW, kTabH}, kTabRadius, style.fill);
        // Only the selected tab is outlined, by stroking the same rounded rectangle over its fill.
        if (style.outlined) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, x, kTabY, kTabW, kTabH, kTabRadius);
            nvgStrokeWidth(vg, 1.0f);
            nvgStrokeColor(vg, style.outline);
            nvgStroke(vg);
        }
        // Captions are indexed by mode, so kViewTabCaptions needs kNumViewModes entries.
        drawLabel(vg, font, kViewTabCaptions[mode], x + kTabW * 0.5f, kTabTextY, kTabTextSize, centreMiddle,
                  style.text);
    }
}
