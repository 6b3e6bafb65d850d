/*
 * Gives each editor control its pointer behaviour as a table of press, drag and wheel callbacks,
 * and implements those callbacks by calling into the editor object and the plug-in. Column presses
 * start a drag, or reset the parameter to its default on a double press. A column drag maps the
 * pointer's height to a normalised value, and each wheel notch moves that value by 0.01. Header
 * controls drive the preset manager, the A/B snapshots, undo and redo, bypass, the view tabs and
 * the resize grip. registerPress keeps one last-press record (time and id) shared by the instance
 * name and all columns. Drag and grip state is written under interactionMutex.
 */
#include "editor/control_actions.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "editor/link_slot_menu.h"
#include "editor/parameter_columns.h"
#include "editor/preset_browser.h"
#include "editor/rename_dialog.h"
#include "editor/save_dialog.h"
#include "editor/tavix_ui.h"
#include "platform/pugl/pugl.h"
#include "presets/preset_manager.h"

namespace {

// One hundredth of the parameter's normalised range per wheel notch.
constexpr double kWheelStep = 0.01;

// ---------------------------------------------------------------------------------------------------
// Parameter columns

// A double press puts the column's parameter back to its default; any other press starts a drag from
// the settings of now (the undo history gets them when the drag ends). The press itself sends nothing.
void pressColumn(TavixUI& ui, ControlId id, const PointerInput& in) {
    // A null line means the id is not a column, and the press does nothing.
    const SpecLine* line = columnSpecLine(id);
    if (line == nullptr) return;
    // registerPress runs first, so every press, double or not, becomes the last press. A double
    // press sends the default inside its own gesture and starts no drag.
    if (registerPress(ui, id, in.time)) {
        ui.sendUserEdit(line->paramIndex, ui.plugin->GetParamDefaultNormalized(line->paramIndex));
        return;
    }
    // The pre-drag snapshot is pushed before the gesture opens, so undo gets the values from
    // before any drag value was sent.
    ui.undoPushPreDrag();
    // The user takes hold of the parameter: its gesture lasts until the release.
    ui.beginColumnGesture(line->paramIndex);
    // The lock covers only these two writes, as it covers the grip fields in pressResizeGrip.
    std::lock_guard<std::mutex> lock(ui.interactionMutex);
    ui.dragId = id;
    ui.dragging = true;
}

// The value follows the pointer's height alone, wherever the press was.
void dragColumn(TavixUI& ui, ControlId id, const PointerInput& in) {
    const SpecLine* line = columnSpecLine(id);
    // The value is computed before the null check. A NaN pointer height yields NaN here, and the
    // event is dropped.
    const double value = columnDragValue(in.p.y);
    if (line == nullptr || !std::isfinite(value)) return;
    ui.sendGestureValue(line->paramIndex, value);
}

// A scroll without vertical movement (a sideways notch) is no step and sends nothing.
void wheelColumn(TavixUI& ui, ControlId id, double dy) {
    const SpecLine* line = columnSpecLine(id);
    // A non-finite dy is dropped just like a zero one.
    if (line == nullptr || dy == 0.0 || !std::isfinite(dy)) return;
    const int index = line->paramIndex;
    // The step starts from the plug-in's present value, turned into its normalised form. For
    // example, 0.50 with dy 3 sends 0.53, and 0.01 with dy -2 sends 0.
    const double current = ui.plugin->ParamToNormalized(index, ui.plugin->GetParamValue(index));
    ui.sendWheelEdit(index, wheelStepValue(current, dy));
}

// ---------------------------------------------------------------------------------------------------
// Header and top bar

void pressInstanceName(TavixUI& ui, ControlId id, const PointerInput& in) {
    // Only a double press opens the rename dialog; a single press is just recorded.
    if (registerPress(ui, id, in.time)) openRenameDialog(ui, *ui.plugin);
}

// The manager has already moved its current index, so this applies whichever preset that index now
// names.
void applyCurrentPreset(TavixUI& ui) {
    tx::PresetManager& presets = ui.plugin->GetPresetManager();
    ui.applyPreset(presets.GetPreset(presets.GetCurrentIndex()));
}

void pressPresetPrev(TavixUI& ui, ControlId, const PointerInput&) {
    ui.plugin->GetPresetManager().PrevPreset();
    applyCurrentPreset(ui);
}

void pressPresetNext(TavixUI& ui, ControlId, const PointerInput&) {
    ui.plugin->GetPresetManager().NextPreset();
    applyCurrentPreset(ui);
}

void pressPresetName(TavixUI& ui, ControlId, const PointerInput&) {
    openPresetBrowser(ui);
}

void pressPresetSave(TavixUI& ui, ControlId, const PointerInput&) {
    openSaveDialog(ui, *ui.plugin);
}

void pressSnapshot(TavixUI& ui, ControlId id, const PointerInput&) {
    // Only the A and B ids are routed here, so any id other than B selects A.
    ui.abSelect(id == kControlSnapshotB ? 1 : 0);
}

void pressSnapshotCopy(TavixUI& ui, ControlId, const PointerInput&) {
    ui.abCopy();
}

void pressUndo(TavixUI& ui, ControlId, const PointerInput&) {
    ui.undoPerform();
}

void pressRedo(TavixUI& ui, ControlId, const PointerInput&) {
    ui.redoPerform();
}

void pressBypass(TavixUI& ui, ControlId, const PointerInput&) {
    // Truncation makes any plain value below 1 count as off. For example, 0.7 truncates to 0, so
    // the press sends 1.0; a value of 1 sends 0.0.
    const bool bypassed = std::trunc(ui.plugin->GetParamValue(kBypass)) != 0.0;
    ui.sendUserEdit(kBypass, bypassed ? 0.0 : 1.0);
}

void pressViewTab(TavixUI& ui, ControlId id, const PointerInput&) {
    // The tab's mode is its offset from the first tab id; kControlViewTab0 + 2 gives mode 2. The
    // analyzer runs only for modes that need it.
    const std::int32_t mode = id - kControlViewTab0;
    ui.viewMode = mode;
    ui.plugin->SetAnalyzerOn(viewNeedsAnalyzer(mode));
}

// The resize grip: the drag starts in view pixels at the current scale.
void pressResizeGrip(TavixUI& ui, ControlId, const PointerInput& in) {
    // The grip's start x and scale are recorded together under the lock. The last-sent size is
    // seeded with the canvas size at the current scale, truncated to pixels.
    std::lock_guard<std::mutex> lock(ui.interactionMutex);
    ui.gripResizing = true;
    ui.gripStartX = in.px;
    ui.gripStartScale = ui.uiScale;
    ui.lastSentWidth = truncatedCanvasPixels(ui.uiScale, kCanvasWidth);
    ui.lastSentHeight = truncatedCanvasPixels(ui.uiScale, kCanvasHeight);
}

// ---------------------------------------------------------------------------------------------------
// Local controls

void pressPinCenter(TavixUI& ui, ControlId, const PointerInput&) {
    // The toggle tests the plain value against 0.5: below it sends 1.0, otherwise 0.0.
    ui.sendUserEdit(kPinCenter, ui.plugin->GetParamValue(kPinCenter) < 0.5 ? 1.0 : 0.0);
}

void pressLinkSlot(TavixUI& ui, ControlId, const PointerInput&) {
    toggleSlotMenu(ui);
}

void pressLinkParams(TavixUI& ui, ControlId, const PointerInput&) {
    ui.toggleLinkParams();
}

// All three pointers are null here, so a caller must check a callback before calling it.
constexpr ControlAction kNoAction{};
// Only columns have drag and wheel callbacks; every other entry sets press alone.
constexpr ControlAction kColumnAction{&pressColumn, &dragColumn, &wheelColumn};
constexpr ControlAction kInstanceNameAction{&pressInstanceName};
constexpr ControlAction kPresetPrevAction{&pressPresetPrev};
constexpr ControlAction kPresetNameAction{&pressPresetName};
constexpr ControlAction kPresetNextAction{&pressPresetNext};
constexpr ControlAction kPresetSaveAction{&pressPresetSave};
constexpr ControlAction kSnapshotAction{&pressSnapshot};
constexpr ControlAction kSnapshotCopyAction{&pressSnapshotCopy};
constexpr ControlAction kUndoAction{&pressUndo};
constexpr ControlAction kRedoAction{&pressRedo};
constexpr ControlAction kBypassAction{&pressBypass};
constexpr ControlAction kViewTabAction{&pressViewTab};
constexpr ControlAction kResizeGripAction{&pressResizeGrip};
constexpr ControlAction kPinCenterAction{&pressPinCenter};
constexpr ControlAction kLinkSlotAction{&pressLinkSlot};
constexpr ControlAction kLinkParamsAction{&pressLinkParams};

} // namespace

const ControlAction& controlAction(ControlId id) {
    // The range tests come before the switch, so column and view-tab ids never reach it.
    if (isColumnControl(id)) return kColumnAction;
    if (isViewTabControl(id)) return kViewTabAction;
    switch (id) {
    case kControlInstanceName:
        return kInstanceNameAction;
    case kControlPresetPrev:
        return kPresetPrevAction;
    case kControlPresetName:
        return kPresetNameAction;
    case kControlPresetNext:
        return kPresetNextAction;
    case kControlPresetSave:
        return kPresetSaveAction;
    case kControlSnapshotA:
    case kControlSnapshotB:
        return kSnapshotAction;
    case kControlSnapshotCopy:
        return kSnapshotCopyAction;
    case kControlUndo:
        return kUndoAction;
    case kControlRedo:
        return kRedoAction;
    case kControlBypass:
        return kBypassAction;
    case kControlPinCenter:
        return kPinCenterAction;
    case kControlLinkSlot:
        return kLinkSlotAction;
    case kControlLinkParams:
        return kLinkParamsAction;
    case kControlResizeGrip:
        return kResizeGripAction;
    default:
        return kNoAction;
    }
}

void pressLogo(TavixUI& ui) {
    ui.showMakerSubtitle = !ui.showMakerSubtitle;
}

bool takeShortcut(TavixUI& ui, const KeyInput& key) {
    // Without a plug-in, or while the save dialog is open, the key is declined so it can go
    // elsewhere.
    if (ui.plugin == nullptr || ui.dialogs.saveDialogOpen) return false;
    // Ctrl and a z of either case are required; other modifiers besides Shift are not checked.
    if ((key.mods & PUGL_MOD_CTRL) == 0u || (key.key != 'z' && key.key != 'Z')) return false;
    if ((key.mods & PUGL_MOD_SHIFT) != 0u)
        ui.redoPerform();
    else
        ui.undoPerform();
    return true;
}

bool registerPress(TavixUI& ui, ControlId id, double time) {
    bool isDouble = false;
    // For example, id 5 pressed at 10.00 and again at 10.30 gives 0.30 < 0.35, a double press. A
    // third press at 10.50 is double again, measured from 10.30. Pressing id 6 at 10.30 instead
    // would not be double, but id 6 would become the last press.
    if (time - ui.lastClickTime < kDoublePressSeconds) isDouble = ui.lastClickId == id;
    ui.lastClickTime = time;
    ui.lastClickId = id;
    return isDouble;
}

const SpecLine* columnSpecLine(ControlId id) {
    // A linear search that returns the first row with this control id.
    for (const SpecLine& line : kSpecLines)
        if (line.controlId == id) return &line;
    return nullptr;
}

double columnDragValue(float y) {
    // A y at kPlotY gives 1, a y at kPlotY + kPlotHeight gives 0, and halfway gives 0.5. A NaN is
    // returned as is, so dragColumn can drop it.
    const double v = 1.0 - (static_cast<double>(y) - kPlotY) / kPlotHeight;
    return std::isnan(v) ? v : std::clamp(v, 0.0, 1.0);
}

double wheelStepValue(double normalized, double notches) {
    // For example, 0.995 plus one notch gives 1.005, held to 1.0.
    return std::clamp(normalized + kWheelStep * notches, 0.0, 1.0);
}
