// Each overlay drawn offscreen by the OpenGL back end (Mesa's software renderer) as it appears in the
// editor, written next to the test's output as dialog_<name>.png for a look, with a few pixels probed:
// the dimmed canvas, the panels, the highlighted rows and the buttons.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "dialog_presets.h"
#include "editor/dialogs.h"
#include "editor/tavix_ui.h"
#include "fake_plugin.h"
#include "platform/nanovg/nanovg_gl.h"
#include "platform/nanovg/osmesa_context.h"
#include "platform/nanovg/png_writer.h"
#include "platform/os/fonts.h"

using editor_test::FakePlugin;

namespace {

// One pixel to check: its position and the expected red, green and blue values.
struct Probe {
    int x, y;
    int r, g, b;
};

// One overlay to render: the PNG name, a function that opens the overlay on a fresh dialog state,
// and its probes.
struct Shot {
    const char* name;
    void (*open)(TavixUI& ui, FakePlugin& plugin);
    std::vector<Probe> probes;
};

class DialogsRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without an offscreen GL context every test here is skipped instead of failing.
        if (!context.ok()) GTEST_SKIP() << context.error();
        vg = nvgCreateGL2(context.gl(), NVG_ANTIALIAS | NVG_STENCIL_STROKES);
        ASSERT_NE(vg, nullptr);
        font = nvgCreateFont(vg, "sans", platform::sansFontFile().c_str());
        ASSERT_GE(font, 0);
        ui.plugin = &plugin;
        editor_test::addFactoryPresets(plugin.presets);
        // The user names cover a plain one, one too long for its row, one with multi-byte
        // characters and one with a malformed byte.
        for (const char* name :
             {"Warm Bus", "A name far too long for its row in the browser", "Caf\xC3\xA9 \xE2\x82\xAC",
              "Bad\xFF"
              "bytes"})
            editor_test::addUserPreset(plugin.presets, name);
    }
    void TearDown() override {
        // vg stays null when SetUp skipped or failed before creating it.
        if (vg != nullptr) nvgDeleteGL2(vg);
    }

    // The frame: the editor's clear colour with the overlays over it, saved as a PNG.
    void render(const std::string& name, double time) {
        const CanvasRect canvas = kCanvasRect;
        // Clearing to the editor's background colour makes the dimming blend over the same colour
        // as in the editor.
        context.clear(kColorBackgroundTop.r, kColorBackgroundTop.g, kColorBackgroundTop.b);
        DialogsView view;
        buildDialogsView(ui, &plugin, time, view);
        nvgBeginFrame(vg, canvas.w, canvas.h, 1.0f);
        drawDialogs(vg, font, view, canvas);
        nvgEndFrame(vg);
        // Rendering must finish before the pixels are read back.
        context.finish();
        std::vector<uint8_t> rgba(static_cast<std::size_t>(context.width() * context.height() * 4));
        for (int y = 0; y < context.height(); ++y)
            for (int x = 0; x < context.width(); ++x) {
                const auto p = context.at(x, y);
                uint8_t* out = &rgba[static_cast<std::size_t>((y * context.width() + x) * 4)];
                out[0] = static_cast<uint8_t>(p.r);
                out[1] = static_cast<uint8_t>(p.g);
                out[2] = static_cast<uint8_t>(p.b);
                // The readback keeps colour only, and the PNG is written fully opaque.
                out[3] = 255;
            }
        const std::vector<uint8_t> png = nvgtest::encodePng(context.width(), context.height(), rgba);
        // The file lands in the current working directory.
        std::ofstream("dialog_" + name + ".png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }

    // The offscreen surface has the canvas's size, so probe coordinates are canvas units.
    nvgtest::OsMesaContext context{960, 600};
    NVGcontext* vg = nullptr;
    int font = -1;
    FakePlugin plugin{false};
    TavixUI ui;
};

TEST_F(DialogsRenderTest, EachOverlayOpen) {
    // The canvas (18, 18, 26) under black at alpha 96 gives (11, 11, 16), at alpha 128 (9, 9, 13).
    const Shot shots[] = {
        {"browser",
         [](TavixUI& ui, FakePlugin& plugin) {
             plugin.presets.current = 2;
             openPresetBrowser(ui);
             // Item 11 is the long name (User header 9, Warm Bus 10); its row spans 244..264,
             // where the 253 probe falls.
             ui.dialogs.browserHover = 11; // the long name
         },
         {{100, 300, 11, 11, 16},
          {368, 126, 67, 43, 27},   // Wild's row, current: the accent at alpha 48 over the panel
          {368, 253, 37, 37, 46},   // the hovered row: white at alpha 16
          {370, 300, 23, 23, 33}}}, // the panel below the rows
        {"save",
         [](TavixUI& ui, FakePlugin& plugin) { openSaveDialog(ui, plugin); },
         {{100, 100, 9, 9, 13}, {355, 300, 26, 26, 37}, {364, 292, 16, 16, 24}, {410, 322, 54, 39, 32}}},
        {"delete",
         [](TavixUI& ui, FakePlugin&) {
             ui.dialogs.deleteConfirmOpen = true;
             // Index 5 is the first user preset, Warm Bus, after the five factory presets.
             ui.dialogs.deleteIndex = 5;
             ui.dialogs.deleteName = "Warm Bus";
         },
         {{100, 100, 9, 9, 13}, {345, 300, 26, 26, 37}, {400, 316, 59, 32, 42}}},
        {"slot_menu",
         [](TavixUI& ui, FakePlugin& plugin) {
             plugin.set(kLinkSlot, 2.0);
             toggleSlotMenu(ui);
             // Slot 2 is selected and row 4 hovered; the probes at y 550 and 586 fall in those
             // rows' bands.
             ui.dialogs.slotMenuHover = 4;
         },
         {{600, 300, 11, 11, 16}, {120, 550, 67, 43, 27}, {120, 586, 37, 37, 46}, {120, 495, 23, 23, 33}}},
        {"rename",
         [](TavixUI& ui, FakePlugin& plugin) {
             // snprintf keeps the name within the plug-in's buffer, terminator included.
             std::snprintf(plugin.name, sizeof plugin.name, "Drums \xE2\x80\x94 Bus \xC3\xA9");
             openRenameDialog(ui, plugin);
         },
         {{100, 100, 9, 9, 13}, {335, 300, 26, 26, 37}, {345, 290, 16, 16, 24}, {500, 322, 35, 35, 45}}},
    };
    for (const Shot& shot : shots) {
        // Only the dialog state is reset; the plug-in's current preset and parameters carry over
        // from earlier shots.
        ui.dialogs = DialogState{};
        shot.open(ui, plugin);
        // Time 0.25 falls in the caret's visible half, so the text dialogs show their caret.
        render(shot.name, 0.25);
        for (const Probe& p : shot.probes) {
            const auto got = context.at(p.x, p.y);
            // Three levels of tolerance per channel allow for antialiasing and rounding in the
            // blend.
            EXPECT_NEAR(got.r, p.r, 3) << shot.name << " at " << p.x << ", " << p.y;
            EXPECT_NEAR(got.g, p.g, 3) << shot.name << " at " << p.x << ", " << p.y;
            EXPECT_NEAR(got.b, p.b, 3) << shot.name << " at " << p.x << ", " << p.y;
        }
    }
}

} // namespace
