// A timer of the calling thread's own message loop, where the system has one: on Windows a thread
// timer (SetTimer without a window), whose WM_TIMER the host's message loop dispatches on the host's
// main thread. Linux has none: there the host lends its run loop instead (Linux::IRunLoop).
#pragma once

#include <cstdint>

namespace iplug {

class ThreadTimer {
public:
    using Tick = void (*)(void* context);

    ThreadTimer() = default;
    ~ThreadTimer() { Stop(); }
    ThreadTimer(const ThreadTimer&) = delete;
    ThreadTimer& operator=(const ThreadTimer&) = delete;

    // Calls `tick(context)` about every `milliseconds`, on the calling thread, from its message loop.
    // False where the system has no such timer or it cannot be made. A running timer is stopped
    // first. Call Start and Stop on the same thread.
    bool Start(unsigned milliseconds, Tick tick, void* context);
    void Stop();
    bool Running() const { return mId != 0; }

private:
    std::uintptr_t mId = 0;
};

} // namespace iplug
