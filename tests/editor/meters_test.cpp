// The meters: the editor's smoothing (its rates, the same readings by the clock whatever the frame
// rate or the frames skipped, inputs that are not finite skipped and the meter recovering at once, no
// overflow at the float's limit), fractions and bars at their ends, when two views draw the same,
// and on the recording back end the layout, bars, printed values, an absurd value drawn as absent,
// and nothing without a plug-in.
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "editor/meters.h"
#include "fake_plugin.h"
#include "recorded_frame.h"

namespace {

using editor_test::FakePlugin;
using editor_test::Rgba8;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Steps until a meter that starts at `from` has covered half the way to a steady `to`.
int framesToHalfway(int kind, float from, float to) {
    MeterSmoothing s;
    float* value = kind == kMeterIn ? &s.meterInDb : kind == kMeterCrest ? &s.meterCrestDb : &s.meterLufs;
    *value = from;
    MeterInputs in{from, 0.0f, 0.0f, from, from};
    if (kind == kMeterIn) in.inDb = to;
    if (kind == kMeterCrest) in.crestDb = to;
    if (kind == kMeterLufs) in.lufs = to;
    int frames = 0;
    while (std::fabs(*value - from) < std::fabs(to - from) * 0.5f && frames < 10000) {
        smoothMeters(s, in);
        ++frames;
    }
    return frames;
}

TEST(MeterSmoothing, RatesAndSteadyValues) {
    EXPECT_EQ(framesToHalfway(kMeterIn, 0.0f, -27.0f), 2);
    EXPECT_EQ(framesToHalfway(kMeterLufs, -70.0f, -20.0f), 7);
    EXPECT_EQ(framesToHalfway(kMeterCrest, 12.0f, 24.0f), 408) << "0.9983 per frame: 407.4 frames to half";

    // 30 % of the remaining distance per frame.
    MeterSmoothing s;
    smoothMeters(s, {-10.0f, -20.0f, -3.0f, 12.0f, -70.0f});
    EXPECT_FLOAT_EQ(s.meterInDb, -3.0f);
    EXPECT_FLOAT_EQ(s.meterOutDb, -6.0f);
    EXPECT_FLOAT_EQ(s.meterGainChangeDb, -0.9f);
    EXPECT_FLOAT_EQ(s.meterCrestDb, 12.0f);
    EXPECT_FLOAT_EQ(s.meterLufs, -70.0f);
}

// The readings at `seconds` of a steady plug-in whose meters and crest factor jumped when the editor
// opened at 0, the editor building a frame at 0, then every `period` seconds and at `seconds`.
MeterSmoothing readingsAfter(double seconds, double period) {
    FakePlugin plugin(false);
    plugin.meters = {-20.0f, -26.0f, -6.0f, -30.0f};
    plugin.display.crestDb = 3.0f;
    MeterSmoothing s;
    MetersView view;
    for (double t = 0.0; t < seconds - 1e-9; t += period)
        buildMetersView(s, &plugin, view, t);
    buildMetersView(s, &plugin, view, seconds);
    return s;
}

TEST(MeterSmoothing, TheReadingsFollowTheClockWhateverTheFrameRate) {
    // At 60 frames a second the crest meter, from 12 dB towards a steady 3 dB, reads after 13 s what
    // the first step and 780 more of 0.9983 give: 3 + 9 x 0.9983^781.
    const MeterSmoothing at60 = readingsAfter(13.0, 1.0 / 60.0);
    EXPECT_NEAR(at60.meterCrestDb, 3.0 + 9.0 * std::pow(0.9983, 781.0), 1e-3);
    struct Rate {
        const char* what;
        double period;
    };
    const Rate rates[] = {
        {"30 frames a second", 1.0 / 30.0},
        {"23 frames a second", 1.0 / 23.0},
        {"a frame every 0.1 s (most skipped)", 0.1},
        {"one frame at the start, the next 13 s later", 13.0},
    };
    for (const Rate& rate : rates) {
        SCOPED_TRACE(rate.what);
        const MeterSmoothing s = readingsAfter(13.0, rate.period);
        EXPECT_NEAR(s.meterCrestDb, at60.meterCrestDb, 0.005);
        EXPECT_NEAR(s.meterLufs, at60.meterLufs, 0.005);
        EXPECT_NEAR(s.meterInDb, at60.meterInDb, 0.005);
        EXPECT_NEAR(s.meterGainChangeDb, at60.meterGainChangeDb, 0.005);
    }

    // Half a second into the glide (the first step and 30 more at 60 frames a second), whatever the rate.
    const MeterSmoothing early60 = readingsAfter(0.5, 1.0 / 60.0);
    const MeterSmoothing early20 = readingsAfter(0.5, 1.0 / 20.0);
    EXPECT_NEAR(early20.meterCrestDb, early60.meterCrestDb, 1e-3);
    EXPECT_NEAR(early20.meterLufs, early60.meterLufs, 1e-3);
    EXPECT_GT(early20.meterLufs, -50.0f) << "well on its way from -70 to -30";

    // No time, no step: a second frame at the same time leaves the meters as they are.
    FakePlugin plugin(false);
    plugin.meters = {-20.0f, -26.0f, -6.0f, -30.0f};
    MeterSmoothing s;
    MetersView view;
    buildMetersView(s, &plugin, view, 5.0);
    const MeterSmoothing once = s;
    buildMetersView(s, &plugin, view, 5.0);
    EXPECT_EQ(s.meterInDb, once.meterInDb);
    EXPECT_EQ(s.meterLufs, once.meterLufs);
}

TEST(MeterSmoothing, InputsThatAreNotFiniteAreSkippedAndTheMeterRecovers) {
    const float bad[] = {kInf, -kInf, kNaN};
    for (const float b : bad) {
        MeterSmoothing s;
        smoothMeters(s, {-6.0f, -6.0f, -6.0f, 20.0f, -20.0f});
        const MeterSmoothing before = s;
        smoothMeters(s, {b, b, b, b, b});
        EXPECT_EQ(s.meterInDb, before.meterInDb) << b;
        EXPECT_EQ(s.meterOutDb, before.meterOutDb);
        EXPECT_EQ(s.meterGainChangeDb, before.meterGainChangeDb);
        EXPECT_EQ(s.meterCrestDb, before.meterCrestDb);
        EXPECT_EQ(s.meterLufs, before.meterLufs);
        // The next finite input moves the meter on as if nothing had happened.
        smoothMeters(s, {-6.0f, -6.0f, -6.0f, 20.0f, -20.0f});
        EXPECT_FLOAT_EQ(s.meterInDb, 0.7f * before.meterInDb + 0.3f * -6.0f);
        EXPECT_TRUE(std::isfinite(s.meterLufs));
    }
    // Inputs at the float's limit for many frames: the weighted sum would overflow; the meter stays
    // finite and comes back down.
    MeterSmoothing s;
    for (int i = 0; i < 200; ++i)
        smoothMeters(s, {FLT_MAX, FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX});
    EXPECT_TRUE(std::isfinite(s.meterInDb) && std::isfinite(s.meterGainChangeDb) &&
                std::isfinite(s.meterLufs));
    for (int i = 0; i < 1000; ++i)
        smoothMeters(s, {-6.0f, -6.0f, -6.0f, 12.0f, -20.0f});
    EXPECT_NEAR(s.meterInDb, -6.0f, 0.01f);
    EXPECT_NEAR(s.meterLufs, -20.0f, 0.01f);
}

TEST(MeterSmoothing, AStepPerFrameWithAPluginNoneWithout) {
    FakePlugin plugin(false);
    plugin.meters = {kInf, -12.0f, kNaN, -23.0f};
    plugin.display.crestDb = -kInf;
    MeterSmoothing s;
    MetersView view;
    buildMetersView(s, &plugin, view);
    EXPECT_TRUE(view.hasPlugin);
    EXPECT_EQ(s.meterInDb, 0.0f);
    EXPECT_FLOAT_EQ(s.meterOutDb, -3.6f);
    EXPECT_EQ(s.meterGainChangeDb, 0.0f);
    EXPECT_EQ(s.meterCrestDb, 12.0f);
    EXPECT_FLOAT_EQ(s.meterLufs, -65.3f);
    EXPECT_FLOAT_EQ(view.values.meterOutDb, -3.6f);

    const MeterSmoothing before = s;
    buildMetersView(s, nullptr, view);
    EXPECT_FALSE(view.hasPlugin);
    EXPECT_EQ(s.meterOutDb, before.meterOutDb);
    EXPECT_EQ(s.meterLufs, before.meterLufs);
}

TEST(MeterBars, FractionsAndBars) {
    constexpr float w = 179.2f;
    struct Row {
        const char* what;
        int kind;
        float value;
        float barX, barWidth; // relative to the track's left edge
        bool drawn;
    };
    const Row rows[] = {
        {"IN at -60 dB: empty", kMeterIn, -60.0f, 0.0f, 0.0f, false},
        {"IN below -60 dB: empty", kMeterIn, -200.0f, 0.0f, 0.0f, false},
        {"IN at -27 dB: half", kMeterIn, -27.0f, 0.0f, w * 0.5f, true},
        {"IN at +6 dB: full", kMeterIn, 6.0f, 0.0f, w, true},
        {"OUT above +6 dB: full", kMeterOut, 40.0f, 0.0f, w, true},
        {"GR at 0 dB: none", kMeterGainChange, 0.0f, w, 0.0f, false},
        {"GR at -12 dB: the right half", kMeterGainChange, -12.0f, w * 0.5f, w * 0.5f, true},
        {"GR at -30 dB: full", kMeterGainChange, -30.0f, 0.0f, w, true},
        {"crest 12 dB: half", kMeterCrest, 12.0f, 0.0f, w * 0.5f, true},
        {"crest 24 dB: full", kMeterCrest, 24.0f, 0.0f, w, true},
        {"LUFS at its floor: empty", kMeterLufs, -70.0f, 0.0f, 0.0f, false},
        {"LUFS -30: half", kMeterLufs, -30.0f, 0.0f, w * 0.5f, true},
        {"a bar of 1 unit is not drawn", kMeterLufs, -60.0f + 60.0f / w, 0.0f, 1.0f, false},
    };
    for (const Row& row : rows) {
        const MeterBar bar = meterBar(row.kind, 100.0f, w, meterFraction(row.kind, row.value));
        EXPECT_NEAR(bar.x, 100.0f + row.barX, 1e-3f) << row.what;
        EXPECT_NEAR(bar.width, row.barWidth, 1e-3f) << row.what;
        EXPECT_EQ(bar.drawn, row.drawn) << row.what;
    }
}

TEST(MeterPicture, TwoViewsDrawTheSameWhenTheirTextsAgreeAndTheirBarsAreWithinTheTolerance) {
    MetersView a;
    a.hasPlugin = true;
    a.values = {-27.0f, -9.0f, -3.0f, 12.0f, -18.0f};
    struct Row {
        const char* what;
        int kind;
        float value;
        bool same;
    };
    // IN's bar moves 2.7 units per dB, the crest's 7.5; the tolerance is 0.25 units.
    const Row rows[] = {
        {"IN, a hair", kMeterIn, -27.01f, true},
        {"IN, another printed value", kMeterIn, -27.06f, false},
        {"crest, a creep of 0.22 units", kMeterCrest, 12.03f, true},
        {"crest, 0.3 units with the same printed value", kMeterCrest, 12.04f, false},
        {"GR, not printable", kMeterGainChange, NAN, false},
    };
    for (const Row& row : rows) {
        MetersView b = a;
        float* values[kNumMeters] = {&b.values.meterInDb, &b.values.meterOutDb, &b.values.meterGainChangeDb,
                                     &b.values.meterCrestDb, &b.values.meterLufs};
        *values[row.kind] = row.value;
        EXPECT_EQ(sameMetersPicture(a, b, 0.25f), row.same) << row.what;
        EXPECT_EQ(sameMeterPicture(row.kind, a, b, 0.25f), row.same) << row.what;
        for (int k = 0; k < kNumMeters; ++k) {
            if (k == row.kind) continue;
            EXPECT_TRUE(sameMeterPicture(k, a, b, 0.25f)) << row.what;
        }
    }
    MetersView none = a;
    none.hasPlugin = false;
    EXPECT_FALSE(sameMetersPicture(a, none, 0.25f));
}

TEST(MeterText, OneDecimalAndNoSignOnZero) {
    struct Row {
        float value;
        const char* text;
    };
    const Row rows[] = {
        {-12.0f, "-12.0"}, {-0.06f, "-0.1"}, {-0.04f, "0.0"},   {-0.0f, "0.0"},  {0.0f, "0.0"},
        {0.04f, "0.0"},    {6.0f, "6.0"},    {-70.0f, "-70.0"}, {-1e-7f, "0.0"},
    };
    for (const Row& row : rows) {
        char text[kMeterTextSize];
        ASSERT_TRUE(formatMeterValue(text, row.value)) << row.value;
        EXPECT_STREQ(text, row.text) << row.value;
    }
    char text[kMeterTextSize];
    EXPECT_FALSE(formatMeterValue(text, std::nanf("")));
    EXPECT_STREQ(text, "");
}

class Meters : public editor_test::RecordedFrameTest {
protected:
    void draw(const MetersView& view) {
        begin();
        drawMeters(vg, font, view, kCanvasRect);
    }
};

TEST_F(Meters, LayoutBarsAndValues) {
    MetersView view;
    view.hasPlugin = true;
    view.values = {-27.0f, 6.0f, -12.0f, 12.0f, -70.0f};
    draw(view);
    const float left[kNumMeters] = {16.0f, 203.2f, 390.4f, 577.6f, 764.8f};
    const char* labels[kNumMeters] = {"IN", "OUT", "GR", "Crest", "LUFS"};
    const char* values[kNumMeters] = {"-27.0", "6.0", "-12.0", "12.0", "-70.0"};
    const Rgba8 colors[kNumMeters] = {
        {0, 204, 255, 255}, {255, 140, 0, 255}, {255, 51, 51, 255}, {255, 204, 0, 255}, {0, 204, 102, 255}};
    const float barX[kNumMeters] = {0.0f, 0.0f, 89.6f, 0.0f, 0.0f};
    const float barW[kNumMeters] = {89.6f, 179.2f, 89.6f, 89.6f, 0.0f};
    for (int k = 0; k < kNumMeters; ++k) {
        SCOPED_TRACE(labels[k]);
        EXPECT_NEAR(meterTrackX(960.0f, k), left[k], 1e-4f);
        const NVGrecordedOp* label = textOp(labels[k]);
        const NVGrecordedOp* value = textOp(values[k]);
        ASSERT_TRUE(label && value);
        EXPECT_NEAR(label->x, left[k], 1e-4f);
        EXPECT_FLOAT_EQ(label->y, 547.0f);
        EXPECT_EQ(label->align, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
        EXPECT_NEAR(value->x, left[k] + 179.2f, 1e-3f);
        EXPECT_EQ(value->align, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
        EXPECT_EQ(colorOf(value), (Rgba8{128, 128, 144, 255}));
        const auto tracks = shapesAt(NVGrecordedKind::Fill, left[k], 554.0f, 179.2f, 8.0f, 1e-3f);
        ASSERT_FALSE(tracks.empty());
        EXPECT_EQ(colorOf(tracks.front()), (Rgba8{42, 42, 60, 255}));
        const auto bars = shapesAt(NVGrecordedKind::Fill, left[k] + barX[k], 554.0f, barW[k], 8.0f, 1e-3f);
        const auto colored = std::count_if(bars.begin(), bars.end(),
                                           [&](const NVGrecordedOp* op) { return colorOf(op) == colors[k]; });
        EXPECT_EQ(colored, barW[k] > 1.0f ? 1 : 0);
    }
    EXPECT_NEAR(meterTrackX(960.0f, 4) + meterTrackWidth(960.0f), 944.0f, 1e-3f) << "16 units from the edge";
    // Tracks and labels of all five, bars of four (LUFS is empty), five values.
    EXPECT_EQ(ops().size(), 5u + 5u + 4u + 5u);
    expectNoScissorLeft("meters");
}

TEST_F(Meters, AGainChangeTooSmallToShowReadsZero) {
    MetersView view;
    view.hasPlugin = true;
    view.values = {-12.0f, -12.02f, -0.02f, 12.0f, -20.0f};
    draw(view);
    const NVGrecordedOp* gr = textOp("0.0");
    ASSERT_NE(gr, nullptr);
    EXPECT_NEAR(gr->x, 390.4f + 179.2f, 1e-3f) << "the GR meter's value";
    EXPECT_TRUE(textOps("-0.0").empty());
}

TEST_F(Meters, AnAbsurdValueIsAbsentAndNothingIsDrawnWithoutAPlugin) {
    MetersView view;
    view.hasPlugin = true;
    view.values = {1e30f, -6.0f, -3.0f, 12.0f, -20.0f};
    draw(view);
    EXPECT_NE(textOp("IN"), nullptr);
    EXPECT_EQ(shapesAt(NVGrecordedKind::Fill, 16.0f, 554.0f, 179.2f, 8.0f, 1e-3f).size(), 1u)
        << "the track only";
    for (const std::string& text : texts())
        EXPECT_LT(text.size(), 8u) << text;
    EXPECT_EQ(texts().size(), 9u) << "five labels, four values";

    view.hasPlugin = false;
    draw(view);
    EXPECT_TRUE(ops().empty());
}

} // namespace
