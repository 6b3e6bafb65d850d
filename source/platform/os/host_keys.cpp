/*
 * Key forwarding and focus return on X11. The host's top-level window is found by walking up
 * parents from the view with XQueryTree, stopping at the first ancestor other than the view that
 * has WM_STATE, else at the child of the root. Keys are sent to that window as synthetic events,
 * and focus moves there only while the view holds it.
 */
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
    // A request for zero items: only whether the property exists matters, which `type` tells (None
    // when it is absent).
    const int status = XGetWindowProperty(display, window, wmState, 0, 0, False, AnyPropertyType, &type,
                                          &format, &items, &remaining, &data);
    if (data != nullptr) XFree(data);
    return status == Success && type != None;
}

} // namespace

std::uintptr_t hostTopLevelWindow(void* display, std::uintptr_t view) {
    auto* dpy = static_cast<Display*>(display);
    if (dpy == nullptr || view == 0) return 0;
    // With only_if_exists True the atom is None when nothing on the server has named WM_STATE; the
    // WM_STATE test is then skipped and the walk ends just below the root.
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
        // The view itself is never answered, even if it carries WM_STATE. Example: view V inside H
        // (with WM_STATE) inside frame F under the root gives H; with no WM_STATE anywhere it
        // gives F.
        if (current != static_cast<Window>(view) && wmState != None && isManagedClient(dpy, current, wmState))
            return current;
        if (parent == 0 || parent == root) {
            belowRoot = current;
            break;
        }
        current = parent;
    }
    // Still 0 when 64 levels did not reach the root; equal to the view when the view sits directly
    // under the root.
    if (belowRoot == 0 || belowRoot == static_cast<Window>(view)) return 0;
    return belowRoot;
}

bool forwardKeyToHostWindow(void* display, std::uintptr_t view, const HostKeyEvent& key) {
    auto* dpy = static_cast<Display*>(display);
    if (dpy == nullptr || key.keycode == 0) return false;
    const Window target = static_cast<Window>(hostTopLevelWindow(display, view));
    if (target == 0) return false;
    const Window root = DefaultRootWindow(dpy);
    XEvent event{};
    XKeyEvent& out = event.xkey;
    out.type = key.press ? KeyPress : KeyRelease;
    out.display = dpy;
    out.window = target;
    out.root = root;
    out.subwindow = None;
    out.time = key.time;
    out.x_root = key.xRoot;
    out.y_root = key.yRoot;
    int x = 0, y = 0;
    Window child = None;
    // Makes the event's position relative to the target; when translation fails, x and y stay 0.
    if (XTranslateCoordinates(dpy, root, target, key.xRoot, key.yRoot, &x, &y, &child)) {
        out.x = x;
        out.y = y;
    }
    out.same_screen = True;
    out.keycode = key.keycode;
    out.state = key.state;
    // With propagate True, a target where no client selects the key mask passes the event on to
    // its ancestors, as a real key event would.
    const Status sent = XSendEvent(dpy, target, True, key.press ? KeyPressMask : KeyReleaseMask, &event);
    // XSendEvent only queues the request in Xlib's buffer; the flush sends it now.
    XFlush(dpy);
    // Nonzero only says the event was converted and queued, not that the host acted on it.
    return sent != 0;
}

bool returnFocusToHostWindow(void* display, std::uintptr_t view) {
    auto* dpy = static_cast<Display*>(display);
    if (dpy == nullptr || view == 0) return false;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    if (focus != static_cast<Window>(view)) return false;
    const Window target = static_cast<Window>(hostTopLevelWindow(display, view));
    if (target == 0) return false;
    // Should the host window become unviewable, focus goes to its parent.
    XSetInputFocus(dpy, target, RevertToParent, CurrentTime);
    XFlush(dpy);
    return true;
}

} // namespace platform
