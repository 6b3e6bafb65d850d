// Vector graphics for the editor: frames, paths, fills (nonzero winding), antialiased strokes, colours,
// gradients and image patterns, scissoring, transforms, images and text.
//
// One context draws through one back end: OpenGL 2.1 (nanovg_gl.h) or a recorder for tests
// (nanovg_recording.h). Coordinates are in the units given to nvgBeginFrame, origin at the top left,
// y downwards. A context is used by one thread at a time.
#pragma once

struct NVGcontext;

struct NVGcolor {
    float r, g, b, a;
};

// A paint: a colour, a gradient or an image pattern. xform maps the paint's own space into the frame;
// colours and images are evaluated through a rounded-box distance (extent, radius, feather).
struct NVGpaint {
    float xform[6];
    float extent[2];
    float radius;
    float feather;
    NVGcolor innerColor;
    NVGcolor outerColor;
    int image;
};

enum NVGalign {
    // Horizontal: where x lies on the text.
    NVG_ALIGN_LEFT = 1 << 0,
    NVG_ALIGN_CENTER = 1 << 1,
    NVG_ALIGN_RIGHT = 1 << 2,
    // Vertical: where y lies on the line (top of the ascender, middle, bottom of the descender, baseline).
    NVG_ALIGN_TOP = 1 << 3,
    NVG_ALIGN_MIDDLE = 1 << 4,
    NVG_ALIGN_BOTTOM = 1 << 5,
    NVG_ALIGN_BASELINE = 1 << 6,
};

enum NVGimageFlags {
    // The image is kept with premultiplied alpha. Pixels given to nvgCreateImageRGBA/nvgUpdateImage with
    // this flag are premultiplied already; a PNG decoded by nvgCreateImageMem is premultiplied on loading.
    NVG_IMAGE_PREMULTIPLIED = 1 << 4,
    // The image is sampled at the nearest pixel (no filtering, no mipmaps): its pixels stay sharp cells
    // when it is drawn enlarged.
    NVG_IMAGE_NEAREST = 1 << 5,
};

// Colours from 8-bit channels (alpha 255 for nvgRGB) or from 0..1 floats.
NVGcolor nvgRGB(unsigned char r, unsigned char g, unsigned char b);
NVGcolor nvgRGBA(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
NVGcolor nvgRGBAf(float r, float g, float b, float a);

// Frames. A frame is windowWidth x windowHeight units; devicePixelRatio is the number of pixels per unit
// (it sets the antialiasing width and the curve and glyph resolution). Drawing is queued and rendered by
// nvgEndFrame; nvgCancelFrame drops it. nvgBeginFrame resets the state stack to one default state.
void nvgBeginFrame(NVGcontext* ctx, float windowWidth, float windowHeight, float devicePixelRatio);
void nvgCancelFrame(NVGcontext* ctx);
void nvgEndFrame(NVGcontext* ctx);

// State stack (transform, scissor, paints, stroke width, global alpha, font, size and alignment).
void nvgSave(NVGcontext* ctx);
void nvgRestore(NVGcontext* ctx);
void nvgReset(NVGcontext* ctx);

// Transforms, each applied before the current one (in the current local coordinates). Angles in radians.
void nvgTranslate(NVGcontext* ctx, float x, float y);
void nvgRotate(NVGcontext* ctx, float angle);
void nvgScale(NVGcontext* ctx, float x, float y);

// Scissoring: a rectangle in local coordinates that clips every later draw of the state.
void nvgScissor(NVGcontext* ctx, float x, float y, float w, float h);
void nvgIntersectScissor(NVGcontext* ctx, float x, float y, float w, float h);
void nvgResetScissor(NVGcontext* ctx);

// Render style.
void nvgGlobalAlpha(NVGcontext* ctx, float alpha);
void nvgStrokeColor(NVGcontext* ctx, NVGcolor color);
void nvgStrokePaint(NVGcontext* ctx, NVGpaint paint);
void nvgFillColor(NVGcontext* ctx, NVGcolor color);
void nvgFillPaint(NVGcontext* ctx, NVGpaint paint);
void nvgStrokeWidth(NVGcontext* ctx, float width);

// Paints, in local coordinates at the time they are set as fill or stroke.
// Linear: innerColor at (sx, sy), outerColor at (ex, ey), constant beyond either end.
NVGpaint nvgLinearGradient(NVGcontext* ctx, float sx, float sy, float ex, float ey, NVGcolor icol,
                           NVGcolor ocol);
// Box: a rounded rectangle (x, y, w, h, radius r) whose edge is blurred over the width f.
NVGpaint nvgBoxGradient(NVGcontext* ctx, float x, float y, float w, float h, float r, float f, NVGcolor icol,
                        NVGcolor ocol);
// Radial: innerColor inside radius inr, outerColor outside outr, around (cx, cy).
NVGpaint nvgRadialGradient(NVGcontext* ctx, float cx, float cy, float inr, float outr, NVGcolor icol,
                           NVGcolor ocol);
// Image: the image stretched over (ox, oy, ex, ey), rotated by angle around (ox, oy), times alpha.
NVGpaint nvgImagePattern(NVGcontext* ctx, float ox, float oy, float ex, float ey, float angle, int image,
                         float alpha);

// Images. Handles are positive; 0 means failure.
int nvgCreateImageMem(NVGcontext* ctx, int imageFlags, const unsigned char* data, int ndata);
int nvgCreateImageRGBA(NVGcontext* ctx, int w, int h, int imageFlags, const unsigned char* data);
void nvgUpdateImage(NVGcontext* ctx, int image, const unsigned char* data);
void nvgImageSize(NVGcontext* ctx, int image, int* w, int* h);
void nvgDeleteImage(NVGcontext* ctx, int image);

// Paths. Points are transformed when they are added; nvgFill fills every sub-path together with the
// nonzero winding rule; nvgStroke strokes each sub-path (butt caps, mitred joins).
void nvgBeginPath(NVGcontext* ctx);
void nvgMoveTo(NVGcontext* ctx, float x, float y);
void nvgLineTo(NVGcontext* ctx, float x, float y);
void nvgClosePath(NVGcontext* ctx);
void nvgRect(NVGcontext* ctx, float x, float y, float w, float h);
void nvgRoundedRect(NVGcontext* ctx, float x, float y, float w, float h, float r);
void nvgCircle(NVGcontext* ctx, float cx, float cy, float r);
void nvgFill(NVGcontext* ctx);
void nvgStroke(NVGcontext* ctx);

// Fonts (TrueType). Ids are 0 or more; -1 means failure or not found.
int nvgCreateFont(NVGcontext* ctx, const char* name, const char* filename);
// The font from `ndata` bytes at `data` (a TrueType file's contents), which the context copies.
int nvgCreateFontMem(NVGcontext* ctx, const char* name, const unsigned char* data, int ndata);
int nvgFindFont(NVGcontext* ctx, const char* name);

// Text. A font size is the height from the font's ascender to its descender. Strings are UTF-8; end
// may be null (the string ends at its NUL).
void nvgFontSize(NVGcontext* ctx, float size);
void nvgFontFaceId(NVGcontext* ctx, int font);
void nvgTextAlign(NVGcontext* ctx, int align);
// Draws the string with the fill paint; returns the x where a following string would start.
float nvgText(NVGcontext* ctx, float x, float y, const char* string, const char* end);
// Returns the string's advance width; bounds (may be null) receive [xmin, ymin, xmax, ymax] of the laid
// out string: the box from the start to the end of its advance and from the line's ascender to its
// descender, widened to take in every pixel of ink that a glyph reaches beyond it.
float nvgTextBounds(NVGcontext* ctx, float x, float y, const char* string, const char* end, float* bounds);
