/*
 * Implements the delete confirmation overlay: its event handling, its view (the quoted preset
 * name), its drawing, and the delete itself. While open, the overlay takes every press and every
 * key. Cancel, Escape or a press outside the panel close it, while the Delete button or Enter call
 * confirm. deleteConfirmedPreset works under the preset manager's lock and uses DialogState's
 * deleteIndex. The view is rebuilt from DialogState and drawn over a dimmed canvas.
 */
#include "editor/delete_dialog.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "editor/overlays.h"
#include "editor/tavix_ui.h"
#include "editor/text_field.h"
#include "presets/preset_manager.h"

namespace {

constexpr const char* kTitle = "Delete Preset";
constexpr float kTitleY = 16.0f;   // below the panel's top
constexpr float kMessageY = 36.0f; // below the panel's top
constexpr float kMessageTextSize = 14.0f;
constexpr std::uint8_t kDeleteFillAlpha = 37;

// The dialog closes after confirm even when the delete removed nothing.
void confirm(TavixUI& ui) {
    deleteConfirmedPreset(ui);
    ui.dialogs.deleteConfirmOpen = false;
}

class DeleteDialogOverlay final : public Overlay {
public:
    bool isOpen(const TavixUI& ui) const override { return ui.dialogs.deleteConfirmOpen; }
    bool holdsKeyReleases() const override { return true; }

    bool onPress(TavixUI& ui, const PointerInput& in) const override {
        // The Delete button is tested first. Both buttons lie inside the panel, so only presses
        // outside all three areas close it as outside presses. Returning true keeps every press
        // from reaching the controls below.
        if (containsInclusive(kDeleteButton, in.p))
            confirm(ui);
        else if (containsInclusive(kDeleteCancelButton, in.p) || !containsInclusive(kDeletePanel, in.p))
            ui.dialogs.deleteConfirmOpen = false;
        return true;
    }

    // Escape cancels, Enter deletes (only with a plug-in); every key is taken.
    bool onKey(TavixUI& ui, const KeyInput& key) const override {
        // Enter without a plug-in does nothing and leaves the dialog open.
        if (key.key == PUGL_KEY_ESCAPE)
            ui.dialogs.deleteConfirmOpen = false;
        else if (key.key == PUGL_KEY_ENTER && ui.plugin != nullptr)
            confirm(ui);
        return true;
    }
};

} // namespace

void deleteConfirmedPreset(TavixUI& ui) {
    if (ui.plugin == nullptr) return;
    tx::PresetManager& presets = ui.plugin->GetPresetManager();
    const int index = ui.dialogs.deleteIndex;
    // One hold across the delete (the library's lock is recursive), so that what is compared afterwards
    // is what the delete saw.
    std::lock_guard<std::recursive_mutex> lock(presets.mutex);
    // The modified flag and whether the target is current are read before DeleteUserPreset, which
    // may change both.
    const bool wasModified = presets.modified.load();
    const bool wasCurrent = presets.current == index;
    // The target is held by value so its path can still be compared after the list changes.
    const tx::Preset target = presets.GetPreset(index);
    presets.DeleteUserPreset(index);
    // The delete counts as done only for a user preset with a file path that no remaining preset
    // still has. A factory preset, or one whose path remains, leaves the modified flag alone.
    const bool deleted = !target.isFactory && !target.filePath.empty() &&
                         std::none_of(presets.presets.begin(), presets.presets.end(),
                                      [&](const tx::Preset& p) { return p.filePath == target.filePath; });
    if (deleted && (wasModified || wasCurrent)) presets.modified.store(true);
}

void buildDeleteDialogView(const DialogState& state, DeleteDialogView& view) {
    view.open = state.deleteConfirmOpen;
    if (!view.open) return;
    // For a preset named Warm this gives: Delete "Warm" ?. copyDisplayText then cuts it to the
    // buffer.
    const std::string message = "Delete \"" + state.deleteName + "\" ?";
    copyDisplayText(view.message, message);
}

void drawDeleteDialog(NVGcontext* vg, int font, const DeleteDialogView& view, CanvasRect canvas) {
    if (!view.open) return;
    drawDimming(vg, canvas, kDialogDimAlpha);
    const CanvasRect p = kDeletePanel;
    drawPanel(vg, p, kDialogCornerRadius, paletteColor(kColorDialogFill, kDialogFillAlpha),
              paletteColor(kColorDanger, kPanelStrokeAlpha));
    drawLabel(vg, font, kTitle, p.x + p.w / 2.0f, p.y + kTitleY, kTitleTextSize,
              NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE, paletteColor(kColorDanger));
    drawLabel(vg, font, view.message, p.x + p.w / 2.0f, p.y + kMessageY, kMessageTextSize,
              NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE, paletteColor(kColorText));
    drawButton(vg, font, kDeleteButton, paletteColor(kColorDanger, kDeleteFillAlpha), "Delete",
               paletteColor(kColorText));
    drawButton(vg, font, kDeleteCancelButton, paletteColor(kColorWhite, kCancelFillAlpha), "Cancel",
               paletteColor(kColorTextDim));
}

const Overlay& deleteDialogOverlay() {
    // One static instance; it holds no state of its own.
    static const DeleteDialogOverlay overlay;
    return overlay;
}
