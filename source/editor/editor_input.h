// Input events as the editor's handlers see them: decoded from the window layer's events once, in
// view pixels and canvas units, so that the handlers (control_actions.h, overlays.h) need no window.
#pragma once

#include <cstdint>

#include "editor/editor_geometry.h"

// A press, release, motion or wheel event.
struct PointerInput {
    float px = 0.0f; // view pixels (the grip drag works in these)
    float py = 0.0f;
    CanvasPoint p{};   // canvas units, with the scale and offsets of the last expose
    double time = 0.0; // the event's time stamp, seconds of the window layer's clock
};

// A key press or release.
struct KeyInput {
    std::uint32_t key = 0;     // PuglKey value, or the code point of the unshifted symbol; 0 none
    std::uint32_t keycode = 0; // the physical key (X key code), for forwarding to the host
    std::uint32_t mods = 0;    // PuglMods bits (PUGL_MOD_CTRL, PUGL_MOD_SHIFT, ...)
};

// Text typed on the keyboard: one character.
struct TextInput {
    std::uint32_t character = 0; // Unicode code point
    char utf8[8] = {};           // its UTF-8 encoding, NUL-terminated
};

// A pointer position in view pixels as a PointerInput, with the canvas mapping of the given scale
// and offsets.
PointerInput pointerInput(double px, double py, double time, float scale, float offsetX, float offsetY);
