#include "editor/preset_browser.h"

#include "editor/overlays.h"
#include "editor/tavix_ui.h"

namespace {

class PresetBrowserOverlay final : public Overlay {
public:
    bool isOpen(const TavixUI& ui) const override { return ui.dialogs.browserOpen; }
    bool needsPlugin() const override { return true; }
};

} // namespace

void buildPresetBrowserView(const TavixUI& ui, EditorPlugin* plugin, PresetBrowserView& view) {
    view.open = ui.dialogs.browserOpen && plugin != nullptr;
    view.panelHeight = 0.0f;
    view.rowCount = 0;
}

void drawPresetBrowser(NVGcontext*, int, const PresetBrowserView&, CanvasRect) {}

const Overlay& presetBrowserOverlay() {
    static const PresetBrowserOverlay overlay;
    return overlay;
}

void openPresetBrowser(TavixUI& ui) {
    ui.dialogs.browserOpen = true;
    ui.dialogs.browserScroll = 0.0f;
}
