// The plug-in's parameters: their indices, the sound-parameter map and their declarations. Free of the
// format's framework base, so that the editor and the tests share them with the plug-in class.
#pragma once

namespace iplug {
class IParam;
}

enum ETavixParams {
    kIntensity = 0,
    kSeparation,
    kAlignment,
    kCohesion,
    kPanSpread,
    kReactivity,
    kPinCenter,
    kLinkSlot,
    kBypass,
    kLinkParams,
    kCrest,
    kCrestSpread,
    kNumParams
};

inline constexpr int kNumSoundParams = 8;
// Parameter indices of the sound parameters, in sound-parameter order.
inline constexpr int kParamMap[kNumSoundParams] = {0, 1, 2, 3, 4, 5, 10, 11};
inline constexpr const int (&kLinkMap)[kNumSoundParams] = kParamMap;

constexpr bool isSoundParam(int index) {
    return (index >= kIntensity && index <= kReactivity) || index == kCrest || index == kCrestSpread;
}

// Declares parameter `index` (0 .. kNumParams - 1) on `param`: name, kind, default, range, step and texts.
void InitTavixParam(int index, iplug::IParam& param);
