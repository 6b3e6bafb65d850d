#include "support/blocked_time.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using tavix::test::blockedTimeOf;

// The registry tests bound how long a call waits with this measure: it must count a sleep in full and
// leave out work, however busy the machine is.
TEST(BlockedTime, CountsTheTimeACallSleepsAndNotTheTimeItWorks) {
    EXPECT_GE(blockedTimeOf([] { std::this_thread::sleep_for(400ms); }), 390ms);

    volatile double sink = 0.0;
    const auto busy = [&] {
        const auto end = std::chrono::steady_clock::now() + 400ms;
        while (std::chrono::steady_clock::now() < end)
            sink = sink + 1.0;
    };
    EXPECT_LT(blockedTimeOf(busy), 200ms) << "a call that only works never waited";
}
