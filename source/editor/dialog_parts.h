// What the editor's overlays share: their hit test, the centring of a dialog's panel, their colours
// besides the palette, and the drawing of panels, buttons, labels and text fields.
#pragma once

#include <cstdint>
#include <string>

#include "editor/draw_primitives.h"
#include "editor/editor_geometry.h"
#include "editor/editor_types.h"
#include "platform/nanovg/nanovg.h"

// Whether p lies in r, edges included (every overlay's hit test).
constexpr bool containsInclusive(CanvasRect r, CanvasPoint p) {
    return p.x >= r.x && p.x <= r.x + r.w && p.y >= r.y && p.y <= r.y + r.h;
}

// A dialog's panel centred on the canvas (corner at whole units, as (960 - w) / 2).
constexpr CanvasRect centredPanel(float width, float height) {
    return {(kCanvasWidth - width) / 2.0f, (kCanvasHeight - height) / 2.0f, width, height};
}

// Colours of the overlays besides the editor palette.
inline constexpr PaletteColor kColorDim{0, 0, 0};           // the dimming over the canvas
inline constexpr PaletteColor kColorDialogFill{26, 26, 38}; // the dialogs' panels (alpha 248)
inline constexpr PaletteColor kColorMenuFill{24, 24, 34};   // browser and link-slot menu (alpha 240)
inline constexpr PaletteColor kColorFieldFill{16, 16, 24};  // text fields
inline constexpr PaletteColor kColorWhite{255, 255, 255};   // hover rows and Cancel buttons (faint)
inline constexpr std::uint8_t kMenuDimAlpha = 96;
inline constexpr std::uint8_t kDialogDimAlpha = 128;
inline constexpr std::uint8_t kDialogFillAlpha = 248;
inline constexpr std::uint8_t kMenuFillAlpha = 240;
inline constexpr std::uint8_t kPanelStrokeAlpha = 96; // dialogs' outline
inline constexpr std::uint8_t kMenuStrokeAlpha = 64;  // menus' outline and the fields' outline
inline constexpr std::uint8_t kSelectedRowAlpha = 48;
inline constexpr std::uint8_t kHoverRowAlpha = 16;
inline constexpr std::uint8_t kCancelFillAlpha = 10;
inline constexpr std::uint8_t kOkFillAlpha = 32;
inline constexpr float kDialogCornerRadius = 8.0f;
inline constexpr float kMenuCornerRadius = 6.0f;
inline constexpr float kButtonCornerRadius = 6.0f;
inline constexpr float kRowCornerRadius = 3.0f;
inline constexpr float kTitleTextSize = 13.0f;
inline constexpr float kButtonTextSize = 12.0f;

// The whole canvas dimmed with black at `alpha`.
void drawDimming(NVGcontext* vg, CanvasRect canvas, std::uint8_t alpha);
// A rounded panel, filled and then outlined at width 1.
void drawPanel(NVGcontext* vg, CanvasRect r, float radius, NVGcolor fill, NVGcolor stroke);
// A dialog button: its rounded rectangle and its label centred in it (no hover look).
void drawButton(NVGcontext* vg, int font, CanvasRect r, NVGcolor fill, const char* label,
                NVGcolor labelColor);

// A text field: its box, its text from 6 units in, centred vertically, clipped 4 units inside the box
// (the clip is removed afterwards), and the caret, 1 unit wide and 8 units shorter than the box, after
// the first `caret` bytes when `caretVisible`.
struct TextFieldLook {
    CanvasRect box;
    float textSize;
};
void drawTextField(NVGcontext* vg, int font, const TextFieldLook& look, const char* text, int caret,
                   bool caretVisible);

// The caret blinks with the editor clock: shown in the first half of every second.
bool caretVisibleAt(double time);

// The view's copy of a field's text (malformed parts as U+FFFD, cut at a character) and its caret,
// held within the copy.
inline constexpr int kFieldViewSize = 256;
int copyFieldForView(char (&out)[kFieldViewSize], const std::string& text, std::int32_t caret);

// What a dialog with a name field shows (the save and the rename dialog).
struct TextDialogView {
    bool open = false;
    char text[kFieldViewSize] = {}; // the field's text (U+FFFD for malformed bytes, cut at a character)
    int cursor = 0;                 // caret position in bytes, within `text`
    bool caretVisible = false;      // first half of every second of the editor clock

    bool operator==(const TextDialogView&) const = default;
};
