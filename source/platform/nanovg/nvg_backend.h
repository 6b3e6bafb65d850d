// What a drawing back end receives from the context. The context flattens paths into contours in frame
// units (after the transform) and resolves paints and scissors; the back end draws or records them.
#pragma once

#include "platform/nanovg/nanovg.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace nvg {

struct Point {
    float x, y;
};

// A flattened sub-path: count points starting at first in the call's point array.
struct Contour {
    int first;
    int count;
    bool closed;
};

// The scissor in frame units: a rectangle of half size extent around the origin of xform.
// extent[0] < 0 means no scissor.
struct Scissor {
    float xform[6];
    float extent[2];
};

// Everything common to one fill or stroke.
struct DrawStyle {
    NVGpaint paint; // xform already multiplied by the state transform, global alpha applied
    Scissor scissor;
    float xform[6];    // the state transform at the time of the call
    float fringe;      // width of the antialiasing ramp in frame units (one pixel)
    float strokeWidth; // in frame units; strokes only
    float miterLimit;
};

struct PathData {
    std::span<const Point> points;
    std::span<const Contour> contours;
};

// A vertex of glyph geometry: frame position, texture coordinate in the glyph atlas.
struct GlyphVertex {
    float x, y, u, v;
};

// What a text call laid out, in the units of the call (before the transform).
struct TextRun {
    std::string_view text;
    float x, y;      // the position given to the call
    float originX;   // the start of the text after horizontal alignment
    float baseline;  // the baseline after vertical alignment
    float advance;   // width of the laid out text
    float bounds[4]; // as nvgTextBounds reports
    int align;
    int font;
    float size;
};

enum class TextureKind { Alpha, Rgba };

class Backend {
public:
    virtual ~Backend() = default;

    // Textures: ids are positive, 0 means failure. Data is tightly packed, 1 or 4 bytes a pixel.
    virtual int createTexture(TextureKind kind, int w, int h, int imageFlags, const unsigned char* data) = 0;
    // Updates the rectangle (x, y, w, h) from data laid out as the whole texture.
    virtual bool updateTexture(int id, int x, int y, int w, int h, const unsigned char* data) = 0;
    virtual bool textureSize(int id, int* w, int* h) const = 0;
    virtual void deleteTexture(int id) = 0;
    // Copies the rectangle (x, y, w, h) of the current framebuffer (rows counted from the bottom) into
    // the same place of texture `id`; false when the back end has no framebuffer or no such texture.
    virtual bool copyFramebufferToTexture(int /*id*/, int /*x*/, int /*y*/, int /*w*/, int /*h*/) {
        return false;
    }
    // Copies the rectangle (x, y, w, h) of texture `id` into the same place of the current framebuffer,
    // pixel for pixel; false when the back end cannot.
    virtual bool copyTextureToFramebuffer(int /*id*/, int /*x*/, int /*y*/, int /*w*/, int /*h*/) {
        return false;
    }
    // Limits what later frames draw to the rectangle (x, y, w, h) of the framebuffer; w <= 0 lifts it.
    virtual void clipFramebuffer(int /*x*/, int /*y*/, int /*w*/, int /*h*/) {}

    virtual void beginFrame(float width, float height, float devicePixelRatio) = 0;
    virtual void cancelFrame() = 0;
    virtual void endFrame() = 0;

    virtual void fill(const DrawStyle& style, const PathData& path) = 0;
    virtual void stroke(const DrawStyle& style, const PathData& path) = 0;

    // Text: every call reports its run; back ends that draw pixels also get the glyph quads
    // (four vertices each: top left, top right, bottom right, bottom left) on the atlas texture.
    virtual bool drawsGlyphs() const = 0;
    virtual void text(const DrawStyle& style, const TextRun& run) = 0;
    virtual void glyphs(const DrawStyle& style, int atlasTexture, std::span<const GlyphVertex> quads) = 0;
};

} // namespace nvg

// Creates a context drawing through the given back end (null on failure); the context owns it.
NVGcontext* nvgCreateWithBackend(nvg::Backend* backend, int flags);
void nvgDeleteInternal(NVGcontext* ctx);
nvg::Backend* nvgBackendOf(NVGcontext* ctx);
