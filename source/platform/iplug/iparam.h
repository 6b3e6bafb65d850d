// One plug-in parameter: its description (name, kind, range, step, unit, texts) and its current
// value. The description is written once while the plug-in is built; the value is an atomic double
// that the audio, main and editor threads read and write without locks.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace iplug {

class IParam {
public:
    enum EParamType { kTypeNone = 0, kTypeBool, kTypeInt, kTypeDouble };

    // Unit kinds a host may show; kUnitCustom means "show the label".
    enum EParamUnit { kUnitPercentage = 0, kUnitCustom = 21 };

    enum EFlags {
        kFlagsNone = 0,
        kFlagCannotAutomate = 0x1,
        // A double parameter whose stored values are rounded to its step (integer and boolean
        // parameters always are).
        kFlagStepped = 0x2,
    };

    // Maps values linearly onto the normalised range 0..1.
    struct ShapeLinear {};

    // Writes the display text of a plain value (NUL-terminated, at most outSize bytes).
    using DisplayFunc = void (*)(double value, char* out, int outSize);

    IParam();
    IParam(const IParam&) = delete;
    IParam& operator=(const IParam&) = delete;

    // Declarations. Each sets the value to the (constrained) default. Throws std::invalid_argument
    // for a non-finite bound, default or step, a minimum above the maximum or a step not above 0.
    void InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                    const char* label = "", int flags = kFlagsNone, const char* group = "",
                    const ShapeLinear& shape = ShapeLinear(), EParamUnit unit = kUnitCustom,
                    DisplayFunc displayFunc = nullptr);
    void InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label = "",
                 int flags = kFlagsNone, const char* group = "");
    void InitBool(const char* name, bool defaultVal, const char* label = "", int flags = kFlagsNone,
                  const char* group = "", const char* offText = "off", const char* onText = "on");

    // Current value (plain, not normalised).
    double Value() const { return mValue.load(std::memory_order_relaxed); }
    bool Bool() const { return Value() >= 0.5; }
    int Int() const { return static_cast<int>(Value()); }

    // Stores Constrain(value). A value that is not finite is refused: the current value stays and
    // the answer is false.
    bool Set(double value);
    // Stores FromNormalized(normalized); a non-finite normalised value is refused likewise.
    bool SetNormalized(double normalized);
    void SetToDefault();

    // Rounded to the step when the parameter is stepped, then clamped to the range. A value that is
    // not finite yields the current value.
    double Constrain(double value) const;
    // Linear normalisation of Constrain(value), clamped to 0..1.
    double ToNormalized(double value) const;
    // The value at a normalised position (clamped to 0..1), constrained. A non-finite position
    // yields the current value.
    double FromNormalized(double normalized) const;
    double GetNormalized() const { return ToNormalized(Value()); }
    double GetDefault(bool normalized = false) const;

    // Description.
    EParamType Type() const { return mType; }
    const char* GetName() const { return mName.c_str(); }
    const char* GetLabel() const { return mLabel.c_str(); }
    const char* GetGroup() const { return mGroup.c_str(); }
    EParamUnit GetUnit() const { return mUnit; }
    int GetFlags() const { return mFlags; }
    bool GetCanAutomate() const { return (mFlags & kFlagCannotAutomate) == 0; }
    // Integer and boolean parameters, and double parameters declared with kFlagStepped.
    bool GetStepped() const;
    double GetStep() const { return mStep; }
    double GetMin() const { return mMin; }
    double GetMax() const { return mMax; }
    double GetRange() const { return mMax - mMin; }
    // Number of steps between the bounds for a stepped parameter, else 0 (continuous).
    int GetStepCount() const;

    // Fixed texts for particular values (a boolean's "off" and "on").
    void SetDisplayText(double value, const char* text);
    int NDisplayTexts() const { return static_cast<int>(mDisplayTexts.size()); }
    // The fixed text for a value, or nullptr.
    const char* GetDisplayText(double value) const;

    // Display text of the current value, or of a given plain or normalised value: the fixed text
    // when there is one (and withDisplayText is set), else the number ("%d" for integers, as many
    // decimals as the step has for doubles). Writes nothing when outSize < 1.
    void GetDisplay(char* out, int outSize, bool withDisplayText = true) const;
    void GetDisplay(double value, bool normalized, char* out, int outSize, bool withDisplayText = true) const;

    // Reads a value typed by the user or sent by a host: a fixed text (case ignored) or a number,
    // optionally followed by anything (a label). Answers false for anything else or a non-finite
    // number; otherwise outValue is the constrained plain value.
    bool StringToValue(const char* text, double& outValue) const;

private:
    struct DisplayText {
        double value;
        std::string text;
    };

    void InitCommon(EParamType type, const char* name, double defaultVal, double minVal, double maxVal,
                    double step, const char* label, int flags, const char* group, EParamUnit unit);

    std::atomic<double> mValue{0.0};
    EParamType mType = kTypeNone;
    std::string mName;
    std::string mLabel;
    std::string mGroup;
    EParamUnit mUnit = kUnitCustom;
    int mFlags = kFlagsNone;
    double mMin = 0.0;
    double mMax = 1.0;
    double mStep = 1.0;
    double mDefault = 0.0;
    int mDisplayPrecision = 0;
    DisplayFunc mDisplayFunc = nullptr;
    std::vector<DisplayText> mDisplayTexts;
};

static_assert(std::atomic<double>::is_always_lock_free, "parameter values must be lock-free");

} // namespace iplug
