/*
 * Tests the notification queue between the editor and the host's main thread, and the plug-in
 * calls that feed it. A UI edit stores the parameter, pushes a notification, then announces the
 * change on the calling thread; PumpMainThread pops the queue into plug.received and answers how
 * many it delivered. The queue keeps edits in order, merges consecutive values for one parameter,
 * puts single requests after all edits and turns overflow into one kValuesChanged. Host automation
 * and activation announce changes with their own sources and are not queued.
 */
#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

#include "test_plug.h"

namespace iplug::test {
namespace {

using K = EHostNotification;

// Fills kind, parameter index and value; width and height keep their defaults.
HostNotification Edit(K kind, int index, double value = 0.0) {
    return {kind, index, value};
}

// Pops until Pop reports empty, so the vector holds the queue's order.
std::vector<HostNotification> DrainAll(HostNotificationQueue& queue) {
    std::vector<HostNotification> out;
    HostNotification n;
    while (queue.Pop(n))
        out.push_back(n);
    return out;
}

TEST(HostNotificationQueueTest, EditsKeepTheirOrderAndConsecutiveValuesMerge) {
    HostNotificationQueue queue;
    EXPECT_TRUE(queue.Empty());
    queue.Push(Edit(K::kBeginEdit, 2));
    queue.Push(Edit(K::kPerformEdit, 2, 0.1));
    queue.Push(Edit(K::kPerformEdit, 2, 0.2)); // replaces 0.1
    queue.Push(Edit(K::kEndEdit, 2));
    queue.Push(Edit(K::kParamValue, 3, 0.3));
    queue.Push(Edit(K::kParamValue, 4, 0.4)); // another parameter: kept apart
    queue.Push(Edit(K::kParamValue, 3, 0.5)); // not adjacent to the first value of 3: kept
    queue.Push(Edit(K::kParamValue, 3, 0.6)); // replaces 0.5
    const auto out = DrainAll(queue);
    // Eight pushes give six entries: the two merges each remove one.
    ASSERT_EQ(out.size(), 6u);
    const K kinds[] = {K::kBeginEdit,  K::kPerformEdit, K::kEndEdit,
                       K::kParamValue, K::kParamValue,  K::kParamValue};
    const int params[] = {2, 2, 2, 3, 4, 3};
    // Begin and end edits carry no value, so they read as 0.
    const double values[] = {0, 0.2, 0, 0.3, 0.4, 0.6};
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].kind, kinds[i]) << i;
        EXPECT_EQ(out[i].paramIdx, params[i]) << i;
        EXPECT_EQ(out[i].value, values[i]) << i;
    }
    EXPECT_TRUE(queue.Empty());
}

TEST(HostNotificationQueueTest, SingleRequestsComeAfterTheEditsAndTheNewestResizeWins) {
    HostNotificationQueue queue;
    // Fields in order: kind, parameter index, value, width, height.
    queue.Push({K::kResize, -1, 0, 800, 500});
    queue.Push({K::kDirty});
    queue.Push({K::kValuesChanged});
    queue.Push({K::kDirty});
    queue.Push({K::kResize, -1, 0, 1200, 750});
    queue.Push(Edit(K::kParamValue, 1, 0.5));
    const auto out = DrainAll(queue);
    // Six pushes leave four: the duplicate kDirty collapses and the older resize is replaced.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].kind, K::kParamValue);
    // The single requests come out in a fixed order, kValuesChanged, kDirty, kResize, whatever
    // order they were pushed in.
    EXPECT_EQ(out[1].kind, K::kValuesChanged);
    EXPECT_EQ(out[2].kind, K::kDirty);
    EXPECT_EQ(out[3].kind, K::kResize);
    EXPECT_EQ(out[3].width, 1200);
    EXPECT_EQ(out[3].height, 750);
}

TEST(HostNotificationQueueTest, OverflowDropsEditsButAsksTheHostToReadEveryValue) {
    HostNotificationQueue queue;
    for (int i = 0; i < HostNotificationQueue::kCapacity; ++i)
        ASSERT_TRUE(queue.Push(Edit(K::kParamValue, i % 2, i)));
    EXPECT_FALSE(queue.Push(Edit(K::kParamValue, 5, 1.0)));
    const auto out = DrainAll(queue);
    // The refused edit is dropped, and one kValuesChanged is added after the kCapacity stored
    // ones.
    ASSERT_EQ(out.size(), static_cast<std::size_t>(HostNotificationQueue::kCapacity + 1));
    EXPECT_EQ(out.front().value, 0.0);
    // The kept edits are the oldest, in their order; only the newest was lost.
    EXPECT_EQ(out[HostNotificationQueue::kCapacity - 1].value, HostNotificationQueue::kCapacity - 1);
    EXPECT_EQ(out.back().kind, K::kValuesChanged);
    // Room again after draining.
    EXPECT_TRUE(queue.Push(Edit(K::kParamValue, 5, 1.0)));
}

TEST(SendParameterValueFromUITest, StoresTellsTheHostThenAnnouncesOnTheCallingThread) {
    TestPlug plug{InstanceInfo{}};
    plug.changes.clear();
    struct Row {
        int index;
        double normalized;
        double stored;
        double sentToHost;
    };
    // LinkSlot 0.6 gives 2.4, stored as step 2 of 4, so the host hears 0.5; Crest 1.7 clamps to
    // 1.0, stored as 100.
    const Row rows[] = {
        {kIntensity, 0.5, 150.0, 0.5},
        {kLinkSlot, 0.6, 2.0, 0.5}, // stepped: the host hears the stored step
        {kPinCenter, 0.7, 1.0, 1.0},
        {kCrest, 1.7, 100.0, 1.0}, // clamped
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        const int signalsBefore = plug.queuedSignals.load();
        // TestPlug records the queued-signal count when it hears the change; -1 shows whether that
        // happened.
        plug.queuedAtUIChange = -1;
        EXPECT_TRUE(plug.SendParameterValueFromUI(r.index, r.normalized));
        EXPECT_EQ(plug.GetParam(r.index)->Value(), r.stored);
        EXPECT_EQ(plug.queuedSignals.load(), signalsBefore + 1);
        EXPECT_EQ(plug.queuedAtUIChange, signalsBefore + 1) << "the host is told before the plug-in hears it";
        ASSERT_FALSE(plug.changes.empty());
        EXPECT_EQ(plug.changes.back().index, r.index);
        EXPECT_EQ(plug.changes.back().source, kUI);
        // Pins the numeric value of kUI as well as the name.
        EXPECT_EQ(plug.changes.back().source, 3);
        // UI changes carry no sample offset, so -1.
        EXPECT_EQ(plug.changes.back().offset, -1);
        EXPECT_EQ(plug.changes.back().thread, std::this_thread::get_id());
    }
    EXPECT_TRUE(plug.received.empty()) << "nothing reaches the host before the main thread drains";
    // Four different parameters, so nothing merges.
    EXPECT_EQ(plug.PumpMainThread(), 4);
    ASSERT_EQ(plug.received.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(plug.received[i].kind, K::kParamValue);
        EXPECT_EQ(plug.received[i].paramIdx, rows[i].index);
        EXPECT_DOUBLE_EQ(plug.received[i].value, rows[i].sentToHost);
    }
    EXPECT_EQ(plug.PumpMainThread(), 0);
}

TEST(SendParameterValueFromUITest, RefusedEditsLeaveNothingBehind) {
    TestPlug plug{InstanceInfo{}};
    plug.changes.clear();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(plug.SendParameterValueFromUI(kIntensity, nan));
    EXPECT_FALSE(plug.SendParameterValueFromUI(kIntensity, std::numeric_limits<double>::infinity()));
    // Index 12 is past the last parameter and -1 is before the first; both are refused.
    EXPECT_FALSE(plug.SendParameterValueFromUI(12, 0.5));
    EXPECT_FALSE(plug.SendParameterValueFromUI(-1, 0.5));
    // Intensity keeps its default of 100.
    EXPECT_EQ(plug.GetParam(kIntensity)->Value(), 100.0);
    EXPECT_TRUE(plug.changes.empty());
    EXPECT_EQ(plug.queuedSignals.load(), 0);
    EXPECT_EQ(plug.PumpMainThread(), 0);
}

TEST(EditorResizeFromUITest, SetsTheCurrentSizeAndQueuesOneRequest) {
    TestPlug plug{InstanceInfo{}};
    EXPECT_TRUE(plug.EditorResizeFromUI(1000, 625, true));
    EXPECT_TRUE(plug.EditorResizeFromUI(1200, 750, true));
    // A zero width or a negative height is refused and queues nothing.
    EXPECT_FALSE(plug.EditorResizeFromUI(0, 750, true));
    EXPECT_FALSE(plug.EditorResizeFromUI(1200, -3, true));
    EXPECT_EQ(plug.GetEditorWidth(), 1200);
    EXPECT_EQ(plug.GetEditorHeight(), 750);
    // Two accepted resizes merged into one request with the newer size.
    EXPECT_EQ(plug.PumpMainThread(), 1);
    ASSERT_EQ(plug.received.size(), 1u);
    EXPECT_EQ(plug.received[0].kind, K::kResize);
    EXPECT_EQ(plug.received[0].width, 1200);
    EXPECT_EQ(plug.received[0].height, 750);
    // The same size again is still asked for: the host's window may differ from the bookkeeping.
    EXPECT_TRUE(plug.EditorResizeFromUI(1200, 750, true));
    EXPECT_EQ(plug.PumpMainThread(), 1);
}

TEST(HostAutomationTest, ValuesFromTheHostAreAnnouncedWithTheHostSource) {
    TestPlug plug{InstanceInfo{}};
    plug.changes.clear();
    // The last argument is the sample offset, passed through to the announced change.
    EXPECT_TRUE(plug.SetParameterNormalizedFromHost(kCohesion, 0.25, 17));
    EXPECT_TRUE(plug.SetParameterValueFromHost(kLinkSlot, 3.4, 5));
    EXPECT_EQ(plug.GetParam(kCohesion)->Value(), 25.0);
    // A plain value of 3.4 on the stepped slot is stored as 3.
    EXPECT_EQ(plug.GetParam(kLinkSlot)->Value(), 3.0);
    ASSERT_EQ(plug.changes.size(), 2u);
    EXPECT_EQ(plug.changes[0].index, kCohesion);
    EXPECT_EQ(plug.changes[0].source, kHost);
    EXPECT_EQ(plug.changes[0].offset, 17);
    EXPECT_EQ(plug.changes[1].offset, 5);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Left out, the offset argument takes its default.
    EXPECT_FALSE(plug.SetParameterNormalizedFromHost(kCohesion, nan));
    EXPECT_FALSE(plug.SetParameterValueFromHost(kCohesion, nan));
    // kNumTestParams is one past the last index, so it is refused.
    EXPECT_FALSE(plug.SetParameterValueFromHost(kNumTestParams, 1.0));
    EXPECT_EQ(plug.GetParam(kCohesion)->Value(), 25.0);
    EXPECT_EQ(plug.changes.size(), 2u);
    EXPECT_EQ(plug.PumpMainThread(), 0) << "host automation is not echoed to the host";
}

TEST(HostActivationTest, ActivationReannouncesEveryValueWithTheResetSource) {
    TestPlug plug{InstanceInfo{}};
    plug.changes.clear();
    ASSERT_TRUE(plug.Activate(48000.0, 256));
    std::vector<int> all(kNumTestParams);
    for (int i = 0; i < kNumTestParams; ++i)
        all[static_cast<std::size_t>(i)] = i;
    // Activation announces every parameter once, in index order, with kReset.
    EXPECT_EQ(plug.ChangesFrom(kReset), all);
    EXPECT_EQ(plug.resets, 1);
    EXPECT_EQ(plug.GetSampleRate(), 48000.0);
    EXPECT_EQ(plug.GetBlockSize(), 256);
}

} // namespace
} // namespace iplug::test
