// Editor hosting where the editor is not built (no window layer for the platform yet): the modules
// offer no editor (the configuration says so, and the framework's bases then offer no view), and a
// host that asks anyway gets none.
#include "plugin/tavix_plugin.h"

const bool kTavixHasEditor = false;

// No editor is ever made in this build: the owning pointer never holds one.
void TavixUIDeleter::operator()(TavixUI* /*ui*/) const noexcept {}

void* Tavix::OpenWindow(void* /*parent*/) {
    return nullptr;
}

void Tavix::CloseWindow() {
    closeEditor();
}

void Tavix::SetWindowVisible(bool /*visible*/) {}
