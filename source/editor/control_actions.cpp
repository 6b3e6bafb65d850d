#include "editor/control_actions.h"

#include <mutex>

#include "editor/save_dialog.h"
#include "editor/tavix_ui.h"

namespace {

// The resize grip: the drag starts in view pixels at the current scale.
void pressResizeGrip(TavixUI& ui, const PointerInput& in) {
    std::lock_guard<std::mutex> lock(ui.interactionMutex);
    ui.gripResizing = true;
    ui.gripStartX = in.px;
    ui.gripStartScale = ui.uiScale;
    ui.lastSentWidth = truncatedCanvasPixels(ui.uiScale, kCanvasWidth);
    ui.lastSentHeight = truncatedCanvasPixels(ui.uiScale, kCanvasHeight);
}

// The save button opens the save dialog for the current preset.
void pressSavePreset(TavixUI& ui, const PointerInput&) {
    if (ui.plugin != nullptr) openSaveDialog(ui, *ui.plugin);
}

constexpr ControlAction kNoAction{};
constexpr ControlAction kResizeGripAction{&pressResizeGrip, nullptr, nullptr};
constexpr ControlAction kSavePresetAction{&pressSavePreset, nullptr, nullptr};

} // namespace

const ControlAction& controlAction(ControlId id) {
    switch (id) {
    case kControlResizeGrip:
        return kResizeGripAction;
    case kControlPresetSave:
        return kSavePresetAction;
    default:
        return kNoAction;
    }
}

void pressLogo(TavixUI&) {}

bool takeShortcut(TavixUI&, const KeyInput&) {
    return false;
}
