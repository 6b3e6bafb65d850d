// The rename dialog ("Rename Instance"): a name field with OK and Cancel. Opened by a double press on
// the instance name with the instance's name; OK or Enter renames the instance.
#pragma once

#include "editor/dialog_parts.h"

struct DialogState;
class TavixUI;
class EditorPlugin;
class Overlay;
class TavixUI;

inline constexpr CanvasRect kRenamePanel = centredPanel(300.0f, 100.0f);
inline constexpr CanvasRect kRenameOkButton{kRenamePanel.x + 74.0f, kRenamePanel.y + 68.0f, 70.0f, 22.0f};
inline constexpr CanvasRect kRenameCancelButton{kRenamePanel.x + 156.0f, kRenamePanel.y + 68.0f, 70.0f,
                                                22.0f};
inline constexpr TextFieldLook kRenameField{{kRenamePanel.x + 12.0f, kRenamePanel.y + 32.0f, 276.0f, 26.0f},
                                            12.0f};
// The field takes no typing once it holds more than this many bytes.
inline constexpr std::size_t kRenameTextFullAbove = 39;

using RenameDialogView = TextDialogView;

void buildRenameDialogView(const DialogState& state, double time, RenameDialogView& view);
void drawRenameDialog(NVGcontext* vg, int font, const RenameDialogView& view, CanvasRect canvas);

// Opens the dialog with the instance's name (a double press on the instance name).
void openRenameDialog(TavixUI& ui, EditorPlugin& plugin);

const Overlay& renameDialogOverlay();
