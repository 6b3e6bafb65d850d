// The frames that a module's OpenGL contexts present, read inside the process: the module's import of
// SwapBuffers (gdi32) is pointed at a function of the host that first reads the back buffer of the
// context then current on the calling thread (the module's editor thread, inside its context), then
// swaps. Nothing in the module knows of it. Frames are kept per window, the last one of each.
//
// The module's import of StretchDIBits (gdi32: the software renderer's copies of its frames into
// their window) is pointed at a function that counts the calls, so that every frame handed to the
// window system is counted, whichever way it goes.
//
// Threads: the capture runs on the editor threads; the readers may run on any thread.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <vector>

#include "editor_host/editor_host.h"

namespace tavix::editorhost {

// Reroutes `module`'s calls of SwapBuffers (and of StretchDIBits) through the capture. False when the
// module imports no SwapBuffers from gdi32. With `readFrames` false the swaps are only counted: the
// read-back costs the editor thread what a frame costs to draw, which a measurement of the editor's
// cost must leave out.
bool captureOpenGlFrames(HMODULE module, bool readFrames = true);

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba; // rows from the top
    Rgb at(int x, int y) const;
};

// The last frame presented in `window` (empty before the first, and while only counting), and how
// many were presented.
Frame lastFrame(HWND window);
int presentedFrames(HWND window);

// The frames every window of the captured modules has been handed so far: buffer swaps, and GDI
// copies (a frame the software renderer copies in parts counts once per part).
long presentsSoFar();

} // namespace tavix::editorhost
