// The editor's software renderer offscreen (Mesa's OSMesa, no display): the context and its buffer,
// the priming frame, frames drawn at the size of the buffer for the scale, the read-back, and the
// conversion of the bottom-up RGBA buffer into the window's pixel format (row order, channel order).
#include <glad/gl.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "editor/tavix_ui.h"
#include "platform/nanovg/nanovg_gl.h"
#include "platform/nanovg/osmesa_context.h" // the leak checker's settings for Mesa
#include "platform/os/fonts.h"
#include "platform/os/software_blit.h"

namespace {

struct Rgba {
    int r, g, b, a;
};

// A pixel of the editor's software buffer, by column and row counted from the top.
Rgba bufferPixel(const TavixUI& ui, int x, int y) {
    const std::size_t row = static_cast<std::size_t>(ui.osmesaHeight - 1 - y);
    const std::uint8_t* p = &ui.osmesaPixels[(row * static_cast<std::size_t>(ui.osmesaWidth) + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// The background's vertical gradient, (18, 18, 26) at the top to (14, 14, 22) at the bottom.
bool isBackground(Rgba c) {
    return c.r >= 14 && c.r <= 18 && c.g == c.r && c.b == c.r + 8 && c.a == 255;
}

class SoftwareRenderer : public ::testing::Test {
protected:
    void SetUp() override {
        ui.running = true; // frames are drawn only while the editor runs
        ASSERT_EQ(ui.osmesaStart(), TavixUI::SoftwareStart::Started) << "libosmesa6 is needed";
        ui.vg = nvgCreateGL2(ui.osmesaGl.get(), NVG_ANTIALIAS | NVG_STENCIL_STROKES);
        ASSERT_NE(ui.vg, nullptr);
        ui.font = nvgCreateFont(ui.vg, "sans", platform::sansFontFile().c_str());
        ASSERT_GE(ui.font, 0);
    }
    void TearDown() override {
        if (ui.osmesaContext != nullptr) ui.osmesaMakeCurrentNow();
        if (ui.vg != nullptr) nvgDeleteGL2(ui.vg);
        ui.vg = nullptr;
        ui.osmesaRelease(false);
        ui.running = false;
    }
    TavixUI ui;
};

TEST_F(SoftwareRenderer, DrawsEachFrameAtTheBufferSizeOfTheScale) {
    EXPECT_EQ(ui.osmesaWidth, 960);
    EXPECT_EQ(ui.osmesaHeight, 600);
    EXPECT_EQ(ui.osmesaPixels.size(), 2304000u);
    EXPECT_FALSE(ui.osmesaBlitWindow.exists()) << "no display: frames are rendered, not shown";

    ui.osmesaPrimeFrame();
    for (const auto& [x, y] : {std::pair{0, 0}, {959, 599}, {480, 300}}) {
        const Rgba c = bufferPixel(ui, x, y);
        EXPECT_EQ(c.r, 20);
        EXPECT_EQ(c.g, 20);
        EXPECT_EQ(c.b, 30);
    }

    // Scale 1 (no plug-in: background, header band, logo tile and title): the grip's middle (946, 578)
    // is inked, its row mirrored is not.
    ui.osmesaFrameStep();
    EXPECT_TRUE(isBackground(bufferPixel(ui, 5, 5)));
    EXPECT_TRUE(isBackground(bufferPixel(ui, 954, 300)));
    EXPECT_LT(bufferPixel(ui, 946, 21).r, 40) << "the grip's row mirrored: no grip there";
    EXPECT_GT(bufferPixel(ui, 946, 578).r, 40);

    // Scale 1.5 (held by a grip drag, as no window tells the scale here): a 1440 x 900 buffer.
    ui.gripResizing = true;
    ui.uiScale = 1.5f;
    ui.osmesaFrameStep();
    EXPECT_EQ(ui.osmesaWidth, 1440);
    EXPECT_EQ(ui.osmesaHeight, 900);
    EXPECT_EQ(ui.osmesaPixels.size(), 5184000u);
    EXPECT_FLOAT_EQ(ui.offsetX, 0.0f);
    EXPECT_TRUE(isBackground(bufferPixel(ui, 1431, 450)));
    EXPECT_GT(bufferPixel(ui, 1419, 867).r, 40) << "the grip at 1.5 x (946, 578)";
    EXPECT_TRUE(isBackground(bufferPixel(ui, 946, 578))) << "not at its unscaled place";
}

TEST_F(SoftwareRenderer, ReadBackConvertsTopRowFirstInTheWindowsChannelOrder) {
    ui.osmesaFrameStep();
    const int w = ui.osmesaWidth, h = ui.osmesaHeight;
    std::vector<std::uint32_t> rgb(static_cast<std::size_t>(w) * h), bgr(rgb.size());
    platform::convertBottomUpRgba(ui.osmesaPixels.data(), w, h, rgb.data(), static_cast<std::size_t>(w),
                                  0xFF0000u, 0x00FF00u, 0x0000FFu);
    platform::convertBottomUpRgba(ui.osmesaPixels.data(), w, h, bgr.data(), static_cast<std::size_t>(w),
                                  0x0000FFu, 0x00FF00u, 0xFF0000u);
    // Background (18, 18, 26) in both channel orders.
    EXPECT_EQ(rgb[0], 0x12121Au);
    EXPECT_EQ(bgr[0], 0x1A1212u);
    // The grip ends up in row 578 from the top, as it was drawn, not in row 21.
    const std::size_t grip = 578u * static_cast<std::size_t>(w) + 946u;
    const std::size_t mirrored = 21u * static_cast<std::size_t>(w) + 946u;
    EXPECT_NE(rgb[grip], 0x12121Au);
    EXPECT_LT(rgb[mirrored] >> 16, 40u) << "no grip ink";
    const Rgba g = bufferPixel(ui, 946, 578);
    EXPECT_EQ(rgb[grip], static_cast<std::uint32_t>(g.r << 16 | g.g << 8 | g.b));
    EXPECT_EQ(bgr[grip], static_cast<std::uint32_t>(g.b << 16 | g.g << 8 | g.r));
}

TEST_F(SoftwareRenderer, ATableWithoutAnEntryPointGivesABlankEditorNotACrash) {
    // The drawing layer refuses a function table that lacks what it draws with; the editor then has no
    // drawing context and its frames draw nothing.
    GladGLContext broken = *ui.osmesaGl;
    broken.UseProgram = nullptr;
    EXPECT_EQ(nvgCreateGL2(&broken, NVG_ANTIALIAS | NVG_STENCIL_STROKES), nullptr);

    ui.osmesaMakeCurrentNow();
    nvgDeleteGL2(ui.vg);
    ui.vg = nullptr;
    std::fill(ui.osmesaPixels.begin(), ui.osmesaPixels.end(), std::uint8_t{7});
    ui.osmesaFrameStep();
    for (const auto& [x, y] : {std::pair{0, 0}, {946, 578}, {959, 599}})
        EXPECT_EQ(bufferPixel(ui, x, y).r, 7) << "nothing drawn, nothing read back";
}

} // namespace
