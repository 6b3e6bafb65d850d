#include "support/alloc_guard.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using tavix::test::armAllocGuard;
using tavix::test::disarmAllocGuard;

TEST(AllocGuard, CountsEveryKindOfAllocationOnTheArmedThread) {
    struct alignas(64) Wide {
        char bytes[64];
    };
    armAllocGuard();
    {
        auto p = std::make_unique<int>(3);
        auto a = std::make_unique<int[]>(4);
        auto w = std::make_unique<Wide>();
        std::string s(100, 'x');
        (void)s;
    }
    const auto counts = disarmAllocGuard();
    EXPECT_EQ(counts.allocations, 4u);
    EXPECT_EQ(counts.frees, 4u);
}

TEST(AllocGuard, IgnoresOtherThreadsAndQuietCode) {
    armAllocGuard();
    int sum = 0;
    for (int i = 0; i < 100; ++i)
        sum += i;
    const auto quiet = disarmAllocGuard();
    EXPECT_EQ(quiet.allocations, 0u);
    EXPECT_EQ(sum, 4950);

    std::vector<int> fromOtherThread;
    armAllocGuard();
    const auto beforeThread = disarmAllocGuard();
    std::thread t([&] { fromOtherThread.assign(1000, 1); });
    t.join();
    armAllocGuard();
    const auto after = disarmAllocGuard();
    EXPECT_EQ(beforeThread.allocations + after.allocations, 0u);
    EXPECT_EQ(fromOtherThread.size(), 1000u);
}

TEST(AllocGuard, ReportsAFailureWhenArmedCodeAllocates) {
    // The guard must fail the test it runs in; check that via a nested failure expectation.
    EXPECT_NONFATAL_FAILURE(
        {
            tavix::test::AllocGuard guard;
            auto v = std::make_unique<std::vector<int>>(10);
            (void)v;
        },
        "while the guard was armed");
}

} // namespace
