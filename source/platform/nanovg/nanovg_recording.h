// A back end that draws nothing and records every fill, stroke and text call of a frame as a high-level
// operation, for tests of drawing code. Fonts, images and text layout work as with any other back end.
#pragma once

#include "platform/nanovg/nanovg.h"

#include <string>
#include <vector>

struct NVGrecordedPoint {
    float x, y;
};

// A sub-path as flattened (curves become polylines), in frame units after the transform, without
// repeated points; a closed sub-path does not repeat its first point at the end.
struct NVGrecordedContour {
    std::vector<NVGrecordedPoint> points;
    bool closed;
};

// The scissor in frame units: a rectangle of half size extent around the origin of xform.
struct NVGrecordedScissor {
    bool active;
    float xform[6];
    float extent[2];
};

enum class NVGrecordedKind { Fill, Stroke, Text };

struct NVGrecordedOp {
    NVGrecordedKind kind;
    // The fill paint (fills, text) or the stroke paint, with the transform at the time the paint was set
    // and the global alpha applied to its colours.
    NVGpaint paint;
    NVGrecordedScissor scissor;
    float xform[6];                           // the transform at the time of the call
    float strokeWidth;                        // strokes: the width in frame units
    std::vector<NVGrecordedContour> contours; // fills and strokes

    // Text: the string, the position given to nvgText (local units) and what the layout made of it.
    std::string text;
    float x, y;
    float originX;   // start of the text after horizontal alignment (local units)
    float baseline;  // baseline after vertical alignment (local units)
    float advance;   // as nvgTextBounds returns
    float bounds[4]; // as nvgTextBounds reports
    int align;
    int font;
    float fontSize;
};

struct NVGrecordedFrame {
    float width, height, devicePixelRatio;
    bool ended; // nvgEndFrame was called (a cancelled frame is emptied)
    std::vector<NVGrecordedOp> ops;
};

NVGcontext* nvgCreateRecording();
void nvgDeleteRecording(NVGcontext* ctx);

// The operations since the last nvgBeginFrame.
const NVGrecordedFrame& nvgRecordedFrame(NVGcontext* ctx);

// The colour a paint gives at a point in frame units (the same evaluation the renderer makes; image
// patterns give their tint).
NVGcolor nvgRecordedPaintColorAt(const NVGpaint& paint, float x, float y);

// The scissor as an axis-aligned rectangle x, y, w, h in frame units; false when there is no scissor or
// it is rotated.
bool nvgRecordedScissorRect(const NVGrecordedScissor& scissor, float rect[4]);
