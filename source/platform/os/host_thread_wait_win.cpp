/*
 * Windows form: a manual-reset event, set by notify, is waited on alongside messages sent to this
 * thread, which are served between checks of done(). When the event could not be made, the
 * condition variable serves instead, and notify signals both.
 */
#include "platform/os/host_thread_wait.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {

HostThreadWait::HostThreadWait() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

HostThreadWait::~HostThreadWait() {
    if (event_ != nullptr) ::CloseHandle(static_cast<HANDLE>(event_));
}

void HostThreadWait::notify() {
    if (event_ != nullptr) ::SetEvent(static_cast<HANDLE>(event_));
    cv_.notify_all();
}

bool HostThreadWait::wait(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout,
                          const std::function<bool()>& done) {
    if (event_ == nullptr) return cv_.wait_for(lock, timeout, done);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        // Under the lock: a notify after this sets the event again.
        ::ResetEvent(static_cast<HANDLE>(event_));
        // Rounded up so that a remainder of 0.4 ms waits 1 ms rather than 0. A remainder of zero
        // or less ends the wait with one last check.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return done();
        lock.unlock();
        HANDLE event = static_cast<HANDLE>(event_);
        // QS_SENDMESSAGE wakes only for messages sent from other threads; index 0 is the event,
        // and a timeout loops back to the deadline check.
        const DWORD woke =
            ::MsgWaitForMultipleObjectsEx(1, &event, static_cast<DWORD>(left.count()), QS_SENDMESSAGE, 0);
        if (woke == WAIT_OBJECT_0 + 1) {
            // Serves the messages sent to this thread's windows; posted ones stay queued.
            MSG message;
            ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
        // Relocked before done() is read again at the top of the loop.
        lock.lock();
    }
}

} // namespace platform
