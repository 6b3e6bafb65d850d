#include "editor/save_dialog.h"

#include <cstdint>
#include <mutex>
#include <string>

#include "editor/overlays.h"
#include "editor/tavix_ui.h"
#include "presets/preset_manager.h"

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

void openSaveDialog(TavixUI& ui) {
    if (ui.plugin == nullptr) return;
    tx::PresetManager& presets = ui.plugin->GetPresetManager();
    std::string name = "Init";
    bool userPreset = false;
    {
        std::lock_guard<std::recursive_mutex> lock(presets.mutex);
        const std::int32_t index = presets.current;
        if (index >= 0 && static_cast<std::size_t>(index) < presets.presets.size()) {
            name = presets.presets[static_cast<std::size_t>(index)].name;
            userPreset = !presets.presets[static_cast<std::size_t>(index)].isFactory;
        }
    }
    ui.dialogs.saveName = userPreset ? name : name + " (Copy)";
    ui.dialogs.saveCursor = static_cast<std::int32_t>(ui.dialogs.saveName.size());
    ui.dialogs.saveDialogOpen = true;
}
