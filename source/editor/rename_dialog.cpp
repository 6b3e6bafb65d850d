#include "editor/rename_dialog.h"

#include <cstring>

#include "editor/tavix_ui.h"
#include "editor/text_dialog.h"
#include "editor/text_field.h"

namespace {

// The instance takes the name; not without a plug-in or a name.
bool rename(TavixUI& ui) {
    const std::string& name = ui.dialogs.renameText;
    if (ui.plugin != nullptr && !name.empty()) ui.plugin->SetInstanceName(name.c_str());
    return true;
}

constexpr TextDialogSpec kSpec{"Rename Instance",
                               18.0f,
                               kRenamePanel,
                               kRenameOkButton,
                               kRenameCancelButton,
                               kRenameField,
                               kRenameTextFullAbove,
                               &DialogState::renameOpen,
                               &DialogState::renameText,
                               &DialogState::renameCursor,
                               &rename};

} // namespace

void buildRenameDialogView(const DialogState& state, double time, RenameDialogView& view) {
    buildTextDialogView(kSpec, state, time, view);
}

void drawRenameDialog(NVGcontext* vg, int font, const RenameDialogView& view, CanvasRect canvas) {
    drawTextDialog(vg, font, kSpec, view, canvas);
}

void openRenameDialog(TavixUI& ui, EditorPlugin& plugin) {
    char name[kInstanceNameSize] = {};
    plugin.GetInstanceName(name);
    DialogState& d = ui.dialogs;
    // A name from a restored state or the registry may hold malformed bytes: the field holds U+FFFD.
    d.renameText = utf8Sanitized(std::string_view(name, strnlen(name, sizeof name)));
    d.renameCursor = static_cast<std::int32_t>(d.renameText.size());
    d.renameOpen = true;
}

const Overlay& renameDialogOverlay() {
    // Ctrl+Z and Ctrl+Shift+Z undo and redo while the rename field is open.
    static constexpr TextDialogOverlay overlay(kSpec, true);
    return overlay;
}
