/*
 * Implements the overlays' shared NanoVG drawing (dimming, panels, buttons and text fields), the
 * caret's blink, and the copying of a field's text into a fixed view buffer. drawTextField sets a
 * scissor around its text and resets it before returning, so later drawing is not clipped.
 */
#include "editor/dialog_parts.h"

#include <algorithm>
#include <cmath>

#include "editor/text_field.h"

void drawDimming(NVGcontext* vg, CanvasRect canvas, std::uint8_t alpha) {
    nvgBeginPath(vg);
    nvgRect(vg, canvas.x, canvas.y, canvas.w, canvas.h);
    nvgFillColor(vg, paletteColor(kColorDim, alpha));
    nvgFill(vg);
}

void drawPanel(NVGcontext* vg, CanvasRect r, float radius, NVGcolor fill, NVGcolor stroke) {
    fillRoundedRect(vg, r, radius, fill);
    nvgStrokeColor(vg, stroke);
    nvgStrokeWidth(vg, 1.0f);
    // The stroke reuses the rounded path that fillRoundedRect just built, so it must come after
    // the fill.
    nvgStroke(vg);
}

void drawButton(NVGcontext* vg, int font, CanvasRect r, NVGcolor fill, const char* label,
                NVGcolor labelColor) {
    fillRoundedRect(vg, r, kButtonCornerRadius, fill);
    drawLabel(vg, font, label, r.x + r.w / 2.0f, r.y + r.h / 2.0f, kButtonTextSize,
              NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE, labelColor);
}

namespace {

constexpr float kFieldCornerRadius = 4.0f;
constexpr float kFieldClipInset = 4.0f;
constexpr float kFieldTextInset = 6.0f;
constexpr float kCaretInset = 4.0f;
constexpr float kCaretWidth = 1.0f;

} // namespace

void drawTextField(NVGcontext* vg, int font, const TextFieldLook& look, const char* text, int caret,
                   bool caretVisible) {
    const CanvasRect box = look.box;
    drawPanel(vg, box, kFieldCornerRadius, paletteColor(kColorFieldFill),
              paletteColor(kColorAccent, kMenuStrokeAlpha));

    const float textX = box.x + kFieldTextInset;
    const float textY = box.y + box.h / 2.0f;
    nvgScissor(vg, box.x + kFieldClipInset, box.y, box.w - 2.0f * kFieldClipInset, box.h);
    drawLabel(vg, font, text, textX, textY, look.textSize, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE,
              paletteColor(kColorText));
    if (caretVisible) {
        float caretX = textX;
        // The caret's offset is the width of the first caret bytes in the font and size that
        // drawLabel just set. A caret of 0 skips the measuring.
        if (caret > 0) caretX += nvgTextBounds(vg, 0.0f, 0.0f, text, text + caret, nullptr);
        nvgBeginPath(vg);
        nvgRect(vg, caretX, box.y + kCaretInset, kCaretWidth, box.h - 2.0f * kCaretInset);
        nvgFillColor(vg, paletteColor(kColorAccent));
        nvgFill(vg);
    }
    nvgResetScissor(vg);
}

bool caretVisibleAt(double time) {
    // A non-finite time shows the caret steadily. At 12.3 the fraction 0.3 shows it; at 12.7 it is
    // hidden.
    if (!std::isfinite(time)) return true;
    return time - std::floor(time) < 0.5;
}

int copyFieldForView(char (&out)[kFieldViewSize], const std::string& text, std::int32_t caret) {
    // length is the number of bytes actually copied, which is smaller than text.size() when the
    // text was cut.
    const std::size_t length = copyDisplayText(out, text);
    // The caret stays within the copy, on one of its character boundaries.
    const std::string_view shown(out, length);
    // The caret is first limited to the copy's length; a caret of 300 with 200 bytes copied
    // becomes 200. Then it is moved onto a character boundary.
    return utf8ClampCaret(
        shown, static_cast<std::int32_t>(std::min<std::int64_t>(caret, static_cast<std::int64_t>(length))));
}
