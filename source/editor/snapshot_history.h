// The editor's two small histories of the instance's settings (TavixUI::undoPushPreDrag, undoCommit,
// undoPerform, redoPerform, abSelect, abCopy; snapshot_history.cpp): an undo history of column drags
// and two A/B snapshots, each a snapshot of the eight sound parameters. This is their state.
#pragma once

#include <cstdint>

#include "plugin/tavix_params.h"

inline constexpr int kUndoDepth = 20;

// The plain values of the eight sound parameters, entry i belonging to parameter kLinkMap[i].
struct SoundSnapshot {
    double values[kNumSoundParams] = {};
};

struct SnapshotHistory {
    SoundSnapshot undoStack[kUndoDepth]; // oldest first
    std::int32_t undoCount = 0;          // entries in use
    std::int32_t undoCursor = -1;        // the current entry; -1 only while the history is empty
    SoundSnapshot preDragValues;         // the settings when the current column drag began
    bool preDragPending = false;         // preDragValues holds a snapshot not yet committed
    SoundSnapshot abSlots[2];            // snapshot A (0) and B (1)
    bool abValid[2] = {false, false};
    std::int32_t abCurrent = 0; // the active slot
};

// Pushes a snapshot onto the undo history: after the cursor when it stands before the last entry
// (discarding the entries after it), else at the end; when the history is full the oldest entry goes.
void pushSnapshot(SnapshotHistory& history, const SoundSnapshot& snapshot);
