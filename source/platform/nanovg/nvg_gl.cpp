// OpenGL 2.1 back end. Every frame's geometry goes into one vertex buffer and one index buffer; draw
// calls with the same shader state that follow each other are merged into one. Fills that are not a
// single convex polygon are drawn by counting windings in the stencil buffer (nonzero rule) and then
// covering the counted area; strokes can be drawn through the stencil buffer so that they blend once.
//
// Each kind of draw has a fragment program of its own (a plain colour, a gradient, an image of each
// kind, glyphs; with or without a scissor), made when it is first needed: a software rasteriser runs
// the whole program for every pixel, whatever branches a general one would skip, so a solid fill
// costs a fraction of what it would cost in a program that can do everything. The stencil passes that
// only count or clear have a program that computes nothing.
#include "platform/nanovg/nanovg_gl.h"
#include "platform/nanovg/nvg_backend.h"
#include "platform/nanovg/nvg_geometry.h"
#include "platform/nanovg/nvg_math.h"

#include <glad/gl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <vector>

namespace nvg {
namespace {

const char* const kVertexShader = R"(#version 120
uniform vec2 viewSize;
attribute vec2 vertex;
attribute vec2 tcoord;
attribute vec4 color;
varying vec2 fpos;
varying vec2 ftcoord;
varying vec4 fcolor;
void main() {
    fpos = vertex;
    ftcoord = tcoord;
    fcolor = color;
    gl_Position = vec4(2.0 * vertex.x / viewSize.x - 1.0, 1.0 - 2.0 * vertex.y / viewSize.y, 0.0, 1.0);
}
)";

// frag[0..2]: frame-to-scissor transform (columns); frag[3..5]: frame-to-paint transform (columns);
// frag[6], frag[7]: inner and outer colour (premultiplied); frag[8]: scissor half size, scissor ramp
// scale; frag[9]: paint half size (or image size), corner radius, feather; frag[10]: the coverage
// threshold in z. A program is this source after the lines that define its variant: PAINT (0 the
// vertex colour, 1 a gradient, 2 an image), IMAGE_KIND (0 premultiplied RGBA, 1 straight RGBA,
// 2 alpha), GLYPH (coverage from the glyph texture), SCISSOR, THRESHOLD (fragments below the
// threshold's coverage are discarded) and STENCIL_ONLY (nothing but a fragment).
//
// Glyph vertices carry their texture coordinate (u, v) as (u, v + 2): the vertex-colour program
// takes the coverage of a vertex whose second coordinate is above 1.5 from the glyph texture, of any
// other from the geometry's ramps, so that text and the fills and strokes around it, one colour per
// vertex, go into the same draw.
const char* const kFragmentShader = R"(
uniform vec4 frag[11];
uniform sampler2D tex;
varying vec2 fpos;
varying vec2 ftcoord;
varying vec4 fcolor;

float roundedBoxDistance(vec2 p, vec2 halfSize, float radius) {
    vec2 d = abs(p) - (halfSize - vec2(radius));
    return min(max(d.x, d.y), 0.0) + length(max(d, 0.0)) - radius;
}

void main() {
#if STENCIL_ONLY
    gl_FragColor = vec4(0.0);
#else
#if GLYPH
    float coverage = texture2D(tex, vec2(ftcoord.x, ftcoord.y - 2.0)).a;
#elif PAINT == 0
    float coverage = ftcoord.y > 1.5 ? texture2D(tex, vec2(ftcoord.x, ftcoord.y - 2.0)).a
                                     : clamp(ftcoord.x, 0.0, 1.0) * clamp(ftcoord.y, 0.0, 1.0);
#else
    float coverage = clamp(ftcoord.x, 0.0, 1.0) * clamp(ftcoord.y, 0.0, 1.0);
#endif
#if THRESHOLD
    if (coverage < frag[10].z) discard;
#endif
#if SCISSOR
    mat3 scissorMat = mat3(frag[0].xyz, frag[1].xyz, frag[2].xyz);
    vec2 sc = vec2(0.5) - (abs((scissorMat * vec3(fpos, 1.0)).xy) - frag[8].xy) * frag[8].zw;
    coverage *= clamp(sc.x, 0.0, 1.0) * clamp(sc.y, 0.0, 1.0);
#endif
#if PAINT == 0
    vec4 paint = vec4(1.0);
#else
    mat3 paintMat = mat3(frag[3].xyz, frag[4].xyz, frag[5].xyz);
#if PAINT == 1
    vec2 p = (paintMat * vec3(fpos, 1.0)).xy;
    float t = clamp((roundedBoxDistance(p, frag[9].xy, frag[9].z) + frag[9].w * 0.5) / frag[9].w, 0.0, 1.0);
    vec4 paint = mix(frag[6], frag[7], t);
#else
    vec2 p = (paintMat * vec3(fpos, 1.0)).xy / frag[9].xy;
    vec4 texel = texture2D(tex, p);
#if IMAGE_KIND == 2
    texel = vec4(texel.a);
#elif IMAGE_KIND == 1
    texel = vec4(texel.rgb * texel.a, texel.a);
#endif
    vec4 paint = texel * frag[6];
#endif
#endif
    gl_FragColor = paint * vec4(fcolor.rgb * fcolor.a, fcolor.a) * coverage;
#endif
}
)";

constexpr int kUniformVectors = 11;
constexpr float kGlyphCoordinateOffset = 2.0f;
constexpr GLuint kAttrVertex = 0, kAttrTcoord = 1, kAttrColor = 2;

struct FragUniforms {
    float v[kUniformVectors][4];
};

// A fragment program's variant, as bits.
enum ProgramBits : unsigned {
    kPaintGradient = 1u,    // PAINT 1
    kPaintImage = 2u,       // PAINT 2
    kImageStraight = 4u,    // IMAGE_KIND 1
    kImageAlpha = 8u,       // IMAGE_KIND 2
    kProgramGlyph = 16u,    // GLYPH
    kProgramScissor = 32u,  // SCISSOR
    kProgramThreshold = 64u // THRESHOLD
};
constexpr unsigned kNumPrograms = 128;
// The program of the passes that only count or clear in the stencil buffer.
constexpr unsigned kStencilProgram = kNumPrograms;

struct Program {
    GLuint name = 0;
    bool tried = false; // made, or failed to be made
    GLint viewSize = -1, frag = -1, tex = -1;
};

enum class CallType { Triangles, StencilFill, StencilStroke };

struct Call {
    CallType type;
    unsigned program;
    GLuint texture;
    int uniforms;
    int thresholdUniforms; // stencil strokes: the first pass, which keeps only full coverage
    uint32_t first, count; // triangles / stencil fans / stroke
    uint32_t fringeFirst, fringeCount;
    uint32_t coverFirst, coverCount;
};

struct Texture {
    GLuint name;
    int w, h;
    TextureKind kind;
    int flags;
};

Rgba8 toRgba8(NVGcolor c, float alphaScale) {
    auto q = [](float v) {
        v = std::clamp(v, 0.0f, 1.0f);
        return static_cast<uint8_t>(v * 255.0f + 0.5f);
    };
    return {q(c.r), q(c.g), q(c.b), q(c.a * alphaScale)};
}

void putColumns(FragUniforms& u, int at, const float* t) {
    u.v[at][0] = t[0], u.v[at][1] = t[1], u.v[at][2] = 0, u.v[at][3] = 0;
    u.v[at + 1][0] = t[2], u.v[at + 1][1] = t[3], u.v[at + 1][2] = 0, u.v[at + 1][3] = 0;
    u.v[at + 2][0] = t[4], u.v[at + 2][1] = t[5], u.v[at + 2][2] = 1, u.v[at + 2][3] = 0;
}

void putPremultiplied(FragUniforms& u, int at, NVGcolor c) {
    u.v[at][0] = c.r * c.a, u.v[at][1] = c.g * c.a, u.v[at][2] = c.b * c.a, u.v[at][3] = c.a;
}

class GlBackend final : public Backend {
public:
    GlBackend(const GladGLContext* gl, int flags) : gl_(*gl), flags_(flags) {}

    ~GlBackend() override {
        for (auto& [id, t] : textures_)
            gl_.DeleteTextures(1, &t.name);
        if (vertexBuffer_ != 0) gl_.DeleteBuffers(1, &vertexBuffer_);
        if (indexBuffer_ != 0) gl_.DeleteBuffers(1, &indexBuffer_);
        if (readFramebuffer_ != 0 && gl_.DeleteFramebuffers != nullptr)
            gl_.DeleteFramebuffers(1, &readFramebuffer_);
        for (Program& program : programs_)
            if (program.name != 0) gl_.DeleteProgram(program.name);
        if (vertexShader_ != 0) gl_.DeleteShader(vertexShader_);
    }

    bool init() {
        vertexShader_ = compile(GL_VERTEX_SHADER, kVertexShader);
        if (vertexShader_ == 0) return false;
        gl_.GenBuffers(1, &vertexBuffer_);
        gl_.GenBuffers(1, &indexBuffer_);
        // The programs of a plain fill and of the stencil passes show that the others will build too.
        return program(0) != nullptr && program(kStencilProgram) != nullptr && vertexBuffer_ != 0 &&
               indexBuffer_ != 0;
    }

    // ---- textures

    int createTexture(TextureKind kind, int w, int h, int imageFlags, const unsigned char* data) override {
        if (w <= 0 || h <= 0) return 0;
        Texture t{0, w, h, kind, imageFlags};
        gl_.GenTextures(1, &t.name);
        if (t.name == 0) return 0;
        const int bpp = kind == TextureKind::Rgba ? 4 : 1;
        std::vector<unsigned char> zeros;
        if (data == nullptr) {
            zeros.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * bpp, 0);
            data = zeros.data();
        }
        gl_.BindTexture(GL_TEXTURE_2D, t.name);
        gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        const bool nearest = (imageFlags & NVG_IMAGE_NEAREST) != 0;
        const bool mipmaps = kind == TextureKind::Rgba && !nearest;
        gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                          nearest ? GL_NEAREST : (mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR));
        gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
        gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        if (mipmaps) gl_.TexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
        const GLenum format = kind == TextureKind::Rgba ? GL_RGBA : GL_ALPHA;
        gl_.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), w, h, 0, format, GL_UNSIGNED_BYTE, data);
        gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl_.BindTexture(GL_TEXTURE_2D, 0);
        const int id = nextTexture_++;
        textures_.emplace(id, t);
        return id;
    }

    bool updateTexture(int id, int x, int y, int w, int h, const unsigned char* data) override {
        auto it = textures_.find(id);
        if (it == textures_.end() || data == nullptr) return false;
        const Texture& t = it->second;
        x = std::max(0, x), y = std::max(0, y);
        w = std::min(w, t.w - x), h = std::min(h, t.h - y);
        if (w <= 0 || h <= 0) return true;
        const GLenum format = t.kind == TextureKind::Rgba ? GL_RGBA : GL_ALPHA;
        gl_.BindTexture(GL_TEXTURE_2D, t.name);
        gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl_.PixelStorei(GL_UNPACK_ROW_LENGTH, t.w);
        gl_.PixelStorei(GL_UNPACK_SKIP_PIXELS, x);
        gl_.PixelStorei(GL_UNPACK_SKIP_ROWS, y);
        gl_.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, format, GL_UNSIGNED_BYTE, data);
        gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl_.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        gl_.PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        gl_.PixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        gl_.BindTexture(GL_TEXTURE_2D, 0);
        return true;
    }

    bool textureSize(int id, int* w, int* h) const override {
        auto it = textures_.find(id);
        if (it == textures_.end()) return false;
        *w = it->second.w;
        *h = it->second.h;
        return true;
    }

    bool copyFramebufferToTexture(int id, int x, int y, int w, int h) override {
        auto it = textures_.find(id);
        if (it == textures_.end() || it->second.kind != TextureKind::Rgba) return false;
        const Texture& t = it->second;
        x = std::max(0, x), y = std::max(0, y);
        w = std::min(w, t.w - x), h = std::min(h, t.h - y);
        if (w <= 0 || h <= 0) return true;
        gl_.BindTexture(GL_TEXTURE_2D, t.name);
        gl_.CopyTexSubImage2D(GL_TEXTURE_2D, 0, x, y, x, y, w, h);
        gl_.BindTexture(GL_TEXTURE_2D, 0);
        return true;
    }

    bool copyTextureToFramebuffer(int id, int x, int y, int w, int h) override {
        auto it = textures_.find(id);
        if (it == textures_.end() || it->second.kind != TextureKind::Rgba || !framebufferObjects())
            return false;
        const Texture& t = it->second;
        x = std::max(0, x), y = std::max(0, y);
        w = std::min(w, t.w - x), h = std::min(h, t.h - y);
        if (w <= 0 || h <= 0) return true;
        if (readFramebuffer_ == 0) gl_.GenFramebuffers(1, &readFramebuffer_);
        if (readFramebuffer_ == 0) return false;
        GLint drawFramebuffer = 0;
        gl_.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
        gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
        // The texture stays attached from one copy to the next (attaching is not free).
        if (readTexture_ != t.name) {
            gl_.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.name, 0);
            readTexture_ = t.name;
            readComplete_ = gl_.CheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        }
        if (readComplete_) {
            applyClip();
            gl_.BlitFramebuffer(x, y, x + w, y + h, x, y, x + w, y + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            gl_.Disable(GL_SCISSOR_TEST);
        }
        gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
        return readComplete_;
    }

    void clipFramebuffer(int x, int y, int w, int h) override {
        clip_[0] = x, clip_[1] = y, clip_[2] = w, clip_[3] = h;
    }

    void deleteTexture(int id) override {
        auto it = textures_.find(id);
        if (it == textures_.end()) return;
        if (readTexture_ != 0 && readTexture_ == it->second.name) {
            // Detached first: the framebuffer would keep the texture's storage alive.
            GLint readBinding = 0;
            gl_.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readBinding);
            gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
            gl_.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
            gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readBinding));
            readTexture_ = 0;
            readComplete_ = false;
        }
        gl_.DeleteTextures(1, &it->second.name);
        textures_.erase(it);
    }

    // ---- frames

    void beginFrame(float width, float height, float /*devicePixelRatio*/) override {
        viewWidth_ = width;
        viewHeight_ = height;
        reset();
    }

    void cancelFrame() override { reset(); }

    void endFrame() override {
        if (!calls_.empty() && !mesh_.indices.empty()) render();
        reset();
    }

    // ---- drawing

    void fill(const DrawStyle& style, const PathData& path) override {
        contours_.clear();
        for (const Contour& c : path.contours) {
            if (c.count >= 3) contours_.push_back(c);
        }
        if (contours_.empty()) return;
        Setup su;
        if (!setup(style, false, 1.0f, su)) return;
        const PathData shape{path.points, contours_};
        const float fringe = antialias() ? style.fringe : 0.0f;

        if (contours_.size() == 1 &&
            isConvex(&path.points[static_cast<size_t>(contours_[0].first)], contours_[0].count)) {
            const auto first = static_cast<uint32_t>(mesh_.indices.size());
            addConvexFill(mesh_, &path.points[static_cast<size_t>(contours_[0].first)], contours_[0].count,
                          fringe, su.color);
            addTriangles(su, first);
            return;
        }

        Call call{};
        call.type = CallType::StencilFill;
        call.program = su.program;
        call.texture = su.texture;
        call.uniforms = pushUniforms(su.uniforms);
        call.thresholdUniforms = call.uniforms;
        call.first = static_cast<uint32_t>(mesh_.indices.size());
        addStencilFans(mesh_, shape, su.color);
        call.count = static_cast<uint32_t>(mesh_.indices.size()) - call.first;
        call.fringeFirst = static_cast<uint32_t>(mesh_.indices.size());
        if (fringe > 0) {
            // A ramp on both sides of every edge; the stencil test keeps only its outer half.
            const StrokeParams ramp{fringe * 0.5f, 0.5f, 0.0f, 10.0f};
            for (const Contour& c : contours_) {
                addStrokeContour(mesh_, &path.points[static_cast<size_t>(c.first)], c.count, true, ramp,
                                 su.color);
            }
        }
        call.fringeCount = static_cast<uint32_t>(mesh_.indices.size()) - call.fringeFirst;
        float bounds[4];
        pathBounds(shape, bounds);
        const double boundsArea = (static_cast<double>(bounds[2] - bounds[0]) + 2.0 * fringe) *
                                  (static_cast<double>(bounds[3] - bounds[1]) + 2.0 * fringe);
        if (stencilFanArea(shape) < boundsArea) {
            // Many small contours (or a compact shape): the fans themselves reach every counted pixel
            // and touch fewer pixels than the bounding rectangle would.
            call.coverFirst = call.first;
            call.coverCount = call.count;
        } else {
            call.coverFirst = static_cast<uint32_t>(mesh_.indices.size());
            addBoundsQuad(mesh_, shape, fringe, su.color);
            call.coverCount = static_cast<uint32_t>(mesh_.indices.size()) - call.coverFirst;
        }
        calls_.push_back(call);
    }

    void stroke(const DrawStyle& style, const PathData& path) override {
        float width = style.strokeWidth;
        if (!(width > 0.0f) || path.contours.empty()) return;
        const bool aa = antialias();
        float alphaScale = 1.0f;
        StrokeParams params{};
        if (aa) {
            const float fringe = style.fringe;
            if (width < fringe) {
                // A line thinner than a pixel is drawn one pixel wide with its coverage scaled down.
                alphaScale = width / fringe;
                width = fringe;
            }
            params.halfWidth = width * 0.5f + fringe * 0.5f;
            params.centerCov = params.halfWidth / fringe;
            params.capExtent = fringe * 0.5f;
        } else {
            params.halfWidth = width * 0.5f;
            params.centerCov = 1.0f;
            params.capExtent = 0.0f;
        }
        params.miterLimit = style.miterLimit;
        Setup su;
        if (!setup(style, false, alphaScale, su)) return;
        if (!aa) {
            // Without a ramp the edge vertices need full coverage too.
            su.edgeFull = true;
        }

        const auto first = static_cast<uint32_t>(mesh_.indices.size());
        const auto firstVertex = mesh_.vertices.size();
        for (const Contour& c : path.contours) {
            addStrokeContour(mesh_, &path.points[static_cast<size_t>(c.first)], c.count, c.closed, params,
                             su.color);
        }
        if (su.edgeFull) {
            for (size_t i = firstVertex; i < mesh_.vertices.size(); ++i)
                mesh_.vertices[i].s = 1.0f;
        }
        const auto count = static_cast<uint32_t>(mesh_.indices.size()) - first;
        if (count == 0) return;

        // A single straight segment, or the outline of a convex shape narrower than it, cannot overlap
        // itself: it needs no stencil passes.
        const bool single = path.contours.size() == 1 && path.contours[0].count == 2;
        const bool ring = path.contours.size() == 1 && path.contours[0].closed &&
                          closedStrokeIsSimple(&path.points[static_cast<size_t>(path.contours[0].first)],
                                               path.contours[0].count, params);
        if (!stencilStrokes() || single || ring) {
            addTriangles(su, first);
            return;
        }
        Call call{};
        call.type = CallType::StencilStroke;
        call.program = su.program;
        call.texture = su.texture;
        call.uniforms = pushUniforms(su.uniforms);
        FragUniforms threshold = su.uniforms;
        threshold.v[10][2] = 1.0f - 0.5f / 255.0f;
        call.thresholdUniforms = pushUniforms(threshold);
        call.first = first;
        call.count = count;
        calls_.push_back(call);
    }

    bool drawsGlyphs() const override { return true; }

    void text(const DrawStyle& /*style*/, const TextRun& /*run*/) override {}

    void glyphs(const DrawStyle& style, int atlasTexture, std::span<const GlyphVertex> quads) override {
        auto it = textures_.find(atlasTexture);
        if (it == textures_.end() || quads.empty()) return;
        Setup su;
        if (!setup(style, true, 1.0f, su)) return;
        su.texture = it->second.name;
        const auto first = static_cast<uint32_t>(mesh_.indices.size());
        for (size_t q = 0; q + 3 < quads.size(); q += 4) {
            const auto base = static_cast<uint32_t>(mesh_.vertices.size());
            for (size_t k = 0; k < 4; ++k) {
                const GlyphVertex& g = quads[q + k];
                mesh_.vertices.push_back({g.x, g.y, g.u, g.v + kGlyphCoordinateOffset, su.color.r, su.color.g,
                                          su.color.b, su.color.a});
            }
            for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
                mesh_.indices.push_back(base + i);
        }
        addTriangles(su, first);
    }

private:
    struct Setup {
        FragUniforms uniforms;
        unsigned program = 0;
        GLuint texture = 0;
        Rgba8 color{255, 255, 255, 255};
        bool edgeFull = false;
    };

    bool antialias() const { return (flags_ & NVG_ANTIALIAS) != 0; }

    bool framebufferObjects() const {
        return gl_.GenFramebuffers != nullptr && gl_.BindFramebuffer != nullptr &&
               gl_.FramebufferTexture2D != nullptr && gl_.CheckFramebufferStatus != nullptr &&
               gl_.BlitFramebuffer != nullptr && gl_.GetIntegerv != nullptr;
    }

    // The frame's clip as the scissor test (the test stays off without one).
    void applyClip() {
        if (clip_[2] <= 0 || clip_[3] <= 0) {
            gl_.Disable(GL_SCISSOR_TEST);
            return;
        }
        gl_.Enable(GL_SCISSOR_TEST);
        gl_.Scissor(clip_[0], clip_[1], clip_[2], clip_[3]);
    }
    bool stencilStrokes() const { return (flags_ & NVG_STENCIL_STROKES) != 0; }

    // The shader state of a call: scissor, paint and coverage source; false when it cannot be drawn.
    bool setup(const DrawStyle& style, bool glyph, float alphaScale, Setup& out) const {
        FragUniforms& u = out.uniforms;
        std::memset(&u, 0, sizeof u);
        const Scissor& sc = style.scissor;
        unsigned bits = 0u;
        if (sc.extent[0] < 0.0f) {
            u.v[8][0] = u.v[8][1] = u.v[8][2] = u.v[8][3] = 1.0f;
        } else {
            bits |= kProgramScissor;
            float inv[6];
            nvg::xformInverse(inv, sc.xform);
            putColumns(u, 0, inv);
            u.v[8][0] = sc.extent[0];
            u.v[8][1] = sc.extent[1];
            const float ramp = antialias() ? style.fringe : 1e-4f;
            u.v[8][2] = std::sqrt(sc.xform[0] * sc.xform[0] + sc.xform[1] * sc.xform[1]) / ramp;
            u.v[8][3] = std::sqrt(sc.xform[2] * sc.xform[2] + sc.xform[3] * sc.xform[3]) / ramp;
        }

        const NVGpaint& p = style.paint;
        float kind = 0, imageKind = 0;
        const bool sameColors = std::memcmp(&p.innerColor, &p.outerColor, sizeof(NVGcolor)) == 0;
        if (p.image != 0 && !glyph) {
            auto it = textures_.find(p.image);
            if (it == textures_.end()) return false;
            const Texture& t = it->second;
            kind = 2;
            imageKind =
                t.kind == TextureKind::Alpha ? 2.0f : ((t.flags & NVG_IMAGE_PREMULTIPLIED) ? 0.0f : 1.0f);
            bits |=
                kPaintImage | (imageKind == 2.0f ? kImageAlpha : (imageKind == 1.0f ? kImageStraight : 0u));
            float inv[6];
            nvg::xformInverse(inv, p.xform);
            putColumns(u, 3, inv);
            putPremultiplied(u, 6, p.innerColor);
            u.v[9][0] = p.extent[0] != 0.0f ? p.extent[0] : 1.0f;
            u.v[9][1] = p.extent[1] != 0.0f ? p.extent[1] : 1.0f;
            out.texture = t.name;
            out.color = toRgba8(nvgRGBAf(1, 1, 1, 1), alphaScale);
        } else if (sameColors || p.image != 0) {
            // Plain colour (text drawn with an image paint takes the pattern's tint).
            out.color = toRgba8(p.innerColor, alphaScale);
            glyph = false; // the vertex-colour program draws glyphs too
        } else {
            kind = 1;
            bits |= kPaintGradient;
            float inv[6];
            nvg::xformInverse(inv, p.xform);
            putColumns(u, 3, inv);
            putPremultiplied(u, 6, p.innerColor);
            putPremultiplied(u, 7, p.outerColor);
            u.v[9][0] = p.extent[0];
            u.v[9][1] = p.extent[1];
            u.v[9][2] = p.radius;
            u.v[9][3] = p.feather > 0.0f ? p.feather : 1.0f;
            out.color = toRgba8(nvgRGBAf(1, 1, 1, 1), alphaScale);
        }
        u.v[10][0] = kind;
        u.v[10][1] = imageKind;
        u.v[10][2] = -1.0f;
        if (glyph) bits |= kProgramGlyph;
        out.program = bits;
        return true;
    }

    int pushUniforms(const FragUniforms& u) {
        uniforms_.push_back(u);
        return static_cast<int>(uniforms_.size()) - 1;
    }

    // Queues the triangles from index first to the end of the index buffer, merged into the previous
    // call when that draws triangles with the same state.
    void addTriangles(const Setup& su, uint32_t first) {
        const auto count = static_cast<uint32_t>(mesh_.indices.size()) - first;
        if (count == 0) return;
        if (!calls_.empty()) {
            Call& last = calls_.back();
            // The vertex-colour program reads the glyph texture only for glyphs: geometry without a
            // texture joins a draw with one, and the other way round.
            const bool anyTexture = (su.program & (kPaintGradient | kPaintImage | kProgramGlyph)) == 0 &&
                                    (last.texture == 0 || su.texture == 0);
            if (last.type == CallType::Triangles && last.program == su.program &&
                (last.texture == su.texture || anyTexture) && last.first + last.count == first &&
                std::memcmp(&uniforms_[static_cast<size_t>(last.uniforms)], &su.uniforms,
                            sizeof(FragUniforms)) == 0) {
                last.count += count;
                if (last.texture == 0) last.texture = su.texture;
                return;
            }
        }
        Call call{};
        call.type = CallType::Triangles;
        call.program = su.program;
        call.texture = su.texture;
        call.uniforms = pushUniforms(su.uniforms);
        call.thresholdUniforms = call.uniforms;
        call.first = first;
        call.count = count;
        calls_.push_back(call);
    }

    void reset() {
        mesh_.clear();
        calls_.clear();
        uniforms_.clear();
    }

    GLuint compile(GLenum type, const char* source) { return compile(type, &source, 1); }

    GLuint compile(GLenum type, const char* const* sources, int count) {
        const GLuint s = gl_.CreateShader(type);
        if (s == 0) return 0;
        gl_.ShaderSource(s, count, sources, nullptr);
        gl_.CompileShader(s);
        GLint ok = 0;
        gl_.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (ok == 0) {
            gl_.DeleteShader(s);
            return 0;
        }
        return s;
    }

    // The program of a variant (or the stencil passes' one), made on first use; null when it does not
    // build.
    const Program* program(unsigned bits) {
        Program& p = programs_[bits];
        if (!p.tried) {
            p.tried = true;
            p.name = link(bits);
            if (p.name != 0) {
                p.viewSize = gl_.GetUniformLocation(p.name, "viewSize");
                p.frag = gl_.GetUniformLocation(p.name, "frag");
                p.tex = gl_.GetUniformLocation(p.name, "tex");
            }
        }
        return p.name != 0 ? &p : nullptr;
    }

    GLuint link(unsigned bits) {
        const bool stencilOnly = bits == kStencilProgram;
        const unsigned paint = (bits & kPaintImage) ? 2u : ((bits & kPaintGradient) ? 1u : 0u);
        const unsigned imageKind = (bits & kImageAlpha) ? 2u : ((bits & kImageStraight) ? 1u : 0u);
        char defines[256];
        std::snprintf(defines, sizeof defines,
                      "#version 120\n#define STENCIL_ONLY %d\n#define PAINT %u\n#define IMAGE_KIND %u\n"
                      "#define GLYPH %d\n#define SCISSOR %d\n#define THRESHOLD %d\n",
                      stencilOnly ? 1 : 0, paint, imageKind, !stencilOnly && (bits & kProgramGlyph) ? 1 : 0,
                      !stencilOnly && (bits & kProgramScissor) ? 1 : 0,
                      !stencilOnly && (bits & kProgramThreshold) ? 1 : 0);
        const char* sources[2] = {defines, kFragmentShader};
        const GLuint fs = compile(GL_FRAGMENT_SHADER, sources, 2);
        if (fs == 0) return 0;
        const GLuint name = gl_.CreateProgram();
        if (name == 0) {
            gl_.DeleteShader(fs);
            return 0;
        }
        gl_.AttachShader(name, vertexShader_);
        gl_.AttachShader(name, fs);
        gl_.BindAttribLocation(name, kAttrVertex, "vertex");
        gl_.BindAttribLocation(name, kAttrTcoord, "tcoord");
        gl_.BindAttribLocation(name, kAttrColor, "color");
        gl_.LinkProgram(name);
        gl_.DeleteShader(fs);
        GLint linked = 0;
        gl_.GetProgramiv(name, GL_LINK_STATUS, &linked);
        if (linked == 0) {
            gl_.DeleteProgram(name);
            return 0;
        }
        return name;
    }

    // Makes the program current (setting its frame-wide uniforms on its first use in the frame) and
    // then the uniforms of entry `index`; false when the program does not build.
    bool use(unsigned bits, int index) {
        const Program* p = program(bits);
        if (p == nullptr) return false;
        if (bits != currentProgram_) {
            gl_.UseProgram(p->name);
            currentProgram_ = bits;
            if (!framePrepared_[bits]) {
                framePrepared_[bits] = true;
                gl_.Uniform2f(p->viewSize, viewWidth_ > 0 ? viewWidth_ : 1.0f,
                              viewHeight_ > 0 ? viewHeight_ : 1.0f);
                if (p->tex >= 0) gl_.Uniform1i(p->tex, 0);
                haveUniforms_[bits] = false;
            }
        }
        if (bits == kStencilProgram || p->frag < 0) return true;
        const FragUniforms& u = uniforms_[static_cast<size_t>(index)];
        if (haveUniforms_[bits] && std::memcmp(&u, &current_[bits], sizeof u) == 0) return true;
        gl_.Uniform4fv(p->frag, kUniformVectors, &u.v[0][0]);
        current_[bits] = u;
        haveUniforms_[bits] = true;
        return true;
    }

    void useTexture(GLuint name) {
        if (name == boundTexture_) return;
        gl_.BindTexture(GL_TEXTURE_2D, name);
        boundTexture_ = name;
    }

    void drawRange(uint32_t first, uint32_t count) {
        if (count == 0) return;
        gl_.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                         reinterpret_cast<const void*>(static_cast<uintptr_t>(first) * sizeof(uint32_t)));
    }

    void render() {
        std::fill(std::begin(framePrepared_), std::end(framePrepared_), false);
        currentProgram_ = ~0u;

        gl_.Enable(GL_BLEND);
        gl_.BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        gl_.Disable(GL_DEPTH_TEST);
        gl_.Disable(GL_CULL_FACE);
        applyClip();
        gl_.Disable(GL_STENCIL_TEST);
        gl_.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl_.StencilMask(0xFF);
        gl_.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        gl_.StencilFunc(GL_ALWAYS, 0, 0xFF);
        gl_.ActiveTexture(GL_TEXTURE0);
        gl_.BindTexture(GL_TEXTURE_2D, 0);
        boundTexture_ = 0;

        gl_.BindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
        gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh_.vertices.size() * sizeof(Vertex)),
                       mesh_.vertices.data(), GL_STREAM_DRAW);
        gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
        gl_.BufferData(GL_ELEMENT_ARRAY_BUFFER,
                       static_cast<GLsizeiptr>(mesh_.indices.size() * sizeof(uint32_t)), mesh_.indices.data(),
                       GL_STREAM_DRAW);
        gl_.EnableVertexAttribArray(kAttrVertex);
        gl_.EnableVertexAttribArray(kAttrTcoord);
        gl_.EnableVertexAttribArray(kAttrColor);
        gl_.VertexAttribPointer(kAttrVertex, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                reinterpret_cast<const void*>(offsetof(Vertex, x)));
        gl_.VertexAttribPointer(kAttrTcoord, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                reinterpret_cast<const void*>(offsetof(Vertex, s)));
        gl_.VertexAttribPointer(kAttrColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                                reinterpret_cast<const void*>(offsetof(Vertex, r)));

        for (const Call& call : calls_) {
            useTexture(call.texture);
            switch (call.type) {
            case CallType::Triangles:
                if (use(call.program, call.uniforms)) drawRange(call.first, call.count);
                break;
            case CallType::StencilFill:
                if (program(call.program) == nullptr) break;
                use(kStencilProgram, call.uniforms);
                gl_.Enable(GL_STENCIL_TEST);
                // Count windings: front faces up, back faces down.
                gl_.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
                gl_.StencilFunc(GL_ALWAYS, 0, 0xFF);
                gl_.StencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
                gl_.StencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
                drawRange(call.first, call.count);
                gl_.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                use(call.program, call.uniforms);
                // Edge ramps outside the shape.
                gl_.StencilFunc(GL_EQUAL, 0, 0xFF);
                gl_.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
                drawRange(call.fringeFirst, call.fringeCount);
                // Cover every pixel with a nonzero count, clearing the count as it goes.
                gl_.StencilFunc(GL_NOTEQUAL, 0, 0xFF);
                gl_.StencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
                drawRange(call.coverFirst, call.coverCount);
                gl_.Disable(GL_STENCIL_TEST);
                break;
            case CallType::StencilStroke:
                if (program(call.program) == nullptr || program(call.program | kProgramThreshold) == nullptr)
                    break;
                gl_.Enable(GL_STENCIL_TEST);
                // Full-coverage interior once, marking what it drew.
                use(call.program | kProgramThreshold, call.thresholdUniforms);
                gl_.StencilFunc(GL_EQUAL, 0, 0xFF);
                gl_.StencilOp(GL_KEEP, GL_KEEP, GL_INCR);
                drawRange(call.first, call.count);
                // The antialiased edges where nothing was drawn yet.
                use(call.program, call.uniforms);
                gl_.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
                drawRange(call.first, call.count);
                // Clear the marks.
                use(kStencilProgram, call.uniforms);
                gl_.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
                gl_.StencilFunc(GL_ALWAYS, 0, 0xFF);
                gl_.StencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
                drawRange(call.first, call.count);
                gl_.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                gl_.Disable(GL_STENCIL_TEST);
                break;
            }
        }

        gl_.DisableVertexAttribArray(kAttrVertex);
        gl_.DisableVertexAttribArray(kAttrTcoord);
        gl_.DisableVertexAttribArray(kAttrColor);
        gl_.BindBuffer(GL_ARRAY_BUFFER, 0);
        gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        gl_.BindTexture(GL_TEXTURE_2D, 0);
        gl_.UseProgram(0);
        gl_.Disable(GL_SCISSOR_TEST);
    }

    const GladGLContext& gl_;
    int flags_;
    GLuint vertexShader_ = 0;
    GLuint readFramebuffer_ = 0;
    GLuint readTexture_ = 0; // the texture attached to readFramebuffer_
    bool readComplete_ = false;
    int clip_[4] = {0, 0, 0, 0};
    Program programs_[kNumPrograms + 1];
    GLuint vertexBuffer_ = 0, indexBuffer_ = 0;
    std::unordered_map<int, Texture> textures_;
    int nextTexture_ = 1;

    float viewWidth_ = 1, viewHeight_ = 1;
    Mesh mesh_;
    std::vector<Call> calls_;
    std::vector<FragUniforms> uniforms_;
    std::vector<Contour> contours_;

    // Per program: the uniforms it holds, and whether its frame-wide ones are set for this frame.
    FragUniforms current_[kNumPrograms + 1]{};
    bool haveUniforms_[kNumPrograms + 1] = {};
    bool framePrepared_[kNumPrograms + 1] = {};
    unsigned currentProgram_ = ~0u;
    GLuint boundTexture_ = 0;
};

// Every entry point the back end calls.
bool hasEntryPoints(const GladGLContext& gl) {
    auto all = [](auto... f) { return ((f != nullptr) && ...); };
    return all(gl.ActiveTexture, gl.AttachShader, gl.BindAttribLocation, gl.BindBuffer, gl.BindTexture,
               gl.BlendFuncSeparate, gl.BufferData, gl.ColorMask, gl.CompileShader, gl.CopyTexSubImage2D,
               gl.CreateProgram, gl.CreateShader, gl.DeleteBuffers, gl.DeleteProgram, gl.DeleteShader,
               gl.DeleteTextures, gl.Disable, gl.DisableVertexAttribArray, gl.DrawElements, gl.Enable,
               gl.EnableVertexAttribArray, gl.GenBuffers, gl.GenTextures, gl.GetProgramiv, gl.GetShaderiv,
               gl.GetUniformLocation, gl.LinkProgram, gl.PixelStorei, gl.ShaderSource, gl.StencilFunc,
               gl.StencilMask, gl.StencilOp, gl.StencilOpSeparate, gl.TexImage2D, gl.TexParameteri,
               gl.TexSubImage2D, gl.Uniform1i, gl.Uniform2f, gl.Uniform4fv, gl.UseProgram,
               gl.VertexAttribPointer);
}

} // namespace
} // namespace nvg

NVGcontext* nvgCreateGL2(const GladGLContext* gl, int flags) {
    if (gl == nullptr || !nvg::hasEntryPoints(*gl)) return nullptr;
    auto* backend = new nvg::GlBackend(gl, flags);
    if (!backend->init()) {
        delete backend;
        return nullptr;
    }
    return nvgCreateWithBackend(backend, flags);
}

void nvgDeleteGL2(NVGcontext* ctx) {
    nvgDeleteInternal(ctx);
}

bool nvgCopyFramebufferToImage(NVGcontext* ctx, int image, int x, int y, int w, int h) {
    nvg::Backend* backend = nvgBackendOf(ctx);
    return backend != nullptr && image > 0 && backend->copyFramebufferToTexture(image, x, y, w, h);
}

bool nvgCopyImageToFramebuffer(NVGcontext* ctx, int image, int x, int y, int w, int h) {
    nvg::Backend* backend = nvgBackendOf(ctx);
    return backend != nullptr && image > 0 && backend->copyTextureToFramebuffer(image, x, y, w, h);
}

void nvgClipFramebuffer(NVGcontext* ctx, int x, int y, int w, int h) {
    if (nvg::Backend* backend = nvgBackendOf(ctx)) backend->clipFramebuffer(x, y, w, h);
}
