// The row of five meters across the bottom of the canvas: input and output level, gain change, the
// crest factor and short-term loudness, each smoothed by the editor once per frame.
#pragma once

#include "editor/editor_geometry.h"

struct NVGcontext;
class EditorPlugin;

// The meters' smoothing state in the editor object; it starts with the editor and is not saved.
struct MeterSmoothing {
    float meterInDb = 0.0f;
    float meterOutDb = 0.0f;
    float meterGainChangeDb = 0.0f;
    float meterCrestDb = 12.0f;
    float meterLufs = -70.0f;
};

struct MetersView {
    bool hasPlugin = false;
    MeterSmoothing values; // the smoothed values drawn this frame
};

// One smoothing step (without a plug-in none) and the values to draw.
void buildMetersView(MeterSmoothing& smoothing, EditorPlugin* plugin, MetersView& view);
void drawMeters(NVGcontext* vg, int font, const MetersView& view, CanvasRect canvas);
