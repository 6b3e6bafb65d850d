// The headless backend: views that realize without a display, report their sizes, take injected
// events and expose only from the event loop. No X server is used (DISPLAY is removed first).
#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "platform/pugl/pugl.h"
#include "platform/pugl/pugl_testing.h"
#include "pugl_test_support.h"

using pugl_test::makeView;
using pugl_test::Recorder;

namespace {

// An arbitrary handle used as every view's parent. Sizes given to puglTestSetParentSize are kept
// under it across tests until TearDown sets them to zero.
constexpr PuglNativeView kParent = 0x4242;

class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        // With DISPLAY removed no X server is reachable, so only the headless flag can make the
        // world.
        unsetenv("DISPLAY");
        world = puglNewWorld(PUGL_MODULE, PUGL_WORLD_THREADS | PUGL_WORLD_HEADLESS);
        ASSERT_NE(world, nullptr);
    }
    void TearDown() override {
        puglFreeWorld(world);
        // Clears the parent size a test may have set, so the next test starts from width 0.
        puglTestSetParentSize(kParent, 0, 0);
    }

    // Builds a button event with only its type and position set; every other field is zero.
    PuglEvent button(PuglEventType type, double x, double y) {
        PuglEvent e{};
        e.button.type = type;
        e.button.x = x;
        e.button.y = y;
        return e;
    }

    PuglWorld* world = nullptr;
    // Being a member, the recorder outlives TearDown's puglFreeWorld, which still dispatches
    // UNREALIZE to it.
    Recorder recorder;
};

} // namespace

TEST_F(Headless, RealizesWithoutADisplayAndReportsItsSizes) {
    EXPECT_EQ(puglGetNativeWorld(world), nullptr);
    PuglView* view = puglNewView(world);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(puglGetWorld(view), world);
    puglSetHandle(view, &recorder);
    puglSetEventFunc(view, &Recorder::handle);
    puglSetParent(view, kParent);

    // A view needs a backend and a size.
    EXPECT_EQ(puglRealize(view), PUGL_BAD_BACKEND);
    // With a backend but no size hint yet, realizing fails one step later, as a configuration
    // error.
    puglSetBackend(view, puglGlBackend());
    EXPECT_EQ(puglRealize(view), PUGL_BAD_CONFIGURATION);
    // A zero height is refused and leaves the view without a size.
    EXPECT_EQ(puglSetSizeHint(view, PUGL_DEFAULT_SIZE, 0, 600), PUGL_BAD_PARAMETER);
    ASSERT_EQ(puglSetSizeHint(view, PUGL_DEFAULT_SIZE, 960, 600), PUGL_SUCCESS);
    EXPECT_EQ(puglGetNativeView(view), 0u);
    // Nothing has been set for kParent yet, so its width reads 0.
    EXPECT_EQ(puglGetParentSize(view).width, 0);

    ASSERT_EQ(puglRealize(view), PUGL_SUCCESS);
    // A second realize, and any view hint after it, are refused.
    EXPECT_EQ(puglRealize(view), PUGL_FAILURE);
    EXPECT_EQ(puglSetViewHint(view, PUGL_STENCIL_BITS, 8), PUGL_FAILURE); // too late
    // Realizing dispatches REALIZE and then CONFIGURE at once, with the default size of 960 by
    // 600.
    ASSERT_EQ(recorder.types(), (std::vector<PuglEventType>{PUGL_REALIZE, PUGL_CONFIGURE}));
    const PuglConfigureEvent& configure = recorder.events[1].configure;
    EXPECT_EQ(configure.width, 960);
    EXPECT_EQ(configure.height, 600);
    EXPECT_NE(puglGetNativeView(view), 0u);
    // There is no GL loader context, yet entering, swapping and leaving still return success.
    EXPECT_EQ(puglGetGladContext(view), nullptr);
    EXPECT_EQ(puglEnterContext(view), PUGL_SUCCESS);
    EXPECT_EQ(puglSwapBuffers(view), PUGL_SUCCESS);
    EXPECT_EQ(puglLeaveContext(view), PUGL_SUCCESS);
    EXPECT_EQ(puglGetScaleFactor(view), 1.0);
    EXPECT_EQ(puglGrabFocus(view), PUGL_SUCCESS);

    // The parent's size is what the test says it is.
    puglTestSetParentSize(kParent, 1440, 900);
    EXPECT_EQ(puglGetParentSize(view).width, 1440);
    EXPECT_EQ(puglGetParentSize(view).height, 900);

    // A new current size is reported at once and configured by the next update, once.
    ASSERT_EQ(puglSetSizeHint(view, PUGL_CURRENT_SIZE, 1440, 900), PUGL_SUCCESS);
    EXPECT_EQ(puglGetSizeHint(view, PUGL_CURRENT_SIZE).width, 1440);
    EXPECT_EQ(puglGetSizeHint(view, PUGL_CURRENT_SIZE).height, 900);
    EXPECT_EQ(puglGetSizeHint(view, PUGL_DEFAULT_SIZE).width, 960);
    // Cleared so that only what the two updates dispatch is counted. A single CONFIGURE shows the
    // new size is consumed by the first update.
    recorder.events.clear();
    puglUpdate(world, 0);
    puglUpdate(world, 0);
    ASSERT_EQ(recorder.types(), (std::vector<PuglEventType>{PUGL_CONFIGURE}));
    EXPECT_EQ(recorder.events[0].configure.width, 1440);
    EXPECT_EQ(recorder.events[0].configure.height, 900);

    recorder.events.clear();
    // Unrealizing dispatches UNREALIZE. After it the native view is 0, and a second unrealize or
    // entering the context fails.
    ASSERT_EQ(puglUnrealize(view), PUGL_SUCCESS);
    EXPECT_EQ(recorder.types(), (std::vector<PuglEventType>{PUGL_UNREALIZE}));
    EXPECT_EQ(puglGetNativeView(view), 0u);
    EXPECT_EQ(puglUnrealize(view), PUGL_FAILURE);
    EXPECT_EQ(puglEnterContext(view), PUGL_FAILURE);
    puglFreeView(view);
}

TEST_F(Headless, ExposesOnlyFromTheUpdateAndOnceAfterAnyNumberOfRequests) {
    PuglView* view = makeView(world, recorder, kParent, 960, 600);
    // Redraw requests are refused before the view is realized.
    EXPECT_EQ(puglObscureView(view), PUGL_FAILURE); // not realized
    ASSERT_EQ(puglRealize(view), PUGL_SUCCESS);
    // Realizing does not show the view, so the update after it exposes nothing.
    EXPECT_FALSE(puglGetVisible(view));
    puglUpdate(world, 0);
    EXPECT_EQ(recorder.count(PUGL_EXPOSE), 0); // not shown yet

    // puglShow passes no expose itself; the next update does.
    ASSERT_EQ(puglShow(view, PUGL_SHOW_PASSIVE), PUGL_SUCCESS);
    EXPECT_TRUE(puglGetVisible(view));
    EXPECT_EQ(recorder.count(PUGL_EXPOSE), 0);
    puglUpdate(world, 0);
    EXPECT_EQ(recorder.count(PUGL_EXPOSE), 1);
    // With nothing requested, a second update exposes nothing more.
    puglUpdate(world, 0);
    EXPECT_EQ(recorder.count(PUGL_EXPOSE), 1);

    // Two requests, then a resize, give one expose at the next update: 2 in all with the one from
    // puglShow. It covers the whole new size of 1000 by 700 from 0,0.
    EXPECT_EQ(puglObscureView(view), PUGL_SUCCESS);
    EXPECT_EQ(puglObscureView(view), PUGL_SUCCESS);
    puglSetSizeHint(view, PUGL_CURRENT_SIZE, 1000, 700);
    puglUpdate(world, 0);
    ASSERT_EQ(recorder.count(PUGL_EXPOSE), 2);
    const PuglExposeEvent expose = recorder.ofType(PUGL_EXPOSE)[1].expose;
    EXPECT_EQ(expose.x, 0);
    EXPECT_EQ(expose.y, 0);
    EXPECT_EQ(expose.width, 1000);
    EXPECT_EQ(expose.height, 700);
}

TEST_F(Headless, ShowRealizesAViewThatIsNotRealizedYet) {
    // Parent 0 means no parent. puglShow realizes the view itself, once.
    PuglView* view = makeView(world, recorder, 0, 300, 200);
    ASSERT_EQ(puglShow(view, PUGL_SHOW_PASSIVE), PUGL_SUCCESS);
    EXPECT_EQ(recorder.count(PUGL_REALIZE), 1);
    EXPECT_TRUE(puglGetVisible(view));
    EXPECT_EQ(puglGetParentSize(view).width, 0); // no parent
}

TEST_F(Headless, InjectedEventsWakeTheWaitAndArriveInOrderOnTheWorldsThread) {
    PuglView* view = makeView(world, recorder, kParent, 960, 600);
    ASSERT_EQ(puglRealize(view), PUGL_SUCCESS);
    recorder.events.clear();
    recorder.threads.clear();

    // The pusher sleeps 50 ms so the test thread is already waiting inside puglUpdate; the pushes
    // must end that wait.
    std::thread pusher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        PuglEvent press = button(PUGL_BUTTON_PRESS, 10, 20);
        PuglEvent release = button(PUGL_BUTTON_RELEASE, 11, 21);
        puglTestPushEvent(view, &press);
        puglTestPushEvent(view, &release);
    });
    const auto start = std::chrono::steady_clock::now();
    // The wait ends when the events come, long before its 30 s.
    while (recorder.events.size() < 2 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        ASSERT_EQ(puglUpdate(world, 30.0), PUGL_SUCCESS);
    pusher.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    ASSERT_EQ(recorder.types(), (std::vector<PuglEventType>{PUGL_BUTTON_PRESS, PUGL_BUTTON_RELEASE}));
    EXPECT_EQ(recorder.events[0].button.x, 10);
    EXPECT_EQ(recorder.events[1].button.y, 21);
    // Injected events carry the send-event flag and are dispatched on the test's thread, not the
    // pusher's.
    EXPECT_TRUE(recorder.events[0].any.flags & PUGL_IS_SEND_EVENT);
    EXPECT_EQ(recorder.threads[0], std::this_thread::get_id());
    EXPECT_EQ(recorder.threads[1], std::this_thread::get_id());
    // A null view is refused.
    EXPECT_EQ(puglTestPushEvent(nullptr, &recorder.events[0]), PUGL_BAD_PARAMETER);
}

TEST_F(Headless, UpdateWaitsForItsTimeoutWhenNothingHappens) {
    PuglView* view = makeView(world, recorder, kParent, 960, 600);
    ASSERT_EQ(puglRealize(view), PUGL_SUCCESS);
    const double before = puglGetTime(world);
    EXPECT_GE(before, 0.0);
    // With no events pending, the update blocks for its timeout. The check allows 5 ms of timer
    // slack below 0.05 s.
    EXPECT_EQ(puglUpdate(world, 0.05), PUGL_SUCCESS);
    EXPECT_GE(puglGetTime(world) - before, 0.045);
}

TEST_F(Headless, FreeingTheWorldUnrealizesItsViewsAndDropsTheirPendingEvents) {
    PuglView* view = makeView(world, recorder, kParent, 960, 600);
    ASSERT_EQ(puglRealize(view), PUGL_SUCCESS);
    PuglEvent press = button(PUGL_BUTTON_PRESS, 1, 1);
    puglTestPushEvent(view, &press);
    // Cleared after the push, so the lone UNREALIZE shows the queued press was never dispatched.
    recorder.events.clear();
    puglFreeWorld(world);
    // Set to null so TearDown does not free the world a second time.
    world = nullptr;
    EXPECT_EQ(recorder.types(), (std::vector<PuglEventType>{PUGL_UNREALIZE}));
}

// Both views queue a press on the same world. After the first view is freed, the update delivers
// only the second view's press, and nothing reaches the freed view's recorder.
TEST_F(Headless, AFreedViewGetsNoneOfTheEventsStillQueuedForIt) {
    Recorder other;
    PuglView* view = makeView(world, recorder, kParent, 960, 600);
    PuglView* kept = makeView(world, other, kParent, 960, 600);
    ASSERT_EQ(puglRealize(view), PUGL_SUCCESS);
    ASSERT_EQ(puglRealize(kept), PUGL_SUCCESS);
    PuglEvent press = button(PUGL_BUTTON_PRESS, 1, 1);
    puglTestPushEvent(view, &press);
    puglTestPushEvent(kept, &press);
    puglFreeView(view);
    other.events.clear();
    puglUpdate(world, 0);
    EXPECT_EQ(other.types(), (std::vector<PuglEventType>{PUGL_BUTTON_PRESS}));
    puglFreeView(kept);
}

TEST(HeadlessSwitch, MakesEveryNewWorldHeadlessUntilItIsTurnedOff) {
    unsetenv("DISPLAY");
    // Without a display an ordinary world cannot be made, and says so.
    EXPECT_EQ(puglNewWorld(PUGL_MODULE, PUGL_WORLD_THREADS), nullptr);

    // The switch is on only while the world is made; that world stays headless after the switch is
    // turned off (no native world).
    puglTestSetHeadless(true);
    PuglWorld* world = puglNewWorld(PUGL_MODULE, PUGL_WORLD_THREADS);
    puglTestSetHeadless(false);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(puglGetNativeWorld(world), nullptr);
    EXPECT_EQ(puglSetWorldString(world, PUGL_CLASS_NAME, "Tavix"), PUGL_SUCCESS);
    // A null class name is refused, while a real one is accepted.
    EXPECT_EQ(puglSetWorldString(world, PUGL_CLASS_NAME, nullptr), PUGL_BAD_PARAMETER);
    puglFreeWorld(world);

    // Once the switch is off, worlds again fail without a display.
    EXPECT_EQ(puglNewWorld(PUGL_MODULE, PUGL_WORLD_THREADS), nullptr);
}
