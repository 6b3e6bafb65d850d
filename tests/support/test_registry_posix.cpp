/*
 * Linux versions of the platform hooks. The test clock lives in an anonymous shared mapping that
 * forked children see. A named segment is removed through Boost.Interprocess. The parent process
 * serves as one that outlives the test. This user's segment name is derived from the effective
 * uid.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <new>

#include <boost/interprocess/shared_memory_object.hpp>

#include "flock/flock_registry.h"
#include "support/test_registry.h"
#include "support/test_registry_platform.h"

namespace tavix::test {

std::atomic<std::int64_t>* sharedTestClock() {
    // Made once, on the first call. MAP_SHARED keeps the mapping shared with children forked after
    // that call, and placement new starts the atomic at 0.
    static std::atomic<std::int64_t>* clock = [] {
        void* p = ::mmap(nullptr, sizeof(std::atomic<std::int64_t>), PROT_READ | PROT_WRITE,
                         MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        return new (p) std::atomic<std::int64_t>(0);
    }();
    return clock;
}

void removeTestSegment(const std::string& name) {
    boost::interprocess::shared_memory_object::remove(name.c_str());
}

std::uint32_t otherLivePid() {
    return static_cast<std::uint32_t>(::getppid());
}

std::string TestRegistry::userName() const {
    return userSegmentName(mName, static_cast<std::uint32_t>(::geteuid()));
}

} // namespace tavix::test
