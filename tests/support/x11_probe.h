// What an X server shows: pixels of a window and its child windows, for tests on a private display;
// and keys that a test maps for the symbols it types.
#pragma once

#include <cstdint>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tavix::test::x11 {

struct Rgb {
    int r, g, b;
};

inline int shiftOf(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1))
        mask >>= 1, ++shift;
    return shift;
}

// The colour the server shows in `window` at (x, y); -1s when it cannot be read.
inline Rgb windowPixel(Display* display, Window window, int x, int y) {
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return {-1, -1, -1};
    const unsigned long p = XGetPixel(image, 0, 0);
    const Rgb c{static_cast<int>((p & image->red_mask) >> shiftOf(image->red_mask)),
                static_cast<int>((p & image->green_mask) >> shiftOf(image->green_mask)),
                static_cast<int>((p & image->blue_mask) >> shiftOf(image->blue_mask))};
    XDestroyImage(image);
    return c;
}

// The whole of `window` (width x height from its top left) as RGBA rows from the top, opaque; empty
// when it cannot be read.
inline std::vector<std::uint8_t> windowRgba(Display* display, Window window, int width, int height) {
    std::vector<std::uint8_t> out;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return out;
    out.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const int rs = shiftOf(image->red_mask), gs = shiftOf(image->green_mask), bs = shiftOf(image->blue_mask);
    std::size_t i = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            out[i++] = static_cast<std::uint8_t>((p & image->red_mask) >> rs);
            out[i++] = static_cast<std::uint8_t>((p & image->green_mask) >> gs);
            out[i++] = static_cast<std::uint8_t>((p & image->blue_mask) >> bs);
            out[i++] = 255;
        }
    }
    XDestroyImage(image);
    return out;
}

inline std::vector<Window> childrenOf(Display* display, Window window) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<Window> out;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return out;
    out.assign(children, children + count);
    if (children) XFree(children);
    return out;
}

// The only child of `parent`, once it is mapped and has the size asked for; else 0.
inline Window onlyMappedChild(Display* display, Window parent, long width, long height) {
    const std::vector<Window> children = childrenOf(display, parent);
    if (children.size() != 1) return 0;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, children[0], &a) || a.map_state != IsViewable) return 0;
    return a.width == width && a.height == height ? children[0] : 0;
}

// The highest key code that has no symbol in the keyboard map; 0 when every one has.
inline KeyCode spareKey(Display* display) {
    int low = 0, high = 0, perCode = 0;
    XDisplayKeycodes(display, &low, &high);
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &perCode);
    KeyCode spare = 0;
    for (int code = high; code >= low && !spare; --code) {
        bool empty = true;
        for (int i = 0; i < perCode; ++i)
            empty = empty && map[(code - low) * perCode + i] == NoSymbol;
        if (empty) spare = static_cast<KeyCode>(code);
    }
    XFree(map);
    return spare;
}

// Gives `keysym` to a key code that nothing is mapped to (the highest such code) and returns it; 0
// when every key code is taken.
inline KeyCode mapSpareKey(Display* display, KeySym keysym) {
    const KeyCode spare = spareKey(display);
    if (spare) {
        KeySym syms[2] = {keysym, keysym};
        XChangeKeyboardMapping(display, spare, 2, syms, 1);
        XSync(display, False);
    }
    return spare;
}

// Pointer input sent to `window` as the server delivers it (XSendEvent, then a sync): a press or
// release of `button` at (x, y) in the window's pixels, and pointer motion with the first button held
// or not. A wheel notch is the press of button 4 (away from the user) or 5 and its release.
inline void putEvent(XEvent& event, const XButtonEvent& e) {
    event.xbutton = e;
}
inline void putEvent(XEvent& event, const XMotionEvent& e) {
    event.xmotion = e;
}

template <class PointerEvent>
inline void sendPointer(Display* display, Window window, PointerEvent& e, long mask, int x, int y,
                        unsigned state) {
    e.display = display;
    e.window = window;
    e.root = DefaultRootWindow(display);
    e.x = x;
    e.y = y;
    e.same_screen = True;
    e.state = state;
    XEvent event{};
    putEvent(event, e);
    XSendEvent(display, window, False, mask, &event);
    XSync(display, False);
}

inline void sendButton(Display* display, Window window, unsigned button, bool press, int x, int y) {
    XButtonEvent e{};
    e.type = press ? ButtonPress : ButtonRelease;
    e.button = button;
    sendPointer(display, window, e, press ? ButtonPressMask : ButtonReleaseMask, x, y,
                press ? 0u : Button1Mask);
}

inline void sendMotion(Display* display, Window window, int x, int y, bool buttonHeld) {
    XMotionEvent e{};
    e.type = MotionNotify;
    sendPointer(display, window, e, PointerMotionMask | ButtonMotionMask, x, y,
                buttonHeld ? Button1Mask : 0u);
}

inline void sendClick(Display* display, Window window, int x, int y) {
    sendButton(display, window, Button1, true, x, y);
    sendButton(display, window, Button1, false, x, y);
}

inline void sendWheelNotch(Display* display, Window window, int x, int y, bool away = true) {
    sendButton(display, window, away ? Button4 : Button5, true, x, y);
    sendButton(display, window, away ? Button4 : Button5, false, x, y);
}

} // namespace tavix::test::x11
