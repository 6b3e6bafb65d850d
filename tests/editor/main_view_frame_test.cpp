// One whole main-view frame through the editor's own frame path, drawn offscreen by the software
// renderer at scale 1.0 and 1.5 for an instance with peers in its group: written as PNG files into the
// test's working folder (main_view_1.0.png, main_view_1.5.png) for a person to look at, and probed at
// a few places whose colours the header, the columns and the meters fix.
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fake_plugin.h"
#include "main_view_probes.h"
#include "offscreen_editor.h"
#include "peer_slots.h"
#include "platform/nanovg/osmesa_context.h" // the leak checker's settings for Mesa
#include "platform/nanovg/png_writer.h"
#include "support/test_registry.h"

namespace {

using editor_test::FakePlugin;
using editor_test::OffscreenEditor;
using editor_test::PeerSpec;
using Rgba = OffscreenEditor::Rgba;

class MainViewFrame : public ::testing::Test {
protected:
    void SetUp() override {
        plugin = std::make_unique<FakePlugin>();
        ASSERT_TRUE(plugin->shm.isOpen());
        ASSERT_TRUE(editor.ok) << "libosmesa6 and a font are needed";
        ASSERT_GT(ui.logoImage, 0);
        ui.plugin = plugin.get();
    }

    // An instance in a group of three peers, one of which has Link Params on, with a modified preset.
    void setUpScene() {
        tavix::FlockRegistry& reg = *plugin->shm.registry();
        const PeerSpec peers[] = {
            {0x101, 1, 0, 0, 180.0f, -24.0f, "Bass", 0},
            {0x102, 1, 0, 0, 2500.0f, -18.0f, "Vocals", 1},
            {0x103, 1, 0, 0, 6000.0f, -30.0f, "Hats", 0},
        };
        for (int i = 0; i < 3; ++i)
            editor_test::writePeer(reg, i + 1, peers[i]);
        plugin->set(kIntensity, 150.0);
        plugin->set(kSeparation, 80.0);
        plugin->set(kAlignment, 0.0);
        plugin->set(kCrest, -35.0);
        plugin->set(kCrestSpread, 100.0);
        plugin->presets.AddFactory("Wild", "Flock", {220, 100, 45, 65, 55, 70, 0, 0});
        plugin->presets.modified = true;
        plugin->SetInstanceName("Drums");
        plugin->display.crestDb = 12.0f;
        ui.meterSmoothing = {-12.0f, -9.0f, -3.0f, 12.0f, -18.0f};
        plugin->meters = {-12.0f, -9.0f, -3.0f, -18.0f};
        ui.hoverId = 2; // the Alignment column
        for (int i = 0; i < 4; ++i)
            ui.pollAndSyncSHM();
        ASSERT_EQ(ui.sync.peerCount, 3);
    }

    // The pixel under canvas point (cx, cy) at the current scale.
    Rgba atCanvas(float cx, float cy) const {
        return editor.at(static_cast<int>(cx * ui.uiScale), static_cast<int>(cy * ui.uiScale));
    }
    // The brightest pixel of the rows within 2 pixels of canvas point (cx, cy): a thin line, wherever
    // antialiasing puts most of its ink.
    Rgba lineAt(float cx, float cy) const {
        const int x = static_cast<int>(cx * ui.uiScale), y = static_cast<int>(cy * ui.uiScale);
        Rgba best = editor.at(x, y);
        for (int dy = -2; dy <= 2; ++dy) {
            const Rgba c = editor.at(x, y + dy);
            if (c.r + c.g > best.r + best.g) best = c;
        }
        return best;
    }

    tavix::test::TestRegistry registry;
    std::unique_ptr<FakePlugin> plugin;
    OffscreenEditor editor;
    TavixUI& ui = editor.ui;
};

bool near(Rgba c, int r, int g, int b, int tolerance = 3) {
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
}

::testing::AssertionResult hasColor(Rgba c, int r, int g, int b) {
    if (near(c, r, g, b)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << c.r << ", " << c.g << ", " << c.b << ") is not (" << r << ", " << g << ", " << b << ")";
}

// A fresh instance alone at scale 1: the table that the X11 editor on screen and the Windows editors are
// held to as well.
TEST_F(MainViewFrame, AFreshInstanceMatchesTheProbesEveryPlatformIsHeldTo) {
    ui.uiScale = 1.0f;
    ui.osmesaFrameStep();
    ASSERT_EQ(ui.osmesaWidth, 960);
    EXPECT_EQ(editor_test::freshMainViewMismatches([&](int x, int y) { return editor.at(x, y); }), "");
}

TEST_F(MainViewFrame, AtScaleOneAndOneAndAHalf) {
    setUpScene();
    for (const float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        ui.uiScale = scale;
        ui.osmesaFrameStep();
        ASSERT_EQ(ui.osmesaWidth, static_cast<int>(960 * scale));
        EXPECT_TRUE(nvgtest::writePngFile(scale == 1.0f ? "main_view_1.0.png" : "main_view_1.5.png",
                                          ui.osmesaWidth, ui.osmesaHeight, editor.topDownPixels()));

        // Header: the band, the logo tile's edge, idle BYPASS, and the selected Boids tab (accent at
        // alpha 64 over the background).
        EXPECT_TRUE(hasColor(atCanvas(750.0f, 20.0f), 30, 30, 42)) << "header band";
        EXPECT_TRUE(hasColor(atCanvas(49.0f, 25.0f), 255, 140, 0)) << "logo tile";
        EXPECT_TRUE(hasColor(atCanvas(890.0f, 30.0f), 42, 42, 60)) << "BYPASS idle";
        EXPECT_TRUE(hasColor(atCanvas(828.0f, 69.0f), 77, 48, 19)) << "Boids tab selected";
        EXPECT_TRUE(hasColor(atCanvas(700.0f, 61.0f), 42, 42, 60)) << "Graph tab idle";
        EXPECT_TRUE(hasColor(atCanvas(553.0f, 26.0f), 0, 170, 85)) << "snapshot A active";
        // Background in the right margin.
        const Rgba margin = atCanvas(954.0f, 300.0f);
        EXPECT_TRUE(margin.r >= 14 && margin.r <= 18 && margin.b == margin.r + 8);

        // Columns: Intensity 150 % puts its line halfway up (y 264); the hot Alignment column at 0 % has
        // its line on the bottom edge.
        const Rgba intensity = lineAt(40.0f, 264.0f);
        EXPECT_GT(intensity.r, 120);
        EXPECT_GT(intensity.r, intensity.b + 80);
        EXPECT_TRUE(hasColor(atCanvas(40.0f, 250.0f), 39, 28, 22)) << "the link glow's tint, off the line";
        const Rgba alignment = lineAt(300.0f, 443.5f);
        EXPECT_GT(alignment.g, 150) << "Alignment's green line, hot";

        // Meters: IN at -12 dB fills 48/66 of its track from the left, GR at -3 dB the right eighth.
        EXPECT_TRUE(hasColor(atCanvas(50.0f, 558.0f), 0, 204, 255)) << "IN bar";
        EXPECT_TRUE(hasColor(atCanvas(190.0f, 558.0f), 42, 42, 60)) << "IN track beyond the bar";
        EXPECT_TRUE(hasColor(atCanvas(560.0f, 558.0f), 255, 51, 51)) << "GR bar";
        EXPECT_TRUE(hasColor(atCanvas(500.0f, 558.0f), 42, 42, 60)) << "GR track left of the bar";
    }
}

} // namespace
