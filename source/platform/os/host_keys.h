// Keys that the editor does not use are handed on to the host's window, so that the host's own
// shortcuts keep working while the editor has the keyboard.
#pragma once

#include <cstdint>

namespace platform {

// Modifier bits of forwardKeyToHostWindow (the window layer's PuglMod values).
enum HostKeyModifier : std::uint32_t {
    kHostKeyShift = 1u << 0u,
    kHostKeyCtrl = 1u << 1u,
    kHostKeyAlt = 1u << 2u,
    kHostKeySuper = 1u << 3u,
    kHostKeyNumLock = 1u << 4u,
    kHostKeyCapsLock = 1u << 5u,
};

// The host's top-level window above `view`: the nearest ancestor that the window manager manages as
// a client (it carries WM_STATE), else the ancestor just below the root window. 0 when there is none
// other than `view` itself or the tree cannot be read. `display` is the X Display of the calling
// thread's connection.
std::uintptr_t hostTopLevelWindow(void* display, std::uintptr_t view);

// Sends a key press (or release) of the X key code `keycode` with the given modifiers to the host's
// top-level window above `view`, as a synthetic event (XSendEvent), and flushes it. False when there
// is no such window, the key code is 0 or the event could not be sent. Never waits for the host.
bool forwardKeyToHostWindow(void* display, std::uintptr_t view, bool press, std::uint32_t keycode,
                            std::uint32_t modifiers, unsigned long serverTime);

} // namespace platform
