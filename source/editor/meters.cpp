#include "editor/meters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/editor_plugin.h"
#include "editor/editor_types.h"
#include "editor/text_format.h"
#include "platform/nanovg/nanovg.h"

namespace {

// Per-frame smoothing: the share of the old value that stays and the share of the input.
struct Smoothing {
    float keep, take;
};
constexpr Smoothing kLevelSmoothing{0.7f, 0.3f};
constexpr Smoothing kCrestSmoothing{0.9983f, 0.0017f};
constexpr Smoothing kLufsSmoothing{0.9f, 0.1f};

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

// A step that would leave the value non-finite is not taken (a non-finite input, or two values near
// the float's limit whose weighted sum overflows): once there, the value could never come back.
void smoothOne(float& smoothed, Smoothing k, float input) {
    const float next = k.keep * smoothed + k.take * input;
    if (std::isfinite(next)) smoothed = next;
}

} // namespace

void smoothMeters(MeterSmoothing& s, const MeterInputs& in) {
    smoothOne(s.meterInDb, kLevelSmoothing, in.inDb);
    smoothOne(s.meterOutDb, kLevelSmoothing, in.outDb);
    smoothOne(s.meterGainChangeDb, kLevelSmoothing, in.gainChangeDb);
    smoothOne(s.meterCrestDb, kCrestSmoothing, in.crestDb);
    smoothOne(s.meterLufs, kLufsSmoothing, in.lufs);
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

float meterTrackWidth(float canvasWidth) {
    return (canvasWidth - 2.0f * kMargin - static_cast<float>(kNumMeters - 1) * kGap) /
           static_cast<float>(kNumMeters);
}

float meterTrackX(float canvasWidth, int kind) {
    return kMargin + static_cast<float>(kind) * (meterTrackWidth(canvasWidth) + kGap);
}

void buildMetersView(MeterSmoothing& smoothing, EditorPlugin* plugin, MetersView& view) {
    view.hasPlugin = plugin != nullptr;
    if (plugin != nullptr) {
        const EditorMeters meters = plugin->GetMeters();
        smoothMeters(smoothing, {meters.inPeakDb, meters.outPeakDb, meters.gainChangeDb,
                                 plugin->GetEngineDisplay().crestDb, meters.lufs});
    }
    view.values = smoothing;
}

void drawMeters(NVGcontext* vg, int font, const MetersView& view, CanvasRect canvas) {
    if (!view.hasPlugin) return;
    const float trackW = meterTrackWidth(canvas.w);
    const NVGcolor textColor = paletteColor(kColorTextDim);
    nvgFontFaceId(vg, font);
    nvgFontSize(vg, kTextSize);
    for (int k = 0; k < kNumMeters; ++k) {
        const float x = meterTrackX(canvas.w, k);
        const float value = meterValue(view.values, k);
        // Label.
        nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
        nvgFillColor(vg, textColor);
        nvgText(vg, x, kTextY, kMeterLooks[k].label, nullptr);
        // Track.
        nvgBeginPath(vg);
        nvgRoundedRect(vg, x, kTrackY, trackW, kTrackH, kTrackRadius);
        nvgFillColor(vg, paletteColor(kColorControl));
        nvgFill(vg);
        // Bar and value: a value that cannot be printed is absent, bar and all.
        char text[kMeterTextSize];
        if (!formatMeterValue(text, value)) continue;
        const MeterBar bar = meterBar(k, x, trackW, meterFraction(k, value));
        if (bar.drawn) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, bar.x, kTrackY, bar.width, kTrackH, kTrackRadius);
            nvgFillColor(vg, paletteColor(kMeterLooks[k].color));
            nvgFill(vg);
        }
        nvgTextAlign(vg, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
        nvgFillColor(vg, textColor);
        nvgText(vg, x + trackW, kTextY, text, nullptr);
    }
}
