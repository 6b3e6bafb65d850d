// Test hooks called from several threads while the world's own thread runs its event loop: every
// pushed event arrives once, in each pusher's order, on the world's thread. Run under ThreadSanitizer.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pugl/pugl.h"
#include "platform/pugl/pugl_testing.h"
#include "pugl_test_support.h"

using pugl_test::makeView;
using pugl_test::Recorder;

// Four pushers each push 2000 motions, so 8000 events must be dispatched exactly once. Every 100th
// push also changes the shared parent size from the pusher's thread, racing with the reads on the
// world's thread.
TEST(HeadlessThreads, EventsPushedFromManyThreadsArriveOnceAndInOrder) {
    constexpr int kPushers = 4, kEach = 2000;
    // An arbitrary native handle. puglTestSetParentSize and puglGetParentSize share the size
    // stored under it across threads.
    constexpr PuglNativeView kParent = 0x5151;
    PuglWorld* world = puglNewWorld(PUGL_MODULE, PUGL_WORLD_THREADS | PUGL_WORLD_HEADLESS);
    ASSERT_NE(world, nullptr);
    Recorder recorder;
    PuglView* view = makeView(world, recorder, kParent, 960, 600);
    ASSERT_EQ(puglRealize(view), PUGL_SUCCESS);
    // Drops the REALIZE and CONFIGURE from puglRealize, so the recorder holds only the pushed
    // motions.
    recorder.events.clear();
    recorder.threads.clear();

    // The pushers spin on this flag so that all four start pushing together.
    std::atomic<bool> go{false};
    std::vector<std::thread> pushers;
    for (int t = 0; t < kPushers; ++t)
        pushers.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            for (int k = 0; k < kEach; ++k) {
                PuglEvent e{};
                e.motion.type = PUGL_MOTION;
                // x carries the pusher's index and y its sequence number; the order check below
                // reads both back.
                e.motion.x = t;
                e.motion.y = k;
                puglTestPushEvent(view, &e);
                // The widths set are k + 1 for k = 0, 100, …, 1900, so the largest is 1901. That
                // is why the loop below expects no width above kEach (2000).
                if (k % 100 == 0) puglTestSetParentSize(kParent, static_cast<PuglSpan>(k + 1), 600);
            }
        });
    go = true;
    // The deadline turns a lost event into a failed count instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (recorder.events.size() < static_cast<size_t>(kPushers * kEach) &&
           std::chrono::steady_clock::now() < deadline) {
        puglUpdate(world, 0.001);
        EXPECT_LE(puglGetParentSize(view).width, kEach);
    }
    for (std::thread& t : pushers)
        t.join();
    // Dispatches anything still queued after the joins, so a duplicate would show as more than
    // 8000 events.
    puglUpdate(world, 0);

    ASSERT_EQ(recorder.events.size(), static_cast<size_t>(kPushers * kEach));
    // next[t] is the y expected next from pusher t. Each event is compared and then advances it,
    // so pusher 2's events must come with y 0, 1, 2… in that order.
    std::vector<int> next(kPushers, 0);
    int outOfOrder = 0;
    for (const PuglEvent& e : recorder.events) {
        const int t = static_cast<int>(e.motion.x);
        outOfOrder += static_cast<int>(e.motion.y) != next[static_cast<size_t>(t)]++;
    }
    EXPECT_EQ(outOfOrder, 0);
    int elsewhere = 0;
    for (const std::thread::id id : recorder.threads)
        elsewhere += id != std::this_thread::get_id();
    EXPECT_EQ(elsewhere, 0);
    puglFreeWorld(world);
    // Sets kParent's size back to 0 by 0, because the size outlives the world.
    puglTestSetParentSize(kParent, 0, 0);
}
