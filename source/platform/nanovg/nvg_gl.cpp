// OpenGL 2.1 back end. Every frame's geometry goes into one vertex buffer and one index buffer; draw
// calls with the same shader state that follow each other are merged into one. Fills that are not a
// single convex polygon are drawn by counting windings in the stencil buffer (nonzero rule) and then
// covering the counted area; strokes can be drawn through the stencil buffer so that they blend once.
#include "platform/nanovg/nanovg_gl.h"
#include "platform/nanovg/nvg_backend.h"
#include "platform/nanovg/nvg_geometry.h"
#include "platform/nanovg/nvg_math.h"

#include <glad/gl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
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
// scale; frag[9]: paint half size (or image size), corner radius, feather;
// frag[10]: paint kind (0 vertex colour, 1 gradient, 2 image), image kind (0 premultiplied RGBA,
// 1 straight RGBA, 2 alpha), coverage threshold, coverage source (0 geometry, 1 glyph texture).
const char* const kFragmentShader = R"(#version 120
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
    mat3 scissorMat = mat3(frag[0].xyz, frag[1].xyz, frag[2].xyz);
    mat3 paintMat = mat3(frag[3].xyz, frag[4].xyz, frag[5].xyz);
    vec2 sc = vec2(0.5) - (abs((scissorMat * vec3(fpos, 1.0)).xy) - frag[8].xy) * frag[8].zw;
    float clip = clamp(sc.x, 0.0, 1.0) * clamp(sc.y, 0.0, 1.0);
    float coverage;
    if (frag[10].w > 0.5) {
        coverage = texture2D(tex, ftcoord).a;
    } else {
        coverage = clamp(ftcoord.x, 0.0, 1.0) * clamp(ftcoord.y, 0.0, 1.0);
    }
    if (coverage < frag[10].z) discard;
    vec4 paint;
    if (frag[10].x < 0.5) {
        paint = vec4(1.0);
    } else if (frag[10].x < 1.5) {
        vec2 p = (paintMat * vec3(fpos, 1.0)).xy;
        float t = clamp((roundedBoxDistance(p, frag[9].xy, frag[9].z) + frag[9].w * 0.5) / frag[9].w, 0.0, 1.0);
        paint = mix(frag[6], frag[7], t);
    } else {
        vec2 p = (paintMat * vec3(fpos, 1.0)).xy / frag[9].xy;
        vec4 texel = texture2D(tex, p);
        if (frag[10].y > 1.5) {
            texel = vec4(texel.a);
        } else if (frag[10].y > 0.5) {
            texel = vec4(texel.rgb * texel.a, texel.a);
        }
        paint = texel * frag[6];
    }
    gl_FragColor = paint * vec4(fcolor.rgb * fcolor.a, fcolor.a) * (coverage * clip);
}
)";

constexpr int kUniformVectors = 11;
constexpr GLuint kAttrVertex = 0, kAttrTcoord = 1, kAttrColor = 2;

struct FragUniforms {
    float v[kUniformVectors][4];
};

enum class CallType { Triangles, StencilFill, StencilStroke };

struct Call {
    CallType type;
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
        if (program_ != 0) gl_.DeleteProgram(program_);
    }

    bool init() {
        const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
        const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
        if (vs == 0 || fs == 0) {
            if (vs != 0) gl_.DeleteShader(vs);
            if (fs != 0) gl_.DeleteShader(fs);
            return false;
        }
        program_ = gl_.CreateProgram();
        gl_.AttachShader(program_, vs);
        gl_.AttachShader(program_, fs);
        gl_.BindAttribLocation(program_, kAttrVertex, "vertex");
        gl_.BindAttribLocation(program_, kAttrTcoord, "tcoord");
        gl_.BindAttribLocation(program_, kAttrColor, "color");
        gl_.LinkProgram(program_);
        gl_.DeleteShader(vs);
        gl_.DeleteShader(fs);
        GLint linked = 0;
        gl_.GetProgramiv(program_, GL_LINK_STATUS, &linked);
        if (linked == 0) return false;
        locViewSize_ = gl_.GetUniformLocation(program_, "viewSize");
        locFrag_ = gl_.GetUniformLocation(program_, "frag");
        locTex_ = gl_.GetUniformLocation(program_, "tex");
        gl_.GenBuffers(1, &vertexBuffer_);
        gl_.GenBuffers(1, &indexBuffer_);
        return locFrag_ >= 0 && vertexBuffer_ != 0 && indexBuffer_ != 0;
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

    void deleteTexture(int id) override {
        auto it = textures_.find(id);
        if (it == textures_.end()) return;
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

        // A single straight segment cannot overlap itself: it needs no stencil passes.
        const bool single = path.contours.size() == 1 && path.contours[0].count == 2;
        if (!stencilStrokes() || single) {
            addTriangles(su, first);
            return;
        }
        Call call{};
        call.type = CallType::StencilStroke;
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
                mesh_.vertices.push_back(
                    {g.x, g.y, g.u, g.v, su.color.r, su.color.g, su.color.b, su.color.a});
            }
            for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
                mesh_.indices.push_back(base + i);
        }
        addTriangles(su, first);
    }

private:
    struct Setup {
        FragUniforms uniforms;
        GLuint texture = 0;
        Rgba8 color{255, 255, 255, 255};
        bool edgeFull = false;
    };

    bool antialias() const { return (flags_ & NVG_ANTIALIAS) != 0; }
    bool stencilStrokes() const { return (flags_ & NVG_STENCIL_STROKES) != 0; }

    // The shader state of a call: scissor, paint and coverage source; false when it cannot be drawn.
    bool setup(const DrawStyle& style, bool glyph, float alphaScale, Setup& out) const {
        FragUniforms& u = out.uniforms;
        std::memset(&u, 0, sizeof u);
        const Scissor& sc = style.scissor;
        if (sc.extent[0] < 0.0f) {
            u.v[8][0] = u.v[8][1] = u.v[8][2] = u.v[8][3] = 1.0f;
        } else {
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
        } else {
            kind = 1;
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
        u.v[10][3] = glyph ? 1.0f : 0.0f;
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
            if (last.type == CallType::Triangles && last.texture == su.texture &&
                last.first + last.count == first &&
                std::memcmp(&uniforms_[static_cast<size_t>(last.uniforms)], &su.uniforms,
                            sizeof(FragUniforms)) == 0) {
                last.count += count;
                return;
            }
        }
        Call call{};
        call.type = CallType::Triangles;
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

    GLuint compile(GLenum type, const char* source) {
        const GLuint s = gl_.CreateShader(type);
        if (s == 0) return 0;
        gl_.ShaderSource(s, 1, &source, nullptr);
        gl_.CompileShader(s);
        GLint ok = 0;
        gl_.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (ok == 0) {
            gl_.DeleteShader(s);
            return 0;
        }
        return s;
    }

    void useUniforms(int index) {
        const FragUniforms& u = uniforms_[static_cast<size_t>(index)];
        if (haveUniforms_ && std::memcmp(&u, &current_, sizeof u) == 0) return;
        gl_.Uniform4fv(locFrag_, kUniformVectors, &u.v[0][0]);
        current_ = u;
        haveUniforms_ = true;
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
        gl_.UseProgram(program_);
        gl_.Uniform2f(locViewSize_, viewWidth_ > 0 ? viewWidth_ : 1.0f, viewHeight_ > 0 ? viewHeight_ : 1.0f);
        if (locTex_ >= 0) gl_.Uniform1i(locTex_, 0);
        haveUniforms_ = false;

        gl_.Enable(GL_BLEND);
        gl_.BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        gl_.Disable(GL_DEPTH_TEST);
        gl_.Disable(GL_CULL_FACE);
        gl_.Disable(GL_SCISSOR_TEST);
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
                useUniforms(call.uniforms);
                drawRange(call.first, call.count);
                break;
            case CallType::StencilFill:
                useUniforms(call.uniforms);
                gl_.Enable(GL_STENCIL_TEST);
                // Count windings: front faces up, back faces down.
                gl_.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
                gl_.StencilFunc(GL_ALWAYS, 0, 0xFF);
                gl_.StencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
                gl_.StencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
                drawRange(call.first, call.count);
                gl_.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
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
                gl_.Enable(GL_STENCIL_TEST);
                // Full-coverage interior once, marking what it drew.
                useUniforms(call.thresholdUniforms);
                gl_.StencilFunc(GL_EQUAL, 0, 0xFF);
                gl_.StencilOp(GL_KEEP, GL_KEEP, GL_INCR);
                drawRange(call.first, call.count);
                // The antialiased edges where nothing was drawn yet.
                useUniforms(call.uniforms);
                gl_.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
                drawRange(call.first, call.count);
                // Clear the marks.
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
    }

    const GladGLContext& gl_;
    int flags_;
    GLuint program_ = 0;
    GLint locViewSize_ = -1, locFrag_ = -1, locTex_ = -1;
    GLuint vertexBuffer_ = 0, indexBuffer_ = 0;
    std::unordered_map<int, Texture> textures_;
    int nextTexture_ = 1;

    float viewWidth_ = 1, viewHeight_ = 1;
    Mesh mesh_;
    std::vector<Call> calls_;
    std::vector<FragUniforms> uniforms_;
    std::vector<Contour> contours_;

    FragUniforms current_{};
    bool haveUniforms_ = false;
    GLuint boundTexture_ = 0;
};

// Every entry point the back end calls.
bool hasEntryPoints(const GladGLContext& gl) {
    auto all = [](auto... f) { return ((f != nullptr) && ...); };
    return all(gl.ActiveTexture, gl.AttachShader, gl.BindAttribLocation, gl.BindBuffer, gl.BindTexture,
               gl.BlendFuncSeparate, gl.BufferData, gl.ColorMask, gl.CompileShader, gl.CreateProgram,
               gl.CreateShader, gl.DeleteBuffers, gl.DeleteProgram, gl.DeleteShader, gl.DeleteTextures,
               gl.Disable, gl.DisableVertexAttribArray, gl.DrawElements, gl.Enable,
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
