#include "editor/link_slot_menu.h"

#include "editor/overlays.h"
#include "editor/tavix_ui.h"

namespace {

class LinkSlotMenuOverlay final : public Overlay {
public:
    bool isOpen(const TavixUI& ui) const override { return ui.dialogs.slotMenuOpen; }
    bool needsPlugin() const override { return true; }
};

} // namespace

void buildLinkSlotMenuView(const DialogState& state, EditorPlugin* plugin, LinkSlotMenuView& view) {
    view.open = state.slotMenuOpen && plugin != nullptr;
    view.hover = state.slotMenuHover;
}

void drawLinkSlotMenu(NVGcontext*, int, const LinkSlotMenuView&, CanvasRect) {}

const Overlay& linkSlotMenuOverlay() {
    static const LinkSlotMenuOverlay overlay;
    return overlay;
}

void toggleLinkSlotMenu(TavixUI& ui) {
    ui.dialogs.slotMenuOpen = !ui.dialogs.slotMenuOpen;
    ui.dialogs.slotMenuHover = -1;
}
