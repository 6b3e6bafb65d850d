// The keyboard between the editor's view and the host: keys that the editor does not use are handed
// on to the host's window, so that the host's own shortcuts keep working while the editor has the
// keyboard, and the keyboard focus is taken back from the view and given to the host's window.
#pragma once

#include <cstdint>

namespace platform {

// The host's top-level window above `view`: the nearest ancestor that the window manager manages as
// a client (it carries WM_STATE), else the ancestor just below the root window. 0 when there is none
// other than `view` itself or the tree cannot be read. `display` is the X Display of the calling
// thread's connection.
std::uintptr_t hostTopLevelWindow(void* display, std::uintptr_t view);

// A key event as the server delivered it to the view.
struct HostKeyEvent {
    bool press = true;
    std::uint32_t keycode = 0; // the X key code
    std::uint32_t state = 0;   // the X modifier and button state, as the event carried it
    std::uint32_t time = 0;    // the server's time stamp in milliseconds (0: CurrentTime)
    int xRoot = 0;             // the pointer on the screen
    int yRoot = 0;
};

// Sends the same key event to the host's top-level window above `view`, as a synthetic event
// (XSendEvent) with the pointer position taken into that window, and flushes it. False when there is
// no such window, the key code is 0 or the event could not be sent. Never waits for the host.
bool forwardKeyToHostWindow(void* display, std::uintptr_t view, const HostKeyEvent& key);

// Gives the keyboard focus to the host's top-level window above `view`, but only while `view` holds
// it: a focus the user has moved elsewhere stays where it is. False when nothing was changed.
bool returnFocusToHostWindow(void* display, std::uintptr_t view);

} // namespace platform
