// How long a call waited, as opposed to how long it took: on a busy machine a call that never waits can
// still take long while its thread waits for a processor. Linux only.
#pragma once

#include <chrono>
#include <cstdio>

namespace tavix::test {

// The calling thread's time on a processor plus its time in the run queue, in nanoseconds (the
// scheduler's statistics of the thread); -1 where they cannot be read.
inline long long scheduledNanoseconds() {
    std::FILE* file = std::fopen("/proc/thread-self/schedstat", "r");
    if (file == nullptr) return -1;
    unsigned long long running = 0, queued = 0;
    const int fields = std::fscanf(file, "%llu %llu", &running, &queued);
    std::fclose(file);
    return fields == 2 ? static_cast<long long>(running + queued) : -1;
}

// The wall time of `call` less the time its thread ran or was ready to run: the time it slept, waited for
// a lock or for the file system. Where the scheduler's statistics cannot be read, the wall time.
template <class Call>
std::chrono::milliseconds blockedTimeOf(Call&& call) {
    const long long scheduledBefore = scheduledNanoseconds();
    const auto start = std::chrono::steady_clock::now();
    call();
    const auto wall = std::chrono::steady_clock::now() - start;
    const long long scheduledAfter = scheduledNanoseconds();
    auto blocked = std::chrono::duration_cast<std::chrono::nanoseconds>(wall);
    if (scheduledBefore >= 0 && scheduledAfter >= scheduledBefore)
        blocked -= std::chrono::nanoseconds(scheduledAfter - scheduledBefore);
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        blocked < std::chrono::nanoseconds::zero() ? std::chrono::nanoseconds::zero() : blocked);
}

} // namespace tavix::test
