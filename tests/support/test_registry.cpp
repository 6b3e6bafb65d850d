#include "support/test_registry.h"

#include <atomic>
#include <chrono>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#include <boost/interprocess/shared_memory_object.hpp>

#include "flock/flock_registry.h"

namespace tavix::test {

namespace {

std::atomic<std::int64_t>* sharedClock() {
    static std::atomic<std::int64_t>* clock = [] {
        void* p = ::mmap(nullptr, sizeof(std::atomic<std::int64_t>), PROT_READ | PROT_WRITE,
                         MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        return new (p) std::atomic<std::int64_t>(0);
    }();
    return clock;
}

std::int64_t readClock() {
    return sharedClock()->load();
}

std::atomic<int> sCounter{0};

} // namespace

bool openWithRetries(TavixSHM& shm, int budgetMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs);
    for (;;) {
        shm.open();
        if (shm.isOpen()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::uint32_t otherLivePid() {
    return static_cast<std::uint32_t>(::getppid());
}

TestRegistry::TestRegistry(std::int64_t start) {
    mName = "tavix_test_" + std::to_string(::getpid()) + "_" + std::to_string(sCounter++);
    removeSegment();
    setNow(start);
    setRegistryEnvironmentForTesting(mName.c_str(), &readClock);
}

TestRegistry::~TestRegistry() {
    removeSegment();
    setRegistryEnvironmentForTesting(nullptr, nullptr);
}

std::int64_t TestRegistry::now() {
    return readClock();
}
void TestRegistry::setNow(std::int64_t t) {
    sharedClock()->store(t);
}
void TestRegistry::advance(std::int64_t seconds) {
    sharedClock()->fetch_add(seconds);
}

void TestRegistry::removeSegment() const {
    boost::interprocess::shared_memory_object::remove(mName.c_str());
    boost::interprocess::shared_memory_object::remove(userName().c_str());
}

std::string TestRegistry::userName() const {
    return userSegmentName(mName, static_cast<std::uint32_t>(::geteuid()));
}

} // namespace tavix::test
