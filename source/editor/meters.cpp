/*
 * Smooths five meter readings over the time that has passed, maps each one to a bar and a printed
 * value, and draws them in a row of equal tracks along the canvas bottom. buildMetersView steps a
 * MeterSmoothing that the caller keeps between frames and copies it into a MetersView; the draw
 * functions read only that view. sameMetersPicture uses the same text and bar rules as the drawing
 * to decide whether any meter would look different. meterBounds gives each meter's area. Drawing
 * is split into a fixed label-and-track layer and a readings layer.
 */
#include "editor/meters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/editor_plugin.h"
#include "editor/editor_types.h"
#include "editor/text_format.h"
#include "platform/nanovg/nanovg.h"

namespace {

// The share of the distance to the input that is left after one step period.
constexpr double kLevelKeep = 0.7;
constexpr double kCrestKeep = 0.9983;
constexpr double kLufsKeep = 0.9;

// Layout.
constexpr float kMargin = 16.0f, kGap = 8.0f;
constexpr float kTextY = 547.0f, kTrackY = 554.0f, kTrackH = 8.0f, kTrackRadius = 3.0f;
constexpr float kTextSize = 11.0f;
constexpr float kMinBarWidth = 1.0f;

struct MeterLook {
    const char* label;
    PaletteColor color;
};
constexpr MeterLook kMeterLooks[kNumMeters] = {
    {"IN", {0, 204, 255}},    {"OUT", {255, 140, 0}},  {"GR", {255, 51, 51}},
    {"Crest", {255, 204, 0}}, {"LUFS", {0, 204, 102}},
};

// A step that would leave the value non-finite is not taken (a non-finite input, or values near the
// float's limit whose result overflows): once there, the value could never come back.
void smoothOne(float& smoothed, double keep, double periods, float input) {
    // keep^periods is the share of the distance left. For IN with elapsed 1/30 s, that is 2
    // periods and 0.7² = 0.49, so going from 0 towards -10 the meter moves to -10 + 10 × 0.49 =
    // -5.1.
    const double left = std::pow(keep, periods);
    const auto next = static_cast<float>(static_cast<double>(input) +
                                         (static_cast<double>(smoothed) - static_cast<double>(input)) * left);
    if (std::isfinite(next)) smoothed = next;
}

} // namespace

void smoothMeters(MeterSmoothing& s, const MeterInputs& in, double elapsed) {
    // A zero, negative or NaN elapsed leaves every meter as it was. An infinite elapsed becomes
    // 1e9 periods, so pow gives 0 and each meter lands on its input.
    if (!(elapsed > 0.0)) return;
    const double periods = std::isfinite(elapsed) ? elapsed / kMeterStepPeriod : 1e9;
    smoothOne(s.meterInDb, kLevelKeep, periods, in.inDb);
    smoothOne(s.meterOutDb, kLevelKeep, periods, in.outDb);
    smoothOne(s.meterGainChangeDb, kLevelKeep, periods, in.gainChangeDb);
    smoothOne(s.meterCrestDb, kCrestKeep, periods, in.crestDb);
    smoothOne(s.meterLufs, kLufsKeep, periods, in.lufs);
}

float meterValue(const MeterSmoothing& s, int kind) {
    switch (kind) {
    case kMeterIn:
        return s.meterInDb;
    case kMeterOut:
        return s.meterOutDb;
    case kMeterGainChange:
        return s.meterGainChangeDb;
    case kMeterCrest:
        return s.meterCrestDb;
    default:
        return s.meterLufs;
    }
}

// IN at -60 dB gives 0 and at +6 dB gives 1. GR at 0 dB gives 1 and at -24 dB gives 0. Crest 12 dB
// gives 0.5. LUFS -70 gives -0.17, which meterBar later clamps to 0.
float meterFraction(int kind, float value) {
    switch (kind) {
    case kMeterIn:
    case kMeterOut:
        return (value + 60.0f) / 66.0f;
    case kMeterGainChange:
        return (value + 24.0f) / 24.0f;
    case kMeterCrest:
        return value / 24.0f;
    default:
        return (value + 60.0f) / 60.0f;
    }
}

// GR fills from the right by what is missing. GR -6 dB has fraction 0.75, so the width is a
// quarter of the track and x places its end on the track's right edge.
MeterBar meterBar(int kind, float trackX, float trackW, float fraction) {
    // NaN is held to an empty left-filled bar (and a full GR bar) like a fraction below 0.
    const float f = fraction > 0.0f ? std::min(fraction, 1.0f) : 0.0f;
    MeterBar bar{trackX, trackW * f, false};
    if (kind == kMeterGainChange) {
        bar.width = trackW * (1.0f - f);
        bar.x = trackX + trackW - bar.width;
    }
    bar.drawn = bar.width > kMinBarWidth;
    return bar;
}

bool formatMeterValue(char (&out)[kMeterTextSize], float value) {
    if (!formatNumber(out, "%.1f", static_cast<double>(value))) return false;
    // "-0.0": the sign of a value too small to show.
    if (std::strcmp(out, "-0.0") == 0) std::memmove(out, out + 1, sizeof "0.0");
    return true;
}

// Five tracks share what is left after two 16-unit margins and four 8-unit gaps. On a canvas 800
// wide, each track is (800 − 32 − 32) / 5 = 147.2, and meter 2 starts at 16 + 2 × 155.2 = 326.4.
float meterTrackWidth(float canvasWidth) {
    return (canvasWidth - 2.0f * kMargin - static_cast<float>(kNumMeters - 1) * kGap) /
           static_cast<float>(kNumMeters);
}

float meterTrackX(float canvasWidth, int kind) {
    return kMargin + static_cast<float>(kind) * (meterTrackWidth(canvasWidth) + kGap);
}

// A negative time steps one period and leaves lastStepTime alone. The first non-negative time also
// steps one period, then records the time so the next call measures from it. Without a plug-in the
// state is not stepped but is still copied into the view.
void buildMetersView(MeterSmoothing& smoothing, EditorPlugin* plugin, MetersView& view, double time) {
    view.hasPlugin = plugin != nullptr;
    if (plugin != nullptr) {
        double elapsed = kMeterStepPeriod;
        if (time >= 0.0) {
            if (smoothing.lastStepTime >= 0.0) elapsed = time - smoothing.lastStepTime;
            smoothing.lastStepTime = time;
        }
        const EditorMeters meters = plugin->GetMeters();
        smoothMeters(smoothing,
                     {meters.inPeakDb, meters.outPeakDb, meters.gainChangeDb,
                      plugin->GetEngineDisplay().crestDb, meters.lufs},
                     elapsed);
    }
    view.values = smoothing;
}

bool sameMeterPicture(int kind, const MetersView& drawn, const MetersView& next, float tolerance) {
    if (drawn.hasPlugin != next.hasPlugin) return false;
    if (!next.hasPlugin) return true;
    const float a = meterValue(drawn.values, kind), b = meterValue(next.values, kind);
    // Bit-equal values are the same picture. Otherwise the meters differ if their texts differ or
    // only one of them prints; two unprinted values both draw nothing. Bars are compared on a
    // track at x 0, since only their difference matters.
    if (std::memcmp(&a, &b, sizeof a) == 0) return true;
    char textA[kMeterTextSize], textB[kMeterTextSize];
    const bool printedA = formatMeterValue(textA, a), printedB = formatMeterValue(textB, b);
    if (printedA != printedB || (printedA && std::strcmp(textA, textB) != 0)) return false;
    if (!printedA) return true;
    const float trackW = meterTrackWidth(kCanvasWidth);
    const MeterBar barA = meterBar(kind, 0.0f, trackW, meterFraction(kind, a));
    const MeterBar barB = meterBar(kind, 0.0f, trackW, meterFraction(kind, b));
    if (barA.drawn != barB.drawn) return false;
    return !barA.drawn ||
           (std::fabs(barA.x - barB.x) <= tolerance && std::fabs(barA.width - barB.width) <= tolerance);
}

bool sameMetersPicture(const MetersView& drawn, const MetersView& next, float tolerance) {
    for (int k = 0; k < kNumMeters; ++k)
        if (!sameMeterPicture(k, drawn, next, tolerance)) return false;
    return true;
}

// The top is the label's middle line less the text size and edge: 547 − 11 − 2 = 534. The height
// runs to the track's bottom plus 2: 564 − 534 = 30. Two units are added on each side.
CanvasRect meterBounds(int kind, float canvasWidth) {
    constexpr float kEdge = 2.0f;
    const float top = kTextY - kTextSize - kEdge;
    return {meterTrackX(canvasWidth, kind) - kEdge, top, meterTrackWidth(canvasWidth) + 2.0f * kEdge,
            kTrackY + kTrackH + kEdge - top};
}

namespace {

// Meter k's label and track (the font and its size set).
void drawMeterTrack(NVGcontext* vg, int k, float canvasWidth) {
    const float x = meterTrackX(canvasWidth, k);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    nvgFillColor(vg, paletteColor(kColorTextDim));
    nvgText(vg, x, kTextY, kMeterLooks[k].label, nullptr);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, x, kTrackY, meterTrackWidth(canvasWidth), kTrackH, kTrackRadius);
    nvgFillColor(vg, paletteColor(kColorControl));
    nvgFill(vg);
}

// Meter k's bar and printed value (the font and its size set): a value that cannot be printed is
// absent, bar and all.
void drawMeterReading(NVGcontext* vg, const MetersView& view, int k, float canvasWidth) {
    const float x = meterTrackX(canvasWidth, k), trackW = meterTrackWidth(canvasWidth);
    const float value = meterValue(view.values, k);
    char text[kMeterTextSize];
    if (!formatMeterValue(text, value)) return;
    const MeterBar bar = meterBar(k, x, trackW, meterFraction(k, value));
    if (bar.drawn) {
        nvgBeginPath(vg);
        nvgRoundedRect(vg, bar.x, kTrackY, bar.width, kTrackH, kTrackRadius);
        nvgFillColor(vg, paletteColor(kMeterLooks[k].color));
        nvgFill(vg);
    }
    nvgTextAlign(vg, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
    nvgFillColor(vg, paletteColor(kColorTextDim));
    nvgText(vg, x + trackW, kTextY, text, nullptr);
}

void setMeterFont(NVGcontext* vg, int font) {
    nvgFontFaceId(vg, font);
    nvgFontSize(vg, kTextSize);
}

} // namespace

// Each meter's track is drawn just before its reading, so the bar and value lie over it.
void drawMeters(NVGcontext* vg, int font, const MetersView& view, CanvasRect canvas) {
    if (!view.hasPlugin) return;
    setMeterFont(vg, font);
    for (int k = 0; k < kNumMeters; ++k) {
        drawMeterTrack(vg, k, canvas.w);
        drawMeterReading(vg, view, k, canvas.w);
    }
}

void drawMeterTracks(NVGcontext* vg, int font, const MetersView& view, CanvasRect canvas) {
    if (!view.hasPlugin) return;
    setMeterFont(vg, font);
    for (int k = 0; k < kNumMeters; ++k)
        drawMeterTrack(vg, k, canvas.w);
}

void drawMeterReadings(NVGcontext* vg, int font, const MetersView& view, CanvasRect canvas) {
    if (!view.hasPlugin) return;
    setMeterFont(vg, font);
    for (int k = 0; k < kNumMeters; ++k)
        drawMeterReading(vg, view, k, canvas.w);
}
