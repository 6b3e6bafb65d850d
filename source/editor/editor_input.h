// Input events as the editor's handlers see them: decoded from the window layer's events once, in
// view pixels and canvas units, so that the handlers (control_actions.h, overlays.h) need no window.
// And the editor's link to the window system for the keyboard: keys handed on to the host's window
// and the keyboard focus.
#pragma once

#include <cstdint>

#include "editor/editor_geometry.h"

class TavixUI;

// A press, release, motion or wheel event.
struct PointerInput {
    float px = 0.0f; // view pixels (the grip drag works in these)
    float py = 0.0f;
    CanvasPoint p{};   // canvas units, with the scale and offsets of the last expose
    double time = 0.0; // the event's time stamp, seconds of the window layer's clock
};

// X key codes lie in 8..255; Windows scan codes with the extended-key bit (0x100) in 0..511.
inline constexpr int kKeyCodeCount = 512;

// A key press or release.
struct KeyInput {
    std::uint32_t key = 0;     // PuglKey value, or the code point of the unshifted symbol; 0 none
    std::uint32_t keycode = 0; // the physical key (X key code, Windows scan code), for forwarding
    std::uint32_t mods = 0;    // PuglMods bits (PUGL_MOD_CTRL, PUGL_MOD_SHIFT, ...)
    // The event as the window system delivered it, handed on to the host unchanged: the key's first
    // symbol in the keyboard map (the virtual key on Windows; 0: the key has none and is never handed
    // on), the native modifier state (the message's lParam on Windows), the native time stamp and the
    // pointer on the screen.
    std::uint32_t symbol = 0;
    std::uint32_t nativeState = 0;
    std::uint32_t nativeTime = 0;
    int rootX = 0;
    int rootY = 0;
};

// Text typed on the keyboard: one character.
struct TextInput {
    std::uint32_t character = 0; // Unicode code point
    char utf8[8] = {};           // its UTF-8 encoding, NUL-terminated
};

// A pointer position in view pixels as a PointerInput, with the canvas mapping of the given scale
// and offsets.
PointerInput pointerInput(double px, double py, double time, float scale, float offsetX, float offsetY);

// Where the editor's keyboard meets the window system. The editor hands it the keys that nobody in the
// editor takes, and asks it for the keyboard focus (a press in the view, a dialog that takes keys
// opening) and to give the focus back to the host (that dialog closing, the pointer leaving the view
// while no such dialog is open). Editor thread only.
class KeyboardLink {
public:
    virtual void forwardKey(const KeyInput& key, bool press) = 0;
    virtual void takeFocus() = 0;
    virtual void returnFocus() = 0;

protected:
    ~KeyboardLink() = default;
};

// The view's own link: keys go to the host's top-level window above the view as the same X key event,
// the focus moves between the view and that window. Does nothing without a realized view.
class ViewKeyboardLink final : public KeyboardLink {
public:
    explicit ViewKeyboardLink(const TavixUI& owner) : owner(owner) {}
    void forwardKey(const KeyInput& key, bool press) override;
    void takeFocus() override;
    void returnFocus() override;

private:
    const TavixUI& owner;
};
