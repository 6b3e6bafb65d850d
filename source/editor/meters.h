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

// The meters, in drawing order.
enum MeterKind { kMeterIn = 0, kMeterOut, kMeterGainChange, kMeterCrest, kMeterLufs };
inline constexpr int kNumMeters = 5;

// The inputs of one smoothing step, as the audio side last wrote them.
struct MeterInputs {
    float inDb;
    float outDb;
    float gainChangeDb;
    float crestDb;
    float lufs;
};

struct MetersView {
    bool hasPlugin = false;
    MeterSmoothing values; // the smoothed values drawn this frame
};

// One smoothing step: IN, OUT and GR move 30 % of the way to their input, the crest 0.17 %, the
// loudness 10 %. An input that is not finite is skipped (its meter holds), and so is a step whose
// result would overflow, so that one stray infinity cannot leave a meter unusable for the editor's life.
void smoothMeters(MeterSmoothing& smoothing, const MeterInputs& inputs);

// The smoothed value of meter `kind`.
float meterValue(const MeterSmoothing& smoothing, int kind);
// The fraction of meter `kind` for a smoothed value (not clamped): IN and OUT (s + 60) / 66, GR
// (s + 24) / 24, the crest s / 24, the loudness (s + 60) / 60.
float meterFraction(int kind, float value);

// A meter's bar on its track from x to x + w: IN, OUT, crest and loudness fill from the left by the
// fraction, GR from the right by 1 - fraction; the fraction is held to 0..1 first. Drawn only when
// wider than 1 unit.
struct MeterBar {
    float x;
    float width;
    bool drawn;
};
MeterBar meterBar(int kind, float trackX, float trackW, float fraction);

// The printed value of a meter: "%.1f" of it, and a value that rounds to zero reads "0.0" whatever
// its sign (a gain change of -0.02 dB is no gain change to show). False, with an empty text, for a
// value that cannot be printed.
inline constexpr int kMeterTextSize = 16;
bool formatMeterValue(char (&out)[kMeterTextSize], float value);

// Meter k's track: left edge and width on a canvas of `width`.
float meterTrackWidth(float canvasWidth);
float meterTrackX(float canvasWidth, int kind);

// One smoothing step (without a plug-in none) and the values to draw.
void buildMetersView(MeterSmoothing& smoothing, EditorPlugin* plugin, MetersView& view);
void drawMeters(NVGcontext* vg, int font, const MetersView& view, CanvasRect canvas);
