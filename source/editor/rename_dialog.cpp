#include "editor/rename_dialog.h"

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
