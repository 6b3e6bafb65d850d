// Small enumerations shared by the framework's parts.
#pragma once

namespace iplug {

// Who caused a parameter change that reaches the plug-in's OnParamChange.
enum EParamSource {
    kReset = 0,        // the framework re-announces every value (activation)
    kHost = 1,         // host automation or a host-side parameter edit
    kPresetRecall = 2, // state restore or host program recall (the parameter reader)
    kUI = 3,           // the plug-in's own editor (SendParameterValueFromUI)
    kDelegate = 4,     // the plug-in itself on behalf of something else
    kUnknown = 5,
};

// The largest state a host may hand to a plug-in of either format; a longer one is refused whole.
inline constexpr int kMaxStateBytes = 64 * 1024;

// Audio direction.
enum ERoute { kInput = 0, kOutput = 1 };

} // namespace iplug
