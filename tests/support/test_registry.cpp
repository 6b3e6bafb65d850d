/*
 * Gives each test a private registry: a segment name unique to this process and instance, and a
 * clock the registry reads through readClock instead of the real one. The constructor removes any
 * leftover segment before installing the name and clock. The destructor removes it again and
 * restores the real name and clock. takeSlotAway imitates another process that reclaims a slot it
 * judged stale.
 */
#include "support/test_registry.h"

#include <chrono>
#include <thread>

#include "flock/flock_registry.h"
#include "platform/os/os_services.h"
#include "platform/os/shared_segment.h"
#include "support/test_registry_platform.h"

namespace tavix::test {

namespace {

std::int64_t readClock() {
    return sharedTestClock()->load();
}

// Counts the TestRegistry objects made in this process, so two of them get different names, e.g.
// tavix_test_4120_0 and then tavix_test_4120_1.
std::atomic<int> sCounter{0};

} // namespace

bool openWithRetries(TavixSHM& shm, int budgetMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs);
    for (;;) {
        shm.open();
        if (shm.isOpen()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // The short sleep keeps the loop from spinning while the segment or its lock is not ready.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TestRegistry::TestRegistry(std::int64_t start) {
    mName = "tavix_test_" + std::to_string(platform::processId()) + "_" + std::to_string(sCounter++);
    // Removed before first use, so a segment left under the same name by an earlier process does
    // not bring its slots into this test.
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
    sharedTestClock()->store(t);
}
void TestRegistry::advance(std::int64_t seconds) {
    sharedTestClock()->fetch_add(seconds);
}

bool TestRegistry::takeSlotAway(TavixSHM& shm) const {
    const bool replaced = platform::staleRenewal() == platform::StaleRenewal::kRemoveAndCreate;
    if (replaced) removeSegment();
    FlockRegistry* reg = shm.registry();
    const int slot = shm.slot();
    // A handle without a slot (negative index) or without a mapped registry is left untouched.
    if (reg != nullptr && slot >= 0 && slot < kNumPeerSlots) {
        // After removal, the next open maps a new object, so only an in-place takeover needs to
        // clear active. The owner token is cleared in both cases.
        if (!replaced) shmStore(reg->slots[slot].active, 0u);
        shmStore(reg->slots[slot].ownerToken, std::uint64_t{0});
    }
    return replaced;
}

void TestRegistry::removeSegment() const {
    removeTestSegment(mName);
    removeTestSegment(userName());
}

} // namespace tavix::test
