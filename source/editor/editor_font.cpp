/*
 * Loads the font "sans" from the system file when one is named and loads, else from the embedded
 * DejaVu Sans bytes.
 */
#include "editor/editor_font.h"

#include "platform/nanovg/nanovg.h"

int createEditorFont(NVGcontext* vg, const std::string& systemFile) {
    if (vg == nullptr) return -1;
    if (!systemFile.empty()) {
        const int font = nvgCreateFont(vg, "sans", systemFile.c_str());
        if (font >= 0) return font;
    }
    return nvgCreateFontMem(vg, "sans", kDejaVuSansTtf, static_cast<int>(kDejaVuSansTtfSize));
}
