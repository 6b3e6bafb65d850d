// The X11 part of worlds and views (Xlib windows, GLX contexts). Included by pugl_internal.h only.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace pugl_detail {

struct GlxState; // the GLX side of a view (pugl_glx.cpp)
struct GlxStateDeleter {
    void operator()(GlxState* state) const;
};

struct WorldSystem {
    // The event fd that wakes `puglUpdate` (pugl_wake_posix.cpp).
    int wakeFd = -1;

    // All null or zero in a headless world.
    Display* display = nullptr;
    XIM im = nullptr;
    Atom wmProtocols = 0;
    Atom wmDeleteWindow = 0;
    std::atomic<unsigned> xErrorCount{0};
    std::atomic<int> lastXError{0};
    std::atomic<bool> ioError{false};

    // Server times (32-bit milliseconds that wrap) extended to 64 bits and tied to the world's clock
    // at the first event that carries one.
    bool timeBaseSet = false;
    uint64_t lastServerTime = 0;
    double serverTimeOffset = 0.0;
};

struct ViewSystem {
    Window window = 0;
    bool windowGone = false; // the server destroyed the window (the host destroyed its parent)
    Colormap colormap = 0;
    XIC ic = nullptr;
    PuglArea parentSize = {0, 0};
    bool parentGone = false;
    std::unique_ptr<GlxState, GlxStateDeleter> glx;
};

// X error handling (pugl_x11_errors.cpp). `installErrorHandlers` registers the world's display so
// that errors on it are recorded in the world; `removeErrorHandlers` forgets it again.
void installErrorHandlers(PuglWorld* world);
void removeErrorHandlers(PuglWorld* world);

// GLX (pugl_glx.cpp). `glxChooseVisual` picks the pixel format before the window exists,
// `glxCreate` makes and loads the context once it does.
PuglStatus glxChooseVisual(PuglView* view, XVisualInfo** visual);
PuglStatus glxCreate(PuglView* view);
void glxDestroy(PuglView* view);
PuglStatus glxEnter(PuglView* view);
PuglStatus glxLeave(PuglView* view);
PuglStatus glxSwap(PuglView* view);
bool glxBackBufferKept(const PuglView* view);
GladGLContext* glxTable(PuglView* view);

} // namespace pugl_detail
