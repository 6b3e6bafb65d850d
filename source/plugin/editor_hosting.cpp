// Editor hosting where the platform has the editor's window layer: the editor opens in the host's
// window on its own thread.
#include "editor/tavix_ui.h"
#include "plugin/tavix_plugin.h"

const bool kTavixHasEditor = true;

void* Tavix::OpenWindow(void* parent) {
    if (mUI) closeEditor();
    std::unique_ptr<TavixUI, TavixUIDeleter> ui(new TavixUI());
    int w = mEditorWidth.load();
    int h = mEditorHeight.load();
    if (w < 1 || h < 1) {
        w = kEditorDesignWidth;
        h = kEditorDesignHeight;
    }
    SetEditorSize(w, h);
    // An editor that cannot show itself in this window is reported as a failure to the host.
    if (!ui->Open(parent, w, h, this)) return nullptr;
    mUI = std::move(ui);
    mEditorOpen.store(true);
    return parent;
}

void Tavix::CloseWindow() {
    closeEditor();
}

void Tavix::SetWindowVisible(bool visible) {
    if (mUI) mUI->SetHidden(!visible);
}
