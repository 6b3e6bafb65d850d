// Fails a test when the code under test allocates or frees memory on the calling thread while a
// guard is armed. The test binaries replace the global allocation functions and watch the C
// allocator (malloc and its family) to count such calls.
#pragma once

#include <cstddef>

namespace tavix::test {

// Allocations and frees seen on this thread while armed.
struct AllocCounts {
    std::size_t allocations = 0;
    std::size_t frees = 0;
};

void armAllocGuard();
AllocCounts disarmAllocGuard();
// True when the guard counts the C allocator's calls (malloc, calloc, realloc, free and the aligned
// forms) as well as operator new and delete.
bool allocGuardSeesTheMallocFamily();

// RAII form: arms on construction; on destruction (or at check()) records a test failure for every
// allocation or free that happened on this thread in between.
class AllocGuard {
public:
    AllocGuard();
    ~AllocGuard();
    AllocGuard(const AllocGuard&) = delete;
    AllocGuard& operator=(const AllocGuard&) = delete;

    // Disarms and reports now; returns the counts.
    AllocCounts check();

private:
    bool mArmed = true;
};

} // namespace tavix::test
