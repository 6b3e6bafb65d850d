/*
 * A modal menu with one row per link slot that writes the chosen row to the kLinkSlot parameter.
 * The overlay's press and motion handlers change the shared DialogState, its open flag and hover
 * row; buildLinkSlotMenuView combines that state with the parameter's current value, and
 * drawLinkSlotMenu draws from the view alone. toggleSlotMenu opens or closes the menu, and
 * linkSlotMenuOverlay hands out the single overlay object.
 */
#include "editor/link_slot_menu.h"

#include <cmath>

#include "editor/overlays.h"
#include "editor/tavix_ui.h"
#include "editor/text_format.h"
#include "flock/flock_registry.h"

static_assert(kSlotMenuRows == tavix::kNumLinkSlots, "one row per link slot");

namespace {

constexpr CanvasRect kFirstRowHighlight{117.0f, 489.0f, 94.0f, 20.0f};
constexpr float kLabelLeft = 126.0f;
constexpr float kLabelTextSize = 12.0f;

class LinkSlotMenuOverlay final : public Overlay {
public:
    bool isOpen(const TavixUI& ui) const override { return ui.dialogs.slotMenuOpen; }
    bool needsPlugin() const override { return true; }

    // Every press is consumed: outside the panel it only closes the menu, between rows it keeps
    // the menu open, and on a row it sends that slot as a user edit, then closes.
    bool onPress(TavixUI& ui, const PointerInput& in) const override {
        DialogState& d = ui.dialogs;
        if (!containsInclusive(kSlotMenuPanel, in.p)) {
            d.slotMenuOpen = false;
            return true;
        }
        const int row = slotMenuRowAt(in.p.y);
        if (row < 0) return true;
        ui.sendUserEdit(kLinkSlot, ui.plugin->ParamToNormalized(kLinkSlot, static_cast<double>(row)));
        d.slotMenuOpen = false;
        return true;
    }

    // Motion outside the panel is not consumed and leaves the hover row as it was.
    bool onMotion(TavixUI& ui, const PointerInput& in) const override {
        if (!containsInclusive(kSlotMenuPanel, in.p)) return false;
        ui.dialogs.slotMenuHover = slotMenuRowAt(in.p.y);
        return true;
    }
};

} // namespace

int slotMenuRowAt(float py) {
    // Written with a negation so a NaN y gives -1. Each band includes its lower edge: if the bands
    // began at 500 and were 24 high, y 524 would be row 0 and 524.5 row 1.
    if (!(py >= kSlotMenuBandsTop)) return -1;
    for (int row = 0; row < kSlotMenuRows; ++row)
        if (py <= kSlotMenuBandsTop + kSlotMenuBandHeight * static_cast<float>(row + 1)) return row;
    // Below the last band there is no row.
    return -1;
}

void buildLinkSlotMenuView(const DialogState& state, EditorPlugin* plugin, LinkSlotMenuView& view) {
    view.open = state.slotMenuOpen && plugin != nullptr;
    view.hover = state.slotMenuHover;
    view.selected = -1;
    if (!view.open) return;
    const double slot = plugin->GetParamValue(kLinkSlot);
    // A value that names no row selects none.
    if (std::isfinite(slot) && slot > -1.0 && slot < static_cast<double>(kSlotMenuRows))
        view.selected = static_cast<int>(slot);
}

void drawLinkSlotMenu(NVGcontext* vg, int font, const LinkSlotMenuView& view, CanvasRect canvas) {
    if (!view.open) return;
    drawDimming(vg, canvas, kMenuDimAlpha);
    drawPanel(vg, kSlotMenuPanel, kMenuCornerRadius, paletteColor(kColorMenuFill, kMenuFillAlpha),
              paletteColor(kColorAccent, kMenuStrokeAlpha));
    for (int row = 0; row < kSlotMenuRows; ++row) {
        const float offset = kSlotMenuBandHeight * static_cast<float>(row);
        const CanvasRect highlight{kFirstRowHighlight.x, kFirstRowHighlight.y + offset, kFirstRowHighlight.w,
                                   kFirstRowHighlight.h};
        NVGcolor labelColor = paletteColor(kColorText);
        // On a row that is both selected and hovered, the selected highlight wins.
        if (row == view.selected) {
            fillRoundedRect(vg, highlight, kRowCornerRadius, paletteColor(kColorAccent, kSelectedRowAlpha));
            labelColor = paletteColor(kColorAccent);
        } else if (row == view.hover) {
            fillRoundedRect(vg, highlight, kRowCornerRadius, paletteColor(kColorWhite, kHoverRowAlpha));
        }
        char label[kSlotLabelSize];
        formatInto(label, "Slot %d", row);
        drawLabel(vg, font, label, kLabelLeft, highlight.y + highlight.h / 2.0f, kLabelTextSize,
                  NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE, labelColor);
    }
}

void toggleSlotMenu(TavixUI& ui) {
    // Hover is cleared on opening and on closing, so no stale row is lit before the pointer moves.
    ui.dialogs.slotMenuOpen = !ui.dialogs.slotMenuOpen;
    ui.dialogs.slotMenuHover = -1;
}

const Overlay& linkSlotMenuOverlay() {
    // One stateless overlay, built on the first call and shared by every caller.
    static const LinkSlotMenuOverlay overlay;
    return overlay;
}
