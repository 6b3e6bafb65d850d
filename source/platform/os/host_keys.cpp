#include "platform/os/host_keys.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform {

namespace {

bool isManagedClient(Display* display, Window window, Atom wmState) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, wmState, 0, 0, False, AnyPropertyType, &type,
                                          &format, &items, &remaining, &data);
    if (data != nullptr) XFree(data);
    return status == Success && type != None;
}

unsigned xModifierState(std::uint32_t modifiers) {
    unsigned state = 0;
    if (modifiers & kHostKeyShift) state |= ShiftMask;
    if (modifiers & kHostKeyCapsLock) state |= LockMask;
    if (modifiers & kHostKeyCtrl) state |= ControlMask;
    if (modifiers & kHostKeyAlt) state |= Mod1Mask;
    if (modifiers & kHostKeyNumLock) state |= Mod2Mask;
    if (modifiers & kHostKeySuper) state |= Mod4Mask;
    return state;
}

} // namespace

std::uintptr_t hostTopLevelWindow(void* display, std::uintptr_t view) {
    auto* dpy = static_cast<Display*>(display);
    if (dpy == nullptr || view == 0) return 0;
    const Atom wmState = XInternAtom(dpy, "WM_STATE", True);
    Window current = static_cast<Window>(view);
    Window belowRoot = 0;
    // Bounded: a window tree deeper than this is not one a host makes.
    for (int depth = 0; depth < 64; ++depth) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(dpy, current, &root, &parent, &children, &count)) return 0;
        if (children != nullptr) XFree(children);
        if (current != static_cast<Window>(view) && wmState != None && isManagedClient(dpy, current, wmState))
            return current;
        if (parent == 0 || parent == root) {
            belowRoot = current;
            break;
        }
        current = parent;
    }
    if (belowRoot == 0 || belowRoot == static_cast<Window>(view)) return 0;
    return belowRoot;
}

bool forwardKeyToHostWindow(void* display, std::uintptr_t view, bool press, std::uint32_t keycode,
                            std::uint32_t modifiers, unsigned long serverTime) {
    auto* dpy = static_cast<Display*>(display);
    if (dpy == nullptr || keycode == 0) return false;
    const Window target = static_cast<Window>(hostTopLevelWindow(display, view));
    if (target == 0) return false;
    XEvent event{};
    XKeyEvent& key = event.xkey;
    key.type = press ? KeyPress : KeyRelease;
    key.display = dpy;
    key.window = target;
    key.root = DefaultRootWindow(dpy);
    key.subwindow = None;
    key.time = serverTime;
    key.same_screen = True;
    key.keycode = keycode;
    key.state = xModifierState(modifiers);
    const Status sent = XSendEvent(dpy, target, True, press ? KeyPressMask : KeyReleaseMask, &event);
    XFlush(dpy);
    return sent != 0;
}

} // namespace platform
