#include "editor/save_dialog.h"

#include "editor/overlays.h"
#include "editor/tavix_ui.h"

namespace {

class SaveDialogOverlay final : public Overlay {
public:
    bool isOpen(const TavixUI& ui) const override { return ui.dialogs.saveDialogOpen; }
    bool holdsKeyReleases() const override { return true; }
};

} // namespace

void buildSaveDialogView(const DialogState& state, double, SaveDialogView& view) {
    view.open = state.saveDialogOpen;
}

void drawSaveDialog(NVGcontext*, int, const SaveDialogView&, CanvasRect) {}

const Overlay& saveDialogOverlay() {
    static const SaveDialogOverlay overlay;
    return overlay;
}
