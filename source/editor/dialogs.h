// The editor's overlays as a whole: their state in the editor object, the view of everything they
// show in one frame, and drawDialogs, which draws them last, over everything else. Each overlay has a
// file of its own (preset_browser, save_dialog, delete_dialog, link_slot_menu, rename_dialog) with its
// view, its drawing, its event handling (an Overlay, overlays.h) and the call that opens it; the
// pieces they share are dialog_parts.h's.
#pragma once

#include <cstdint>
#include <string>

#include "editor/delete_dialog.h"
#include "editor/dialog_parts.h"
#include "editor/editor_geometry.h"
#include "editor/link_slot_menu.h"
#include "editor/preset_browser.h"
#include "editor/rename_dialog.h"
#include "editor/save_dialog.h"

class TavixUI;
class EditorPlugin;

// The overlays' state in the editor object. All closed when the editor is built; none of it is saved.
struct DialogState {
    bool browserOpen = false;
    float browserScroll = 0.0f;     // scroll offset of the browser list in canvas units, 0 at the top
    std::int32_t browserHover = -1; // row under the pointer in the browser's row list (headers counted)
    bool saveDialogOpen = false;
    std::string saveName;        // UTF-8 text of the save dialog's name field
    std::int32_t saveCursor = 0; // caret position in saveName, in bytes
    bool deleteConfirmOpen = false;
    std::int32_t deleteIndex = -1; // preset list index of the preset to delete
    std::string deleteName;        // its name, shown in the confirmation
    bool slotMenuOpen = false;
    std::int32_t slotMenuHover = -1; // menu row 0..4 under the pointer
    bool renameOpen = false;
    std::string renameText;        // UTF-8 text of the rename field
    std::int32_t renameCursor = 0; // caret position in renameText, in bytes
};

// A dialog with a text field is open: key and text events should reach the editor (keyboard focus).
constexpr bool textDialogOpen(const DialogState& state) {
    return state.saveDialogOpen || state.renameOpen;
}

// What the overlays show in one frame, in drawing order (the later lies above the earlier).
struct DialogsView {
    PresetBrowserView browser;
    SaveDialogView save;
    DeleteDialogView deleteConfirm;
    LinkSlotMenuView slotMenu;
    RenameDialogView rename;

    bool operator==(const DialogsView&) const = default;
};

// Under the plug-in lock: every overlay's view; `time` is the window layer's clock in seconds (the
// carets blink with it). `plugin` may be null.
void buildDialogsView(TavixUI& ui, EditorPlugin* plugin, double time, DialogsView& view);

// Draws the open overlays over the whole canvas `canvas`, in the order of DialogsView.
void drawDialogs(NVGcontext* vg, int font, const DialogsView& view, CanvasRect canvas);
