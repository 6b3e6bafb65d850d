/*
 * Implements a drawing backend that draws nothing and instead keeps a CPU copy of every texture
 * and a list of the fill, stroke and text operations of the current frame, so that callers can
 * inspect what a frame would have drawn. The free functions create a context around it and reach
 * it again through a dynamic_cast of the context's backend; any other backend gets an empty frame
 * or no image. beginFrame and cancelFrame empty the op and update lists, ops then accumulate until
 * endFrame marks the frame ended. The paint helpers evaluate a recorded paint at a point, and the
 * scissor helper turns an axis-aligned scissor into a rectangle.
 */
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
    // Ids start at 1 and only grow, so 0 always means no texture and a deleted id is not handed
    // out again. Storage is one byte per texel for alpha textures and four otherwise: a 10 by 4
    // alpha texture holds 40 bytes, an RGBA one 160, zeroed when no data is given.
    int createTexture(TextureKind kind, int w, int h, int imageFlags, const unsigned char* data) override {
        if (w <= 0 || h <= 0) return 0;
        const int id = next_++;
        NVGrecordedImage& t = textures_[id];
        t.width = w;
        t.height = h;
        t.flags = imageFlags;
        t.alphaOnly = kind == TextureKind::Alpha;
        const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * (t.alphaOnly ? 1u : 4u);
        if (data != nullptr) {
            t.pixels.assign(data, data + bytes);
        } else {
            t.pixels.assign(bytes, 0);
        }
        return id;
    }

    bool updateTexture(int id, int x, int y, int w, int h, const unsigned char* data) override {
        auto it = textures_.find(id);
        if (it == textures_.end() || data == nullptr) return false;
        NVGrecordedImage& t = it->second;
        const size_t bpp = t.alphaOnly ? 1u : 4u;
        x = std::max(0, x), y = std::max(0, y);
        w = std::min(w, t.width - x), h = std::min(h, t.height - y);
        if (w <= 0 || h <= 0) return true;
        for (int row = y; row < y + h; ++row) {
            // The source is read at the same offset as the destination, so data must be laid out
            // as the whole texture, not just the region: in an RGBA texture 8 wide, a region at x
            // 2 on row 1 starts at byte (1*8+2)*4 = 40 in both buffers.
            const size_t at =
                (static_cast<size_t>(row) * static_cast<size_t>(t.width) + static_cast<size_t>(x)) * bpp;
            std::memcpy(&t.pixels[at], data + at, static_cast<size_t>(w) * bpp);
        }
        // Only copies that touched pixels are listed, so the frame shows which parts of which
        // textures changed since the last beginFrame or cancelFrame.
        frame_.imageUpdates.push_back({id, x, y, w, h});
        return true;
    }

    bool textureSize(int id, int* w, int* h) const override {
        auto it = textures_.find(id);
        if (it == textures_.end()) return false;
        *w = it->second.width;
        *h = it->second.height;
        return true;
    }

    const NVGrecordedImage* texture(int id) const {
        auto it = textures_.find(id);
        return it == textures_.end() ? nullptr : &it->second;
    }

    void deleteTexture(int id) override { textures_.erase(id); }

    void beginFrame(float width, float height, float devicePixelRatio) override {
        frame_.width = width;
        frame_.height = height;
        frame_.devicePixelRatio = devicePixelRatio;
        frame_.ended = false;
        frame_.ops.clear();
        frame_.imageUpdates.clear();
    }

    void cancelFrame() override {
        frame_.ops.clear();
        frame_.imageUpdates.clear();
        frame_.ended = false;
    }

    void endFrame() override { frame_.ended = true; }

    void fill(const DrawStyle& style, const PathData& path) override {
        record(NVGrecordedKind::Fill, style, &path);
    }

    void stroke(const DrawStyle& style, const PathData& path) override {
        // record() resets strokeWidth to 0 for every op, so the stroke's width is set on the
        // returned op afterwards.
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

    // Glyph quads are dropped; text is recorded only as whole runs through text().
    void glyphs(const DrawStyle&, int, std::span<const GlyphVertex>) override {}

    const NVGrecordedFrame& frame() const { return frame_; }

private:
    // Appends an op holding copies of the paint, transform and scissor, with the text fields at
    // fixed defaults (font -1) so fill and stroke ops carry no text values. Each contour gets its
    // own point list: a contour with first 4 and count 3 takes points 4, 5 and 6 of path->points.
    // Callers set the kind-specific fields on the returned reference.
    NVGrecordedOp& record(NVGrecordedKind kind, const DrawStyle& style, const PathData* path) {
        NVGrecordedOp& op = frame_.ops.emplace_back();
        op.kind = kind;
        op.paint = style.paint;
        // A negative first extent marks a style without scissor.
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

    std::unordered_map<int, NVGrecordedImage> textures_;
    int next_ = 1;
    NVGrecordedFrame frame_{0, 0, 1, false, {}, {}};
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
    // A context whose backend is not a recording one gets this unended empty frame, which lives
    // for the whole program; for a recording backend the reference is to its live frame, which the
    // next beginFrame empties.
    static const NVGrecordedFrame kEmpty{0, 0, 1, false, {}, {}};
    auto* backend = dynamic_cast<nvg::RecordingBackend*>(nvgBackendOf(ctx));
    return backend != nullptr ? backend->frame() : kEmpty;
}

const NVGrecordedImage* nvgRecordedImage(NVGcontext* ctx, int image) {
    auto* backend = dynamic_cast<nvg::RecordingBackend*>(nvgBackendOf(ctx));
    return backend != nullptr ? backend->texture(image) : nullptr;
}

// Image paints are sampled at the nearest texel with edges clamped; a missing image gives
// transparent black, and other paints go to the context-free overload.
NVGcolor nvgRecordedPaintColorAt(NVGcontext* ctx, const NVGpaint& paint, float x, float y) {
    if (paint.image == 0) return nvgRecordedPaintColorAt(paint, x, y);
    const NVGrecordedImage* image = nvgRecordedImage(ctx, paint.image);
    if (image == nullptr) return {0, 0, 0, 0};
    // The pattern's own coordinates over its extent give the position in the image, as the renderer
    // samples it.
    float inv[6], px, py;
    nvg::xformInverse(inv, paint.xform);
    nvg::xformPoint(inv, x, y, px, py);
    const float u = paint.extent[0] != 0.0f ? px / paint.extent[0] : 0.0f;
    const float v = paint.extent[1] != 0.0f ? py / paint.extent[1] : 0.0f;
    // Example: extent 100 by 50 over a 10 by 5 image, a point mapping to (37, 12) gives u 0.37 and
    // v 0.24, column 3, row 1 and texel 13. Points outside the pattern take the nearest edge
    // texel, and a zero extent pins u or v to 0.
    const int col =
        std::clamp(static_cast<int>(std::floor(u * static_cast<float>(image->width))), 0, image->width - 1);
    const int row =
        std::clamp(static_cast<int>(std::floor(v * static_cast<float>(image->height))), 0, image->height - 1);
    const size_t at = static_cast<size_t>(row) * static_cast<size_t>(image->width) + static_cast<size_t>(col);
    const NVGcolor& tint = paint.innerColor;
    if (image->alphaOnly) {
        const float a = static_cast<float>(image->pixels[at]) / 255.0f;
        return {tint.r, tint.g, tint.b, tint.a * a};
    }
    const unsigned char* p = &image->pixels[at * 4];
    const float a = static_cast<float>(p[3]) / 255.0f;
    float r = static_cast<float>(p[0]) / 255.0f, g = static_cast<float>(p[1]) / 255.0f,
          b = static_cast<float>(p[2]) / 255.0f;
    // Premultiplied texels are turned back into straight color before tinting; a fully transparent
    // texel gives black.
    if ((image->flags & NVG_IMAGE_PREMULTIPLIED) != 0) {
        if (a > 0.0f) {
            r /= a, g /= a, b /= a;
        } else {
            r = g = b = 0.0f;
        }
    }
    return {r * tint.r, g * tint.g, b * tint.b, a * tint.a};
}

// Image paints and paints whose two colors are bitwise equal are solid and answer the inner color.
// Others are evaluated as a rounded box centred on the pattern's origin, with extent as half-size
// and radius as corner radius.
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
    // Signed distance, negative inside: with extent 10 by 10 and radius 2, the point (12, 0) gives
    // dx 4, dy -8 and dist 0 + 4 - 2 = 2, while the centre gives -10.
    const float dist = std::min(std::max(dx, dy), 0.0f) + std::sqrt(ox * ox + oy * oy) - r;
    const float feather = paint.feather > 0.0f ? paint.feather : 1.0f;
    // t runs from 0 at half a feather inside the edge to 1 at half a feather outside; with feather
    // 4 the point above gets t = (2 + 2) / 4 = 1, the outer color. A feather of zero or less
    // counts as 1.
    const float t = std::clamp((dist + feather * 0.5f) / feather, 0.0f, 1.0f);
    const NVGcolor& a = paint.innerColor;
    const NVGcolor& b = paint.outerColor;
    // Interpolated with premultiplied alpha, as blending sees it, and returned straight.
    const float alpha = a.a + (b.a - a.a) * t;
    // Example: opaque red to transparent blue at t 0.5 gives alpha 0.5 and premultiplied red 0.5,
    // so straight red 1 and blue 0; the transparent end adds no blue. At alpha 0 the channels are
    // mixed straight, as nothing can be divided.
    auto channel = [&](float ca, float cb) {
        const float pm = ca * a.a + (cb * b.a - ca * a.a) * t;
        return alpha > 0.0f ? pm / alpha : ca + (cb - ca) * t;
    };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), alpha};
}

// Gives x, y, width and height for a scissor whose transform has no rotation or skew. Example:
// translation (50, 30), scale 2 and extent 10 by 5 give (30, 20, 40, 20); a negative scale counts
// by its magnitude.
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
