// The row of five meters across the bottom of the canvas: input and output level, gain change, the
// crest factor and short-term loudness, each smoothed by the editor by the time that has passed, so
// that they move at the same speed whatever the frame rate and also while no frame is drawn.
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
    // The editor clock's time of the last step in seconds; negative before the first.
    double lastStepTime = -1.0;
};

// The smoothing rates are given per step of this period (a frame at 60 frames a second); a step over
// any other time moves as far as steps of this period would in that time.
inline constexpr double kMeterStepPeriod = 1.0 / 60.0;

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

// One smoothing step over `elapsed` seconds towards inputs held that long: per step period IN, OUT and
// GR move 30 % of the way to their input, the crest 0.17 %, the loudness 10 % (a share k per period
// leaves (1 - k)^(elapsed / period) of the distance). No time, no step. An input that is not finite is
// skipped (its meter holds), and so is a step whose result would overflow, so that one stray infinity
// cannot leave a meter unusable for the editor's life.
void smoothMeters(MeterSmoothing& smoothing, const MeterInputs& inputs, double elapsed = kMeterStepPeriod);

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

// One smoothing step (without a plug-in none) and the values to draw. `time` is the editor's clock in
// seconds: the step covers the time since the last step, one step period at the first one; a
// negative `time` steps one step period.
void buildMetersView(MeterSmoothing& smoothing, EditorPlugin* plugin, MetersView& view, double time = -1.0);

// Whether `next` draws what `drawn` drew: the same printed values and bars within `tolerance` canvas
// units of each other; for all meters, and for meter `kind`.
bool sameMetersPicture(const MetersView& drawn, const MetersView& next, float tolerance);
bool sameMeterPicture(int kind, const MetersView& drawn, const MetersView& next, float tolerance);
// Where meter `kind` draws its bar and value on a canvas of `width` (its label and track included).
CanvasRect meterBounds(int kind, float canvasWidth);

// The meters: the labels and the tracks, which never change (the cached layer of the frame), then the
// bars and printed values over them.
void drawMeters(NVGcontext* vg, int font, const MetersView& view, CanvasRect canvas);
void drawMeterTracks(NVGcontext* vg, int font, const MetersView& view, CanvasRect canvas);
void drawMeterReadings(NVGcontext* vg, int font, const MetersView& view, CanvasRect canvas);
