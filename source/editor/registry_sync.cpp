#include "editor/registry_sync.h"

#include "editor/tavix_ui.h"
#include "presets/preset_manager.h"

void TavixUI::pollAndSyncSHM() {}

void TavixUI::toggleLinkParams() {}

void TavixUI::sendUserEdit(int index, double normalized) {
    if (plugin == nullptr) return;
    if (!plugin->SendParamFromUI(index, normalized)) return;
    if (isSoundParam(index)) publishUserEdits();
}

void TavixUI::publishUserEdits() {
    if (plugin == nullptr) return;
    sync.publishPending = !plugin->PublishLinkParams();
}

void TavixUI::applyPreset(const tx::Preset& preset) {
    if (plugin == nullptr) return;
    sync.publishPending = !plugin->ApplyPreset(preset);
}
