#include "platform/os/main_thread_timer.h"

namespace platform {

// Linux hosts lend their run loop instead: no timer of our own.

MainThreadTimer::~MainThreadTimer() = default;

bool MainThreadTimer::start(std::function<void()> /*tick*/, unsigned /*milliseconds*/) {
    return false;
}

void MainThreadTimer::stop() {}

} // namespace platform
