// Internal state of worlds and views, shared by the files of the window layer. Not for other layers.
//
// The state every window system has (hints, sizes, the views of a world, injected test events) lives
// here; what one window system adds lives in its own header, whose world and view parts the structs
// below derive from: pugl_internal_x11.h (Xlib and GLX) or pugl_internal_win.h (Win32 and WGL).
#pragma once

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

#if defined(_WIN32)
#include "platform/pugl/pugl_internal_win.h"
#else
#include "platform/pugl/pugl_internal_x11.h"
#endif

// The only backend there is: an OpenGL context of the window system. The struct is a tag; the view
// keeps the state.
struct PuglBackendImpl {
    int kind;
};

namespace pugl_detail {

struct InjectedEvent {
    PuglView* view;
    PuglEvent event;
};

} // namespace pugl_detail

struct PuglWorldImpl : pugl_detail::WorldSystem {
    PuglWorldType type = PUGL_MODULE;
    PuglWorldFlags flags = 0;
    bool headless = false;
    std::string className = "Pugl";
    std::chrono::steady_clock::time_point start;
    std::vector<PuglView*> views;
    double scaleFactor = 1.0;

    // Events pushed by the test hook from any thread; the wake signal (WorldSystem) wakes `puglUpdate`.
    std::mutex injectMutex;
    std::deque<pugl_detail::InjectedEvent> injected;
};

struct PuglViewImpl : pugl_detail::ViewSystem {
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
    // The made-up window id of a realized headless view.
    PuglNativeView headlessId = 0;
};

namespace pugl_detail {

inline PuglStatus dispatch(PuglView* view, const PuglEvent& event) {
    return view->eventFunc ? view->eventFunc(view, &event) : PUGL_SUCCESS;
}

double worldTime(const PuglWorld* world);

// Whether `view` is (still) one of the world's views.
bool viewExists(const PuglWorld* world, const PuglView* view);

// Dispatches the events that the test hook queued, in order, to views that still exist.
void dispatchInjected(PuglWorld* world);

// Dispatches a configure event with the view's current position and size, unless it equals the last
// one dispatched.
void dispatchConfigure(PuglView* view);

// Headless parent sizes (pugl_testing.h).
PuglArea headlessParentSize(PuglNativeView parent);

// The wake signal of a world, by which another thread's injected event ends a wait in `puglUpdate`
// (pugl_wake_posix.cpp: an event fd; pugl_wake_win.cpp: an event object).
bool openWake(PuglWorld* world);
void closeWake(PuglWorld* world);
void signalWake(PuglWorld* world);
// Resets the signal.
void drainWake(PuglWorld* world);
// Waits until the signal is set or `timeout` seconds pass (negative: no limit). Headless worlds only.
void waitForWake(PuglWorld* world, double timeout);

// The window system's side of the calls (pugl_x11.cpp or pugl_win.cpp). The common code has checked
// the arguments and that the world is not headless; the view calls get realized views only, except
// `systemRealize`.
PuglStatus systemOpenWorld(PuglWorld* world);
void systemCloseWorld(PuglWorld* world);
void* systemNativeWorld(PuglWorld* world);
PuglStatus systemUpdate(PuglWorld* world, double timeout);
PuglStatus systemRealize(PuglView* view);
void systemUnrealize(PuglView* view);
PuglStatus systemShow(PuglView* view, PuglShowCommand command);
PuglStatus systemHide(PuglView* view);
PuglStatus systemSetSize(PuglView* view, PuglSpan width, PuglSpan height);
PuglStatus systemSetPosition(PuglView* view, int x, int y);
PuglStatus systemGrabFocus(PuglView* view);
PuglNativeView systemNativeView(const PuglView* view);
PuglArea systemParentSize(const PuglView* view);
PuglStatus systemEnterContext(PuglView* view);
PuglStatus systemLeaveContext(PuglView* view);
PuglStatus systemSwapBuffers(PuglView* view);
GladGLContext* systemGlTable(PuglView* view);
// Whether a swap leaves the back buffer as it was (puglGetBackBufferKept).
bool systemBackBufferKept(const PuglView* view);

} // namespace pugl_detail
