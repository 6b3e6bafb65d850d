#include "editor/save_dialog.h"

#include <mutex>

#include "editor/tavix_ui.h"
#include "editor/text_dialog.h"
#include "editor/text_field.h"
#include "presets/preset_manager.h"

namespace {

constexpr const char* kCopySuffix = " (Copy)";

// The sound parameters saved under the name; not without a plug-in or a name. A save that fails
// leaves the dialog open with its name, so that the user sees that nothing was saved.
bool save(TavixUI& ui) {
    const std::string& name = ui.dialogs.saveName;
    if (ui.plugin == nullptr || name.empty()) return true;
    double values[tx::kTxParamCount] = {};
    ui.plugin->SnapshotSoundParams(values);
    return ui.plugin->GetPresetManager().SaveUserPreset(name.c_str(), values, tx::kTxParamCount,
                                                        tx::kTxParamNames);
}

constexpr TextDialogSpec kSpec{"Save Preset",
                               16.0f,
                               kSavePanel,
                               kSaveOkButton,
                               kSaveCancelButton,
                               kSaveField,
                               kSaveNameFullAbove,
                               &DialogState::saveDialogOpen,
                               &DialogState::saveName,
                               &DialogState::saveCursor,
                               &save};

} // namespace

void buildSaveDialogView(const DialogState& state, double time, SaveDialogView& view) {
    buildTextDialogView(kSpec, state, time, view);
}

void drawSaveDialog(NVGcontext* vg, int font, const SaveDialogView& view, CanvasRect canvas) {
    drawTextDialog(vg, font, kSpec, view, canvas);
}

void openSaveDialog(TavixUI& ui, EditorPlugin& plugin) {
    tx::PresetManager& presets = plugin.GetPresetManager();
    std::string name;
    bool isFactory = true;
    {
        // The name and the factory flag of one and the same preset.
        std::lock_guard<std::recursive_mutex> lock(presets.mutex);
        name = presets.GetCurrentName();
        const int current = presets.current;
        if (current >= 0 && static_cast<std::size_t>(current) < presets.presets.size())
            isFactory = presets.presets[static_cast<std::size_t>(current)].isFactory;
    }
    DialogState& d = ui.dialogs;
    // A name read from a file may hold malformed bytes: the field holds them as U+FFFD.
    d.saveName = utf8Sanitized(name);
    if (isFactory) d.saveName += kCopySuffix;
    d.saveCursor = static_cast<std::int32_t>(d.saveName.size());
    d.saveDialogOpen = true;
}

const Overlay& saveDialogOverlay() {
    // Every key is the field's, Ctrl+Z included: the editor's shortcuts come after it.
    static constexpr TextDialogOverlay overlay(kSpec, false);
    return overlay;
}
