#include "editor/rename_dialog.h"

#include <cstdint>

#include "editor/overlays.h"
#include "editor/tavix_ui.h"

namespace {

class RenameDialogOverlay final : public Overlay {
public:
    bool isOpen(const TavixUI& ui) const override { return ui.dialogs.renameOpen; }
    bool holdsKeyReleases() const override { return true; }
    // Ctrl+Z and Ctrl+Shift+Z undo and redo while the rename field is open.
    bool shortcutsFirst() const override { return true; }
};

} // namespace

void buildRenameDialogView(const DialogState& state, double, RenameDialogView& view) {
    view.open = state.renameOpen;
}

void drawRenameDialog(NVGcontext*, int, const RenameDialogView&, CanvasRect) {}

const Overlay& renameDialogOverlay() {
    static const RenameDialogOverlay overlay;
    return overlay;
}

void openRenameDialog(TavixUI& ui) {
    if (ui.plugin == nullptr) return;
    char name[kInstanceNameSize] = {};
    ui.plugin->GetInstanceName(name);
    name[kInstanceNameSize - 1] = '\0';
    ui.dialogs.renameText = name;
    ui.dialogs.renameCursor = static_cast<std::int32_t>(ui.dialogs.renameText.size());
    ui.dialogs.renameOpen = true;
}
