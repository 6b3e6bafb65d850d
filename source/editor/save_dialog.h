// The save dialog ("Save Preset"): a name field with OK and Cancel. Opened by a press on the save
// button; saves the sound parameters as a user preset.
#pragma once

#include "editor/editor_geometry.h"

struct NVGcontext;
struct DialogState;
class Overlay;
class TavixUI;

inline constexpr int kSaveNameViewSize = 128;

struct SaveDialogView {
    bool open = false;
    char name[kSaveNameViewSize] = {}; // the field's text (cut to the buffer)
    int cursor = 0;                    // caret position in bytes
    bool caretVisible = false;         // first half of every second of the editor clock
};

void buildSaveDialogView(const DialogState& state, double time, SaveDialogView& view);
void drawSaveDialog(NVGcontext* vg, int font, const SaveDialogView& view, CanvasRect canvas);

const Overlay& saveDialogOverlay();

// Opens the dialog on the current preset's name ("Init" when the cursor names none), followed by
// " (Copy)" unless it is a user preset, with the caret at its end (needs a plug-in).
void openSaveDialog(TavixUI& ui);
