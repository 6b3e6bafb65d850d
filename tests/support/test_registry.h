// A private registry for one test: its own segment name (never the real one, never another test
// process's) and a clock the test sets. The clock lives in shared memory so forked children follow it.
#pragma once

#include <cstdint>
#include <string>

namespace tavix {
class TavixSHM;
}

namespace tavix::test {

// Opens the handle the way the host's main thread does over time: again after an attempt that found
// the segment or its lock not ready, until it holds a slot or `budgetMs` of real time has passed.
// True when it holds one.
bool openWithRetries(TavixSHM& shm, int budgetMs = 20000);

// The id of a process that exists for as long as the test runs and is not this one (its parent).
std::uint32_t otherLivePid();

class TestRegistry {
public:
    // Installs a unique segment name and the test clock (starting at `start` seconds).
    explicit TestRegistry(std::int64_t start = 1'000'000);
    // Removes the segment and restores the real name and clock.
    ~TestRegistry();
    TestRegistry(const TestRegistry&) = delete;
    TestRegistry& operator=(const TestRegistry&) = delete;

    const std::string& name() const { return mName; }
    // The name of this user's own segment, used when the segment of name() belongs to another user.
    std::string userName() const;
    static std::int64_t now();
    static void setNow(std::int64_t t);
    static void advance(std::int64_t seconds);
    // Removes the segment (and this user's own one) by name, as a stale test would.
    void removeSegment() const;
    // Takes the slot of `shm` away as another process does that judged the segment stale: where
    // the segment outlives its users it is removed (the next open maps a new object); where it lives
    // only while open, the slot is freed in place. True when the next open maps a new object.
    bool takeSlotAway(TavixSHM& shm) const;

private:
    std::string mName;
};

} // namespace tavix::test
