// Pointer events as the window layer hands them to the editor's handlers, for the editor's tests.
#pragma once

#include "platform/pugl/pugl.h"

namespace editor_test {

inline PuglButtonEvent buttonEvent(PuglEventType type, double x, double y, double time = 0.0) {
    PuglButtonEvent e{};
    e.type = type;
    e.x = x;
    e.y = y;
    e.time = time;
    return e;
}

inline PuglMotionEvent motionEvent(double x, double y) {
    PuglMotionEvent e{};
    e.type = PUGL_MOTION;
    e.x = x;
    e.y = y;
    return e;
}

inline PuglScrollEvent scrollEvent(double x, double y, double dy) {
    PuglScrollEvent e{};
    e.type = PUGL_SCROLL;
    e.x = x;
    e.y = y;
    e.dy = dy;
    return e;
}

} // namespace editor_test
