#include "platform/iplug/thread_timer.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <mutex>
#include <vector>

namespace iplug {

namespace {

// The running timers of this module by id: a thread timer's procedure gets nothing but its id.
struct Entry {
    UINT_PTR id;
    ThreadTimer::Tick tick;
    void* context;
};

std::mutex sTimersMutex;
std::vector<Entry> sTimers;

void CALLBACK onTimer(HWND, UINT, UINT_PTR id, DWORD) {
    ThreadTimer::Tick tick = nullptr;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> lock(sTimersMutex);
        for (const Entry& e : sTimers)
            if (e.id == id) {
                tick = e.tick;
                context = e.context;
            }
    }
    // Start and Stop run on this same thread, so the entry cannot go while it runs.
    if (tick != nullptr) tick(context);
}

} // namespace

bool ThreadTimer::Start(unsigned milliseconds, Tick tick, void* context) {
    Stop();
    if (tick == nullptr) return false;
    std::lock_guard<std::mutex> lock(sTimersMutex);
    const UINT_PTR id = ::SetTimer(nullptr, 0, milliseconds, &onTimer);
    if (id == 0) return false;
    try {
        sTimers.push_back({id, tick, context});
    } catch (...) {
        ::KillTimer(nullptr, id);
        return false;
    }
    mId = id;
    return true;
}

void ThreadTimer::Stop() {
    if (mId == 0) return;
    ::KillTimer(nullptr, static_cast<UINT_PTR>(mId));
    std::lock_guard<std::mutex> lock(sTimersMutex);
    std::erase_if(sTimers, [this](const Entry& e) { return e.id == mId; });
    mId = 0;
}

} // namespace iplug
