// The editor's software renderer without a window, for tests and benchmarks of whole frames: the
// editor object with its software context, drawing context, font and logo, its scale held where the
// caller puts it, and its frames read back as pixels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "editor/editor_font.h"
#include "editor/tavix_ui.h"
#include "platform/nanovg/nanovg_gl.h"
#include "platform/os/fonts.h"

namespace editor_test {

class OffscreenEditor {
public:
    // `fontFile` is the font the system names (see createEditorFont).
    explicit OffscreenEditor(float scale = 1.0f, const std::string& fontFile = platform::sansFontFile()) {
        ui.running = true; // frames are drawn only while the editor runs
        if (ui.osmesaStart() != TavixUI::SoftwareStart::Started) return;
        ui.vg = nvgCreateGL2(ui.osmesaGl.get(), NVG_ANTIALIAS | NVG_STENCIL_STROKES);
        if (ui.vg == nullptr) return;
        ui.font = createEditorFont(ui.vg, fontFile);
        const int logo =
            nvgCreateImageMem(ui.vg, NVG_IMAGE_PREMULTIPLIED, kLogoXPng, static_cast<int>(kLogoXPngSize));
        ui.logoImage = logo > 0 ? logo : -1;
        ui.initialSizeApplied = true; // no saved size applies: the scale is the caller's
        ui.gripResizing = true;       // and no window tells another one
        ui.uiScale = scale;
        ok = ui.font >= 0;
    }
    ~OffscreenEditor() {
        if (ui.osmesaContext != nullptr) ui.osmesaMakeCurrentNow();
        if (ui.vg != nullptr) {
            if (ui.logoImage > 0) nvgDeleteImage(ui.vg, ui.logoImage);
            nvgDeleteGL2(ui.vg);
        }
        ui.vg = nullptr;
        ui.osmesaRelease(false);
        ui.running = false;
    }
    OffscreenEditor(const OffscreenEditor&) = delete;
    OffscreenEditor& operator=(const OffscreenEditor&) = delete;

    struct Rgba {
        int r, g, b, a;
    };

    // The pixel at column x and row y counted from the top of the last frame.
    Rgba at(int x, int y) const {
        const std::size_t row = static_cast<std::size_t>(ui.osmesaHeight - 1 - y);
        const std::uint8_t* p = &ui.osmesaPixels[(row * static_cast<std::size_t>(ui.osmesaWidth) + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    // The last frame as RGBA rows from the top.
    std::vector<std::uint8_t> topDownPixels() const {
        const int w = ui.osmesaWidth, h = ui.osmesaHeight;
        std::vector<std::uint8_t> out(ui.osmesaPixels.size());
        const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
        for (int y = 0; y < h; ++y)
            std::copy_n(&ui.osmesaPixels[static_cast<std::size_t>(h - 1 - y) * rowBytes], rowBytes,
                        &out[static_cast<std::size_t>(y) * rowBytes]);
        return out;
    }

    TavixUI ui;
    bool ok = false;
};

} // namespace editor_test
