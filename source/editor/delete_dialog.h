// The delete confirmation ("Delete Preset"): opened from the browser for a user preset; Delete (or
// Enter) removes the preset's file, Cancel (or Escape) keeps it.
#pragma once

#include "editor/dialog_parts.h"

struct DialogState;
class TavixUI;
class Overlay;

inline constexpr CanvasRect kDeletePanel = centredPanel(280.0f, 90.0f);
inline constexpr CanvasRect kDeleteButton{kDeletePanel.x + 54.0f, kDeletePanel.y + 58.0f, 80.0f, 22.0f};
inline constexpr CanvasRect kDeleteCancelButton{kDeletePanel.x + 146.0f, kDeletePanel.y + 58.0f, 80.0f,
                                                22.0f};
inline constexpr int kDeleteMessageSize = 160;

struct DeleteDialogView {
    bool open = false;
    // "Delete \"<name>\" ?", malformed bytes of the name as U+FFFD, cut at a character to the buffer.
    char message[kDeleteMessageSize] = {};

    bool operator==(const DeleteDialogView&) const = default;
};

void buildDeleteDialogView(const DialogState& state, DeleteDialogView& view);
void drawDeleteDialog(NVGcontext* vg, int font, const DeleteDialogView& view, CanvasRect canvas);

// The confirmed delete: the preset at deleteIndex is deleted through the library. The preset is
// marked modified afterwards when it was before, or when the deleted preset was the current one (its
// sound stays while the header names another preset); a delete that fails changes nothing.
void deleteConfirmedPreset(TavixUI& ui);

const Overlay& deleteDialogOverlay();
