// The keyboard between the editor's view and the host: keys that the editor does not use are handed
// on to the host's window, so that the host's own shortcuts keep working while the editor has the
// keyboard, and the keyboard focus is taken back from the view and given to the host's window.
//
// `display` is the native world of the calling thread's window layer: the X Display of its connection
// on Linux, unused on Windows. `view` is the view's native window (an X window id or an HWND).
#pragma once

#include <cstdint>

namespace platform {

// The host's top-level window above `view`. Linux: the nearest ancestor that the window manager
// manages as a client (it carries WM_STATE), else the ancestor just below the root window. Windows:
// the root ancestor (GetAncestor with GA_ROOT). 0 when there is none other than `view` itself or the
// tree cannot be read.
std::uintptr_t hostTopLevelWindow(void* display, std::uintptr_t view);

// A key event as the system delivered it to the view.
struct HostKeyEvent {
    bool press = true;
    // Linux: the X key code. Windows: the scan code, with 0x100 for the extended-key bit.
    std::uint32_t keycode = 0;
    // Linux: the X modifier and button state as the event carried it. Windows: the message's lParam
    // (repeat count, scan code, extended, context and transition bits); 0 builds one from `keycode`.
    std::uint32_t state = 0;
    // Linux: the server's time stamp in milliseconds (0: CurrentTime). Unused on Windows.
    std::uint32_t time = 0;
    // Windows: the virtual key (the message's wParam). Unused on Linux.
    std::uint32_t virtualKey = 0;
    int xRoot = 0; // Linux: the pointer on the screen
    int yRoot = 0;
};

// Sends the same key event to the host's top-level window above `view` and does not wait for the
// host. Linux: a synthetic event (XSendEvent) with the pointer position taken into that window, then
// flushed; false when the key code is 0. Windows: the same key message, posted (WM_KEYDOWN or
// WM_KEYUP, the WM_SYS forms for keys with Alt and for F10, with the virtual key and lParam); false when
// the virtual key is 0. Also false when there is no such window or the event could not be sent.
bool forwardKeyToHostWindow(void* display, std::uintptr_t view, const HostKeyEvent& key);

// Gives the keyboard focus to the host's top-level window above `view`, but only while `view` holds
// it: a focus the user has moved elsewhere stays where it is. False when nothing was changed.
bool returnFocusToHostWindow(void* display, std::uintptr_t view);

} // namespace platform
