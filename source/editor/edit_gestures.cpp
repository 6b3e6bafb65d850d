/*
 * Keeps the plug-in's parameter gestures paired, so each value the editor sends lies inside a
 * BeginParamGesture/EndParamGesture pair. That pair is the edit's own, a column drag's gesture
 * opened at the drag's first value, or a wheel burst. A burst stays open across notches on one
 * parameter until another edit, another parameter, or a rest of kWheelBurstRestSeconds ends it. A
 * dragParam or wheelParam of -1 means no such gesture is open. SoundParamGestures holds gestures
 * on every sound parameter for its lifetime, sharing the drag's gesture instead of opening a
 * second one.
 */
#include "editor/edit_gestures.h"

#include <chrono>

#include "editor/tavix_ui.h"

double EditGestures::steadyClockSeconds() {
    // The steady clock does not jump when the system time changes, so a wall-clock change does not
    // alter a burst's rest time.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void TavixUI::sendUserEdit(int index, double normalized) {
    if (plugin == nullptr) return;
    // Another edit starts: the wheel burst is over.
    endWheelBurst();
    // The parameter of a column being dragged goes inside the drag's gesture.
    const bool own = index != gestures.dragParam;
    if (own) plugin->BeginParamGesture(index);
    sendGestureValue(index, normalized);
    if (own) plugin->EndParamGesture(index);
}

void TavixUI::sendGestureValue(int index, double normalized) {
    if (plugin == nullptr) return;
    if (index == gestures.dragParam) openColumnGesture();
    // A send the plug-in rejects publishes nothing.
    if (!plugin->SendParamFromUI(index, normalized)) return;
    if (isSoundParam(index)) publishUserEdits();
}

void TavixUI::beginColumnGesture(int index) {
    if (plugin == nullptr) return;
    endWheelBurst();
    // A previous drag's gesture is closed before the new parameter is recorded.
    endColumnGesture();
    // The gesture opens with the drag's first value: a press that moves nothing sends nothing.
    gestures.dragParam = index;
    gestures.dragBegun = false;
}

void TavixUI::openColumnGesture() {
    if (gestures.dragParam < 0 || gestures.dragBegun || plugin == nullptr) return;
    plugin->BeginParamGesture(gestures.dragParam);
    gestures.dragBegun = true;
}

void TavixUI::endColumnGesture() {
    if (gestures.dragParam < 0) return;
    if (gestures.dragBegun && plugin != nullptr) plugin->EndParamGesture(gestures.dragParam);
    gestures.dragParam = -1;
    gestures.dragBegun = false;
}

void TavixUI::sendWheelEdit(int index, double normalized) {
    if (plugin == nullptr) return;
    // The wheel over the column being dragged turns it inside the drag's gesture.
    if (index != gestures.dragParam) {
        if (index != gestures.wheelParam) {
            endWheelBurst();
            plugin->BeginParamGesture(index);
            gestures.wheelParam = index;
        }
        gestures.wheelLastNotch = gestures.clock();
    }
    sendGestureValue(index, normalized);
}

void TavixUI::endWheelBurst() {
    if (gestures.wheelParam < 0) return;
    if (plugin != nullptr) plugin->EndParamGesture(gestures.wheelParam);
    gestures.wheelParam = -1;
}

void TavixUI::endRestingWheelBurst() {
    if (gestures.wheelParam >= 0 && gestures.clock() - gestures.wheelLastNotch >= kWheelBurstRestSeconds)
        endWheelBurst();
}

void TavixUI::endEditGestures() {
    endWheelBurst();
    endColumnGesture();
}

SoundParamGestures::SoundParamGestures(TavixUI& owner) : ui(owner) {
    if (ui.plugin == nullptr) return;
    ui.endWheelBurst();
    for (int i = 0; i < kNumSoundParams; ++i) {
        // Only the dragged parameter is left unbegun: its gesture comes from openColumnGesture and
        // stays for endColumnGesture. The destructor ends only the gestures this object began.
        begun[i] = kLinkMap[i] != ui.gestures.dragParam;
        if (begun[i])
            ui.plugin->BeginParamGesture(kLinkMap[i]);
        else
            ui.openColumnGesture();
    }
}

SoundParamGestures::~SoundParamGestures() {
    if (ui.plugin == nullptr) return;
    for (int i = 0; i < kNumSoundParams; ++i)
        if (begun[i]) ui.plugin->EndParamGesture(kLinkMap[i]);
}
