// The rename dialog ("Rename Instance"): a name field with OK and Cancel. Opened by a double press on
// the instance name; renames the instance.
#pragma once

#include "editor/editor_geometry.h"
#include "editor/editor_plugin.h"

struct NVGcontext;
struct DialogState;
class Overlay;
class TavixUI;

struct RenameDialogView {
    bool open = false;
    char text[kInstanceNameSize] = {}; // the field's text (cut to the buffer)
    int cursor = 0;                    // caret position in bytes
    bool caretVisible = false;
};

void buildRenameDialogView(const DialogState& state, double time, RenameDialogView& view);
void drawRenameDialog(NVGcontext* vg, int font, const RenameDialogView& view, CanvasRect canvas);

const Overlay& renameDialogOverlay();

// Opens the dialog on the instance's current name with the caret at its end (needs a plug-in).
void openRenameDialog(TavixUI& ui);
