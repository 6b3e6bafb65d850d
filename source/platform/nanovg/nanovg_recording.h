// A back end that draws nothing and records every fill, stroke and text call of a frame as a high-level
// operation, for tests of drawing code. Fonts, images and text layout work as with any other back end;
// images keep their pixels, and the updates of their pixels during a frame are recorded too.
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

// An update of an image's pixels (the rectangle x, y, w, h).
struct NVGrecordedImageUpdate {
    int image;
    int x, y, w, h;
};

struct NVGrecordedFrame {
    float width, height, devicePixelRatio;
    bool ended; // nvgEndFrame was called (a cancelled frame is emptied)
    std::vector<NVGrecordedOp> ops;
    std::vector<NVGrecordedImageUpdate> imageUpdates; // in the order made during the frame
};

// An image as the back end holds it: its size, the flags it was created with and its pixels (RGBA, or
// one alpha byte per pixel for the glyph atlas), top row first, as created and updated so far.
struct NVGrecordedImage {
    int width, height;
    int flags;
    bool alphaOnly;
    std::vector<unsigned char> pixels;
};

NVGcontext* nvgCreateRecording();
void nvgDeleteRecording(NVGcontext* ctx);

// The operations since the last nvgBeginFrame.
const NVGrecordedFrame& nvgRecordedFrame(NVGcontext* ctx);

// The colour a paint gives at a point in frame units (the same evaluation the renderer makes; image
// patterns give their tint).
NVGcolor nvgRecordedPaintColorAt(const NVGpaint& paint, float x, float y);

// An image of the recording context, or null when it has none of that id (never made or deleted).
const NVGrecordedImage* nvgRecordedImage(NVGcontext* ctx, int image);

// The colour a paint gives at a point, image patterns included: the image's pixel under the point
// (the nearest one, at the edge beyond the image) times the pattern's tint, as straight (not
// premultiplied) colour. Other paints as nvgRecordedPaintColorAt.
NVGcolor nvgRecordedPaintColorAt(NVGcontext* ctx, const NVGpaint& paint, float x, float y);

// The scissor as an axis-aligned rectangle x, y, w, h in frame units; false when there is no scissor or
// it is rotated.
bool nvgRecordedScissorRect(const NVGrecordedScissor& scissor, float rect[4]);
