// The OpenGL 2.1 back end of the vector-graphics context.
#pragma once

#include "platform/nanovg/nanovg.h"

struct GladGLContext;

enum NVGcreateFlags {
    // Antialiased edges: fills get a one-pixel coverage ramp, strokes a ramp on both sides and at the ends.
    NVG_ANTIALIAS = 1 << 0,
    // Strokes are drawn through the stencil buffer, so that a stroke overlapping itself is blended once
    // (needs a framebuffer with stencil bits).
    NVG_STENCIL_STROKES = 1 << 1,
};

// Creates a context drawing with the given OpenGL function table; that table's context must be current
// whenever the vector-graphics context is created, draws a frame, handles images or is deleted, and
// the table must outlive it. Returns null when the table lacks an entry point that drawing needs or the
// shaders do not build.
NVGcontext* nvgCreateGL2(const GladGLContext* gl, int flags);
void nvgDeleteGL2(NVGcontext* ctx);

// Copies the rectangle (x, y, w, h) of the current framebuffer, in pixels with rows counted from the
// bottom, into the same rectangle of `image`, an RGBA image of the context (a frame kept as an image,
// drawn again with a pattern that turns it upright). Between frames only. False when `image` is not
// an image of the context or the context does not draw with OpenGL.
bool nvgCopyFramebufferToImage(NVGcontext* ctx, int image, int x, int y, int w, int h);

// The other way: copies the rectangle (x, y, w, h) of `image` into the same place of the current
// framebuffer, pixel for pixel and without blending (framebuffer objects are needed for that). Between
// frames only. False when it cannot: the image must then be drawn.
bool nvgCopyImageToFramebuffer(NVGcontext* ctx, int image, int x, int y, int w, int h);

// Limits every frame drawn from now on to the rectangle (x, y, w, h) of the framebuffer, in pixels
// with rows counted from the bottom (a frame that redraws only a part of the last one); a width of 0
// or less draws everywhere again.
void nvgClipFramebuffer(NVGcontext* ctx, int x, int y, int w, int h);
