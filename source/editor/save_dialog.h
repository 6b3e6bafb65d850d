// The save dialog ("Save Preset"): a name field with OK and Cancel. Opened by a press on the save
// button with the current preset's name (a factory preset's followed by " (Copy)"); OK or Enter saves
// the sound parameters as a user preset of that name and closes it, or leaves it open when the save
// failed.
#pragma once

#include "editor/dialog_parts.h"

struct DialogState;
class TavixUI;
class EditorPlugin;
class Overlay;
class TavixUI;

inline constexpr CanvasRect kSavePanel = centredPanel(260.0f, 100.0f);
inline constexpr CanvasRect kSaveOkButton{kSavePanel.x + 54.0f, kSavePanel.y + 68.0f, 70.0f, 22.0f};
inline constexpr CanvasRect kSaveCancelButton{kSavePanel.x + 136.0f, kSavePanel.y + 68.0f, 70.0f, 22.0f};
inline constexpr TextFieldLook kSaveField{{kSavePanel.x + 12.0f, kSavePanel.y + 30.0f, 236.0f, 24.0f}, 14.0f};
// The field takes no typing once it holds more than this many bytes.
inline constexpr std::size_t kSaveNameFullAbove = 47;

using SaveDialogView = TextDialogView;

void buildSaveDialogView(const DialogState& state, double time, SaveDialogView& view);
void drawSaveDialog(NVGcontext* vg, int font, const SaveDialogView& view, CanvasRect canvas);

// Opens the dialog for the current preset (a press on the save button).
void openSaveDialog(TavixUI& ui, EditorPlugin& plugin);

const Overlay& saveDialogOverlay();
