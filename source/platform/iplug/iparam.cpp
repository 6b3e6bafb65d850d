/*
 * Implements one parameter's validation, value mapping and text conversion. Every path that stores
 * or shows a value first passes it through Constrain, so rounding to the step and clamping happen
 * in one place. Fixed display texts are matched by exact value, which works because values are
 * constrained before lookup. Value writes are relaxed atomic stores with no ordering against other
 * data.
 */
#include "platform/iplug/iparam.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace iplug {

namespace {

// Decimals needed to show multiples of a step exactly (0.1 -> 1, 1 -> 0, 0.25 -> 2), at most 6.
int precisionForStep(double step) {
    int digits = 0;
    double scaled = step;
    // Multiplies by ten until the value is nearly whole, with a tolerance relative to its size:
    // 0.25 becomes 2.5, then 25, giving 2.
    while (digits < 6 && std::fabs(scaled - std::round(scaled)) > 1e-9 * std::max(1.0, std::fabs(scaled))) {
        scaled *= 10.0;
        ++digits;
    }
    return digits;
}

void copyText(const char* text, char* out, int outSize) {
    if (!out || outSize < 1) return;
    // snprintf truncates to outSize and always terminates.
    std::snprintf(out, static_cast<std::size_t>(outSize), "%s", text ? text : "");
}

bool equalsIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    // Equal only when both strings end together, so a prefix does not match.
    return *a == *b;
}

} // namespace

IParam::IParam() = default;

void IParam::InitCommon(EParamType type, const char* name, double defaultVal, double minVal, double maxVal,
                        double step, const char* label, int flags, const char* group, EParamUnit unit) {
    // The width of the range is checked too, since two finite bounds far apart can overflow. All
    // checks come before any member changes, so a throw leaves the parameter as it was.
    if (!std::isfinite(defaultVal) || !std::isfinite(minVal) || !std::isfinite(maxVal) ||
        !std::isfinite(maxVal - minVal) || !std::isfinite(step))
        throw std::invalid_argument("parameter bounds, default and step must be finite");
    if (minVal > maxVal) throw std::invalid_argument("parameter minimum above its maximum");
    if (step <= 0.0) throw std::invalid_argument("parameter step must be above 0");

    mType = type;
    mName = name ? name : "";
    mLabel = label ? label : "";
    mGroup = group ? group : "";
    mUnit = unit;
    mFlags = flags;
    mMin = minVal;
    mMax = maxVal;
    mStep = step;
    mDisplayPrecision = type == kTypeDouble ? precisionForStep(step) : 0;
    mDisplayFunc = nullptr;
    mDisplayTexts.clear();
    // The default is constrained only after type, range and step are set, since Constrain reads
    // them.
    mDefault = Constrain(defaultVal);
    mValue.store(mDefault, std::memory_order_relaxed);
}

void IParam::InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                        const char* label, int flags, const char* group, const ShapeLinear&, EParamUnit unit,
                        DisplayFunc displayFunc) {
    InitCommon(kTypeDouble, name, defaultVal, minVal, maxVal, step, label, flags, group, unit);
    // Set after InitCommon, which clears the display function.
    mDisplayFunc = displayFunc;
}

void IParam::InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label, int flags,
                     const char* group) {
    InitCommon(kTypeInt, name, defaultVal, minVal, maxVal, 1.0, label, flags, group, kUnitCustom);
}

void IParam::InitBool(const char* name, bool defaultVal, const char* label, int flags, const char* group,
                      const char* offText, const char* onText) {
    InitCommon(kTypeBool, name, defaultVal ? 1.0 : 0.0, 0.0, 1.0, 1.0, label, flags, group, kUnitCustom);
    // Added after InitCommon cleared the list, so re-initialising does not keep old texts.
    SetDisplayText(0.0, offText);
    SetDisplayText(1.0, onText);
}

bool IParam::GetStepped() const {
    return mType == kTypeInt || mType == kTypeBool || (mFlags & kFlagStepped) != 0;
}

int IParam::GetStepCount() const {
    if (!GetStepped()) return 0;
    // Example: range 0..1 with step 0.25 gives 4.
    return static_cast<int>(std::floor((mMax - mMin) / mStep + 0.5));
}

double IParam::Constrain(double value) const {
    if (!std::isfinite(value)) return Value();
    // Rounds to the nearest step counted from mMin: with mMin 0.1, step 0.25 and value 0.5, (0.4 /
    // 0.25 + 0.5) floors to 2, giving 0.6.
    if (GetStepped()) value = mMin + std::floor((value - mMin) / mStep + 0.5) * mStep;
    // The clamp catches a rounded value past mMax when the range is not a whole number of steps.
    return std::clamp(value, mMin, mMax);
}

double IParam::ToNormalized(double value) const {
    const double range = mMax - mMin;
    // A zero-width range maps every value to 0 instead of dividing by zero.
    if (range <= 0.0) return 0.0;
    return std::clamp((Constrain(value) - mMin) / range, 0.0, 1.0);
}

double IParam::FromNormalized(double normalized) const {
    if (!std::isfinite(normalized)) return Value();
    return Constrain(mMin + std::clamp(normalized, 0.0, 1.0) * (mMax - mMin));
}

double IParam::GetDefault(bool normalized) const {
    return normalized ? ToNormalized(mDefault) : mDefault;
}

bool IParam::Set(double value) {
    if (!std::isfinite(value)) return false;
    mValue.store(Constrain(value), std::memory_order_relaxed);
    return true;
}

bool IParam::SetNormalized(double normalized) {
    if (!std::isfinite(normalized)) return false;
    mValue.store(FromNormalized(normalized), std::memory_order_relaxed);
    return true;
}

void IParam::SetToDefault() {
    mValue.store(mDefault, std::memory_order_relaxed);
}

void IParam::SetDisplayText(double value, const char* text) {
    for (auto& entry : mDisplayTexts) {
        // Exact comparison: a text set for 1.0 is not found for 0.9999.
        if (entry.value == value) {
            entry.text = text ? text : "";
            return;
        }
    }
    mDisplayTexts.push_back({value, text ? text : ""});
}

const char* IParam::GetDisplayText(double value) const {
    for (const auto& entry : mDisplayTexts) {
        if (entry.value == value) return entry.text.c_str();
    }
    return nullptr;
}

void IParam::GetDisplay(char* out, int outSize, bool withDisplayText) const {
    GetDisplay(Value(), false, out, outSize, withDisplayText);
}

void IParam::GetDisplay(double value, bool normalized, char* out, int outSize, bool withDisplayText) const {
    if (!out || outSize < 1) return;
    // Constraining first lets a boolean at 0.7 round to 1.0 and find its "on" text.
    const double v = normalized ? FromNormalized(value) : Constrain(value);
    if (withDisplayText) {
        if (const char* text = GetDisplayText(v)) {
            copyText(text, out, outSize);
            return;
        }
    }
    if (mDisplayFunc) {
        out[0] = '\0';
        mDisplayFunc(v, out, outSize);
        // Terminates the last byte in case the function filled the buffer without a NUL.
        out[outSize - 1] = '\0';
        return;
    }
    switch (mType) {
    case kTypeBool:
        std::snprintf(out, static_cast<std::size_t>(outSize), "%d", v >= 0.5 ? 1 : 0);
        break;
    case kTypeInt:
        std::snprintf(out, static_cast<std::size_t>(outSize), "%d", static_cast<int>(v));
        break;
    default: {
        // A value that rounds to zero at the shown precision is shown without a minus sign.
        const double half = 0.5 * std::pow(10.0, -mDisplayPrecision);
        // With one decimal, half is 0.05, so -0.03 shows "0.0" rather than "-0.0".
        const double shown = std::fabs(v) < half ? 0.0 : v;
        std::snprintf(out, static_cast<std::size_t>(outSize), "%.*f", mDisplayPrecision, shown);
        break;
    }
    }
}

bool IParam::StringToValue(const char* text, double& outValue) const {
    if (!text) return false;
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    // Texts are tried before numbers, and the whole remaining text must match, so "on " with a
    // trailing space falls through to strtod.
    for (const auto& entry : mDisplayTexts) {
        if (equalsIgnoringCase(text, entry.text.c_str())) {
            outValue = Constrain(entry.value);
            return true;
        }
    }
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    // end == text means no number was read; "inf" and "nan" parse but are refused as non-finite.
    if (end == text || !std::isfinite(parsed)) return false;
    outValue = Constrain(parsed);
    return true;
}

} // namespace iplug
