/*
 * Linux form: a bare condition variable. wait_for with a predicate re-checks done() after each
 * wakeup and answers done() at the timeout.
 */
#include "platform/os/host_thread_wait.h"

namespace platform {

HostThreadWait::HostThreadWait() = default;
HostThreadWait::~HostThreadWait() = default;

void HostThreadWait::notify() {
    cv_.notify_all();
}

bool HostThreadWait::wait(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout,
                          const std::function<bool()>& done) {
    return cv_.wait_for(lock, timeout, done);
}

} // namespace platform
