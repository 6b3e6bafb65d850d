// The context: state stack, path building and flattening, paints, images and text layout. Drawing is
// handed to the context's back end.
#include "platform/nanovg/nvg_backend.h"
#include "platform/nanovg/nvg_font.h"
#include "platform/nanovg/nvg_math.h"

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <unordered_set>
#include <vector>

namespace {

// nvgSave stops pushing once the stack holds this many states, so any save beyond it is ignored
// while its matching restore still pops.
constexpr int kMaxStates = 64;
// glyphScale lowers the scale so that no glyph is rasterised above this many pixels; larger text
// is drawn with the capped glyphs magnified.
constexpr float kMaxGlyphPixels = 256.0f;
constexpr float kPi = std::numbers::pi_v<float>;

// One entry of the save stack; nvgSave copies the whole struct, so paints, transform, scissor and
// text settings are saved and restored together.
struct State {
    NVGpaint fill;
    NVGpaint stroke;
    float strokeWidth;
    float miterLimit;
    float alpha;
    float xform[6];
    nvg::Scissor scissor;
    float fontSize;
    int align;
    int font;
};

// A solid paint: inner and outer colour are the same, so however the paint is evaluated it gives
// that one colour, and image 0 means no image.
NVGpaint colorPaint(NVGcolor color) {
    NVGpaint p{};
    nvg::xformIdentity(p.xform);
    p.radius = 0;
    p.feather = 1;
    p.innerColor = color;
    p.outerColor = color;
    p.image = 0;
    return p;
}

// Defaults used at creation, at every nvgBeginFrame and by nvgReset: white fill, black stroke of
// width 1, miter limit 10, full alpha, identity transform, no scissor (extent -1), 16 units, left
// and baseline alignment, font 0.
void resetState(State& s) {
    s.fill = colorPaint(nvgRGBA(255, 255, 255, 255));
    s.stroke = colorPaint(nvgRGBA(0, 0, 0, 255));
    s.strokeWidth = 1;
    s.miterLimit = 10;
    s.alpha = 1;
    nvg::xformIdentity(s.xform);
    nvg::xformIdentity(s.scissor.xform);
    s.scissor.extent[0] = -1;
    s.scissor.extent[1] = -1;
    s.fontSize = 16;
    s.align = NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE;
    s.font = 0;
}

// A NaN value fails both comparisons and is returned unchanged.
float clampf(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

// The stack always holds at least one state: it is sized to one at creation and at each frame
// start, and nvgRestore never pops the last entry.
struct NVGcontext {
    std::unique_ptr<nvg::Backend> backend;
    std::vector<State> states;
    // These four are set together by setDevicePixelRatio; the defaults are the values it gives for
    // a ratio of 1.
    float devicePxRatio = 1;
    float tessTol = 0.25f;
    float distTol = 0.01f;
    float fringe = 1;
    bool inFrame = false;

    // The path being built, in frame units.
    std::vector<nvg::Point> points;
    // Each contour indexes points by first and count, and addPoint grows the last contour, so a
    // contour must exist before any point is added.
    std::vector<nvg::Contour> contours;
    // Cleaned copies handed to the back end.
    std::vector<nvg::Point> drawPoints;
    // Rebuilt by cleanPath on every fill and stroke; the spans handed to the back end point into
    // them and only hold until the next fill or stroke.
    std::vector<nvg::Contour> drawContours;

    // Ids of the images made through this context; updates, size queries and deletes check this
    // set, so the atlas texture and unknown ids are ignored there.
    std::unordered_set<int> images;

    nvg::FontStore fonts;
    nvg::GlyphAtlas atlas;
    // 0 while no atlas texture exists; syncAtlasTexture creates it on first use and after the
    // atlas grows or is reset.
    int atlasTexture = 0;
    // Emptied by deleteRetired at nvgEndFrame, nvgCancelFrame and context deletion.
    std::vector<int> retired; // textures still used by the frame being built
    // Scratch buffers: layoutText fills laid and emitGlyphs reads it for the same run; quads is
    // rebuilt on each emitGlyphs call.
    std::vector<nvg::LaidGlyph> laid;
    std::vector<nvg::GlyphVertex> quads;

    // Valid because the stack is never empty.
    State& state() { return states.back(); }
};

namespace {

void setDevicePixelRatio(NVGcontext* ctx, float ratio) {
    if (!(ratio > 0.0f) || !std::isfinite(ratio)) ratio = 1;
    ctx->devicePxRatio = ratio;
    ctx->tessTol = 0.25f / ratio;
    ctx->distTol = 0.01f / ratio;
    ctx->fringe = 1.0f / ratio;
}

void deleteRetired(NVGcontext* ctx) {
    for (int id : ctx->retired)
        ctx->backend->deleteTexture(id);
    ctx->retired.clear();
}

// Id 0 stands for no texture and is skipped. Inside a frame the deletion waits for the frame to
// end; outside one the texture is deleted at once.
void retireTexture(NVGcontext* ctx, int id) {
    if (id == 0) return;
    if (ctx->inFrame) {
        ctx->retired.push_back(id);
    } else {
        ctx->backend->deleteTexture(id);
    }
}

// ---- paths

void addPoint(NVGcontext* ctx, float x, float y) {
    // Points are transformed when added, so changing the transform later does not move points
    // already in the path.
    const State& s = ctx->state();
    nvg::Point p;
    nvg::xformPoint(s.xform, x, y, p.x, p.y);
    ctx->points.push_back(p);
    ctx->contours.back().count++;
}

// The new contour is open, empty, and starts at the current end of points.
void startContour(NVGcontext* ctx) {
    ctx->contours.push_back({static_cast<int>(ctx->points.size()), 0, false});
}

// Number of segments for an arc of the given sweep and radius (user units) under the current transform.
int arcSegments(NVGcontext* ctx, float radius, float sweep, int minimum) {
    // The radius in frame units gives the angle step whose chord strays from the arc by at most
    // tessTol. For r = 10 and tessTol 0.25: acos(10 / 10.25) ≈ 0.2213, step ≈ 0.4426, and a
    // quarter turn needs ceil(1.5708 / 0.4426) = 4 segments. A zero or NaN radius gives the
    // minimum, and the result is kept between the minimum and 512.
    const float r = std::fabs(radius) * nvg::xformAverageScale(ctx->state().xform);
    if (!(r > 0.0f)) return minimum;
    const float da = 2.0f * std::acos(r / (r + ctx->tessTol));
    int n = da > 0.0f ? static_cast<int>(std::ceil(std::fabs(sweep) / da)) : minimum;
    return std::clamp(n, minimum, 512);
}

// Appends the arc points from a0 to a1 (both included) to the current contour.
void addArc(NVGcontext* ctx, float cx, float cy, float r, float a0, float a1, int n) {
    // n must be at least 1; both callers pass at least 2 or 7.
    for (int i = 0; i <= n; ++i) {
        const float a = a0 + (a1 - a0) * static_cast<float>(i) / static_cast<float>(n);
        addPoint(ctx, cx + r * std::cos(a), cy + r * std::sin(a));
    }
}

// Strictly closer than tol, compared on squared distances to avoid a square root.
bool nearlyEqual(const nvg::Point& a, const nvg::Point& b, float tol) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy < tol * tol;
}

// Copies the path without repeated points (and without a last point equal to the first).
void cleanPath(NVGcontext* ctx) {
    // For each contour: points with a non-finite coordinate are skipped, a point within distTol of
    // the last kept point of the same contour is dropped, then a last point matching the first is
    // removed. With distTol 0.01, the points (0,0), (10,0), (10,0.001), (0,0) become (0,0),
    // (10,0). Contours left with no points are dropped; a single point is kept.
    ctx->drawPoints.clear();
    ctx->drawContours.clear();
    for (const nvg::Contour& c : ctx->contours) {
        const int first = static_cast<int>(ctx->drawPoints.size());
        for (int i = 0; i < c.count; ++i) {
            const nvg::Point& p = ctx->points[static_cast<size_t>(c.first + i)];
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
            // Only points kept for this contour are compared, so a contour never merges with the
            // end of the previous one.
            if (static_cast<int>(ctx->drawPoints.size()) > first &&
                nearlyEqual(ctx->drawPoints.back(), p, ctx->distTol)) {
                continue;
            }
            ctx->drawPoints.push_back(p);
        }
        int count = static_cast<int>(ctx->drawPoints.size()) - first;
        // count > 1 keeps a one-point contour from removing its only point.
        if (count > 1 &&
            nearlyEqual(ctx->drawPoints.back(), ctx->drawPoints[static_cast<size_t>(first)], ctx->distTol)) {
            ctx->drawPoints.pop_back();
            --count;
        }
        if (count > 0) ctx->drawContours.push_back({first, count, c.closed});
    }
}

// Global alpha multiplies the alpha of both paint colours. The paint's own transform already
// includes the state transform when it came from a paint setter; strokeWidth stays 0 except for
// strokes, where nvgStroke sets it.
nvg::DrawStyle makeStyle(NVGcontext* ctx, const NVGpaint& paint) {
    const State& s = ctx->state();
    nvg::DrawStyle st{};
    st.paint = paint;
    st.paint.innerColor.a *= s.alpha;
    st.paint.outerColor.a *= s.alpha;
    st.scissor = s.scissor;
    std::memcpy(st.xform, s.xform, sizeof st.xform);
    st.fringe = ctx->fringe;
    st.strokeWidth = 0;
    st.miterLimit = s.miterLimit;
    return st;
}

// ---- text

float verticalOffset(NVGcontext* ctx, int font, float size, int align) {
    // Ascender and descender are per unit of size. Only the first of top, middle and bottom found
    // in align counts; baseline alignment or no vertical flag leaves the baseline at y.
    if (align & NVG_ALIGN_TOP) return ctx->fonts.ascender(font) * size;
    if (align & NVG_ALIGN_MIDDLE)
        return (ctx->fonts.ascender(font) + ctx->fonts.descender(font)) * 0.5f * size;
    if (align & NVG_ALIGN_BOTTOM) return ctx->fonts.descender(font) * size;
    return 0;
}

// Pixels per unit at which glyphs are rasterised for the current transform.
float glyphScale(NVGcontext* ctx, float size) {
    // The scale in device pixels per unit, rounded to hundredths so that nearly equal transforms
    // ask the atlas for the same pixel size: scale 1.004 at ratio 2 gives 2.008, stored as 2.01. A
    // zero or NaN result becomes 0.01. With size 40 and k = 8 the glyphs would be 320 pixels, so k
    // drops to 6.4.
    float k = std::round(nvg::xformAverageScale(ctx->state().xform) * ctx->devicePxRatio * 100.0f) / 100.0f;
    if (!(k > 0.0f)) k = 0.01f;
    if (size * k > kMaxGlyphPixels) k = kMaxGlyphPixels / size;
    return k;
}

// Lays out a string as the state says; fills run (text, origin, baseline, advance, bounds).
bool layoutText(NVGcontext* ctx, float x, float y, const char* string, const char* end, nvg::TextRun& run) {
    const State& s = ctx->state();
    // A null string fails; a null end means the string runs to its terminating NUL, and an end
    // before the start fails.
    if (string == nullptr) return false;
    if (end == nullptr) end = string + std::strlen(string);
    if (end < string) return false;
    const int font = s.font;
    const float size = s.fontSize;
    run.text = std::string_view(string, static_cast<size_t>(end - string));
    run.x = x;
    run.y = y;
    run.align = s.align;
    run.font = font;
    run.size = size;
    run.advance = 0;
    run.originX = x;
    run.baseline = y;
    // The run is filled with a zero-width result at (x, y) before the font check, so a failing
    // call still leaves defined values.
    run.bounds[0] = run.bounds[2] = x;
    run.bounds[1] = run.bounds[3] = y;
    // An invalid font or a zero or NaN size ends here without layout.
    if (!ctx->fonts.valid(font) || !(size > 0.0f)) return false;

    // layout fills ctx->laid with the glyphs and their pen offsets and returns the total advance.
    run.advance = ctx->fonts.layout(font, size, run.text, ctx->laid);
    // Center is checked before right; left or no horizontal flag keeps the origin at x. With x =
    // 100 and an advance of 40, center gives 80 and right gives 60.
    if (s.align & NVG_ALIGN_CENTER) {
        run.originX = x - run.advance * 0.5f;
    } else if (s.align & NVG_ALIGN_RIGHT) {
        run.originX = x - run.advance;
    }
    run.baseline = y + verticalOffset(ctx, font, size, s.align);

    // Line box, widened by the ink of every glyph as it is rasterised.
    float minx = run.originX, maxx = run.originX + run.advance;
    // The line box starts at the font's ascent and descent around the baseline; glyph boxes come
    // in rasterised pixels and are divided by k to get back to units.
    float miny = run.baseline - ctx->fonts.ascender(font) * size;
    float maxy = run.baseline - ctx->fonts.descender(font) * size;
    const float k = glyphScale(ctx, size);
    for (const nvg::LaidGlyph& g : ctx->laid) {
        const nvg::GlyphBox b = ctx->fonts.glyphBox(font, g.glyph, size * k);
        // Glyphs with an empty box, such as spaces, do not widen the bounds.
        if (b.x1 <= b.x0 || b.y1 <= b.y0) continue;
        minx = std::min(minx, run.originX + g.penX + static_cast<float>(b.x0) / k);
        maxx = std::max(maxx, run.originX + g.penX + static_cast<float>(b.x1) / k);
        miny = std::min(miny, run.baseline + static_cast<float>(b.y0) / k);
        maxy = std::max(maxy, run.baseline + static_cast<float>(b.y1) / k);
    }
    run.bounds[0] = minx, run.bounds[1] = miny, run.bounds[2] = maxx, run.bounds[3] = maxy;
    return true;
}

// Makes sure the atlas texture holds every glyph rasterised so far.
void syncAtlasTexture(NVGcontext* ctx) {
    // The resized flag is taken before anything else so that it is consumed on every sync.
    const bool resized = ctx->atlas.takeResized();
    // With no texture yet, or after the atlas grew, a new texture is made from all its pixels; the
    // old one is retired so that glyphs the frame already queued on it still draw, and the dirty
    // area is cleared because the upload covered it.
    if (ctx->atlasTexture == 0 || resized) {
        retireTexture(ctx, ctx->atlasTexture);
        ctx->atlasTexture = ctx->backend->createTexture(nvg::TextureKind::Alpha, ctx->atlas.width(),
                                                        ctx->atlas.height(), 0, ctx->atlas.pixels());
        ctx->atlas.clearDirty();
        return;
    }
    // The dirty area is x0, y0, x1, y1; it is empty unless x0 < x1 and y0 < y1. Only that
    // rectangle is uploaded, from the pixel buffer of the whole atlas as updateTexture expects.
    const int* d = ctx->atlas.dirty();
    if (d[0] < d[2] && d[1] < d[3]) {
        ctx->backend->updateTexture(ctx->atlasTexture, d[0], d[1], d[2] - d[0], d[3] - d[1],
                                    ctx->atlas.pixels());
    }
    ctx->atlas.clearDirty();
}

void emitGlyphs(NVGcontext* ctx, const nvg::TextRun& run, const nvg::DrawStyle& style) {
    const State& s = ctx->state();
    const float* t = s.xform;
    const float k = glyphScale(ctx, run.size);
    const float pixelSize = run.size * k;
    // Only without rotation or skew and with positive scales are glyph corners snapped to device
    // pixels.
    const bool axisAligned = t[1] == 0.0f && t[2] == 0.0f && t[0] > 0.0f && t[3] > 0.0f;
    const float ratio = ctx->devicePxRatio;

    // The first pass stops at the first glyph the atlas cannot take; the atlas is then reset and
    // the second pass places every glyph that fits, leaving out those that still do not.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ctx->quads.clear();
        bool full = false;
        for (const nvg::LaidGlyph& g : ctx->laid) {
            const nvg::GlyphAtlas::Entry* e = ctx->atlas.get(ctx->fonts, run.font, g.glyph, pixelSize);
            if (e == nullptr) {
                full = true;
                if (attempt == 0) break;
                continue; // a glyph larger than the whole atlas is left out
            }
            // Blank glyphs take no atlas space and get no quad.
            if (e->w == 0 || e->h == 0) continue;
            float x0, y0, x1, y1, x2, y2, x3, y3;
            if (axisAligned) {
                // Whole device pixels, so that the glyph's texels meet the pixels one to one.
                const float dx = std::round((t[0] * (run.originX + g.penX) + t[4]) * ratio);
                const float dy = std::round((t[3] * run.baseline + t[5]) * ratio);
                const float px0 = (dx + static_cast<float>(e->offX)) / ratio;
                const float py0 = (dy + static_cast<float>(e->offY)) / ratio;
                const float px1 = px0 + static_cast<float>(e->w) / ratio;
                const float py1 = py0 + static_cast<float>(e->h) / ratio;
                x0 = px0, y0 = py0, x1 = px1, y1 = py0, x2 = px1, y2 = py1, x3 = px0, y3 = py1;
            } else {
                // Otherwise the glyph box is converted from atlas pixels to local units with k and
                // its four corners are transformed, which can give a rotated or skewed quad.
                const float gx0 = run.originX + g.penX + static_cast<float>(e->offX) / k;
                const float gy0 = run.baseline + static_cast<float>(e->offY) / k;
                const float gx1 = gx0 + static_cast<float>(e->w) / k;
                const float gy1 = gy0 + static_cast<float>(e->h) / k;
                nvg::xformPoint(t, gx0, gy0, x0, y0);
                nvg::xformPoint(t, gx1, gy0, x1, y1);
                nvg::xformPoint(t, gx1, gy1, x2, y2);
                nvg::xformPoint(t, gx0, gy1, x3, y3);
            }
            // Texture coordinates in atlas pixels for now; normalised once the atlas size is final.
            const auto u0 = static_cast<float>(e->x), v0 = static_cast<float>(e->y);
            const auto u1 = static_cast<float>(e->x + e->w), v1 = static_cast<float>(e->y + e->h);
            ctx->quads.push_back({x0, y0, u0, v0});
            ctx->quads.push_back({x1, y1, u1, v0});
            ctx->quads.push_back({x2, y2, u1, v1});
            ctx->quads.push_back({x3, y3, u0, v1});
        }
        // Stop when every glyph was placed or after the second pass.
        if (!full || attempt == 1) break;
        // The atlas is full at its largest size: start a fresh one; the old texture stays valid for
        // what the frame already queued.
        retireTexture(ctx, ctx->atlasTexture);
        ctx->atlasTexture = 0;
        ctx->atlas.reset();
    }
    // The sync comes after both passes so the texture holds every glyph just rasterised, in the
    // fresh atlas if it was reset.
    syncAtlasTexture(ctx);
    if (ctx->atlasTexture == 0 || ctx->quads.empty()) return;
    // Normalising waits until here because the atlas can grow while glyphs are added; in an atlas
    // 512 pixels wide, u = 128 becomes 0.25.
    const float iw = 1.0f / static_cast<float>(ctx->atlas.width());
    const float ih = 1.0f / static_cast<float>(ctx->atlas.height());
    for (nvg::GlyphVertex& v : ctx->quads) {
        v.u *= iw;
        v.v *= ih;
    }
    ctx->backend->glyphs(style, ctx->atlasTexture, ctx->quads);
}

} // namespace

// ---- creation

NVGcontext* nvgCreateWithBackend(nvg::Backend* backend, int /*flags*/) {
    // The back end is owned from the first line, so it is destroyed with the context; a null one
    // yields null.
    std::unique_ptr<nvg::Backend> owned(backend);
    if (!owned) return nullptr;
    auto* ctx = new NVGcontext();
    ctx->backend = std::move(owned);
    ctx->states.resize(1);
    resetState(ctx->states.back());
    ctx->contours.reserve(64);
    ctx->points.reserve(1024);
    return ctx;
}

// inFrame is cleared first so nothing is left waiting; retired textures, the atlas texture and
// every image still registered are deleted before the back end goes with the context.
void nvgDeleteInternal(NVGcontext* ctx) {
    if (ctx == nullptr) return;
    ctx->inFrame = false;
    deleteRetired(ctx);
    if (ctx->atlasTexture != 0) ctx->backend->deleteTexture(ctx->atlasTexture);
    for (int id : ctx->images)
        ctx->backend->deleteTexture(id);
    delete ctx;
}

nvg::Backend* nvgBackendOf(NVGcontext* ctx) {
    return ctx != nullptr ? ctx->backend.get() : nullptr;
}

// ---- colours

NVGcolor nvgRGB(unsigned char r, unsigned char g, unsigned char b) {
    return nvgRGBA(r, g, b, 255);
}

// Each byte is divided by 255, so 128 becomes about 0.502.
NVGcolor nvgRGBA(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f,
            static_cast<float>(a) / 255.0f};
}

NVGcolor nvgRGBAf(float r, float g, float b, float a) {
    return {r, g, b, a};
}

// ---- frames

void nvgBeginFrame(NVGcontext* ctx, float windowWidth, float windowHeight, float devicePixelRatio) {
    // Each frame starts with a single default state and an empty path; whatever the previous frame
    // left on the stack is dropped. The sanitised ratio is the one given to the back end.
    if (ctx == nullptr) return;
    ctx->states.resize(1);
    resetState(ctx->states.back());
    setDevicePixelRatio(ctx, devicePixelRatio);
    ctx->points.clear();
    ctx->contours.clear();
    ctx->inFrame = true;
    ctx->backend->beginFrame(windowWidth, windowHeight, ctx->devicePxRatio);
}

void nvgCancelFrame(NVGcontext* ctx) {
    if (ctx == nullptr) return;
    // The back end finishes the frame before the retired textures, which its queued work may use,
    // are deleted.
    ctx->backend->cancelFrame();
    ctx->inFrame = false;
    deleteRetired(ctx);
}

void nvgEndFrame(NVGcontext* ctx) {
    if (ctx == nullptr) return;
    ctx->backend->endFrame();
    ctx->inFrame = false;
    deleteRetired(ctx);
}

// ---- state

void nvgSave(NVGcontext* ctx) {
    // The new top is a copy of the current one, so changes after a save are undone by the restore.
    if (ctx == nullptr || static_cast<int>(ctx->states.size()) >= kMaxStates) return;
    ctx->states.push_back(ctx->states.back());
}

void nvgRestore(NVGcontext* ctx) {
    if (ctx == nullptr || ctx->states.size() <= 1) return;
    ctx->states.pop_back();
}

// Only the top state is reset; the saved states below it stay.
void nvgReset(NVGcontext* ctx) {
    if (ctx == nullptr) return;
    resetState(ctx->state());
}

void nvgTranslate(NVGcontext* ctx, float x, float y) {
    if (ctx == nullptr) return;
    float t[6];
    nvg::xformTranslate(t, x, y);
    // Only points added after this call are affected, since addPoint transforms each point at
    // once.
    nvg::xformCompose(ctx->state().xform, t, ctx->state().xform);
}

void nvgRotate(NVGcontext* ctx, float angle) {
    if (ctx == nullptr) return;
    float t[6];
    nvg::xformRotate(t, angle);
    nvg::xformCompose(ctx->state().xform, t, ctx->state().xform);
}

void nvgScale(NVGcontext* ctx, float x, float y) {
    if (ctx == nullptr) return;
    float t[6];
    nvg::xformScale(t, x, y);
    nvg::xformCompose(ctx->state().xform, t, ctx->state().xform);
}

// Negative sizes become 0, which gives an empty scissor rather than none. The scissor is kept as
// its centre under the current transform plus half sizes: x 10, y 20, w 100, h 50 gives centre
// (60, 45) and extent (50, 25). Any earlier scissor is replaced.
void nvgScissor(NVGcontext* ctx, float x, float y, float w, float h) {
    if (ctx == nullptr) return;
    State& s = ctx->state();
    w = std::max(0.0f, w);
    h = std::max(0.0f, h);
    float t[6];
    nvg::xformTranslate(t, x + w * 0.5f, y + h * 0.5f);
    nvg::xformCompose(s.scissor.xform, t, s.xform);
    s.scissor.extent[0] = w * 0.5f;
    s.scissor.extent[1] = h * 0.5f;
}

void nvgIntersectScissor(NVGcontext* ctx, float x, float y, float w, float h) {
    if (ctx == nullptr) return;
    State& s = ctx->state();
    // With no scissor yet this is a plain nvgScissor.
    if (s.scissor.extent[0] < 0) {
        nvgScissor(ctx, x, y, w, h);
        return;
    }
    // The current scissor in local coordinates, as its axis-aligned bounding box there.
    float inv[6], p[6];
    // The current scissor is brought into the current local units and replaced by its axis-aligned
    // bounding box there: each half size is the sum of both extents weighted by the absolute
    // matrix entries, so under a quarter turn tex = ey and tey = ex. That box is intersected with
    // the new rectangle, whose negative sizes are normalised; no overlap gives a scissor of zero
    // size.
    nvg::xformInverse(inv, s.xform);
    nvg::xformCompose(p, s.scissor.xform, inv);
    const float ex = s.scissor.extent[0], ey = s.scissor.extent[1];
    const float tex = ex * std::fabs(p[0]) + ey * std::fabs(p[2]);
    const float tey = ex * std::fabs(p[1]) + ey * std::fabs(p[3]);
    const float ax0 = p[4] - tex, ay0 = p[5] - tey, ax1 = p[4] + tex, ay1 = p[5] + tey;
    const float bx0 = std::min(x, x + w), by0 = std::min(y, y + h);
    const float bx1 = std::max(x, x + w), by1 = std::max(y, y + h);
    const float minx = std::max(ax0, bx0), miny = std::max(ay0, by0);
    const float maxx = std::min(ax1, bx1), maxy = std::min(ay1, by1);
    nvgScissor(ctx, minx, miny, std::max(0.0f, maxx - minx), std::max(0.0f, maxy - miny));
}

void nvgResetScissor(NVGcontext* ctx) {
    if (ctx == nullptr) return;
    State& s = ctx->state();
    nvg::xformIdentity(s.scissor.xform);
    // An extent of -1 marks no scissor.
    s.scissor.extent[0] = -1;
    s.scissor.extent[1] = -1;
}

void nvgGlobalAlpha(NVGcontext* ctx, float alpha) {
    if (ctx == nullptr) return;
    // Alpha is kept in 0 to 1.
    ctx->state().alpha = clampf(alpha, 0, 1);
}

void nvgStrokeColor(NVGcontext* ctx, NVGcolor color) {
    if (ctx == nullptr) return;
    ctx->state().stroke = colorPaint(color);
}

void nvgStrokePaint(NVGcontext* ctx, NVGpaint paint) {
    if (ctx == nullptr) return;
    State& s = ctx->state();
    s.stroke = paint;
    // The paint's transform is combined with the current one now, so later transform changes do
    // not move the paint.
    nvg::xformCompose(s.stroke.xform, paint.xform, s.xform);
}

void nvgFillColor(NVGcontext* ctx, NVGcolor color) {
    if (ctx == nullptr) return;
    ctx->state().fill = colorPaint(color);
}

void nvgFillPaint(NVGcontext* ctx, NVGpaint paint) {
    if (ctx == nullptr) return;
    State& s = ctx->state();
    s.fill = paint;
    nvg::xformCompose(s.fill.xform, paint.xform, s.xform);
}

void nvgStrokeWidth(NVGcontext* ctx, float width) {
    if (ctx == nullptr) return;
    // A negative width becomes 0, and so does an infinite or NaN one.
    ctx->state().strokeWidth = std::isfinite(width) ? std::max(0.0f, width) : 0.0f;
}

// ---- paints

NVGpaint nvgLinearGradient(NVGcontext* /*ctx*/, float sx, float sy, float ex, float ey, NVGcolor icol,
                           NVGcolor ocol) {
    // A box far larger than any frame whose near edge passes through the midpoint, across the
    // direction of the gradient; the feather spans the whole length, so the colour runs from the start
    // point to the end point.
    constexpr float kFar = 1e5f;
    // From (0,0) to (0,100): len 100, direction (0,1), midpoint (0,50), box centre (0,-99950) with
    // half size 1e5 so its edge lies at y = 50, feather 100. When the points coincide the
    // direction is taken straight down and the feather is 1.
    NVGpaint p{};
    float dx = ex - sx, dy = ey - sy;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len > 1e-4f) {
        dx /= len, dy /= len;
    } else {
        dx = 0, dy = 1;
    }
    const float mx = (sx + ex) * 0.5f, my = (sy + ey) * 0.5f;
    // Local x runs across the gradient, local y along it.
    p.xform[0] = dy, p.xform[1] = -dx, p.xform[2] = dx, p.xform[3] = dy;
    p.xform[4] = mx - dx * kFar, p.xform[5] = my - dy * kFar;
    p.extent[0] = kFar, p.extent[1] = kFar;
    p.radius = 0;
    p.feather = std::max(1.0f, len);
    p.innerColor = icol;
    p.outerColor = ocol;
    return p;
}

NVGpaint nvgRadialGradient(NVGcontext* /*ctx*/, float cx, float cy, float inr, float outr, NVGcolor icol,
                           NVGcolor ocol) {
    // A circle of the mean radius whose edge is blurred from the inner to the outer radius.
    NVGpaint p{};
    // From radius 10 to 30: r = 20 and feather 20. The feather never goes below 1.
    const float r = (inr + outr) * 0.5f;
    nvg::xformTranslate(p.xform, cx, cy);
    p.extent[0] = r, p.extent[1] = r;
    p.radius = r;
    p.feather = std::max(1.0f, outr - inr);
    p.innerColor = icol;
    p.outerColor = ocol;
    return p;
}

NVGpaint nvgBoxGradient(NVGcontext* /*ctx*/, float x, float y, float w, float h, float r, float f,
                        NVGcolor icol, NVGcolor ocol) {
    NVGpaint p{};
    // The paint is the rectangle's centre and half sizes with corner radius r; the feather never
    // goes below 1.
    nvg::xformTranslate(p.xform, x + w * 0.5f, y + h * 0.5f);
    p.extent[0] = w * 0.5f, p.extent[1] = h * 0.5f;
    p.radius = r;
    p.feather = std::max(1.0f, f);
    p.innerColor = icol;
    p.outerColor = ocol;
    return p;
}

NVGpaint nvgImagePattern(NVGcontext* /*ctx*/, float ox, float oy, float ex, float ey, float angle, int image,
                         float alpha) {
    // The pattern's transform is the rotation with the origin placed at (ox, oy); the state
    // transform is added only when the paint is set. The tint is white with the given alpha.
    NVGpaint p{};
    nvg::xformRotate(p.xform, angle);
    p.xform[4] = ox, p.xform[5] = oy;
    p.extent[0] = ex, p.extent[1] = ey;
    p.radius = 0;
    p.feather = 0;
    p.innerColor = p.outerColor = nvgRGBAf(1, 1, 1, alpha);
    p.image = image;
    return p;
}

// ---- images

int nvgCreateImageRGBA(NVGcontext* ctx, int w, int h, int imageFlags, const unsigned char* data) {
    // Each side must be 1 to 16384; the id is registered only when the back end returns a positive
    // one.
    if (ctx == nullptr || w <= 0 || h <= 0 || w > 16384 || h > 16384) return 0;
    const int id = ctx->backend->createTexture(nvg::TextureKind::Rgba, w, h, imageFlags, data);
    if (id > 0) ctx->images.insert(id);
    return id;
}

int nvgCreateImageMem(NVGcontext* ctx, int imageFlags, const unsigned char* data, int ndata) {
    if (ctx == nullptr || data == nullptr || ndata <= 0) return 0;
    int w = 0, h = 0, n = 0;
    // Pixels are always decoded to four channels and freed after the image is made, whether or not
    // that succeeds.
    unsigned char* pixels = stbi_load_from_memory(data, ndata, &w, &h, &n, 4);
    if (pixels == nullptr) return 0;
    // Each colour becomes c * a / 255, rounded: c = 200 and a = 128 give (25600 + 127) / 255 =
    // 100.
    if (imageFlags & NVG_IMAGE_PREMULTIPLIED) {
        // Decoded PNG pixels carry straight alpha; the image is kept premultiplied.
        const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
        for (size_t i = 0; i < count; ++i) {
            unsigned char* px = pixels + i * 4;
            const unsigned a = px[3];
            for (int c = 0; c < 3; ++c)
                px[c] = static_cast<unsigned char>((px[c] * a + 127u) / 255u);
        }
    }
    const int id = nvgCreateImageRGBA(ctx, w, h, imageFlags, pixels);
    stbi_image_free(pixels);
    return id;
}

void nvgUpdateImage(NVGcontext* ctx, int image, const unsigned char* data) {
    // The whole image is replaced, at the size the back end reports; unknown ids and null data do
    // nothing.
    if (ctx == nullptr || data == nullptr || ctx->images.count(image) == 0) return;
    int w = 0, h = 0;
    if (!ctx->backend->textureSize(image, &w, &h)) return;
    ctx->backend->updateTexture(image, 0, 0, w, h, data);
}

void nvgImageSize(NVGcontext* ctx, int image, int* w, int* h) {
    int iw = 0, ih = 0;
    // Unknown ids report 0 by 0, and either output pointer may be null.
    if (ctx != nullptr && ctx->images.count(image) != 0) ctx->backend->textureSize(image, &iw, &ih);
    if (w != nullptr) *w = iw;
    if (h != nullptr) *h = ih;
}

void nvgDeleteImage(NVGcontext* ctx, int image) {
    // erase finds nothing for unknown or already deleted ids, so a second delete does nothing; the
    // texture is retired, not deleted, so a frame in progress can still draw it.
    if (ctx == nullptr || ctx->images.erase(image) == 0) return;
    retireTexture(ctx, image);
}

// ---- paths

void nvgBeginPath(NVGcontext* ctx) {
    if (ctx == nullptr) return;
    ctx->points.clear();
    ctx->contours.clear();
}

void nvgMoveTo(NVGcontext* ctx, float x, float y) {
    if (ctx == nullptr) return;
    // Each move starts a new contour, so consecutive moves leave one-point contours, which
    // cleanPath keeps.
    startContour(ctx);
    addPoint(ctx, x, y);
}

void nvgLineTo(NVGcontext* ctx, float x, float y) {
    if (ctx == nullptr) return;
    if (ctx->contours.empty()) {
        // No current point: the line starts where it ends.
        nvgMoveTo(ctx, x, y);
        return;
    }
    if (ctx->contours.back().closed) {
        // After a close the next segment starts a new sub-path at the closed one's start.
        const nvg::Point start = ctx->points[static_cast<size_t>(ctx->contours.back().first)];
        startContour(ctx);
        ctx->points.push_back(start);
        ctx->contours.back().count++;
    }
    addPoint(ctx, x, y);
}

void nvgClosePath(NVGcontext* ctx) {
    if (ctx == nullptr || ctx->contours.empty()) return;
    // Only the flag is set; no point is added, and the next lineTo starts a new contour at this
    // one's start.
    ctx->contours.back().closed = true;
}

void nvgRect(NVGcontext* ctx, float x, float y, float w, float h) {
    if (ctx == nullptr) return;
    startContour(ctx);
    addPoint(ctx, x, y);
    addPoint(ctx, x, y + h);
    addPoint(ctx, x + w, y + h);
    addPoint(ctx, x + w, y);
    ctx->contours.back().closed = true;
}

void nvgRoundedRect(NVGcontext* ctx, float x, float y, float w, float h, float r) {
    if (ctx == nullptr) return;
    // Negative sizes are normalised and the radius limited to half the shorter side; a radius
    // below 0.1, or NaN, gives a plain rectangle.
    if (w < 0) x += w, w = -w;
    if (h < 0) y += h, h = -h;
    r = std::min(r, std::min(w, h) * 0.5f);
    if (!(r >= 0.1f)) {
        nvgRect(ctx, x, y, w, h);
        return;
    }
    // Each corner gets n + 1 points, starting at the left edge of the top-left corner and going
    // round through top, right and bottom; where straight edges have zero length, the equal points
    // meeting there are removed by cleanPath.
    const int n = arcSegments(ctx, r, kPi * 0.5f, 2);
    startContour(ctx);
    addArc(ctx, x + r, y + r, r, kPi, kPi * 1.5f, n);
    addArc(ctx, x + w - r, y + r, r, -kPi * 0.5f, 0, n);
    addArc(ctx, x + w - r, y + h - r, r, 0, kPi * 0.5f, n);
    addArc(ctx, x + r, y + h - r, r, kPi * 0.5f, kPi, n);
    ctx->contours.back().closed = true;
}

void nvgCircle(NVGcontext* ctx, float cx, float cy, float r) {
    if (ctx == nullptr) return;
    // At least 8 segments. n - 1 steps from 0 to 2π(n-1)/n give n points a full step apart, ending
    // one step short of 2π, so the first point is not repeated: for n = 8, eight points 45° apart,
    // the last at 315°.
    const int n = arcSegments(ctx, r, 2.0f * kPi, 8);
    startContour(ctx);
    addArc(ctx, cx, cy, r, 0, 2.0f * kPi * static_cast<float>(n - 1) / static_cast<float>(n), n - 1);
    ctx->contours.back().closed = true;
}

void nvgFill(NVGcontext* ctx) {
    if (ctx == nullptr) return;
    cleanPath(ctx);
    // The path is kept after a fill, so the same path can be stroked next.
    const nvg::DrawStyle style = makeStyle(ctx, ctx->state().fill);
    ctx->backend->fill(style, {ctx->drawPoints, ctx->drawContours});
}

void nvgStroke(NVGcontext* ctx) {
    if (ctx == nullptr) return;
    cleanPath(ctx);
    const State& s = ctx->state();
    nvg::DrawStyle style = makeStyle(ctx, s.stroke);
    // The width is scaled to frame units and kept between 0 and 200: width 2 under a scale of 3
    // gives 6.
    style.strokeWidth = clampf(s.strokeWidth * nvg::xformAverageScale(s.xform), 0, 200);
    ctx->backend->stroke(style, {ctx->drawPoints, ctx->drawContours});
}

// ---- fonts and text

int nvgCreateFont(NVGcontext* ctx, const char* name, const char* filename) {
    // -1 for a null context; otherwise the font store's answer.
    if (ctx == nullptr) return -1;
    return ctx->fonts.addFile(name, filename);
}

int nvgCreateFontMem(NVGcontext* ctx, const char* name, const unsigned char* data, int ndata) {
    // A negative size is rejected before the conversion to size_t.
    if (ctx == nullptr || ndata < 0) return -1;
    return ctx->fonts.addMemory(name, data, static_cast<std::size_t>(ndata));
}

int nvgFindFont(NVGcontext* ctx, const char* name) {
    if (ctx == nullptr) return -1;
    return ctx->fonts.find(name);
}

void nvgFontSize(NVGcontext* ctx, float size) {
    if (ctx == nullptr) return;
    // A zero size, the result for negative, infinite or NaN input, makes layoutText fail, so text
    // draws nothing.
    ctx->state().fontSize = std::isfinite(size) ? std::max(0.0f, size) : 0.0f;
}

void nvgFontFaceId(NVGcontext* ctx, int font) {
    if (ctx == nullptr) return;
    // The id is not checked here; layoutText checks it and fails for an invalid font.
    ctx->state().font = font;
}

void nvgTextAlign(NVGcontext* ctx, int align) {
    if (ctx == nullptr) return;
    ctx->state().align = align;
}

float nvgText(NVGcontext* ctx, float x, float y, const char* string, const char* end) {
    // Returns x when nothing was laid out, otherwise the end of the text: center alignment at x =
    // 100 with an advance of 40 returns 120. Every laid out run is reported to the back end; glyph
    // quads follow only for back ends that draw glyphs and when the layout produced glyphs.
    if (ctx == nullptr) return x;
    nvg::TextRun run{};
    if (!layoutText(ctx, x, y, string, end, run)) return x;
    const nvg::DrawStyle style = makeStyle(ctx, ctx->state().fill);
    ctx->backend->text(style, run);
    if (ctx->backend->drawsGlyphs() && !ctx->laid.empty()) emitGlyphs(ctx, run, style);
    return run.originX + run.advance;
}

// Works with a null context. On failure the bounds collapse to (x, y) and the advance is 0.
float nvgTextBounds(NVGcontext* ctx, float x, float y, const char* string, const char* end, float* bounds) {
    nvg::TextRun run{};
    const bool ok = ctx != nullptr && layoutText(ctx, x, y, string, end, run);
    if (bounds != nullptr) {
        if (ok) {
            std::memcpy(bounds, run.bounds, sizeof run.bounds);
        } else {
            bounds[0] = bounds[2] = x;
            bounds[1] = bounds[3] = y;
        }
    }
    return ok ? run.advance : 0.0f;
}
