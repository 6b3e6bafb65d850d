// The gestures of the editor's edits, for a host recording automation: the user takes hold of a
// parameter and lets go, and the edits in between reach the host as one gesture. A column drag is one
// gesture (from its first value to the release: a press that moves nothing sends no gesture, so the
// first press of a double-press reset leaves no empty one behind); a burst of wheel notches on one
// column is one (it ends when the wheel has rested for kWheelBurstRestSeconds, or when another edit
// starts); a double-press reset, a toggle and a link-slot pick are one each; a recall (undo, redo, A/B)
// and a preset apply hold a gesture on each of the eight sound parameters around all their values.
// The registry sync's adoptions of the group's values are not the user's and go as single edits.
//
// The editor keeps the gestures it has open here (editor thread); the plug-in's framework sees that
// nothing nested or unbalanced reaches the host. The TavixUI methods that act on them are in
// edit_gestures.cpp.
#pragma once

#include <cstdint>

#include "plugin/tavix_params.h"

class TavixUI;

// A wheel burst ends once the wheel has rested this long.
inline constexpr double kWheelBurstRestSeconds = 0.5;

struct EditGestures {
    std::int32_t dragParam = -1;  // the parameter of the column being dragged
    bool dragBegun = false;       // its gesture is open (from the drag's first value on)
    std::int32_t wheelParam = -1; // the parameter of the wheel burst going on (its gesture is open)
    double wheelLastNotch = 0.0;  // the editor clock at the burst's last notch
    // The editor clock in seconds (a steady clock; tests put their own).
    double (*clock)() = &steadyClockSeconds;

    static double steadyClockSeconds();
};

// A gesture on each of the eight sound parameters for as long as it lives, around a recall or a
// preset apply: the wheel burst going on ends first, and a parameter whose column is being dragged
// stays in the drag's gesture. Needs a plug-in (without one it does nothing).
class SoundParamGestures {
public:
    explicit SoundParamGestures(TavixUI& ui);
    ~SoundParamGestures();
    SoundParamGestures(const SoundParamGestures&) = delete;
    SoundParamGestures& operator=(const SoundParamGestures&) = delete;

private:
    TavixUI& ui;
    bool begun[kNumSoundParams] = {};
};
