// Operating-system services that the rest of the plug-in needs, behind plain functions.
#pragma once

#include <cstdint>

namespace platform {

// Process id of the calling process.
std::uint32_t processId();

// Wall-clock time in whole seconds since the epoch.
std::int64_t wallClockSeconds();

// Sleeps the calling thread for the given number of milliseconds.
void sleepMs(int ms);

// Age in whole seconds of the last modification of an open file (by descriptor), measured against
// the wall clock; -1 when it cannot be told.
std::int64_t fileModificationAgeSeconds(int fd);

// Effective user id of the calling process.
std::uint32_t userId();

// True while a process with that id exists (also one this process may not signal); false for 0 and
// for values that are no process id.
bool processExists(std::uint32_t pid);

} // namespace platform
