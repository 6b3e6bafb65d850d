// What the host's main thread waits for while the editor thread makes or takes away its windows: a
// condition under the caller's mutex, with a timeout. On Windows the waiting thread goes on serving the
// messages that other threads send to its windows meanwhile: a window call of the editor thread (a
// focus change, a window destroyed in the host's window) may send one to the host's windows and wait
// for it, and would otherwise wait for the very thread that waits for it. On Linux it is a condition
// variable and nothing more.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace platform {

class HostThreadWait {
public:
    HostThreadWait();
    ~HostThreadWait();
    HostThreadWait(const HostThreadWait&) = delete;
    HostThreadWait& operator=(const HostThreadWait&) = delete;

    // Wakes the waiter: call it with the mutex of the wait's lock held, after changing what the wait's
    // condition reads. Any thread.
    void notify();

    // With `lock` held: waits, releasing the lock meanwhile, until `done()` (evaluated with the lock
    // held) or until `timeout` has passed. Returns `done()`.
    bool wait(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout,
              const std::function<bool()>& done);

private:
    std::condition_variable cv_; // Linux
    void* event_ = nullptr;      // Windows: a manual-reset event that notify sets
};

} // namespace platform
