/*
 * Tests the allocation guard by arming it, running code on the calling thread, disarming it and
 * comparing the counts it returns. Most tests call armAllocGuard and disarmAllocGuard directly so
 * that they can read the numbers. The last uses the RAII AllocGuard to prove that an armed
 * allocation fails the test.
 */
#include "support/alloc_guard.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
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
    // Four allocations, each freed as its scope ends: a plain new, an array new, an over-aligned
    // new for Wide, and the heap buffer of a 100-character string.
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

// Hands a block through memory the compiler cannot see into, so that no allocation is optimised away.
void* volatile sBlock = nullptr;
void* kept(void* p) {
    sBlock = p;
    return sBlock;
}

TEST(AllocGuard, SeesTheCAllocatorToo) {
    ASSERT_TRUE(tavix::test::allocGuardSeesTheMallocFamily());
    struct Call {
        const char* what;
        void (*run)();
        std::size_t allocations, frees;
    };
    // Counts are lower bounds per call; the realloc row expects two allocations (malloc, then
    // realloc) but one free.
    const Call calls[] = {
        {"malloc and free", [] { std::free(kept(std::malloc(32))); }, 1, 1},
        {"calloc", [] { std::free(kept(std::calloc(4, 8))); }, 1, 1},
        {"realloc", [] { std::free(kept(std::realloc(kept(std::malloc(8)), 4096))); }, 2, 1},
#if !defined(_WIN32)
        {"aligned_alloc", [] { std::free(kept(std::aligned_alloc(64, 128))); }, 1, 1},
        {"posix_memalign",
         [] {
             void* p = nullptr;
             if (::posix_memalign(&p, 64, 100) == 0) std::free(p);
         },
         1, 1},
        // The C library allocating for itself (on Windows that happens inside a system DLL, unseen).
        {"strdup", [] { std::free(::strdup("the C library allocates for itself")); }, 1, 1},
#endif
    };
    for (const Call& call : calls) {
        // Arming and disarming around each call keeps one row's counts from leaking into the next.
        armAllocGuard();
        call.run();
        const auto counts = disarmAllocGuard();
        EXPECT_GE(counts.allocations, call.allocations) << call.what;
        EXPECT_GE(counts.frees, call.frees) << call.what;
    }
}
TEST(AllocGuard, IgnoresOtherThreadsAndQuietCode) {
    armAllocGuard();
    int sum = 0;
    for (int i = 0; i < 100; ++i)
        sum += i;
    const auto quiet = disarmAllocGuard();
    EXPECT_EQ(quiet.allocations, 0u);
    // 4950 is 0 + 1 + … + 99; checking it keeps the quiet loop from being dropped.
    EXPECT_EQ(sum, 4950);

    std::vector<int> fromOtherThread;
    armAllocGuard();
    const auto beforeThread = disarmAllocGuard();
    std::thread t([&] { fromOtherThread.assign(1000, 1); });
    t.join();
    armAllocGuard();
    const auto after = disarmAllocGuard();
    // Neither the empty arm/disarm before the thread nor the one after it sees the vector's
    // allocations on the other thread.
    EXPECT_EQ(beforeThread.allocations + after.allocations, 0u);
    EXPECT_EQ(fromOtherThread.size(), 1000u);
}

// The failure must come from the guard's destructor as the block ends, and its message must
// contain the quoted text.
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
