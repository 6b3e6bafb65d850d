// Constructions through MakePlug never overlap, whatever thread asks. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "test_plug.h"

namespace iplug::test {
namespace {

// Shared by every SlowPlug: constructions running now, the peak of that count, completed
// constructions, and a one-shot request to fail.
std::atomic<int> gInside{0};
std::atomic<int> gMostInside{0};
std::atomic<int> gBuilt{0};
std::atomic<bool> gFailNext{false};

// Counts how many constructions run at once and takes its time about it.
class SlowPlug : public TestPlug {
public:
    // Enter runs after the TestPlug base is built; the sleep widens the window in which an overlap
    // would show.
    explicit SlowPlug(const InstanceInfo& info) : TestPlug(info), mNumber(Enter()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Decremented before a possible throw, so a failed construction does not leave the count
        // raised.
        gInside.fetch_sub(1);
        // exchange clears the flag, so only one construction fails per request.
        if (gFailNext.exchange(false)) throw std::runtime_error("construction failed");
        gBuilt.fetch_add(1);
    }
    int Number() const { return mNumber; }

private:
    // Raises the peak with a compare-exchange loop, which reloads most on each failure; gBuilt + 1
    // is this construction's number when constructions run one at a time.
    static int Enter() {
        const int inside = gInside.fetch_add(1) + 1;
        int most = gMostInside.load();
        while (inside > most && !gMostInside.compare_exchange_weak(most, inside)) {
        }
        return gBuilt.load() + 1;
    }
    int mNumber;
};

TEST(MakePlugTest, ConstructionsFromManyThreadsNeverOverlap) {
    // The counters are global, so each test resets them.
    gInside = 0;
    gMostInside = 0;
    gBuilt = 0;
    constexpr int kThreads = 8;
    constexpr int kPerThread = 5;
    // Slots are sized up front and each thread writes only its own, so filling them needs no lock.
    std::vector<std::unique_ptr<SlowPlug>> plugs(kThreads * kPerThread);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&plugs, t] {
            for (int k = 0; k < kPerThread; ++k)
                plugs[static_cast<std::size_t>(t * kPerThread + k)].reset(MakePlug<SlowPlug>(InstanceInfo{}));
        });
    }
    for (auto& thread : threads)
        thread.join();
    // A peak of 1 means no two constructions ever ran at once.
    EXPECT_EQ(gMostInside.load(), 1);
    EXPECT_EQ(gBuilt.load(), kThreads * kPerThread);
    // Serialised constructions see distinct, gapless counts.
    std::vector<bool> seen(kThreads * kPerThread + 1, false);
    for (const auto& plug : plugs) {
        ASSERT_NE(plug, nullptr);
        ASSERT_GE(plug->Number(), 1);
        ASSERT_LE(plug->Number(), kThreads * kPerThread);
        // A repeated number would mean two constructions read gBuilt before either finished.
        EXPECT_FALSE(seen[static_cast<std::size_t>(plug->Number())]);
        seen[static_cast<std::size_t>(plug->Number())] = true;
    }
}

TEST(MakePlugTest, AFailedConstructionReleasesTheMutexAndTheMemory) {
    gFailNext = true;
    EXPECT_THROW(MakePlug<SlowPlug>(InstanceInfo{}), std::runtime_error);
    // The mutex is free again, also for another thread; the sanitizer's leak check covers the memory.
    std::unique_ptr<SlowPlug> next;
    // Were the mutex still held after the throw, this thread would block and join would not
    // return.
    std::thread other([&next] { next.reset(MakePlug<SlowPlug>(InstanceInfo{})); });
    other.join();
    EXPECT_NE(next, nullptr);

    gFailNext = true;
    // TryMakePlug answers nullptr where MakePlug throws.
    EXPECT_EQ(TryMakePlug<SlowPlug>(InstanceInfo{}), nullptr);
    std::unique_ptr<SlowPlug> after(TryMakePlug<SlowPlug>(InstanceInfo{}));
    EXPECT_NE(after, nullptr);
    // Every call answers the same mutex object.
    EXPECT_EQ(&MakePlugMutex(), &MakePlugMutex());
}

TEST(MakePlugTest, TheInstanceInfoReachesTheBase) {
    int descriptor = 0;
    int host = 0;
    // Both pointers must arrive unchanged in the base's InstanceInfo.
    std::unique_ptr<TestPlug> plug(MakePlug<TestPlug>(InstanceInfo{&descriptor, &host}));
    EXPECT_EQ(plug->GetInstanceInfo().pluginDescriptor, &descriptor);
    EXPECT_EQ(plug->GetInstanceInfo().host, &host);
}

} // namespace
} // namespace iplug::test
