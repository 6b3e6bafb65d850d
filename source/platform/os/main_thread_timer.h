// A timer of the calling thread (a host's main thread) that the system itself drives: on Windows
// every host's main thread dispatches its thread's messages, and a plug-in without a run loop from the
// host gets the main thread this way. Where the host's run loop is the way (Linux), none is made.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

class MainThreadTimer {
public:
    MainThreadTimer() = default;
    ~MainThreadTimer();
    MainThreadTimer(const MainThreadTimer&) = delete;
    MainThreadTimer& operator=(const MainThreadTimer&) = delete;

    // Calls `tick` on the calling thread every `milliseconds` while that thread dispatches its
    // messages, until stop(). False where the system offers no such timer, or when it cannot be made.
    bool start(std::function<void()> tick, unsigned milliseconds);
    // Ends it (on the thread that started it); no tick comes after.
    void stop();
    bool running() const { return mId != 0; }

private:
    std::uintptr_t mId = 0;
};

} // namespace platform
