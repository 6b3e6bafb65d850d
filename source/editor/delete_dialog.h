// The delete confirmation ("Delete Preset"): opened from the browser for a user preset; Delete removes
// the preset's file, Cancel keeps it.
#pragma once

#include "editor/editor_geometry.h"

struct NVGcontext;
struct DialogState;
class Overlay;

inline constexpr int kDeleteMessageSize = 160;

struct DeleteDialogView {
    bool open = false;
    char message[kDeleteMessageSize] = {}; // "Delete \"<name>\" ?", cut to the buffer
};

void buildDeleteDialogView(const DialogState& state, DeleteDialogView& view);
void drawDeleteDialog(NVGcontext* vg, int font, const DeleteDialogView& view, CanvasRect canvas);

const Overlay& deleteDialogOverlay();
