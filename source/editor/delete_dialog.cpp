#include "editor/delete_dialog.h"

#include "editor/overlays.h"
#include "editor/tavix_ui.h"

namespace {

class DeleteDialogOverlay final : public Overlay {
public:
    bool isOpen(const TavixUI& ui) const override { return ui.dialogs.deleteConfirmOpen; }
    bool holdsKeyReleases() const override { return true; }
};

} // namespace

void buildDeleteDialogView(const DialogState& state, DeleteDialogView& view) {
    view.open = state.deleteConfirmOpen;
}

void drawDeleteDialog(NVGcontext*, int, const DeleteDialogView&, CanvasRect) {}

const Overlay& deleteDialogOverlay() {
    static const DeleteDialogOverlay overlay;
    return overlay;
}
