// The context's front end through the recording back end: what fills, strokes and text record, transforms,
// the state stack, scissors, paints, text layout and images. No display is needed.
#include "platform/nanovg/nanovg.h"
#include "platform/nanovg/nanovg_recording.h"

#include "png_writer.h"

#include <gtest/gtest.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The test font read independently, to work out expected layouts from its own metrics.
class FontMetrics {
public:
    FontMetrics() {
        std::FILE* f = std::fopen(TAVIX_TEST_FONT, "rb");
        if (f == nullptr) return;
        unsigned char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            data_.insert(data_.end(), buf, buf + n);
        std::fclose(f);
        ok_ = stbtt_InitFont(&info_, data_.data(), stbtt_GetFontOffsetForIndex(data_.data(), 0)) != 0;
        int lineGap = 0;
        stbtt_GetFontVMetrics(&info_, &ascent_, &descent_, &lineGap);
    }
    bool ok() const { return ok_; }
    // Ascender and descender for a size (the size spans ascender to descender).
    float ascender(float size) const { return size * static_cast<float>(ascent_) / span(); }
    float descender(float size) const { return size * static_cast<float>(descent_) / span(); }
    // Advance of a sequence of code points with pair kerning.
    float codepointAdvance(const std::vector<int>& codepoints, float size) const {
        const float scale = size / span();
        float pen = 0;
        int prev = -1;
        for (int cp : codepoints) {
            const int g = stbtt_FindGlyphIndex(&info_, cp);
            if (prev >= 0) pen += static_cast<float>(stbtt_GetGlyphKernAdvance(&info_, prev, g)) * scale;
            int adv = 0, lsb = 0;
            stbtt_GetGlyphHMetrics(&info_, g, &adv, &lsb);
            pen += static_cast<float>(adv) * scale;
            prev = g;
        }
        return pen;
    }
    float advance(const std::string& ascii, float size) const {
        return codepointAdvance(std::vector<int>(ascii.begin(), ascii.end()), size);
    }
    bool hasGlyph(int cp) const { return stbtt_FindGlyphIndex(&info_, cp) != 0; }

private:
    float span() const { return static_cast<float>(ascent_ - descent_); }
    std::vector<unsigned char> data_;
    stbtt_fontinfo info_{};
    int ascent_ = 0, descent_ = 0;
    bool ok_ = false;
};

const FontMetrics& metrics() {
    static const FontMetrics m;
    return m;
}

void expectColor(NVGcolor c, int r, int g, int b, int a, float tol = 0.5f / 255.0f) {
    EXPECT_NEAR(c.r, static_cast<float>(r) / 255.0f, tol);
    EXPECT_NEAR(c.g, static_cast<float>(g) / 255.0f, tol);
    EXPECT_NEAR(c.b, static_cast<float>(b) / 255.0f, tol);
    EXPECT_NEAR(c.a, static_cast<float>(a) / 255.0f, tol);
}

class Recording : public ::testing::Test {
protected:
    void SetUp() override {
        vg = nvgCreateRecording();
        ASSERT_NE(vg, nullptr);
        ASSERT_TRUE(metrics().ok());
        font = nvgCreateFont(vg, "sans", TAVIX_TEST_FONT);
        ASSERT_GE(font, 0);
        nvgBeginFrame(vg, 960, 600, 1.0f);
    }
    void TearDown() override { nvgDeleteRecording(vg); }

    const NVGrecordedFrame& frame() const { return nvgRecordedFrame(vg); }
    const NVGrecordedOp& last() const { return frame().ops.back(); }

    // Fills a one-point path at (x, y) in local units and returns where it landed.
    NVGrecordedPoint mapped(float x, float y) {
        nvgBeginPath(vg);
        nvgMoveTo(vg, x, y);
        nvgLineTo(vg, x + 1000, y);
        nvgStroke(vg);
        return last().contours.at(0).points.at(0);
    }

    NVGcontext* vg = nullptr;
    int font = -1;
};

TEST_F(Recording, FillRecordsTheRectangleItsColourAndNoScissor) {
    nvgBeginPath(vg);
    nvgRect(vg, 10, 20, 30, 40);
    nvgFillColor(vg, nvgRGBA(255, 140, 0, 24));
    nvgFill(vg);

    ASSERT_EQ(frame().ops.size(), 1u);
    const NVGrecordedOp& op = last();
    EXPECT_EQ(op.kind, NVGrecordedKind::Fill);
    ASSERT_EQ(op.contours.size(), 1u);
    EXPECT_TRUE(op.contours[0].closed);
    const std::vector<NVGrecordedPoint> expected = {{10, 20}, {10, 60}, {40, 60}, {40, 20}};
    ASSERT_EQ(op.contours[0].points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_FLOAT_EQ(op.contours[0].points[i].x, expected[i].x);
        EXPECT_FLOAT_EQ(op.contours[0].points[i].y, expected[i].y);
    }
    expectColor(op.paint.innerColor, 255, 140, 0, 24);
    expectColor(op.paint.outerColor, 255, 140, 0, 24);
    EXPECT_EQ(op.paint.image, 0);
    EXPECT_FALSE(op.scissor.active);
}

TEST_F(Recording, TransformsApplyToPointsAsTheyAreAdded) {
    struct Case {
        const char* name;
        void (*apply)(NVGcontext*);
        float x, y, ex, ey;
    };
    const Case cases[] = {
        {"translate", [](NVGcontext* c) { nvgTranslate(c, 20, -4); }, 3, 5, 23, 1},
        {"scale", [](NVGcontext* c) { nvgScale(c, 2, 3); }, 3, 5, 6, 15},
        {"rotate a quarter turn", [](NVGcontext* c) { nvgRotate(c, kPi / 2); }, 10, 0, 0, 10},
        {"translate then scale (scale acts first)",
         [](NVGcontext* c) {
             nvgTranslate(c, 100, 50);
             nvgScale(c, 2, 2);
         },
         1, 1, 102, 52},
        {"translate then rotate (rotate acts first)",
         [](NVGcontext* c) {
             nvgTranslate(c, -20, 294);
             nvgRotate(c, -kPi / 2);
         },
         0, 10, -10, 294},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nvgSave(vg);
        c.apply(vg);
        const NVGrecordedPoint p = mapped(c.x, c.y);
        EXPECT_NEAR(p.x, c.ex, 1e-4);
        EXPECT_NEAR(p.y, c.ey, 1e-4);
        nvgRestore(vg);
    }

    // A point keeps the transform that was current when it was added.
    nvgBeginPath(vg);
    nvgMoveTo(vg, 0, 0);
    nvgTranslate(vg, 5, 7);
    nvgLineTo(vg, 0, 0);
    nvgStroke(vg);
    const auto& pts = last().contours.at(0).points;
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_FLOAT_EQ(pts[0].x, 0);
    EXPECT_FLOAT_EQ(pts[1].x, 5);
    EXPECT_FLOAT_EQ(pts[1].y, 7);
}

TEST_F(Recording, RestoreBringsBackTheSavedStateAndBeginFrameResetsIt) {
    nvgFillColor(vg, nvgRGB(1, 2, 3));
    nvgStrokeWidth(vg, 2);
    nvgGlobalAlpha(vg, 1);
    nvgSave(vg);
    nvgFillColor(vg, nvgRGB(200, 100, 50));
    nvgStrokeWidth(vg, 7);
    nvgTranslate(vg, 30, 40);
    nvgScissor(vg, 0, 0, 10, 10);
    nvgGlobalAlpha(vg, 0.5f);
    nvgRestore(vg);
    nvgRestore(vg); // more restores than saves leave the bottom state alone

    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, 1, 1);
    nvgFill(vg);
    nvgStroke(vg);
    const NVGrecordedOp& fill = frame().ops.at(0);
    const NVGrecordedOp& stroke = frame().ops.at(1);
    expectColor(fill.paint.innerColor, 1, 2, 3, 255);
    EXPECT_FALSE(fill.scissor.active);
    EXPECT_FLOAT_EQ(fill.contours[0].points[0].x, 0);
    EXPECT_FLOAT_EQ(stroke.strokeWidth, 2);

    // A new frame starts from the defaults: white fill, black stroke of width 1, no transform.
    nvgTranslate(vg, 10, 10);
    nvgBeginFrame(vg, 960, 600, 1);
    EXPECT_TRUE(frame().ops.empty());
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, 1, 1);
    nvgFill(vg);
    nvgStroke(vg);
    expectColor(frame().ops.at(0).paint.innerColor, 255, 255, 255, 255);
    expectColor(frame().ops.at(1).paint.innerColor, 0, 0, 0, 255);
    EXPECT_FLOAT_EQ(frame().ops.at(1).strokeWidth, 1);
    EXPECT_FLOAT_EQ(frame().ops.at(0).contours[0].points[0].x, 0);
}

TEST_F(Recording, ScissorRectanglesFollowTheTransformAndIntersect) {
    float r[4];
    auto drawAndGetScissor = [&](float* rect) {
        nvgBeginPath(vg);
        nvgRect(vg, 0, 0, 1, 1);
        nvgFill(vg);
        return nvgRecordedScissorRect(last().scissor, rect);
    };

    nvgScissor(vg, 386, 14, 97, 24);
    ASSERT_TRUE(drawAndGetScissor(r));
    EXPECT_FLOAT_EQ(r[0], 386);
    EXPECT_FLOAT_EQ(r[1], 14);
    EXPECT_FLOAT_EQ(r[2], 97);
    EXPECT_FLOAT_EQ(r[3], 24);

    // Set under a translation and a scale, the rectangle lands in frame units.
    nvgSave(vg);
    nvgTranslate(vg, 20, 10);
    nvgScale(vg, 2, 2);
    nvgScissor(vg, 5, 5, 10, 20);
    ASSERT_TRUE(drawAndGetScissor(r));
    EXPECT_FLOAT_EQ(r[0], 30);
    EXPECT_FLOAT_EQ(r[1], 20);
    EXPECT_FLOAT_EQ(r[2], 20);
    EXPECT_FLOAT_EQ(r[3], 40);
    // Intersected with a second rectangle in the same local units.
    nvgIntersectScissor(vg, 10, 0, 100, 12);
    ASSERT_TRUE(drawAndGetScissor(r));
    EXPECT_FLOAT_EQ(r[0], 40);
    EXPECT_FLOAT_EQ(r[1], 20);
    EXPECT_FLOAT_EQ(r[2], 10);
    EXPECT_FLOAT_EQ(r[3], 14);
    // Disjoint rectangles leave an empty scissor, which clips everything.
    nvgIntersectScissor(vg, 100, 100, 5, 5);
    ASSERT_TRUE(drawAndGetScissor(r));
    EXPECT_FLOAT_EQ(r[2], 0);
    EXPECT_FLOAT_EQ(r[3], 0);
    nvgRestore(vg);

    // Restored: the first scissor again; reset: none.
    ASSERT_TRUE(drawAndGetScissor(r));
    EXPECT_FLOAT_EQ(r[0], 386);
    nvgResetScissor(vg);
    EXPECT_FALSE(drawAndGetScissor(r));
    // Intersecting with no scissor is a plain scissor.
    nvgIntersectScissor(vg, 1, 2, 3, 4);
    ASSERT_TRUE(drawAndGetScissor(r));
    EXPECT_FLOAT_EQ(r[0], 1);
    EXPECT_FLOAT_EQ(r[3], 4);
    // A scissor text sees too.
    nvgFontFaceId(vg, font);
    nvgText(vg, 0, 0, "x", nullptr);
    EXPECT_TRUE(nvgRecordedScissorRect(last().scissor, r));
}

TEST_F(Recording, StrokeWidthScalesWithTheTransformAndGlobalAlphaScalesColours) {
    nvgStrokeColor(vg, nvgRGBA(255, 140, 0, 112));
    nvgStrokeWidth(vg, 1.5f);
    nvgBeginPath(vg);
    nvgMoveTo(vg, 0, 0);
    nvgLineTo(vg, 10, 0);
    nvgStroke(vg);
    EXPECT_EQ(last().kind, NVGrecordedKind::Stroke);
    EXPECT_FLOAT_EQ(last().strokeWidth, 1.5f);
    expectColor(last().paint.innerColor, 255, 140, 0, 112);
    EXPECT_FALSE(last().contours[0].closed);

    nvgScale(vg, 2, 2);
    nvgGlobalAlpha(vg, 0.5f);
    nvgStroke(vg);
    EXPECT_FLOAT_EQ(last().strokeWidth, 3.0f);
    EXPECT_NEAR(last().paint.innerColor.a, 112.0f / 255.0f * 0.5f, 1e-6);
    EXPECT_NEAR(last().paint.innerColor.r, 1.0f, 1e-6);
}

TEST_F(Recording, CirclesAndRoundedRectanglesAreFlattenedOntoTheirOutlines) {
    nvgBeginPath(vg);
    nvgCircle(vg, 100, 80, 6);
    nvgFill(vg);
    const auto& circle = last().contours.at(0);
    EXPECT_TRUE(circle.closed);
    EXPECT_GE(circle.points.size(), 8u);
    for (const auto& p : circle.points)
        EXPECT_NEAR(std::hypot(p.x - 100, p.y - 80), 6.0, 1e-3);

    // Rounded rectangle: every point on one of the straight edges or on a corner arc of radius 6.
    const float x = 18, y = 9, w = 32, h = 32, r = 6;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, x, y, w, h, r);
    nvgFill(vg);
    const auto& rr = last().contours.at(0);
    float minx = 1e9f, maxx = -1e9f, miny = 1e9f, maxy = -1e9f;
    for (const auto& p : rr.points) {
        minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
        miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
        const float cx = std::clamp(p.x, x + r, x + w - r);
        const float cy = std::clamp(p.y, y + r, y + h - r);
        EXPECT_NEAR(std::hypot(p.x - cx, p.y - cy), r, 1e-3) << p.x << "," << p.y;
    }
    EXPECT_FLOAT_EQ(minx, x);
    EXPECT_FLOAT_EQ(maxx, x + w);
    EXPECT_FLOAT_EQ(miny, y);
    EXPECT_FLOAT_EQ(maxy, y + h);

    // A radius larger than half the shorter side becomes that half; a radius near 0 a plain rectangle.
    nvgBeginPath(vg);
    nvgRoundedRect(vg, 0, 0, 20, 10, 100);
    nvgFill(vg);
    for (const auto& p : last().contours.at(0).points) {
        const float cx = std::clamp(p.x, 5.0f, 15.0f);
        EXPECT_NEAR(std::hypot(p.x - cx, p.y - 5.0f), 5.0, 1e-3);
    }
    nvgBeginPath(vg);
    nvgRoundedRect(vg, 0, 0, 20, 10, 0);
    nvgFill(vg);
    EXPECT_EQ(last().contours.at(0).points.size(), 4u);

    // Curves are flattened for the pixel density: twice the pixels, more segments.
    const size_t atOne = circle.points.size();
    nvgBeginFrame(vg, 480, 300, 2.0f);
    nvgBeginPath(vg);
    nvgCircle(vg, 100, 80, 6);
    nvgFill(vg);
    EXPECT_GT(last().contours.at(0).points.size(), atOne);
    EXPECT_FLOAT_EQ(frame().devicePixelRatio, 2.0f);
}

TEST_F(Recording, PathsSplitIntoSubPathsWithoutRepeatedPoints) {
    nvgBeginPath(vg);
    nvgLineTo(vg, 5, 5); // no current point: starts a sub-path here
    nvgLineTo(vg, 15, 5);
    nvgLineTo(vg, 15, 5); // repeated
    nvgMoveTo(vg, 0, 0);
    nvgLineTo(vg, 10, 0);
    nvgLineTo(vg, 10, 10);
    nvgLineTo(vg, 0, 0); // back at the start of a closed sub-path
    nvgClosePath(vg);
    nvgLineTo(vg, 0, 20); // after a close: a new sub-path from the closed one's start
    nvgStroke(vg);
    const auto& cs = last().contours;
    ASSERT_EQ(cs.size(), 3u);
    EXPECT_EQ(cs[0].points.size(), 2u);
    EXPECT_FALSE(cs[0].closed);
    EXPECT_EQ(cs[1].points.size(), 3u);
    EXPECT_TRUE(cs[1].closed);
    ASSERT_EQ(cs[2].points.size(), 2u);
    EXPECT_FLOAT_EQ(cs[2].points[0].x, 0);
    EXPECT_FLOAT_EQ(cs[2].points[0].y, 0);
    EXPECT_FLOAT_EQ(cs[2].points[1].y, 20);
}

TEST_F(Recording, LinearGradientRunsFromStartToEndAndHoldsBeyond) {
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, 960, 600);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, 0, 0, 600, nvgRGB(18, 18, 26), nvgRGB(14, 14, 22)));
    nvgFill(vg);
    const NVGpaint& p = last().paint;
    expectColor(nvgRecordedPaintColorAt(p, 480, 0), 18, 18, 26, 255, 1e-4f);
    expectColor(nvgRecordedPaintColorAt(p, 480, 600), 14, 14, 22, 255, 1e-4f);
    expectColor(nvgRecordedPaintColorAt(p, 3, 300), 16, 16, 24, 255, 1e-4f);
    expectColor(nvgRecordedPaintColorAt(p, 480, -50), 18, 18, 26, 255, 1e-4f);
    expectColor(nvgRecordedPaintColorAt(p, 480, 900), 14, 14, 22, 255, 1e-4f);

    // A paint set under a transform keeps it: the gradient starts at frame x 100.
    nvgTranslate(vg, 100, 0);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, 0, 50, 0, nvgRGBA(0, 204, 102, 32), nvgRGBA(255, 85, 85, 32)));
    nvgTranslate(vg, 400, 0); // later transforms do not move a paint already set
    nvgFill(vg);
    expectColor(nvgRecordedPaintColorAt(last().paint, 100, 7), 0, 204, 102, 32, 1e-3f);
    expectColor(nvgRecordedPaintColorAt(last().paint, 150, 7), 255, 85, 85, 32, 1e-3f);
}

TEST_F(Recording, RadialAndBoxGradientsMeetTheirRadiiAndEdges) {
    // Glow around Q: inner colour up to radius 2, outer from radius 18, premultiplied blend between.
    const float qx = 300, qy = 200;
    nvgFillPaint(vg, nvgRadialGradient(vg, qx, qy, 2, 18, nvgRGBA(255, 140, 0, 80), nvgRGBA(255, 140, 0, 0)));
    nvgBeginPath(vg);
    nvgCircle(vg, qx, qy, 18);
    nvgFill(vg);
    const NVGpaint& radial = last().paint;
    EXPECT_NEAR(nvgRecordedPaintColorAt(radial, qx, qy).a, 80.0f / 255, 1e-4);
    EXPECT_NEAR(nvgRecordedPaintColorAt(radial, qx + 2, qy).a, 80.0f / 255, 1e-4);
    EXPECT_NEAR(nvgRecordedPaintColorAt(radial, qx, qy + 10).a, 40.0f / 255, 1e-4);
    EXPECT_NEAR(nvgRecordedPaintColorAt(radial, qx - 18, qy).a, 0.0f, 1e-4);
    EXPECT_NEAR(nvgRecordedPaintColorAt(radial, qx + 30, qy + 30).a, 0.0f, 1e-4);

    // Link glow: a box (14, 82, 932, 364) with radius 6 blurred over 12 units, centred on its edge.
    nvgFillPaint(
        vg, nvgBoxGradient(vg, 14, 82, 932, 364, 6, 12, nvgRGBA(255, 140, 0, 24), nvgRGBA(255, 140, 0, 0)));
    nvgFill(vg);
    const NVGpaint& box = last().paint;
    EXPECT_NEAR(nvgRecordedPaintColorAt(box, 480, 264).a, 24.0f / 255, 1e-4);    // centre
    EXPECT_NEAR(nvgRecordedPaintColorAt(box, 14 + 6, 264).a, 24.0f / 255, 1e-4); // 6 inside the left edge
    EXPECT_NEAR(nvgRecordedPaintColorAt(box, 14, 264).a, 12.0f / 255, 1e-4);     // on the edge
    EXPECT_NEAR(nvgRecordedPaintColorAt(box, 14 - 6, 264).a, 0.0f, 1e-4);        // 6 outside
    // At a corner the distance is measured to the rounded corner: its arc is the half-way line.
    const float c = 6.0f - 6.0f / std::sqrt(2.0f);
    EXPECT_NEAR(nvgRecordedPaintColorAt(box, 14 + c, 82 + c).a, 12.0f / 255, 1e-3);
}

TEST_F(Recording, TextRecordsStringPositionAlignmentFontAndColour) {
    nvgFontFaceId(vg, font);
    nvgFontSize(vg, 13);
    nvgTextAlign(vg, NVG_ALIGN_CENTER | NVG_ALIGN_TOP);
    nvgFillColor(vg, nvgRGBA(255, 140, 0, 144));
    const float end = nvgText(vg, 74, 87, "Intensity", nullptr);
    ASSERT_EQ(frame().ops.size(), 1u);
    const NVGrecordedOp& op = last();
    EXPECT_EQ(op.kind, NVGrecordedKind::Text);
    EXPECT_EQ(op.text, "Intensity");
    EXPECT_FLOAT_EQ(op.x, 74);
    EXPECT_FLOAT_EQ(op.y, 87);
    EXPECT_EQ(op.align, NVG_ALIGN_CENTER | NVG_ALIGN_TOP);
    EXPECT_EQ(op.font, font);
    EXPECT_FLOAT_EQ(op.fontSize, 13);
    expectColor(op.paint.innerColor, 255, 140, 0, 144);
    EXPECT_NEAR(end, op.originX + op.advance, 1e-4);

    // A length-limited string records only its part.
    const char* cancel = "Cancel";
    nvgText(vg, 0, 0, cancel, cancel + 3);
    EXPECT_EQ(last().text, "Can");
}

TEST_F(Recording, AdvanceIsTheSumOfGlyphAdvancesWithKerning) {
    nvgFontFaceId(vg, font);
    for (float size : {9.5f, 11.0f, 13.0f, 24.0f}) {
        for (const std::string s : {"Tavix", "AVA", "Boids Mix Self-Regulation", "-12.5 dB"}) {
            nvgFontSize(vg, size);
            const float adv = nvgTextBounds(vg, 56, 25, s.c_str(), nullptr, nullptr);
            EXPECT_NEAR(adv, metrics().advance(s, size), 1e-3) << s << " at " << size;
        }
    }
    // Pairs kern: "AV" is narrower than "A" and "V" apart in this font.
    nvgFontSize(vg, 24);
    const float av = nvgTextBounds(vg, 0, 0, "AV", nullptr, nullptr);
    const float a = nvgTextBounds(vg, 0, 0, "A", nullptr, nullptr);
    const float v = nvgTextBounds(vg, 0, 0, "V", nullptr, nullptr);
    EXPECT_LT(av, a + v);
}

TEST_F(Recording, AlignmentPlacesTheOriginAndTheBaseline) {
    nvgFontFaceId(vg, font);
    const float size = 14, x = 434.5f, y = 26;
    const float adv = metrics().advance("Init", size);
    const float asc = metrics().ascender(size), desc = metrics().descender(size);
    struct Case {
        int align;
        float originX, baseline;
    };
    const Case cases[] = {
        {NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE, x, y},
        {NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE, x - adv / 2, y + (asc + desc) / 2},
        {NVG_ALIGN_RIGHT | NVG_ALIGN_TOP, x - adv, y + asc},
        {NVG_ALIGN_LEFT | NVG_ALIGN_BOTTOM, x, y + desc},
        {NVG_ALIGN_CENTER, x - adv / 2, y}, // no vertical flag: baseline
    };
    nvgFontSize(vg, size);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        nvgTextAlign(vg, c.align);
        float b[4];
        const float end = nvgText(vg, x, y, "Init", nullptr);
        EXPECT_NEAR(last().originX, c.originX, 1e-3);
        EXPECT_NEAR(last().baseline, c.baseline, 1e-3);
        EXPECT_NEAR(end, c.originX + adv, 1e-3);
        EXPECT_NEAR(nvgTextBounds(vg, x, y, "Init", nullptr, b), adv, 1e-3);
        // The bounds hold the advance and the line from ascender to descender.
        EXPECT_LE(b[0], c.originX + 1e-3f);
        EXPECT_GE(b[2], c.originX + adv - 1e-3f);
        EXPECT_LE(b[1], c.baseline - asc + 1e-3f);
        EXPECT_GE(b[3], c.baseline - desc - 1e-3f);
        // ... and no more than a pixel of ink beyond them.
        EXPECT_GT(b[0], c.originX - 2);
        EXPECT_LT(b[2], c.originX + adv + 2);
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(b[k], last().bounds[k]);
    }
}

TEST_F(Recording, PrefixMeasurementsGrowByEachCharacter) {
    // The caret of a text field sits at the advance of the bytes before it.
    nvgFontFaceId(vg, font);
    nvgFontSize(vg, 14);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    const std::string s = "Init (Copy)";
    float previous = 0;
    for (size_t n = 1; n <= s.size(); ++n) {
        const float adv = nvgTextBounds(vg, 368, 292, s.c_str(), s.c_str() + n, nullptr);
        EXPECT_NEAR(adv, metrics().advance(s.substr(0, n), 14), 1e-3);
        EXPECT_GT(adv, previous);
        previous = adv;
    }
    EXPECT_FLOAT_EQ(nvgTextBounds(vg, 368, 292, s.c_str(), s.c_str(), nullptr), 0.0f);
}

TEST_F(Recording, Utf8CharactersAreOneGlyphEach) {
    nvgFontFaceId(vg, font);
    nvgFontSize(vg, 14);
    for (int cp : {0x2190, 0x2192, 0x25C9, 0x25CB, 0x25BE, 0x00D7, 0x2014}) {
        EXPECT_TRUE(metrics().hasGlyph(cp)) << std::hex << cp;
    }
    // "←" (3 bytes), "◉ x" and "—" laid out as their code points.
    EXPECT_NEAR(nvgTextBounds(vg, 0, 0, "\xE2\x86\x90", nullptr, nullptr),
                metrics().codepointAdvance({0x2190}, 14), 1e-3);
    EXPECT_NEAR(nvgTextBounds(vg, 0, 0, "\xE2\x97\x89 x", nullptr, nullptr),
                metrics().codepointAdvance({0x25C9, ' ', 'x'}, 14), 1e-3);
    EXPECT_NEAR(nvgTextBounds(vg, 0, 0,
                              "a\xE2\x80\x94"
                              "b",
                              nullptr, nullptr),
                metrics().codepointAdvance({'a', 0x2014, 'b'}, 14), 1e-3);
    // Malformed bytes (a stray continuation byte, a cut sequence) each stand for one replacement glyph.
    EXPECT_NEAR(nvgTextBounds(vg, 0, 0,
                              "a\x80"
                              "b",
                              nullptr, nullptr),
                metrics().codepointAdvance({'a', 0xFFFD, 'b'}, 14), 1e-3);
    EXPECT_NEAR(nvgTextBounds(vg, 0, 0, "a\xE2\x86", nullptr, nullptr),
                metrics().codepointAdvance({'a', 0xFFFD}, 14), 1e-3);
}

TEST_F(Recording, TextWithoutAUsableFontDrawsNothing) {
    EXPECT_EQ(nvgCreateFont(vg, "missing", "no-such-font.ttf"), -1);
    EXPECT_EQ(nvgFindFont(vg, "sans"), font);
    EXPECT_EQ(nvgFindFont(vg, "serif"), -1);

    float b[4] = {1, 1, 1, 1};
    for (int id : {-1, font + 1}) {
        nvgFontFaceId(vg, id);
        EXPECT_FLOAT_EQ(nvgText(vg, 12, 34, "text", nullptr), 12);
        EXPECT_FLOAT_EQ(nvgTextBounds(vg, 12, 34, "text", nullptr, b), 0);
        EXPECT_FLOAT_EQ(b[0], 12);
        EXPECT_FLOAT_EQ(b[1], 34);
        EXPECT_FLOAT_EQ(b[2], 12);
        EXPECT_FLOAT_EQ(b[3], 34);
    }
    nvgFontFaceId(vg, font);
    EXPECT_FLOAT_EQ(nvgText(vg, 12, 34, nullptr, nullptr), 12);
    EXPECT_TRUE(frame().ops.empty());
    // An empty string is laid out (and recorded) with no width.
    EXPECT_FLOAT_EQ(nvgText(vg, 12, 34, "", nullptr), 12);
    EXPECT_FLOAT_EQ(last().advance, 0);
}

// A font made from a TrueType file's bytes in memory is that file's font; the context keeps a copy of
// the bytes. Bytes that are no font make none.
TEST_F(Recording, AFontFromMemoryLaysOutAsItsFileAndOwnsItsBytes) {
    std::vector<unsigned char> bytes;
    if (std::FILE* f = std::fopen(TAVIX_TEST_FONT, "rb")) {
        unsigned char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    }
    ASSERT_GT(bytes.size(), 1000u);
    const int fromMemory = nvgCreateFontMem(vg, "sans-memory", bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_GE(fromMemory, 0);
    EXPECT_NE(fromMemory, font);
    EXPECT_EQ(nvgFindFont(vg, "sans-memory"), fromMemory);
    std::fill(bytes.begin(), bytes.end(), 0);

    nvgFontSize(vg, 20.0f);
    const char* text = "Tavix AVATAR";
    nvgFontFaceId(vg, font);
    const float fromFile = nvgTextBounds(vg, 0, 0, text, nullptr, nullptr);
    nvgFontFaceId(vg, fromMemory);
    EXPECT_FLOAT_EQ(nvgTextBounds(vg, 0, 0, text, nullptr, nullptr), fromFile);
    EXPECT_NEAR(fromFile, metrics().advance(text, 20.0f), 1e-3f);

    const unsigned char garbage[64] = {1, 2, 3};
    EXPECT_EQ(nvgCreateFontMem(vg, "none", garbage, 8), -1) << "too short";
    EXPECT_EQ(nvgCreateFontMem(vg, "none", garbage, -1), -1);
    EXPECT_EQ(nvgCreateFontMem(vg, "none", nullptr, 100), -1);
    EXPECT_EQ(nvgCreateFontMem(vg, "none", bytes.data(), static_cast<int>(bytes.size())), -1) << "zeros";
    EXPECT_EQ(nvgFindFont(vg, "none"), -1);
}

TEST_F(Recording, FramesEndOrCancel) {
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, 5, 5);
    nvgFill(vg);
    EXPECT_FALSE(frame().ended);
    nvgEndFrame(vg);
    EXPECT_TRUE(frame().ended);
    EXPECT_EQ(frame().ops.size(), 1u);
    EXPECT_FLOAT_EQ(frame().width, 960);
    EXPECT_FLOAT_EQ(frame().height, 600);

    nvgBeginFrame(vg, 100, 50, 1.5f);
    nvgFill(vg);
    nvgCancelFrame(vg);
    EXPECT_TRUE(frame().ops.empty());
    EXPECT_FALSE(frame().ended);
}

TEST_F(Recording, ImagesFromPngAndPixelsReportTheirSizeUntilDeleted) {
    std::vector<uint8_t> rgba(3 * 2 * 4, 200);
    const std::vector<uint8_t> png = nvgtest::encodePng(3, 2, rgba);
    const int image =
        nvgCreateImageMem(vg, NVG_IMAGE_PREMULTIPLIED, png.data(), static_cast<int>(png.size()));
    ASSERT_GT(image, 0);
    int w = 0, h = 0;
    nvgImageSize(vg, image, &w, &h);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);

    const unsigned char garbage[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(nvgCreateImageMem(vg, 0, garbage, sizeof garbage), 0);
    EXPECT_EQ(nvgCreateImageMem(vg, 0, png.data(), 20), 0); // cut short
    EXPECT_EQ(nvgCreateImageRGBA(vg, 0, 4, 0, nullptr), 0);

    const int raw = nvgCreateImageRGBA(vg, 4, 5, 0, nullptr);
    ASSERT_GT(raw, 0);
    ASSERT_NE(raw, image);
    nvgImageSize(vg, raw, &w, &h);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 5);

    // The logo tile: the image laid over (20, 11, 28, 28) at alpha 0.85.
    nvgBeginPath(vg);
    nvgRoundedRect(vg, 20, 11, 28, 28, 4);
    nvgFillPaint(vg, nvgImagePattern(vg, 20, 11, 28, 28, 0, image, 0.85f));
    nvgFill(vg);
    EXPECT_EQ(last().paint.image, image);
    EXPECT_FLOAT_EQ(last().paint.extent[0], 28);
    EXPECT_FLOAT_EQ(last().paint.xform[4], 20);
    EXPECT_FLOAT_EQ(last().paint.xform[5], 11);
    EXPECT_NEAR(last().paint.innerColor.a, 0.85f, 1e-6);

    nvgDeleteImage(vg, image);
    nvgImageSize(vg, image, &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    nvgDeleteImage(vg, image); // twice is harmless
    nvgImageSize(vg, raw, &w, &h);
    EXPECT_EQ(w, 4);
}

TEST_F(Recording, ImagesKeepTheirPixelsAndUpdatesAreRecorded) {
    // 2 x 2, premultiplied: opaque red, half-alpha green (stored as 0, 128, 0, 128) / clear, white.
    const std::vector<uint8_t> pixels = {255, 0, 0, 255, 0, 128, 0, 128, 0, 0, 0, 0, 255, 255, 255, 255};
    const int image =
        nvgCreateImageRGBA(vg, 2, 2, NVG_IMAGE_PREMULTIPLIED | NVG_IMAGE_NEAREST, pixels.data());
    ASSERT_GT(image, 0);
    const NVGrecordedImage* kept = nvgRecordedImage(vg, image);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->width, 2);
    EXPECT_EQ(kept->height, 2);
    EXPECT_EQ(kept->flags, NVG_IMAGE_PREMULTIPLIED | NVG_IMAGE_NEAREST);
    EXPECT_FALSE(kept->alphaOnly);
    EXPECT_EQ(kept->pixels, pixels);

    // The image stretched over (100, 50, 40, 20) at alpha 0.5: each pixel a 20 x 10 cell; the colour
    // under a point is the cell's straight colour times the tint, the edge cells beyond the image.
    nvgBeginPath(vg);
    nvgRect(vg, 100, 50, 40, 20);
    nvgFillPaint(vg, nvgImagePattern(vg, 100, 50, 40, 20, 0, image, 0.5f));
    nvgFill(vg);
    const NVGpaint paint = last().paint;
    struct Probe {
        float x, y;
        NVGcolor color;
    };
    const Probe probes[] = {
        {105, 55, {1, 0, 0, 0.5f}},       {135, 52, {0, 1, 0, 0.25f}}, {101, 69, {0, 0, 0, 0}},
        {139.9f, 69.9f, {1, 1, 1, 0.5f}}, {150, 75, {1, 1, 1, 0.5f}},  {90, 40, {1, 0, 0, 0.5f}},
    };
    for (const Probe& p : probes) {
        const NVGcolor c = nvgRecordedPaintColorAt(vg, paint, p.x, p.y);
        EXPECT_NEAR(c.r, p.color.r, 0.01f) << p.x << "," << p.y;
        EXPECT_NEAR(c.g, p.color.g, 0.01f) << p.x << "," << p.y;
        EXPECT_NEAR(c.b, p.color.b, 0.01f) << p.x << "," << p.y;
        EXPECT_NEAR(c.a, p.color.a, 0.01f) << p.x << "," << p.y;
    }
    // Other paints as without the context.
    const NVGpaint gradient = nvgLinearGradient(vg, 0, 0, 0, 100, nvgRGB(255, 0, 0), nvgRGB(0, 0, 255));
    EXPECT_FLOAT_EQ(nvgRecordedPaintColorAt(vg, gradient, 5, 50).r,
                    nvgRecordedPaintColorAt(gradient, 5, 50).r);

    // Updates replace the pixels and are recorded with the frame they were made in.
    EXPECT_TRUE(frame().imageUpdates.empty());
    const std::vector<uint8_t> blue(16, 0);
    std::vector<uint8_t> next = blue;
    next[2] = next[3] = 255; // the first pixel opaque blue, the rest clear
    nvgUpdateImage(vg, image, next.data());
    ASSERT_EQ(frame().imageUpdates.size(), 1u);
    EXPECT_EQ(frame().imageUpdates[0].image, image);
    EXPECT_EQ(frame().imageUpdates[0].w, 2);
    EXPECT_EQ(frame().imageUpdates[0].h, 2);
    EXPECT_EQ(nvgRecordedImage(vg, image)->pixels, next);
    EXPECT_NEAR(nvgRecordedPaintColorAt(vg, paint, 105, 55).b, 1.0f, 1e-6f);
    nvgBeginFrame(vg, 200, 100, 1);
    EXPECT_TRUE(frame().imageUpdates.empty()) << "a new frame starts a new record";

    nvgDeleteImage(vg, image);
    EXPECT_NE(nvgRecordedImage(vg, image), nullptr) << "kept for the frame that may draw it";
    nvgEndFrame(vg);
    EXPECT_EQ(nvgRecordedImage(vg, image), nullptr);
    EXPECT_EQ(nvgRecordedPaintColorAt(vg, paint, 105, 55).a, 0.0f);
}

} // namespace
