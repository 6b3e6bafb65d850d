// What the editor's controls do with the pointer and the keyboard, apart from drawing: for every
// control id of the hit table (hit_regions.h) the action of a press on it, of the pointer's motion
// while it is dragged, and of the wheel over it; the logo's press; the double press; and the editor's
// own shortcuts. The input handlers (editor_input.cpp) call these after the open overlays have
// declined an event.
#pragma once

#include "editor/editor_input.h"
#include "editor/editor_types.h"

class TavixUI;
struct SpecLine;

struct ControlAction {
    // A press on the control `id` (with a plug-in).
    void (*press)(TavixUI& ui, ControlId id, const PointerInput& in) = nullptr;
    // Pointer motion while the control `id` is dragged (dragId; with a plug-in).
    void (*drag)(TavixUI& ui, ControlId id, const PointerInput& in) = nullptr;
    // The wheel over the control `id` (dy: notches, positive away from the user; with a plug-in).
    void (*wheel)(TavixUI& ui, ControlId id, double dy) = nullptr;
};

// The action of a control; a control (or an id) without one gets actions that do nothing.
const ControlAction& controlAction(ControlId id);

// A press on the logo (also without a plug-in): the header's subtitle changes.
void pressLogo(TavixUI& ui);

// The editor's keyboard shortcuts: Ctrl+Z undoes, Ctrl+Shift+Z redoes (the key known by its unshifted
// symbol, either case), with a plug-in and while the save dialog's name field is not open. True when
// the key was one of them and was taken.
bool takeShortcut(TavixUI& ui, const KeyInput& key);

// Two presses on the same control less than this apart make a double press.
inline constexpr double kDoublePressSeconds = 0.35;

// The double-press rule for a press on control `id` at `time` (seconds, the event's time stamp), for
// the controls that take part (the instance name and the columns): within kDoublePressSeconds of the
// last such press the press is double when that press was on the same control; either way it becomes
// the last press. True for a double press.
bool registerPress(TavixUI& ui, ControlId id, double time);

// The column row of a column's control id, or null for any other id.
const SpecLine* columnSpecLine(ControlId id);

// The normalised value a column drag sends with the pointer at canvas height y: 1 at or above the plot
// area's top edge, 0 at or below its bottom edge, linear in between; NaN stays NaN.
double columnDragValue(float y);

// The normalised value a wheel step sends: the current normalised value moved by one hundredth per
// notch, held to 0..1.
double wheelStepValue(double normalized, double notches);
