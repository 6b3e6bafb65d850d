/*
 * Runs a name dialog from its TextDialogSpec, which reaches the dialog's open flag, text and caret
 * in the editor's DialogState through member pointers. TextDialogOverlay takes presses, keys and
 * typed text and changes that state in place. buildTextDialogView copies the state into a view,
 * and drawTextDialog paints from that view and the spec alone. Every input handler returns true,
 * so no event reaches what lies below an open dialog.
 */
#include "editor/text_dialog.h"

#include "editor/tavix_ui.h"
#include "editor/text_field.h"

namespace {

// The field refers to members of d, so edits made through it land directly in the dialog state.
TextField fieldOf(const TextDialogSpec& spec, DialogState& d) {
    return {d.*spec.text, d.*spec.caret, spec.fullAbove};
}

} // namespace

bool TextDialogOverlay::isOpen(const TavixUI& ui) const {
    return ui.dialogs.*mSpec.open;
}

// Closes only when act reports success; on failure the dialog stays open with its text and caret
// unchanged.
void TextDialogOverlay::confirm(TavixUI& ui) const {
    if (mSpec.act(ui)) ui.dialogs.*mSpec.open = false;
}

bool TextDialogOverlay::onPress(TavixUI& ui, const PointerInput& in) const {
    // OK is tested before Cancel. A press inside the panel but off both buttons changes nothing
    // and is still consumed.
    if (containsInclusive(mSpec.ok, in.p))
        confirm(ui);
    else if (containsInclusive(mSpec.cancel, in.p) || !containsInclusive(mSpec.panel, in.p))
        ui.dialogs.*mSpec.open = false;
    return true;
}

// Keys the field has no use for are dropped, not passed on.
bool TextDialogOverlay::onKey(TavixUI& ui, const KeyInput& key) const {
    // The result of textFieldEditKey is ignored, so a key the field rejects is consumed all the
    // same.
    if (key.key == PUGL_KEY_ESCAPE)
        ui.dialogs.*mSpec.open = false;
    else if (key.key == PUGL_KEY_ENTER)
        confirm(ui);
    else
        textFieldEditKey(fieldOf(mSpec, ui.dialogs), key.key);
    return true;
}

bool TextDialogOverlay::onText(TavixUI& ui, const TextInput& text) const {
    textFieldInsert(fieldOf(mSpec, ui.dialogs), text);
    return true;
}

void buildTextDialogView(const TextDialogSpec& spec, const DialogState& state, double time,
                         TextDialogView& view) {
    view.open = state.*spec.open;
    // A closed dialog leaves the view's other fields untouched; drawTextDialog never reads them
    // then.
    if (!view.open) return;
    view.cursor = copyFieldForView(view.text, state.*spec.text, state.*spec.caret);
    view.caretVisible = caretVisibleAt(time);
}

void drawTextDialog(NVGcontext* vg, int font, const TextDialogSpec& spec, const TextDialogView& view,
                    CanvasRect canvas) {
    if (!view.open) return;
    // The whole canvas is dimmed first, so the panel is painted over the dimming.
    drawDimming(vg, canvas, kDialogDimAlpha);
    const CanvasRect p = spec.panel;
    drawPanel(vg, p, kDialogCornerRadius, paletteColor(kColorDialogFill, kDialogFillAlpha),
              paletteColor(kColorAccent, kPanelStrokeAlpha));
    // The title is centred on the panel, e.g. x = 100, w = 300 puts it at 250, titleY below the
    // top.
    drawLabel(vg, font, spec.title, p.x + p.w / 2.0f, p.y + spec.titleY, kTitleTextSize,
              NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE, paletteColor(kColorAccent));
    drawTextField(vg, font, spec.field, view.text, view.cursor, view.caretVisible);
    drawButton(vg, font, spec.ok, paletteColor(kColorAccent, kOkFillAlpha), "OK", paletteColor(kColorText));
    drawButton(vg, font, spec.cancel, paletteColor(kColorWhite, kCancelFillAlpha), "Cancel",
               paletteColor(kColorTextDim));
}
