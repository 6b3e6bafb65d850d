// Two drawing steps that every area of the editor uses: a filled rounded rectangle and one line of
// text, each a complete path or text call with its own fill colour.
#pragma once

#include "editor/editor_geometry.h"
#include "platform/nanovg/nanovg.h"

// A filled rounded rectangle.
void fillRoundedRect(NVGcontext* vg, CanvasRect r, float radius, NVGcolor fill);
// One line of text in the font `font` at `size`, aligned by `align` (NanoVG alignment flags).
void drawLabel(NVGcontext* vg, int font, const char* text, float x, float y, float size, int align,
               NVGcolor color);
