// Keeps Mesa's OpenGL driver loaded for the rest of the process: for tests under the leak checker.
// The driver keeps some allocations for the life of the process (made once, as it is loaded), which
// the leak checker can recognise (and be told to leave alone) only while the driver is loaded; the
// last connection that uses it unloads it otherwise, long before the check runs at the end.
#pragma once

#include <GL/glx.h>
#include <X11/Xlib.h>

namespace tavix::test::x11 {

// A connection of the test's own to the current display, with a context made current once, that
// stays open until the process ends. Does nothing when there is no display or no GLX visual.
inline void keepGlDriverLoaded() {
    Display* keeper = XOpenDisplay(nullptr);
    if (keeper == nullptr) return;
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, 0};
    XVisualInfo* visual = glXChooseVisual(keeper, DefaultScreen(keeper), attributes);
    if (visual == nullptr) return;
    const GLXContext context = glXCreateContext(keeper, visual, nullptr, True);
    XFree(visual);
    if (context != nullptr) {
        glXMakeCurrent(keeper, DefaultRootWindow(keeper), context);
        glXMakeCurrent(keeper, None, nullptr);
    }
}

} // namespace tavix::test::x11
