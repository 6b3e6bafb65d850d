// Requests for the host that arise on the editor thread but that hosts accept only on their main
// thread: parameter edits, editor resizes, "values changed" and "dirty". The editor thread queues
// them; the format drains the queue on the host's main thread. The audio thread never touches it.
#pragma once

#include <array>
#include <mutex>

namespace iplug {

enum class EHostNotification {
    kBeginEdit,     // start of an edit gesture on paramIdx
    kPerformEdit,   // a value inside a gesture: paramIdx, value (normalised)
    kEndEdit,       // end of an edit gesture on paramIdx
    kParamValue,    // a single edit outside any gesture: paramIdx, value (normalised)
    kValuesChanged, // every parameter value may have changed: the host should read them all again
    kDirty,         // the state changed in a way the host should save
    kResize,        // the editor asks for width x height
};

struct HostNotification {
    EHostNotification kind = EHostNotification::kParamValue;
    int paramIdx = -1;
    double value = 0.0;
    int width = 0;
    int height = 0;
};

// A small fixed ring behind a mutex (several producers are allowed; one consumer is expected).
// - Edits (begin, perform, end, single value) keep their order. A value edit that follows a value
//   edit of the same kind and parameter still waiting in the queue replaces its value.
// - When the ring is full, a further edit is dropped and the queue remembers that values changed,
//   so the host re-reads every value instead of missing one.
// - "Values changed", "dirty" and "resize" are kept as single pending requests (a newer resize
//   replaces an older one); they are delivered after the waiting edits, in that order.
class HostNotificationQueue {
public:
    static constexpr int kCapacity = 256;

    // Answers false when an edit was dropped because the ring is full.
    bool Push(const HostNotification& notification);
    // Takes the next request; false when nothing waits.
    bool Pop(HostNotification& notification);
    bool Empty() const;

private:
    mutable std::mutex mMutex;
    std::array<HostNotification, kCapacity> mRing{};
    int mHead = 0;
    int mCount = 0;
    bool mValuesChanged = false;
    bool mDirty = false;
    bool mResizePending = false;
    int mResizeWidth = 0;
    int mResizeHeight = 0;
};

} // namespace iplug
