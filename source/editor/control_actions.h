// What the editor's controls do with the pointer and the keyboard, apart from drawing: for every
// control id of the hit table (hit_regions.h) the action of a press on it, of the pointer's motion
// while it is dragged, and of the wheel over it; the logo's press; and the editor's own shortcuts.
// The input handlers (editor_input.cpp) call these after the open overlays have declined an event.
#pragma once

#include "editor/editor_input.h"
#include "editor/editor_types.h"

class TavixUI;

struct ControlAction {
    // A press on the control (with a plug-in).
    void (*press)(TavixUI& ui, const PointerInput& in) = nullptr;
    // Pointer motion while this control is dragged (dragId; with a plug-in).
    void (*drag)(TavixUI& ui, const PointerInput& in) = nullptr;
    // The wheel over the control (dy: notches, positive away from the user; with a plug-in).
    void (*wheel)(TavixUI& ui, const PointerInput& in, float dy) = nullptr;
};

// The action of a control; a control (or an id) without one gets actions that do nothing.
const ControlAction& controlAction(ControlId id);

// A press on the logo (also without a plug-in).
void pressLogo(TavixUI& ui);

// The editor's keyboard shortcuts (undo, redo); true when the key was one of them and was taken.
bool takeShortcut(TavixUI& ui, const KeyInput& key);
