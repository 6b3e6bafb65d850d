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

// The pointer of an editor at scale 1 with no offsets (view pixels are canvas units), through the
// editor's handlers. A press comes a second after the last one (never a double press) unless it is
// given its time.
template <class Editor>
struct PointerSession {
    Editor& ui;
    double clock = 100.0; // the time of the last press

    void press(float x, float y) { press(x, y, clock + 1.0); }
    void press(float x, float y, double time) {
        clock = time;
        ui.onButtonPress(buttonEvent(PUGL_BUTTON_PRESS, x, y, time));
    }
    void release(float x = 0.0f, float y = 0.0f) {
        ui.onButtonRelease(buttonEvent(PUGL_BUTTON_RELEASE, x, y));
    }
    void move(float x, float y) { ui.onMotion(motionEvent(x, y)); }
    void scroll(float x, float y, double dy) { ui.onScroll(scrollEvent(x, y, dy)); }
};

} // namespace editor_test
