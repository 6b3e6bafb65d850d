// Internal state of worlds and views, shared by the files of the window layer. Not for other layers.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/pugl/pugl.h"

// The only backend there is: an OpenGL context on GLX. The struct is a tag; the view keeps the state.
struct PuglBackendImpl {
    int kind;
};

namespace pugl_detail {

struct GlxState; // the GLX side of a view (pugl_glx.cpp)
struct GlxStateDeleter {
    void operator()(GlxState* state) const;
};

struct InjectedEvent {
    PuglView* view;
    PuglEvent event;
};

} // namespace pugl_detail

struct PuglWorldImpl {
    PuglWorldType type = PUGL_MODULE;
    PuglWorldFlags flags = 0;
    bool headless = false;
    std::string className = "Pugl";
    std::chrono::steady_clock::time_point start;
    std::vector<PuglView*> views;

    // Events pushed by the test hook from any thread, and the event fd that wakes `puglUpdate`.
    std::mutex injectMutex;
    std::deque<pugl_detail::InjectedEvent> injected;
    int wakeFd = -1;

    // X11 (all null or zero in a headless world).
    Display* display = nullptr;
    XIM im = nullptr;
    Atom wmProtocols = 0;
    Atom wmDeleteWindow = 0;
    double scaleFactor = 1.0;
    std::atomic<unsigned> xErrorCount{0};
    std::atomic<int> lastXError{0};
    std::atomic<bool> ioError{false};

    // Server times (32-bit milliseconds that wrap) extended to 64 bits and tied to the world's clock
    // at the first event that carries one.
    bool timeBaseSet = false;
    uint64_t lastServerTime = 0;
    double serverTimeOffset = 0.0;
};

struct PuglViewImpl {
    PuglWorld* world = nullptr;
    PuglHandle handle = nullptr;
    PuglEventFunc eventFunc = nullptr;
    const PuglBackend* backend = nullptr;
    int hints[PUGL_NUM_VIEW_HINTS] = {};
    PuglNativeView parent = 0;

    PuglArea defaultSize = {0, 0};
    PuglArea currentSize = {0, 0};
    int defaultX = 0;
    int defaultY = 0;
    int currentX = 0;
    int currentY = 0;

    bool realized = false;
    bool mapped = false;
    bool pendingExpose = false;
    // The last configuration that was dispatched, so that repeats are not dispatched again.
    PuglConfigureEvent lastConfigure = {};

    // X11.
    Window window = 0;
    bool windowGone = false; // the server destroyed the window (the host destroyed its parent)
    Colormap colormap = 0;
    XIC ic = nullptr;
    PuglArea parentSize = {0, 0};
    bool parentGone = false;
    std::unique_ptr<pugl_detail::GlxState, pugl_detail::GlxStateDeleter> glx;
};

namespace pugl_detail {

inline PuglStatus dispatch(PuglView* view, const PuglEvent& event) {
    return view->eventFunc ? view->eventFunc(view, &event) : PUGL_SUCCESS;
}

double worldTime(const PuglWorld* world);

// Whether `view` is (still) one of the world's views.
bool viewExists(const PuglWorld* world, const PuglView* view);

// Empties the world's event fd.
void drainWake(PuglWorld* world);

// Dispatches the events that the test hook queued, in order, to views that still exist.
void dispatchInjected(PuglWorld* world);

// Dispatches a configure event with the view's current position and size, unless it equals the last
// one dispatched.
void dispatchConfigure(PuglView* view);

// Headless parent sizes (pugl_testing.h).
PuglArea headlessParentSize(PuglNativeView parent);

// X11 platform (pugl_x11.cpp).
PuglStatus x11OpenWorld(PuglWorld* world);
void x11CloseWorld(PuglWorld* world);
PuglStatus x11Realize(PuglView* view);
void x11Unrealize(PuglView* view);
PuglStatus x11Show(PuglView* view, PuglShowCommand command);
PuglStatus x11Hide(PuglView* view);
PuglStatus x11SetSize(PuglView* view, PuglSpan width, PuglSpan height);
PuglStatus x11SetPosition(PuglView* view, int x, int y);
PuglStatus x11GrabFocus(PuglView* view);
PuglStatus x11Update(PuglWorld* world, double timeout);
void x11DispatchExpose(PuglView* view);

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
