// Pixels drawn by the OpenGL back end, rendered offscreen by Mesa's software renderer (OSMesa): fill rule,
// antialiased edges, gradients, stroke widths, text placement, scissoring, images, transforms and
// batching, a frame kept as an image and brought back pixel for pixel, and a frame clipped to a part
// of the framebuffer.
#include "platform/nanovg/nanovg.h"
#include "platform/nanovg/nanovg_gl.h"

#include "osmesa_context.h"
#include "png_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

struct Box {
    int x0, y0, x1, y1; // inclusive pixel bounds; empty when x0 > x1
    bool empty() const { return x0 > x1; }
};

class GlRender : public ::testing::Test {
protected:
    static constexpr int kW = 200, kH = 160;

    void SetUp() override {
        ASSERT_TRUE(mesa.ok()) << mesa.error();
        vg = nvgCreateGL2(mesa.gl(), NVG_ANTIALIAS | NVG_STENCIL_STROKES);
        ASSERT_NE(vg, nullptr);
        font = nvgCreateFont(vg, "sans", TAVIX_TEST_FONT);
        ASSERT_GE(font, 0);
        begin();
    }
    void TearDown() override {
        if (vg != nullptr) nvgDeleteGL2(vg);
    }

    void begin(float ratio = 1.0f) {
        mesa.clear();
        nvgBeginFrame(vg, static_cast<float>(kW) / ratio, static_cast<float>(kH) / ratio, ratio);
    }
    void end() {
        nvgEndFrame(vg);
        mesa.finish();
    }

    int red(int x, int y) const { return mesa.at(x, y).r; }

    // Pixels whose red channel exceeds the threshold.
    Box ink(int threshold = 8) const {
        Box b{kW, kH, -1, -1};
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                if (red(x, y) > threshold) {
                    b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                    b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
                }
            }
        }
        return b;
    }

    double redSum(int x0, int y0, int x1, int y1) const {
        double s = 0;
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x)
                s += red(x, y);
        }
        return s / 255.0;
    }

    void fillPolygon(const std::vector<std::pair<float, float>>& pts) {
        nvgMoveTo(vg, pts[0].first, pts[0].second);
        for (size_t i = 1; i < pts.size(); ++i)
            nvgLineTo(vg, pts[i].first, pts[i].second);
        nvgClosePath(vg);
    }

    nvgtest::OsMesaContext mesa{kW, kH};
    NVGcontext* vg = nullptr;
    int font = -1;
};

TEST_F(GlRender, SolidFillCoversItsPixelsAndRampsItsEdges) {
    nvgBeginPath(vg);
    nvgRect(vg, 10.5f, 20, 40, 30.25f);
    nvgFillColor(vg, nvgRGB(255, 128, 0));
    nvgFill(vg);
    end();
    const auto in = mesa.at(30, 35);
    EXPECT_EQ(in.r, 255);
    EXPECT_EQ(in.g, 128);
    EXPECT_EQ(in.b, 0);
    // Left edge through the middle of column 10, right edge through column 50, bottom edge a quarter
    // into row 50.
    EXPECT_NEAR(red(10, 35), 128, 16);
    EXPECT_EQ(red(11, 35), 255);
    EXPECT_EQ(red(49, 35), 255);
    EXPECT_NEAR(red(50, 35), 128, 16);
    EXPECT_EQ(red(9, 35), 0);
    EXPECT_EQ(red(51, 35), 0);
    EXPECT_EQ(red(30, 19), 0);
    EXPECT_EQ(red(30, 20), 255);
    EXPECT_NEAR(red(30, 50), 64, 16);
    EXPECT_EQ(red(30, 51), 0);
    // The area comes out right.
    EXPECT_NEAR(redSum(0, 0, kW - 1, kH - 1), 40 * 30.25, 2.0);
}

TEST_F(GlRender, ConcaveAndSelfIntersectingFillsFollowTheNonzeroRule) {
    struct Probe {
        float x, y;
        bool filled;
    };
    struct Case {
        const char* name;
        std::vector<std::vector<std::pair<float, float>>> contours;
        std::vector<Probe> probes;
    };
    // A ten-pointed concave star around (100, 80): spikes of radius 70 between notches of radius 25.
    std::vector<std::pair<float, float>> star;
    for (int i = 0; i < 10; ++i) {
        const float a = -kPi / 2 + static_cast<float>(i) * kPi / 5;
        const float r = i % 2 == 0 ? 70.0f : 25.0f;
        star.emplace_back(100 + r * std::cos(a), 80 + r * std::sin(a));
    }
    // A pentagram drawn in one stroke: its inner pentagon is wound twice.
    std::vector<std::pair<float, float>> pentagram;
    for (int i = 0; i < 5; ++i) {
        const float a = -kPi / 2 + static_cast<float>(i * 2) * 2 * kPi / 5;
        pentagram.emplace_back(100 + 70 * std::cos(a), 80 + 70 * std::sin(a));
    }
    const std::vector<std::pair<float, float>> outer = {{20, 20}, {180, 20}, {180, 140}, {20, 140}};
    const std::vector<std::pair<float, float>> innerReversed = {{60, 50}, {60, 110}, {140, 110}, {140, 50}};
    const std::vector<std::pair<float, float>> innerSame = {{60, 50}, {140, 50}, {140, 110}, {60, 110}};
    const Case cases[] = {
        {"concave star",
         {star},
         {{100, 80, true},
          {100, 20, true},
          {100 + 40 * std::cos(-kPi / 2 + kPi / 5), 80 + 40 * std::sin(-kPi / 2 + kPi / 5), false},
          {5, 5, false}}},
        {"figure eight", // two lobes wound in opposite directions
         {{{20, 20}, {180, 140}, {180, 20}, {20, 140}}},
         {{40, 80, true}, {160, 80, true}, {100, 30, false}, {100, 130, false}}},
        {"pentagram", {pentagram}, {{100, 80, true}, {100, 20, true}, {100, 150, false}}},
        {"reversed inner contour is a hole", {outer, innerReversed}, {{100, 80, false}, {30, 80, true}}},
        {"inner contour wound the same way adds", {outer, innerSame}, {{100, 80, true}, {30, 80, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        begin();
        nvgBeginPath(vg);
        for (const auto& contour : c.contours)
            fillPolygon(contour);
        nvgFillColor(vg, nvgRGB(255, 255, 255));
        nvgFill(vg);
        end();
        for (const Probe& p : c.probes) {
            EXPECT_EQ(red(static_cast<int>(p.x), static_cast<int>(p.y)), p.filled ? 255 : 0)
                << p.x << "," << p.y;
        }
        EXPECT_EQ(red(0, 0), 0);
    }
}

TEST_F(GlRender, ConcaveFillsAreAntialiasedOutsideTheirEdges) {
    // An L shape, its left edge three quarters into column 20.
    nvgBeginPath(vg);
    fillPolygon({{20.75f, 20}, {100, 20}, {100, 60}, {60, 60}, {60, 140}, {20.75f, 140}});
    nvgFillColor(vg, nvgRGB(255, 255, 255));
    nvgFill(vg);
    end();
    EXPECT_EQ(red(19, 100), 0);
    EXPECT_NEAR(red(20, 100), 64, 20);
    EXPECT_EQ(red(21, 100), 255);
    EXPECT_EQ(red(80, 100), 0); // the notch of the L
    EXPECT_NEAR(redSum(0, 0, kW - 1, kH - 1), 79.25 * 40 + 39.25 * 80, 3.0);
}

TEST_F(GlRender, APathOfManySmallPiecesIsFilledOnceWhereverItsPiecesOverlap) {
    // A row of 30 thin columns of one path (their fans cover less than the path's bounds), every
    // second one overlapped by a square of the same path, and the overlaps of two squares: each pixel
    // with a nonzero winding is blended once, pixels between the columns stay clear.
    nvgBeginPath(vg);
    for (int i = 0; i < 30; ++i) {
        const float x = 10.0f + static_cast<float>(i) * 6.0f;
        fillPolygon({{x, 20}, {x + 3, 20}, {x + 3, 140}, {x, 140}});
        if (i % 2 == 0) fillPolygon({{x, 60}, {x + 8, 60}, {x + 8, 68}, {x, 68}});
    }
    nvgFillColor(vg, nvgRGBA(255, 0, 0, 128));
    nvgFill(vg);
    end();
    for (int i = 0; i < 30; ++i) {
        const int x = 10 + i * 6;
        EXPECT_EQ(red(x + 1, 100), 128) << i;       // a column
        EXPECT_EQ(red(x + 1, 64), 128) << i;        // a column under a square, or a square alone
        EXPECT_EQ(red(x + 4, 100), 0) << i;         // between the columns
        EXPECT_EQ(red(x + 4, 64), i % 2 ? 0 : 128); // a square between the columns
    }
}

TEST_F(GlRender, GradientsReachTheirColoursAtTheirEnds) {
    // Horizontal: red at x 20, blue at x 180, held beyond both.
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, kW, 40);
    nvgFillPaint(vg, nvgLinearGradient(vg, 20, 0, 180, 0, nvgRGB(255, 0, 0), nvgRGB(0, 0, 255)));
    nvgFill(vg);
    // Vertical, as the editor's background: (18, 18, 26) at the top to (14, 14, 22) at the bottom, here
    // stretched to bright colours to show the ends.
    nvgBeginPath(vg);
    nvgRect(vg, 0, 40, 40, 120);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, 40, 0, 160, nvgRGB(200, 0, 0), nvgRGB(0, 200, 0)));
    nvgFill(vg);
    // Radial around (120, 100), inner colour to radius 5, outer colour (transparent) from radius 25.
    nvgBeginPath(vg);
    nvgRect(vg, 60, 40, 140, 120);
    nvgFillPaint(vg,
                 nvgRadialGradient(vg, 120, 100, 5, 25, nvgRGBA(255, 140, 0, 80), nvgRGBA(255, 140, 0, 0)));
    nvgFill(vg);
    end();

    auto expectPixel = [&](int x, int y, int r, int g, int b, int tol) {
        const auto p = mesa.at(x, y);
        EXPECT_NEAR(p.r, r, tol) << x << "," << y;
        EXPECT_NEAR(p.g, g, tol) << x << "," << y;
        EXPECT_NEAR(p.b, b, tol) << x << "," << y;
    };
    expectPixel(2, 10, 255, 0, 0, 0);
    expectPixel(20, 10, 255, 0, 0, 2);
    expectPixel(100, 10, 128, 0, 128, 2);
    expectPixel(179, 10, 0, 0, 255, 2);
    expectPixel(197, 10, 0, 0, 255, 0);

    expectPixel(20, 40, 200, 0, 0, 2);
    expectPixel(20, 100, 100, 100, 0, 2);
    expectPixel(20, 159, 0, 200, 0, 2);

    // Premultiplied over black: the inner colour at alpha 80 is (80, 44, 0).
    expectPixel(120, 100, 80, 44, 0, 1);
    expectPixel(123, 100, 80, 44, 0, 1);
    expectPixel(120, 115, 40, 22, 0, 2); // half way from radius 5 to 25
    expectPixel(148, 100, 0, 0, 0, 0);
}

TEST_F(GlRender, BoxGradientIsBlurredAcrossItsRoundedEdge) {
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, kW, kH);
    nvgFillPaint(vg, nvgBoxGradient(vg, 40, 40, 120, 80, 6, 12, nvgRGB(255, 255, 255), nvgRGB(0, 0, 0)));
    nvgFill(vg);
    end();
    EXPECT_EQ(red(100, 80), 255);
    EXPECT_NEAR(red(46, 80), 255, 2);       // 6 inside the left edge
    EXPECT_NEAR(red(40, 80), 128 + 10, 12); // the edge, pixel centre half a unit inside
    EXPECT_NEAR(red(33, 80), 0, 2);         // 6 outside
    EXPECT_EQ(red(5, 5), 0);
}

TEST_F(GlRender, StrokeCoverageAcrossTheLineEqualsItsWidth) {
    for (float width : {0.5f, 1.0f, 1.5f, 2.5f, 4.0f, 8.0f}) {
        SCOPED_TRACE(width);
        begin();
        nvgStrokeColor(vg, nvgRGB(255, 255, 255));
        nvgStrokeWidth(vg, width);
        nvgBeginPath(vg);
        nvgMoveTo(vg, 20, 60.3f);
        nvgLineTo(vg, 180, 60.3f);
        nvgStroke(vg);
        nvgBeginPath(vg);
        nvgMoveTo(vg, 100.6f, 90);
        nvgLineTo(vg, 100.6f, 150);
        nvgStroke(vg);
        end();
        EXPECT_NEAR(redSum(60, 40, 60, 80), width, 0.06 + 0.02 * width);    // across the horizontal line
        EXPECT_NEAR(redSum(80, 120, 120, 120), width, 0.06 + 0.02 * width); // across the vertical one
        if (width >= 2.5f) {
            EXPECT_EQ(red(60, 60), 255);
            EXPECT_EQ(red(100, 120), 255);
        }
        // Butt ends: the horizontal line stops at x 20 and x 180.
        EXPECT_NEAR(redSum(0, 40, 19, 80), 0.0, 0.05);
        EXPECT_NEAR(redSum(180, 40, 199, 80), 0.0, 0.05);
        EXPECT_NEAR(redSum(20, 40, 179, 80), 160 * width, 0.5 + 0.02 * 160 * width);
    }
}

TEST_F(GlRender, StencilStrokesBlendWhereTheyCrossThemselvesOnlyOnce) {
    auto drawCross = [&](NVGcontext* c) {
        nvgStrokeColor(c, nvgRGBA(255, 255, 255, 128));
        nvgStrokeWidth(c, 6);
        nvgBeginPath(c);
        nvgMoveTo(c, 20, 40);
        nvgLineTo(c, 180, 120);
        nvgLineTo(c, 180, 40);
        nvgLineTo(c, 20, 120);
        nvgStroke(c);
    };
    drawCross(vg);
    end();
    const int single = red(60, 60);
    EXPECT_NEAR(single, 128, 2);
    EXPECT_NEAR(red(100, 80), single, 2); // where the stroke crosses itself

    // Without stencil strokes the crossing is blended twice.
    NVGcontext* plain = nvgCreateGL2(mesa.gl(), NVG_ANTIALIAS);
    ASSERT_NE(plain, nullptr);
    mesa.clear();
    nvgBeginFrame(plain, kW, kH, 1);
    drawCross(plain);
    nvgEndFrame(plain);
    mesa.finish();
    nvgDeleteGL2(plain);
    EXPECT_NEAR(red(60, 60), 128, 2);
    EXPECT_NEAR(red(100, 80), 192, 3);
}

TEST_F(GlRender, TextInkLiesWithinItsBounds) {
    struct Case {
        const char* text;
        float size;
        int align;
    };
    const Case cases[] = {
        {"Tavix", 24, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE},
        {"Spectral Centroid (Hz)", 14, NVG_ALIGN_CENTER | NVG_ALIGN_BOTTOM},
        {"-12.5", 11, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE},
        {"Waterfall", 13, NVG_ALIGN_CENTER | NVG_ALIGN_TOP},
        {"gjpqy\xE2\x97\x89", 20, NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE},
        {"\xE2\x86\x90 \xE2\x86\x92 \xC3\x97", 14, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        begin();
        nvgFontFaceId(vg, font);
        nvgFontSize(vg, c.size);
        nvgTextAlign(vg, c.align);
        nvgFillColor(vg, nvgRGB(255, 255, 255));
        float b[4];
        const float adv = nvgTextBounds(vg, 100.3f, 80.6f, c.text, nullptr, b);
        nvgText(vg, 100.3f, 80.6f, c.text, nullptr);
        end();
        const Box k = ink();
        ASSERT_FALSE(k.empty());
        // Every inked pixel overlaps the bounds (pixel x covers x .. x + 1).
        EXPECT_GE(k.x0 + 1, b[0]);
        EXPECT_LE(k.x1, b[2]);
        EXPECT_GE(k.y0 + 1, b[1]);
        EXPECT_LE(k.y1, b[3]);
        // And the ink spans most of the advance.
        EXPECT_GT(static_cast<float>(k.x1 - k.x0 + 1), 0.7f * adv);
    }
}

TEST_F(GlRender, TextIsPlacedByItsAlignment) {
    nvgFontFaceId(vg, font);
    nvgFontSize(vg, 30);
    nvgFillColor(vg, nvgRGB(255, 255, 255));
    // A capital I is a stem: left aligned it starts just right of x; right aligned it ends just left.
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
    nvgText(vg, 40, 20, "I", nullptr);
    end();
    const Box left = ink();
    ASSERT_FALSE(left.empty());
    // The stem is solid: its middle pixel is the full colour.
    EXPECT_EQ(red((left.x0 + left.x1) / 2, (left.y0 + left.y1) / 2), 255);
    begin();
    nvgFontFaceId(vg, font);
    nvgFontSize(vg, 30);
    nvgFillColor(vg, nvgRGB(255, 255, 255));
    nvgTextAlign(vg, NVG_ALIGN_RIGHT | NVG_ALIGN_BOTTOM);
    nvgText(vg, 140, 120, "I", nullptr);
    end();
    const Box right = ink();
    const float adv = nvgTextBounds(vg, 0, 0, "I", nullptr, nullptr);
    ASSERT_FALSE(left.empty());
    ASSERT_FALSE(right.empty());
    // The stem sits in the same place within the advance either way.
    EXPECT_NEAR(left.x0 - 40, right.x0 - (140 - adv), 1.0);
    // Top aligned, the cap height hangs below y; bottom aligned, the baseline lies above y (descender).
    EXPECT_GT(left.y0, 20);
    EXPECT_LT(right.y1, 120);
}

TEST_F(GlRender, RotatedTextStaysInsideItsRotatedBounds) {
    nvgFontFaceId(vg, font);
    nvgFontSize(vg, 14);
    nvgTextAlign(vg, NVG_ALIGN_CENTER | NVG_ALIGN_BOTTOM);
    nvgFillColor(vg, nvgRGB(255, 255, 255));
    nvgSave(vg);
    nvgTranslate(vg, 100, 80);
    nvgRotate(vg, -kPi / 2);
    float b[4];
    nvgTextBounds(vg, 0, 0, "RMS (dB)", nullptr, b);
    nvgText(vg, 0, 0, "RMS (dB)", nullptr);
    nvgRestore(vg);
    end();
    // Rotated a quarter turn back: local x runs up the frame, local y to the right.
    const Box k = ink();
    ASSERT_FALSE(k.empty());
    EXPECT_GE(static_cast<float>(k.x0 + 1), 100 + b[1]);
    EXPECT_LE(static_cast<float>(k.x1), 100 + b[3]);
    EXPECT_GE(static_cast<float>(k.y0 + 1), 80 - b[2]);
    EXPECT_LE(static_cast<float>(k.y1), 80 - b[0]);
    EXPECT_GT(k.y1 - k.y0, k.x1 - k.x0); // reads upwards
}

TEST_F(GlRender, NothingIsDrawnOutsideTheScissor) {
    nvgScissor(vg, 30.5f, 40, 50, 30);
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, kW, kH);
    nvgFillColor(vg, nvgRGB(255, 255, 255));
    nvgFill(vg);
    // Text and strokes are clipped alike.
    nvgFontFaceId(vg, font);
    nvgFontSize(vg, 24);
    nvgText(vg, 0, 100, "clipped text", nullptr);
    nvgStrokeColor(vg, nvgRGB(255, 255, 255));
    nvgBeginPath(vg);
    nvgMoveTo(vg, 0, 150);
    nvgLineTo(vg, 200, 10);
    nvgStroke(vg);
    end();
    const Box k = ink(0);
    EXPECT_EQ(k.x0, 30);
    EXPECT_EQ(k.x1, 80);
    EXPECT_EQ(k.y0, 40);
    EXPECT_EQ(k.y1, 69);
    EXPECT_EQ(red(31, 50), 255);
    EXPECT_EQ(red(79, 50), 255);
    EXPECT_NEAR(red(30, 50), 128, 16);
    EXPECT_NEAR(red(80, 50), 128, 16);
    EXPECT_NEAR(redSum(0, 0, kW - 1, kH - 1), 50 * 30, 1.0);
}

TEST_F(GlRender, ScissorsFollowTheTransformAndIntersect) {
    nvgTranslate(vg, 50, 20);
    nvgScale(vg, 2, 2);
    nvgScissor(vg, 0, 0, 40, 30);            // frame 50..130 x 20..80
    nvgIntersectScissor(vg, 20, 10, 40, 40); // frame 90..170 x 40..120 -> 90..130 x 40..80
    nvgBeginPath(vg);
    nvgRect(vg, -100, -100, 400, 400);
    nvgFillColor(vg, nvgRGB(255, 255, 255));
    nvgFill(vg);
    end();
    const Box k = ink(0);
    EXPECT_EQ(k.x0, 90);
    EXPECT_EQ(k.x1, 129);
    EXPECT_EQ(k.y0, 40);
    EXPECT_EQ(k.y1, 79);
    EXPECT_NEAR(redSum(0, 0, kW - 1, kH - 1), 40 * 40, 1.0);
}

TEST_F(GlRender, PngImagesAreDrawnWithPremultipliedAlpha) {
    // 2 x 2: red, green / blue, white at half alpha.
    const std::vector<uint8_t> quad = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    const std::vector<uint8_t> png = nvgtest::encodePng(2, 2, quad);
    // 8 x 8 with a distinct value in every pixel.
    std::vector<uint8_t> grid;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x)
            grid.insert(grid.end(), {static_cast<uint8_t>(x * 32), static_cast<uint8_t>(y * 32), 77, 255});
    }
    const std::vector<uint8_t> gridPng = nvgtest::encodePng(8, 8, grid);

    for (int flags : {static_cast<int>(NVG_IMAGE_PREMULTIPLIED), 0}) {
        SCOPED_TRACE(flags);
        begin();
        const int image = nvgCreateImageMem(vg, flags, png.data(), static_cast<int>(png.size()));
        const int gridImage = nvgCreateImageMem(vg, flags, gridPng.data(), static_cast<int>(gridPng.size()));
        ASSERT_GT(image, 0);
        ASSERT_GT(gridImage, 0);
        int w = 0, h = 0;
        nvgImageSize(vg, image, &w, &h);
        EXPECT_EQ(w, 2);
        EXPECT_EQ(h, 2);

        nvgBeginPath(vg);
        nvgRect(vg, 0, 0, 100, 100);
        nvgFillPaint(vg, nvgImagePattern(vg, 0, 0, 100, 100, 0, image, 1.0f));
        nvgFill(vg);
        // Drawn at 1:1, rounded corners and alpha 0.5.
        nvgBeginPath(vg);
        nvgRect(vg, 120, 10, 8, 8);
        nvgFillPaint(vg, nvgImagePattern(vg, 120, 10, 8, 8, 0, gridImage, 1.0f));
        nvgFill(vg);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, 120, 30, 8, 8, 2);
        nvgFillPaint(vg, nvgImagePattern(vg, 120, 30, 8, 8, 0, gridImage, 0.5f));
        nvgFill(vg);
        // Deleted before the frame is drawn: still drawn.
        nvgDeleteImage(vg, gridImage);
        end();
        nvgDeleteImage(vg, image);

        auto expectPixel = [&](int x, int y, int r, int g, int b, int tol) {
            const auto p = mesa.at(x, y);
            EXPECT_NEAR(p.r, r, tol) << x << "," << y;
            EXPECT_NEAR(p.g, g, tol) << x << "," << y;
            EXPECT_NEAR(p.b, b, tol) << x << "," << y;
        };
        // Quadrant centres (bilinear filtering mixes in a percent or two of the neighbours).
        expectPixel(25, 25, 255, 0, 0, 8);
        expectPixel(75, 25, 0, 255, 0, 8);
        expectPixel(25, 75, 0, 0, 255, 8);
        expectPixel(75, 75, 128, 128, 128, 8); // white at half alpha over black
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x)
                expectPixel(120 + x, 10 + y, x * 32, y * 32, 77, 1);
        }
        expectPixel(124, 34, 64, 64, 38, 2);
        EXPECT_LT(mesa.at(120, 30).b, 20); // mostly cut off by the rounded corner
    }
}

TEST_F(GlRender, NearestImagesKeepSharpCellsAndTakeUpdates) {
    // 2 x 2 premultiplied: red, green / blue, white at half alpha; drawn 100 x 100 without filtering.
    std::vector<uint8_t> quad = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 128, 128, 128, 128};
    const int image = nvgCreateImageRGBA(vg, 2, 2, NVG_IMAGE_PREMULTIPLIED | NVG_IMAGE_NEAREST, quad.data());
    ASSERT_GT(image, 0);
    auto drawQuad = [&] {
        begin();
        nvgBeginPath(vg);
        nvgRect(vg, 0, 0, 100, 100);
        nvgFillPaint(vg, nvgImagePattern(vg, 0, 0, 100, 100, 0, image, 1.0f));
        nvgFill(vg);
        end();
    };
    drawQuad();
    auto expectPixel = [&](int x, int y, int r, int g, int b) {
        const auto p = mesa.at(x, y);
        EXPECT_EQ(p.r, r) << x << "," << y;
        EXPECT_EQ(p.g, g) << x << "," << y;
        EXPECT_EQ(p.b, b) << x << "," << y;
    };
    // Right up to the cell boundary at 50: no mixing of neighbouring cells.
    expectPixel(49, 49, 255, 0, 0);
    expectPixel(50, 49, 0, 255, 0);
    expectPixel(49, 50, 0, 0, 255);
    expectPixel(50, 50, 128, 128, 128);
    // An update replaces the pixels.
    std::fill(quad.begin(), quad.end(), 0);
    quad[1] = quad[3] = 255; // the first cell opaque green, the rest clear
    nvgUpdateImage(vg, image, quad.data());
    drawQuad();
    expectPixel(10, 10, 0, 255, 0);
    expectPixel(90, 90, 0, 0, 0);
    nvgDeleteImage(vg, image);
}

TEST_F(GlRender, TransformsAndPixelRatioPlaceGeometry) {
    // A square rotated by 45 degrees around (100, 80): its corners point along the axes.
    nvgSave(vg);
    nvgTranslate(vg, 100, 80);
    nvgRotate(vg, kPi / 4);
    nvgBeginPath(vg);
    nvgRect(vg, -20, -20, 40, 40);
    nvgFillColor(vg, nvgRGB(255, 255, 255));
    nvgFill(vg);
    nvgRestore(vg);
    end();
    EXPECT_EQ(red(100, 80), 255);
    EXPECT_EQ(red(100 + 26, 80), 255); // towards a corner, beyond the unrotated half size
    EXPECT_EQ(red(100 + 18, 80 + 18), 0);
    // The area, up to sampling the antialiased diagonal edges at pixel centres.
    EXPECT_NEAR(redSum(0, 0, kW - 1, kH - 1), 1600, 16.0);

    // Two pixels per unit: a 20-unit square at (10, 10) covers pixels 20 to 59.
    begin(2.0f);
    nvgBeginPath(vg);
    nvgRect(vg, 10, 10, 20, 20);
    nvgFillColor(vg, nvgRGB(255, 255, 255));
    nvgFill(vg);
    end();
    const Box k = ink(0);
    EXPECT_EQ(k.x0, 20);
    EXPECT_EQ(k.y0, 20);
    EXPECT_EQ(k.x1, 59);
    EXPECT_EQ(k.y1, 59);
}

TEST_F(GlRender, GlobalAlphaScalesEverything) {
    nvgGlobalAlpha(vg, 0.5f);
    nvgBeginPath(vg);
    nvgRect(vg, 10, 10, 50, 50);
    nvgFillColor(vg, nvgRGB(255, 255, 255));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRect(vg, 100, 10, 50, 50);
    nvgFillPaint(vg, nvgLinearGradient(vg, 100, 0, 150, 0, nvgRGB(255, 255, 255), nvgRGB(255, 255, 255)));
    nvgFill(vg);
    end();
    EXPECT_NEAR(red(30, 30), 128, 1);
    EXPECT_NEAR(red(120, 30), 128, 1);
}

// Draw calls reach OpenGL through the table; the test counts them.
int gDrawCalls = 0;
PFNGLDRAWELEMENTSPROC gRealDrawElements = nullptr;
void GLAD_API_PTR countingDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    ++gDrawCalls;
    gRealDrawElements(mode, count, type, indices);
}

TEST_F(GlRender, ThousandsOfSmallFillsAreMergedIntoOneDraw) {
    // A waterfall of 128 x 128 one-unit cells, each its own path and colour.
    for (int j = 0; j < 128; ++j) {
        for (int i = 0; i < 128; ++i) {
            nvgBeginPath(vg);
            nvgRect(vg, static_cast<float>(i), static_cast<float>(j), 1, 1);
            nvgFillColor(vg, nvgRGBA(static_cast<unsigned char>(i * 2), static_cast<unsigned char>(j * 2),
                                     200, static_cast<unsigned char>(255 - j)));
            nvgFill(vg);
        }
    }
    gRealDrawElements = mesa.gl()->DrawElements;
    mesa.mutableGl()->DrawElements = countingDrawElements;
    gDrawCalls = 0;
    end();
    mesa.mutableGl()->DrawElements = gRealDrawElements;
    EXPECT_EQ(gDrawCalls, 1);

    // Each cell shows its own colour where the next cells do not cover it (over black, at its alpha).
    for (int j : {0, 40, 100}) {
        for (int i : {0, 64, 127}) {
            const auto p = mesa.at(i, j);
            const float a = static_cast<float>(255 - j) / 255.0f;
            EXPECT_NEAR(p.r, i * 2 * a, 2) << i << "," << j;
            EXPECT_NEAR(p.g, j * 2 * a, 2) << i << "," << j;
        }
    }

    // Concave fills each need their own stencil passes; a scissor change also splits a batch.
    begin();
    for (int k = 0; k < 3; ++k) {
        nvgBeginPath(vg);
        fillPolygon({{0, 0}, {10, 0}, {10, 10}, {5, 5}, {0, 10}});
        nvgFill(vg);
    }
    nvgBeginPath(vg);
    nvgRect(vg, 20, 20, 5, 5);
    nvgFill(vg);
    nvgScissor(vg, 0, 0, 100, 100);
    nvgBeginPath(vg);
    nvgRect(vg, 30, 30, 5, 5);
    nvgFill(vg);
    mesa.mutableGl()->DrawElements = countingDrawElements;
    gDrawCalls = 0;
    end();
    mesa.mutableGl()->DrawElements = gRealDrawElements;
    EXPECT_EQ(gDrawCalls, 3 * 3 + 2);
}

TEST_F(GlRender, TextDrawnBeforeTheGlyphAtlasGrowsStaysIntact) {
    nvgFontFaceId(vg, font);
    nvgFillColor(vg, nvgRGB(255, 255, 255));
    nvgFontSize(vg, 12);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
    float first[4];
    nvgTextBounds(vg, 2, 2, "first", nullptr, first);
    nvgText(vg, 2, 2, "first", nullptr);
    // Large glyphs in many sizes, drawn out of sight, fill and grow the atlas.
    nvgSave(vg);
    nvgScissor(vg, 0, 0, 0, 0);
    for (float size = 60; size <= 250; size += 10) {
        nvgFontSize(vg, size);
        nvgText(vg, 0, 100, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", nullptr);
    }
    for (float size = 60; size <= 250; size += 10) {
        nvgFontSize(vg, size);
        nvgText(vg, 0, 100, "abcdefghijklmnopqrstuvwxyz0123456789", nullptr);
    }
    nvgRestore(vg);
    nvgFontSize(vg, 12);
    nvgText(vg, 2, 140, "last", nullptr);
    end();
    const double firstInk = redSum(0, 0, kW - 1, 30);
    const double lastInk = redSum(0, 130, kW - 1, kH - 1);
    EXPECT_GT(firstInk, 10.0);
    EXPECT_GT(lastInk, 10.0);
    EXPECT_NEAR(redSum(0, 31, kW - 1, 129), 0.0, 1e-9);

    // The same text in a fresh frame with a warm atlas looks the same.
    begin();
    nvgFontFaceId(vg, font);
    nvgFillColor(vg, nvgRGB(255, 255, 255));
    nvgFontSize(vg, 12);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
    nvgText(vg, 2, 2, "first", nullptr);
    end();
    EXPECT_NEAR(redSum(0, 0, kW - 1, 30), firstInk, 1e-9);
}

TEST_F(GlRender, ImagesFromPixelsCanBeUpdated) {
    const std::vector<uint8_t> before = {255, 0, 0, 255, 0, 0, 255, 255};
    const std::vector<uint8_t> after = {0, 255, 0, 255, 255, 255, 255, 255};
    const int image = nvgCreateImageRGBA(vg, 2, 1, 0, before.data());
    ASSERT_GT(image, 0);
    auto draw = [&] {
        nvgBeginPath(vg);
        nvgRect(vg, 0, 0, 2, 1);
        nvgFillPaint(vg, nvgImagePattern(vg, 0, 0, 2, 1, 0, image, 1.0f));
        nvgFill(vg);
        end();
    };
    draw();
    EXPECT_EQ(mesa.at(0, 0).r, 255);
    EXPECT_EQ(mesa.at(1, 0).b, 255);
    nvgUpdateImage(vg, image, after.data());
    begin();
    draw();
    EXPECT_EQ(mesa.at(0, 0).r, 0);
    EXPECT_EQ(mesa.at(0, 0).g, 255);
    EXPECT_EQ(mesa.at(1, 0).r, 255);
    nvgDeleteImage(vg, image);
}

TEST_F(GlRender, WithoutAntialiasingEdgesAreHard) {
    NVGcontext* hard = nvgCreateGL2(mesa.gl(), 0);
    ASSERT_NE(hard, nullptr);
    mesa.clear();
    nvgBeginFrame(hard, kW, kH, 1);
    nvgBeginPath(hard);
    nvgRect(hard, 10.25f, 10, 50, 20);
    nvgFillColor(hard, nvgRGB(255, 255, 255));
    nvgFill(hard);
    nvgStrokeColor(hard, nvgRGB(255, 255, 255));
    nvgStrokeWidth(hard, 3);
    nvgBeginPath(hard);
    nvgMoveTo(hard, 20, 80.5f);
    nvgLineTo(hard, 150, 100.5f);
    nvgStroke(hard);
    nvgEndFrame(hard);
    mesa.finish();
    nvgDeleteGL2(hard);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const int v = red(x, y);
            ASSERT_TRUE(v == 0 || v == 255) << x << "," << y << " " << v;
        }
    }
    EXPECT_EQ(red(10, 20), 255);
    EXPECT_EQ(red(60, 20), 0);
    EXPECT_EQ(red(85, 90), 255);
}

TEST_F(GlRender, AFrameKeptAsAnImageComesBackPixelForPixel) {
    // A frame with a gradient, an antialiased translucent disc and text.
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, kW, kH);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, 0, 0, kH, nvgRGB(18, 18, 26), nvgRGB(200, 40, 90)));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgCircle(vg, 60.3f, 70.7f, 23.4f);
    nvgFillColor(vg, nvgRGBA(255, 140, 0, 200));
    nvgFill(vg);
    nvgFontFaceId(vg, font);
    nvgFontSize(vg, 13.0f);
    nvgFillColor(vg, nvgRGB(224, 224, 232));
    nvgText(vg, 100.0f, 40.0f, "Kept", nullptr);
    end();
    auto snapshot = [&] {
        std::vector<int> out;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const auto p = mesa.at(x, y);
                out.insert(out.end(), {p.r, p.g, p.b});
            }
        }
        return out;
    };
    const std::vector<int> frame = snapshot();
    const int image = nvgCreateImageRGBA(vg, kW, kH, NVG_IMAGE_NEAREST | NVG_IMAGE_PREMULTIPLIED, nullptr);
    ASSERT_GT(image, 0);
    ASSERT_TRUE(nvgCopyFramebufferToImage(vg, image, 0, 0, kW, kH));

    // Copied back into a cleared frame, and drawn through a pattern that turns its rows upright.
    mesa.clear();
    ASSERT_TRUE(nvgCopyImageToFramebuffer(vg, image, 0, 0, kW, kH));
    mesa.finish();
    EXPECT_TRUE(snapshot() == frame) << "copied";
    begin();
    nvgBeginPath(vg);
    nvgRect(vg, -1, -1, kW + 2, kH + 2);
    nvgFillPaint(vg, nvgImagePattern(vg, 0, kH, kW, -kH, 0, image, 1.0f));
    nvgFill(vg);
    end();
    EXPECT_TRUE(snapshot() == frame) << "drawn";

    // A part only: the rest of the cleared frame stays as it is.
    mesa.clear();
    ASSERT_TRUE(nvgCopyImageToFramebuffer(vg, image, 40, 50, 30, 20));
    mesa.finish();
    EXPECT_EQ(mesa.at(55, kH - 60).r, frame[3 * ((kH - 60) * kW + 55)]);
    EXPECT_EQ(mesa.at(39, kH - 60).r, 0);
    EXPECT_EQ(mesa.at(55, kH - 71).r, 0);
    EXPECT_FALSE(nvgCopyImageToFramebuffer(vg, image + 1000, 0, 0, kW, kH)) << "no such image";
    nvgDeleteImage(vg, image);
}

TEST_F(GlRender, AClippedFrameDrawsWithinItsRectangleOnly) {
    // The rectangle's rows count from the bottom: 30 .. 69 from the bottom are 90 .. 129 from the top.
    nvgClipFramebuffer(vg, 20, 30, 50, 40);
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, kW, kH);
    nvgFillColor(vg, nvgRGB(255, 0, 0));
    nvgFill(vg);
    end();
    const Box clipped = ink();
    EXPECT_EQ(clipped.x0, 20);
    EXPECT_EQ(clipped.x1, 69);
    EXPECT_EQ(clipped.y0, kH - 70);
    EXPECT_EQ(clipped.y1, kH - 31);

    nvgClipFramebuffer(vg, 0, 0, 0, 0);
    begin();
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, kW, kH);
    nvgFillColor(vg, nvgRGB(255, 0, 0));
    nvgFill(vg);
    end();
    const Box whole = ink();
    EXPECT_EQ(whole.x0, 0);
    EXPECT_EQ(whole.x1, kW - 1);
    EXPECT_EQ(whole.y1, kH - 1);
}

TEST(GlCreate, FailsWithoutTheEntryPointsItNeeds) {
    nvgtest::OsMesaContext mesa(16, 16);
    ASSERT_TRUE(mesa.ok()) << mesa.error();
    EXPECT_EQ(nvgCreateGL2(nullptr, NVG_ANTIALIAS), nullptr);
    GladGLContext partial = *mesa.gl();
    partial.StencilOpSeparate = nullptr;
    EXPECT_EQ(nvgCreateGL2(&partial, NVG_ANTIALIAS), nullptr);
    NVGcontext* vg = nvgCreateGL2(mesa.gl(), 0);
    ASSERT_NE(vg, nullptr);
    nvgDeleteGL2(vg);
    nvgDeleteGL2(nullptr);
}

} // namespace
