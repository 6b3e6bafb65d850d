// The wake signal on Windows: an event object that the message wait waits for besides the messages.
#include "platform/pugl/pugl_internal.h"

namespace pugl_detail {

bool openWake(PuglWorld* world) {
    world->wakeEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return world->wakeEvent != nullptr;
}

void closeWake(PuglWorld* world) {
    if (world->wakeEvent != nullptr) ::CloseHandle(world->wakeEvent);
    world->wakeEvent = nullptr;
}

void signalWake(PuglWorld* world) {
    ::SetEvent(world->wakeEvent);
}

void drainWake(PuglWorld* world) {
    ::ResetEvent(world->wakeEvent);
}

void waitForWake(PuglWorld* world, double timeout) {
    const DWORD ms = timeout < 0 ? INFINITE : static_cast<DWORD>(timeout * 1000.0 + 0.5);
    ::WaitForSingleObject(world->wakeEvent, ms);
}

} // namespace pugl_detail
