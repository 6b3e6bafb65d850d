#include "platform/os/host_keys.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {

namespace {

// lParam bits of key messages.
constexpr std::uint32_t kRepeatOnce = 1u;
constexpr std::uint32_t kExtendedBit = 1u << 24;
constexpr std::uint32_t kContextBit = 1u << 29;     // Alt was held
constexpr std::uint32_t kReleaseBits = 0xC0000000u; // previous state and transition

// The lParam of a key message for the key `keycode` (scan code and extended bit) when the view's
// message did not give one.
std::uint32_t builtState(const HostKeyEvent& key) {
    std::uint32_t state = (key.keycode & 0xFFu) << 16 | kRepeatOnce;
    if (key.keycode & 0x100u) state |= kExtendedBit;
    if (!key.press) state |= kReleaseBits;
    return state;
}

} // namespace

std::uintptr_t hostTopLevelWindow(void*, std::uintptr_t view) {
    const HWND window = reinterpret_cast<HWND>(view);
    if (window == nullptr || !::IsWindow(window)) return 0;
    const HWND root = ::GetAncestor(window, GA_ROOT);
    if (root == nullptr || root == window) return 0;
    return reinterpret_cast<std::uintptr_t>(root);
}

bool forwardKeyToHostWindow(void* display, std::uintptr_t view, const HostKeyEvent& key) {
    if (key.virtualKey == 0 || key.virtualKey > 0xFF) return false;
    const HWND root = reinterpret_cast<HWND>(hostTopLevelWindow(display, view));
    if (root == nullptr) return false;
    const std::uint32_t state = key.state != 0 ? key.state : builtState(key);
    // The system sends keys with Alt held, and F10, as system keys; the host expects them so.
    const bool system = (state & kContextBit) != 0 || key.virtualKey == VK_F10;
    UINT message = key.press ? WM_KEYDOWN : WM_KEYUP;
    if (system) message = key.press ? WM_SYSKEYDOWN : WM_SYSKEYUP;
    return ::PostMessageW(root, message, static_cast<WPARAM>(key.virtualKey), static_cast<LPARAM>(state)) !=
           0;
}

bool returnFocusToHostWindow(void* display, std::uintptr_t view) {
    const HWND window = reinterpret_cast<HWND>(view);
    if (window == nullptr || ::GetFocus() != window) return false;
    const HWND root = reinterpret_cast<HWND>(hostTopLevelWindow(display, view));
    if (root == nullptr) return false;
    ::SetFocus(root);
    return ::GetFocus() == root;
}

} // namespace platform
