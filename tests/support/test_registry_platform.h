// What the private test registry does differently on each platform (test_registry_posix.cpp,
// test_registry_win.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace tavix::test {

// The test clock: in memory that forked children share on Linux, in the process on Windows.
std::atomic<std::int64_t>* sharedTestClock();

// Removes the segment of that name, as a stale test would (Linux). On Windows a segment lives only
// while it is open, so there is nothing to remove.
void removeTestSegment(const std::string& name);

} // namespace tavix::test
