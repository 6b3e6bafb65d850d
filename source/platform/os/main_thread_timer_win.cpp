#include "platform/os/main_thread_timer.h"

#include <map>
#include <mutex>
#include <utility>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {

namespace {

// The ticks of the running timers, by the system's timer id (a thread timer carries no user data).
struct Timers {
    std::mutex mutex;
    std::map<UINT_PTR, std::function<void()>> ticks;
};

Timers& timers() {
    static Timers* sTimers = new Timers; // never destroyed: a late message finds it
    return *sTimers;
}

void CALLBACK onTimer(HWND /*window*/, UINT /*message*/, UINT_PTR id, DWORD /*time*/) {
    std::function<void()> tick;
    {
        std::lock_guard<std::mutex> lock(timers().mutex);
        const auto found = timers().ticks.find(id);
        if (found == timers().ticks.end()) return;
        tick = found->second;
    }
    // Nothing may leave a window procedure's callback by an exception.
    try {
        tick();
    } catch (...) {
    }
}

} // namespace

MainThreadTimer::~MainThreadTimer() {
    stop();
}

bool MainThreadTimer::start(std::function<void()> tick, unsigned milliseconds) {
    stop();
    if (!tick) return false;
    std::lock_guard<std::mutex> lock(timers().mutex);
    const UINT_PTR id = ::SetTimer(nullptr, 0, milliseconds, &onTimer);
    if (id == 0) return false;
    timers().ticks[id] = std::move(tick);
    mId = id;
    return true;
}

void MainThreadTimer::stop() {
    if (mId == 0) return;
    ::KillTimer(nullptr, static_cast<UINT_PTR>(mId));
    std::lock_guard<std::mutex> lock(timers().mutex);
    timers().ticks.erase(static_cast<UINT_PTR>(mId));
    mId = 0;
}

} // namespace platform
