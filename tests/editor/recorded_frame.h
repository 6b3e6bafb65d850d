// Drawing an editor area on the recording back end and finding what it drew: texts by their string,
// fills and strokes by where they lie, colours as 8-bit channels, and whether a scissor was left set.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/nanovg/nanovg.h"
#include "platform/nanovg/nanovg_recording.h"
#include "platform/os/fonts.h"

namespace editor_test {

// 8-bit channels of a colour; alpha as given (255 opaque).
struct Rgba8 {
    int r, g, b, a;
    bool operator==(const Rgba8&) const = default;
};

inline Rgba8 toRgba8(NVGcolor c) {
    auto channel = [](float v) { return static_cast<int>(std::lround(v * 255.0f)); };
    return {channel(c.r), channel(c.g), channel(c.b), channel(c.a)};
}

inline std::ostream& operator<<(std::ostream& os, const Rgba8& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// Axis-aligned bounds of an op's contours: x, y, w, h.
struct Bounds {
    float x = 0, y = 0, w = 0, h = 0;
};

inline Bounds boundsOf(const NVGrecordedOp& op) {
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (const NVGrecordedContour& c : op.contours) {
        for (const NVGrecordedPoint& p : c.points) {
            x0 = std::fmin(x0, p.x);
            y0 = std::fmin(y0, p.y);
            x1 = std::fmax(x1, p.x);
            y1 = std::fmax(y1, p.y);
        }
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

class RecordedFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        vg = nvgCreateRecording();
        ASSERT_NE(vg, nullptr);
        font = nvgCreateFont(vg, "sans", platform::sansFontFile().c_str());
        ASSERT_GE(font, 0) << "the editor's font (fonts-dejavu-core) is needed";
        begin();
    }
    void TearDown() override { nvgDeleteRecording(vg); }

    // Starts a new frame: what was recorded so far is dropped.
    void begin() { nvgBeginFrame(vg, 960.0f, 600.0f, 1.0f); }
    const std::vector<NVGrecordedOp>& ops() const { return nvgRecordedFrame(vg).ops; }

    // The text ops that drew exactly `text`.
    std::vector<const NVGrecordedOp*> textOps(const std::string& text) const {
        std::vector<const NVGrecordedOp*> out;
        for (const NVGrecordedOp& op : ops())
            if (op.kind == NVGrecordedKind::Text && op.text == text) out.push_back(&op);
        return out;
    }
    // The one text op that drew `text`; fails the test (and answers null) when there is not exactly one.
    const NVGrecordedOp* textOp(const std::string& text) const {
        const auto found = textOps(text);
        EXPECT_EQ(found.size(), 1u) << "\"" << text << "\"";
        return found.size() == 1 ? found[0] : nullptr;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const NVGrecordedOp& op : ops())
            if (op.kind == NVGrecordedKind::Text) out.push_back(op.text);
        return out;
    }

    // Fills or strokes whose bounds lie within `tolerance` of (x, y, w, h), allowing for the rounding
    // of corners that a flattened rounded rectangle leaves at its extremes.
    std::vector<const NVGrecordedOp*> shapesAt(NVGrecordedKind kind, float x, float y, float w, float h,
                                               float tolerance = 0.01f) const {
        std::vector<const NVGrecordedOp*> out;
        for (const NVGrecordedOp& op : ops()) {
            if (op.kind != kind) continue;
            const Bounds b = boundsOf(op);
            if (std::fabs(b.x - x) <= tolerance && std::fabs(b.y - y) <= tolerance &&
                std::fabs(b.w - w) <= tolerance && std::fabs(b.h - h) <= tolerance)
                out.push_back(&op);
        }
        return out;
    }
    const NVGrecordedOp* fillAt(float x, float y, float w, float h) const {
        const auto found = shapesAt(NVGrecordedKind::Fill, x, y, w, h);
        EXPECT_EQ(found.size(), 1u) << "fill at " << x << ", " << y << ", " << w << ", " << h;
        return found.size() == 1 ? found[0] : nullptr;
    }

    static Rgba8 colorOf(const NVGrecordedOp* op) {
        return op ? toRgba8(op->paint.innerColor) : Rgba8{-1, -1, -1, -1};
    }

    // An op's scissor as x, y, w, h; all -1 when there is none.
    static Bounds scissorOf(const NVGrecordedOp* op) {
        float r[4];
        if (op == nullptr || !nvgRecordedScissorRect(op->scissor, r)) return {-1, -1, -1, -1};
        return {r[0], r[1], r[2], r[3]};
    }

    // After an area has drawn: whatever is drawn next is not clipped by anything the area set.
    void expectNoScissorLeft(const char* area) {
        nvgBeginPath(vg);
        nvgRect(vg, 0.0f, 0.0f, 1.0f, 1.0f);
        nvgFillColor(vg, nvgRGB(1, 2, 3));
        nvgFill(vg);
        EXPECT_FALSE(ops().back().scissor.active) << area << " left its scissor set";
    }

    NVGcontext* vg = nullptr;
    int font = -1;
};

} // namespace editor_test
