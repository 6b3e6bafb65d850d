/*
 * Linux has no thread timer: Start always fails, and Stop has nothing to stop.
 */
#include "platform/iplug/thread_timer.h"

namespace iplug {

bool ThreadTimer::Start(unsigned, Tick, void*) {
    return false;
}

void ThreadTimer::Stop() {}

} // namespace iplug
