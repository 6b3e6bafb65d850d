#include "platform/nanovg/nanovg_recording.h"
#include "platform/nanovg/nvg_backend.h"
#include "platform/nanovg/nvg_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace nvg {
namespace {

class RecordingBackend final : public Backend {
public:
    int createTexture(TextureKind kind, int w, int h, int /*imageFlags*/,
                      const unsigned char* /*data*/) override {
        if (w <= 0 || h <= 0) return 0;
        const int id = next_++;
        textures_[id] = {w, h, kind};
        return id;
    }

    bool updateTexture(int id, int /*x*/, int /*y*/, int /*w*/, int /*h*/,
                       const unsigned char* data) override {
        return data != nullptr && textures_.count(id) != 0;
    }

    bool textureSize(int id, int* w, int* h) const override {
        auto it = textures_.find(id);
        if (it == textures_.end()) return false;
        *w = it->second.w;
        *h = it->second.h;
        return true;
    }

    void deleteTexture(int id) override { textures_.erase(id); }

    void beginFrame(float width, float height, float devicePixelRatio) override {
        frame_.width = width;
        frame_.height = height;
        frame_.devicePixelRatio = devicePixelRatio;
        frame_.ended = false;
        frame_.ops.clear();
    }

    void cancelFrame() override {
        frame_.ops.clear();
        frame_.ended = false;
    }

    void endFrame() override { frame_.ended = true; }

    void fill(const DrawStyle& style, const PathData& path) override {
        record(NVGrecordedKind::Fill, style, &path);
    }

    void stroke(const DrawStyle& style, const PathData& path) override {
        record(NVGrecordedKind::Stroke, style, &path).strokeWidth = style.strokeWidth;
    }

    bool drawsGlyphs() const override { return false; }

    void text(const DrawStyle& style, const TextRun& run) override {
        NVGrecordedOp& op = record(NVGrecordedKind::Text, style, nullptr);
        op.text.assign(run.text.data(), run.text.size());
        op.x = run.x;
        op.y = run.y;
        op.originX = run.originX;
        op.baseline = run.baseline;
        op.advance = run.advance;
        std::memcpy(op.bounds, run.bounds, sizeof op.bounds);
        op.align = run.align;
        op.font = run.font;
        op.fontSize = run.size;
    }

    void glyphs(const DrawStyle&, int, std::span<const GlyphVertex>) override {}

    const NVGrecordedFrame& frame() const { return frame_; }

private:
    NVGrecordedOp& record(NVGrecordedKind kind, const DrawStyle& style, const PathData* path) {
        NVGrecordedOp& op = frame_.ops.emplace_back();
        op.kind = kind;
        op.paint = style.paint;
        op.scissor.active = style.scissor.extent[0] >= 0.0f;
        std::memcpy(op.scissor.xform, style.scissor.xform, sizeof op.scissor.xform);
        std::memcpy(op.scissor.extent, style.scissor.extent, sizeof op.scissor.extent);
        std::memcpy(op.xform, style.xform, sizeof op.xform);
        op.strokeWidth = 0;
        op.x = op.y = op.originX = op.baseline = op.advance = 0;
        op.bounds[0] = op.bounds[1] = op.bounds[2] = op.bounds[3] = 0;
        op.align = 0;
        op.font = -1;
        op.fontSize = 0;
        if (path != nullptr) {
            for (const Contour& c : path->contours) {
                NVGrecordedContour& rc = op.contours.emplace_back();
                rc.closed = c.closed;
                for (int i = 0; i < c.count; ++i) {
                    const Point& p = path->points[static_cast<size_t>(c.first + i)];
                    rc.points.push_back({p.x, p.y});
                }
            }
        }
        return op;
    }

    struct Tex {
        int w, h;
        TextureKind kind;
    };
    std::unordered_map<int, Tex> textures_;
    int next_ = 1;
    NVGrecordedFrame frame_{0, 0, 1, false, {}};
};

} // namespace
} // namespace nvg

NVGcontext* nvgCreateRecording() {
    return nvgCreateWithBackend(new nvg::RecordingBackend(), 0);
}

void nvgDeleteRecording(NVGcontext* ctx) {
    nvgDeleteInternal(ctx);
}

const NVGrecordedFrame& nvgRecordedFrame(NVGcontext* ctx) {
    static const NVGrecordedFrame kEmpty{0, 0, 1, false, {}};
    auto* backend = dynamic_cast<nvg::RecordingBackend*>(nvgBackendOf(ctx));
    return backend != nullptr ? backend->frame() : kEmpty;
}

NVGcolor nvgRecordedPaintColorAt(const NVGpaint& paint, float x, float y) {
    if (paint.image != 0 || std::memcmp(&paint.innerColor, &paint.outerColor, sizeof(NVGcolor)) == 0) {
        return paint.innerColor;
    }
    float inv[6], px, py;
    nvg::xformInverse(inv, paint.xform);
    nvg::xformPoint(inv, x, y, px, py);
    // Distance to the rounded box, blurred over the feather.
    const float r = paint.radius;
    const float dx = std::fabs(px) - (paint.extent[0] - r);
    const float dy = std::fabs(py) - (paint.extent[1] - r);
    const float ox = std::max(dx, 0.0f), oy = std::max(dy, 0.0f);
    const float dist = std::min(std::max(dx, dy), 0.0f) + std::sqrt(ox * ox + oy * oy) - r;
    const float feather = paint.feather > 0.0f ? paint.feather : 1.0f;
    const float t = std::clamp((dist + feather * 0.5f) / feather, 0.0f, 1.0f);
    const NVGcolor& a = paint.innerColor;
    const NVGcolor& b = paint.outerColor;
    // Interpolated with premultiplied alpha, as blending sees it, and returned straight.
    const float alpha = a.a + (b.a - a.a) * t;
    auto channel = [&](float ca, float cb) {
        const float pm = ca * a.a + (cb * b.a - ca * a.a) * t;
        return alpha > 0.0f ? pm / alpha : ca + (cb - ca) * t;
    };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), alpha};
}

bool nvgRecordedScissorRect(const NVGrecordedScissor& scissor, float rect[4]) {
    if (!scissor.active) return false;
    const float* t = scissor.xform;
    if (t[1] != 0.0f || t[2] != 0.0f) return false;
    const float hw = scissor.extent[0] * std::fabs(t[0]);
    const float hh = scissor.extent[1] * std::fabs(t[3]);
    rect[0] = t[4] - hw;
    rect[1] = t[5] - hh;
    rect[2] = hw * 2.0f;
    rect[3] = hh * 2.0f;
    return true;
}
