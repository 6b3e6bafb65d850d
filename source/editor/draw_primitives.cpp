/*
 * Each helper sets its own path or font state before filling. drawLabel leaves font, size,
 * alignment and fill colour set on the context, which later text measurement can use.
 */
#include "editor/draw_primitives.h"

void fillRoundedRect(NVGcontext* vg, CanvasRect r, float radius, NVGcolor fill) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, radius);
    nvgFillColor(vg, fill);
    nvgFill(vg);
}

void drawLabel(NVGcontext* vg, int font, const char* text, float x, float y, float size, int align,
               NVGcolor color) {
    nvgFontFaceId(vg, font);
    nvgFontSize(vg, size);
    nvgTextAlign(vg, align);
    nvgFillColor(vg, color);
    nvgText(vg, x, y, text, nullptr);
}
