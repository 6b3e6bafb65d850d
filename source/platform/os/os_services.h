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

} // namespace platform
