/*
 * Holds host requests behind one mutex: edits go into a circular buffer addressed by mHead and
 * mCount, while values-changed, dirty and resize collapse into flags. Push and Pop both lock, so
 * any producer thread and the draining thread see one consistent state. Pop empties the ring
 * before it reports any flag.
 */
#include "platform/iplug/host_notifications.h"

namespace iplug {

bool HostNotificationQueue::Push(const HostNotification& notification) {
    std::lock_guard<std::mutex> lock(mMutex);
    // The three flag kinds return before the ring is touched, so they never take a slot and never
    // fail.
    switch (notification.kind) {
    case EHostNotification::kValuesChanged:
        mValuesChanged = true;
        return true;
    case EHostNotification::kDirty:
        mDirty = true;
        return true;
    case EHostNotification::kResize:
        mResizePending = true;
        mResizeWidth = notification.width;
        mResizeHeight = notification.height;
        return true;
    default:
        break;
    }
    const bool valueEdit = notification.kind == EHostNotification::kPerformEdit ||
                           notification.kind == EHostNotification::kParamValue;
    if (valueEdit && mCount > 0) {
        // Only the newest entry is compared: with head 250 and count 10 it sits at (250 + 9) % 256
        // = 3. A begin or end edit in between stops the merge, which keeps gesture order.
        HostNotification& newest = mRing[static_cast<std::size_t>((mHead + mCount - 1) % kCapacity)];
        if (newest.kind == notification.kind && newest.paramIdx == notification.paramIdx) {
            newest.value = notification.value;
            return true;
        }
    }
    if (mCount == kCapacity) {
        // The dropped edit is covered by asking the host to re-read every value.
        mValuesChanged = true;
        return false;
    }
    mRing[static_cast<std::size_t>((mHead + mCount) % kCapacity)] = notification;
    ++mCount;
    return true;
}

bool HostNotificationQueue::Pop(HostNotification& notification) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mCount > 0) {
        notification = mRing[static_cast<std::size_t>(mHead)];
        mHead = (mHead + 1) % kCapacity;
        --mCount;
        return true;
    }
    if (mValuesChanged) {
        mValuesChanged = false;
        notification = HostNotification{EHostNotification::kValuesChanged};
        return true;
    }
    if (mDirty) {
        mDirty = false;
        notification = HostNotification{EHostNotification::kDirty};
        return true;
    }
    if (mResizePending) {
        mResizePending = false;
        notification = HostNotification{EHostNotification::kResize, -1, 0.0, mResizeWidth, mResizeHeight};
        return true;
    }
    return false;
}

bool HostNotificationQueue::Empty() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCount == 0 && !mValuesChanged && !mDirty && !mResizePending;
}

} // namespace iplug
