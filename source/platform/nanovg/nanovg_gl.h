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
