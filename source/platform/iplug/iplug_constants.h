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

// The most a plug-in reads of a state a host hands it. A longer CLAP state is refused whole; of a
// VST3 stream, which may hold the host's own data after the state, no more than this is read.
inline constexpr int kMaxStateBytes = 64 * 1024;

// Audio direction.
enum ERoute { kInput = 0, kOutput = 1 };

} // namespace iplug
