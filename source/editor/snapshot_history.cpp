#include "editor/snapshot_history.h"

#include <cmath>

#include "editor/tavix_ui.h"

void pushSnapshot(SnapshotHistory& h, const SoundSnapshot& snapshot) {
    int place = h.undoCount;
    // After some undo steps the cursor stands before the last entry: what follows it is discarded.
    if (h.undoCursor >= 0 && h.undoCursor < h.undoCount - 1) place = h.undoCursor + 1;
    if (place > kUndoDepth - 1) {
        for (int i = 1; i < kUndoDepth; ++i)
            h.undoStack[i - 1] = h.undoStack[i];
        place = kUndoDepth - 1;
    }
    h.undoStack[place] = snapshot;
    h.undoCursor = place;
    h.undoCount = place + 1;
}

namespace {

SoundSnapshot liveSnapshot(const EditorPlugin& plugin) {
    SoundSnapshot s;
    plugin.SnapshotSoundParams(s.values);
    return s;
}

// Sends all eight values, changed or not, inside a gesture on each, then publishes them to the link
// group once. A value that is not finite cannot be sent and is left out.
void recall(TavixUI& ui, const SoundSnapshot& s) {
    const SoundParamGestures hold(ui);
    for (int i = 0; i < kNumSoundParams; ++i) {
        const int index = kLinkMap[i];
        if (!std::isfinite(s.values[i])) continue;
        ui.plugin->SendParamFromUI(index, ui.plugin->ParamToNormalized(index, s.values[i]));
    }
    ui.publishUserEdits();
}

} // namespace

void TavixUI::undoPushPreDrag() {
    if (plugin == nullptr) return;
    history.preDragValues = liveSnapshot(*plugin);
    history.preDragPending = true;
}

void TavixUI::undoCommit() {
    if (plugin == nullptr || !history.preDragPending) return;
    history.preDragPending = false;
    pushSnapshot(history, history.preDragValues);
    pushSnapshot(history, liveSnapshot(*plugin));
}

void TavixUI::undoPerform() {
    if (plugin == nullptr || history.undoCursor <= 0) return;
    --history.undoCursor;
    recall(*this, history.undoStack[history.undoCursor]);
}

void TavixUI::redoPerform() {
    if (plugin == nullptr || history.undoCursor >= history.undoCount - 1) return;
    ++history.undoCursor;
    recall(*this, history.undoStack[history.undoCursor]);
}

void TavixUI::abSelect(int slot) {
    if (plugin == nullptr || (slot != 0 && slot != 1)) return;
    const bool filled = history.abValid[slot];
    const int active = history.abCurrent == 1 ? 1 : 0;
    history.abSlots[active] = liveSnapshot(*plugin);
    history.abValid[active] = true;
    history.abCurrent = slot;
    if (filled) recall(*this, history.abSlots[slot]);
}

void TavixUI::abCopy() {
    if (plugin == nullptr) return;
    const int other = history.abCurrent == 1 ? 0 : 1;
    history.abSlots[other] = liveSnapshot(*plugin);
    history.abValid[other] = true;
}
