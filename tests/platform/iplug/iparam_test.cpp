/*
 * Tests the parameters that TestPlug declares and the IParam rules behind them: declaration
 * checks, how Set rounds and clamps, refusal of non-finite input, linear normalisation over the
 * range, display text and parsing text back into a value. Each conversion constrains its input the
 * way Set does, so Constrain, ToNormalized and FromNormalized agree with what Set would store. The
 * fixture builds a fresh TestPlug for each test, so values set in one test do not reach another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "test_plug.h"

namespace iplug::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class IParamTest : public ::testing::Test {
protected:
    TestPlug plug{InstanceInfo{}};
    // Returns the plug's own parameter, so Set here changes the plug's state.
    IParam& P(int index) { return *plug.GetParam(index); }
};

TEST_F(IParamTest, DeclarationsGiveKindRangeStepAndDefault) {
    struct Row {
        int index;
        IParam::EParamType type;
        const char* name;
        double def, min, max, step;
        bool stepped;
        const char* label;
        int stepCount;
    };
    // Only stepped parameters have a step count, (max - min) / step: 4 for LinkSlot, 1 for the two
    // on/off ones.
    const Row rows[] = {
        {kIntensity, IParam::kTypeDouble, "Intensity", 100, 0, 300, 0.1, false, "%", 0},
        {kCrest, IParam::kTypeDouble, "Crest", 0, -100, 100, 0.1, false, "%", 0},
        {kPinCenter, IParam::kTypeBool, "Pin Center", 0, 0, 1, 1, true, "", 1},
        {kLinkSlot, IParam::kTypeInt, "Link Slot", 0, 0, 4, 1, true, "", 4},
        {kBypass, IParam::kTypeInt, "Bypass", 0, 0, 1, 1, true, "", 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const IParam& p = P(r.index);
        EXPECT_EQ(p.Type(), r.type);
        EXPECT_STREQ(p.GetName(), r.name);
        EXPECT_STREQ(p.GetLabel(), r.label);
        EXPECT_STREQ(p.GetGroup(), "");
        EXPECT_EQ(p.GetUnit(), IParam::kUnitCustom);
        // Pins the numeric value of kUnitCustom as well as the name.
        EXPECT_EQ(p.GetUnit(), 21);
        EXPECT_EQ(p.GetFlags(), IParam::kFlagsNone);
        EXPECT_TRUE(p.GetCanAutomate());
        EXPECT_EQ(p.Value(), r.def);
        EXPECT_EQ(p.GetDefault(), r.def);
        EXPECT_EQ(p.GetMin(), r.min);
        EXPECT_EQ(p.GetMax(), r.max);
        EXPECT_EQ(p.GetStep(), r.step);
        EXPECT_EQ(p.GetStepped(), r.stepped);
        EXPECT_EQ(p.GetStepCount(), r.stepCount);
    }
    EXPECT_STREQ(P(kPinCenter).GetDisplayText(0.0), "off");
    EXPECT_STREQ(P(kPinCenter).GetDisplayText(1.0), "on");
    // LinkSlot has no display texts, so it answers nullptr.
    EXPECT_EQ(P(kLinkSlot).GetDisplayText(0.0), nullptr);
}

TEST_F(IParamTest, SetRoundsSteppedValuesAndClampsToTheRange) {
    IParam stepped;
    // kFlagStepped makes even a double parameter round to its step.
    stepped.InitDouble("Stepped", 1.0, 0.0, 10.0, 0.5, "", IParam::kFlagStepped);
    struct Row {
        IParam* param;
        double in, stored;
    };
    const Row rows[] = {
        {&P(kIntensity), 500.0, 300.0}, // above the range
        {&P(kIntensity), -1.0, 0.0},    // below it
        {&P(kIntensity), 12.34, 12.34}, // continuous: not rounded to the 0.1 step
        {&P(kCrest), -100.5, -100.0},   //
        {&stepped, 1.26, 1.5},          // stepped double: nearest multiple of the step
        {&stepped, 1.24, 1.0},          //
        {&stepped, 10.4, 10.0},         // rounding then clamping
        {&P(kLinkSlot), 2.5, 3.0},      // halves go up
        {&P(kLinkSlot), 2.49, 2.0},     //
        {&P(kLinkSlot), 7.0, 4.0},      //
        {&P(kLinkSlot), -3.0, 0.0},     //
        {&P(kPinCenter), 0.5, 1.0},     //
        {&P(kPinCenter), 0.49, 0.0},    //
        {&P(kBypass), 1e300, 1.0},      // huge values clamp
        {&P(kBypass), -1e300, 0.0},     //
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.param->GetName()) + " <- " + std::to_string(r.in));
        // Set answers true even when it clamps; Constrain then gives the same value without
        // storing it.
        EXPECT_TRUE(r.param->Set(r.in));
        EXPECT_DOUBLE_EQ(r.param->Value(), r.stored);
        EXPECT_DOUBLE_EQ(r.param->Constrain(r.in), r.stored);
    }
}

TEST_F(IParamTest, NonFiniteValuesNeverEnterAParameter) {
    // Known values first, so a refused Set shows by leaving them unchanged.
    P(kIntensity).Set(123.4);
    P(kLinkSlot).Set(2);
    for (double bad : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(P(kIntensity).Set(bad));
        EXPECT_FALSE(P(kIntensity).SetNormalized(bad));
        EXPECT_FALSE(P(kLinkSlot).SetNormalized(bad));
        EXPECT_EQ(P(kIntensity).Value(), 123.4);
        EXPECT_EQ(P(kLinkSlot).Value(), 2.0);
        // Every conversion of a non-finite value answers the current value.
        EXPECT_EQ(P(kIntensity).Constrain(bad), 123.4);
        EXPECT_EQ(P(kIntensity).FromNormalized(bad), 123.4);
        // 123.4 over the 0 to 300 range of Intensity gives the current normalised value.
        EXPECT_DOUBLE_EQ(P(kIntensity).ToNormalized(bad), 123.4 / 300.0);
    }
}

TEST_F(IParamTest, DeclarationsWithImpossibleBoundsAreRefused) {
    IParam p;
    EXPECT_THROW(p.InitDouble("x", kNaN, 0, 1, 0.1), std::invalid_argument);
    EXPECT_THROW(p.InitDouble("x", 0, 0, kInf, 0.1), std::invalid_argument);
    EXPECT_THROW(p.InitDouble("x", 0, 1, 0, 0.1), std::invalid_argument);
    EXPECT_THROW(p.InitDouble("x", 0, 0, 1, 0.0), std::invalid_argument);
    // max - min would be 2e308, beyond the largest double.
    EXPECT_THROW(p.InitDouble("x", 0, -1e308, 1e308, 1), std::invalid_argument); // range overflows
    // A default outside the range is clamped.
    p.InitDouble("x", 5.0, 0.0, 1.0, 0.1);
    EXPECT_EQ(p.GetDefault(), 1.0);
    EXPECT_EQ(p.Value(), 1.0);
}

TEST_F(IParamTest, NormalisationIsLinearOverTheRange) {
    struct Row {
        int index;
        double value, normalized;
    };
    const Row rows[] = {
        {kIntensity, 150.0, 0.5}, {kIntensity, 0.0, 0.0}, {kIntensity, 300.0, 1.0}, {kIntensity, 999.0, 1.0},
        {kCrest, 0.0, 0.5},       {kCrest, -100.0, 0.0},  {kCrest, 50.0, 0.75},     {kLinkSlot, 3.0, 0.75},
        {kLinkSlot, 2.6, 0.75},   {kPinCenter, 1.0, 1.0}, {kBypass, 0.0, 0.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(P(r.index).GetName()) + " " + std::to_string(r.value));
        EXPECT_DOUBLE_EQ(P(r.index).ToNormalized(r.value), r.normalized);
    }
    // Positions outside 0..1 are clamped; stepped parameters land on a step.
    EXPECT_EQ(P(kIntensity).FromNormalized(1.5), 300.0);
    EXPECT_EQ(P(kIntensity).FromNormalized(-0.2), 0.0);
    EXPECT_EQ(P(kPinCenter).FromNormalized(0.5), 1.0);
    EXPECT_EQ(P(kPinCenter).FromNormalized(0.4999), 0.0);
    // Each quarter of the range lands on the step with that index.
    for (int row = 0; row <= 4; ++row)
        EXPECT_EQ(P(kLinkSlot).FromNormalized(0.25 * row), row);
    // With true, GetDefault answers the default in normalised form.
    EXPECT_DOUBLE_EQ(P(kIntensity).GetDefault(true), 100.0 / 300.0);
    EXPECT_DOUBLE_EQ(P(kCrest).GetDefault(true), 0.5);
}

TEST_F(IParamTest, NormalisedRoundTripKeepsTheValue) {
    // Covers every 0.1 step from 0 to 300; the round trip may drift no more than 1e-9.
    for (int i = 0; i <= 3000; ++i) {
        const double v = i * 0.1;
        ASSERT_NEAR(P(kIntensity).FromNormalized(P(kIntensity).ToNormalized(v)), v, 1e-9) << v;
    }
    for (int i = -1000; i <= 1000; ++i) {
        const double v = i * 0.1;
        ASSERT_NEAR(P(kCrest).FromNormalized(P(kCrest).ToNormalized(v)), v, 1e-9) << v;
    }
    for (int v = 0; v <= 4; ++v) {
        P(kLinkSlot).SetNormalized(P(kLinkSlot).ToNormalized(v));
        EXPECT_EQ(P(kLinkSlot).Value(), v);
        EXPECT_EQ(P(kLinkSlot).Int(), v);
    }
}

TEST_F(IParamTest, DisplayTexts) {
    IParam quarter;
    // A 0.25 step prints two decimals, where the 0.1 step of Intensity prints one.
    quarter.InitDouble("Quarter", 0.25, 0.0, 1.0, 0.25);
    struct Row {
        const IParam* param;
        double value;
        bool normalized, withText;
        const char* text;
    };
    const Row rows[] = {
        {&P(kIntensity), 100.0, false, true, "100.0"}, {&P(kIntensity), 12.34, false, true, "12.3"},
        {&P(kIntensity), 0.5, true, true, "150.0"},    {&P(kCrest), -0.04, false, true, "0.0"}, // no "-0.0"
        {&P(kCrest), -0.06, false, true, "-0.1"},      {&P(kPinCenter), 0.0, false, true, "off"},
        {&P(kPinCenter), 1.0, false, true, "on"},      {&P(kPinCenter), 1.0, false, false, "1"},
        {&P(kLinkSlot), 3.0, false, true, "3"},        {&P(kLinkSlot), 0.5, true, true, "2"},
        {&quarter, 0.75, false, true, "0.75"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        // Starts with text, so an unwritten buffer would show as a failure.
        char text[32] = "unchanged";
        r.param->GetDisplay(r.value, r.normalized, text, sizeof(text), r.withText);
        EXPECT_STREQ(text, r.text);
    }
    char small[4];
    // Four bytes hold three characters and the terminator.
    P(kIntensity).GetDisplay(small, sizeof(small)); // truncated, still terminated
    EXPECT_STREQ(small, "100");
    char current[16];
    // LinkParams has display texts, so its value 1 shows as on.
    P(kLinkParams).Set(1);
    P(kLinkParams).GetDisplay(current, sizeof(current));
    EXPECT_STREQ(current, "on");
}

TEST_F(IParamTest, TextBecomesAConstrainedValue) {
    struct Row {
        int index;
        const char* text;
        bool ok;
        double value;
    };
    // Parsing ignores case, leading spaces and a trailing unit, then constrains: 1000 clamps to
    // 300, 2.7 rounds to 3.
    const Row rows[] = {
        {kPinCenter, "on", true, 1.0},      {kPinCenter, " OFF", true, 0.0},   {kPinCenter, "1", true, 1.0},
        {kIntensity, "42.5 %", true, 42.5}, {kIntensity, "1000", true, 300.0}, {kLinkSlot, "2.7", true, 3.0},
        {kIntensity, "abc", false, 0.0},    {kIntensity, "nan", false, 0.0},   {kIntensity, "", false, 0.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        double value = -7.0;
        EXPECT_EQ(P(r.index).StringToValue(r.text, value), r.ok);
        // A failed parse leaves the output untouched.
        EXPECT_EQ(value, r.ok ? r.value : -7.0);
    }
}

} // namespace
} // namespace iplug::test
