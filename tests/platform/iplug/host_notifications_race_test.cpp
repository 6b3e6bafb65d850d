// Editor thread edits and resizes, the host's main thread drains, the audio thread processes and
// automates other parameters, all at once. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "test_plug.h"

namespace iplug::test {
namespace {

// Host automation touches only parameters 6 to 11 and editor edits only 0 to 5, so each parameter
// has one writer and every kParamValue the host receives must come from the editor. The resize
// fields are plain ints written only by the editor thread; the main thread reads them after join,
// which orders the accesses.
TEST(HostNotificationRaceTest, EditorProducerMainConsumerAudioAutomation) {
    TestPlug plug{InstanceInfo{}};
    plug.logChanges = false;
    ASSERT_TRUE(plug.Activate(48000.0, 64));

    constexpr int kEdits = 20000;
    constexpr int kEditedParams = 6; // 0..5 from the editor, 6..11 from the host
    std::atomic<bool> editorDone{false};
    std::atomic<bool> audioStop{false};
    std::array<double, kEditedParams> lastSent{};
    int lastWidth = 0;
    int lastHeight = 0;

    std::thread editor([&] {
        for (int i = 0; i < kEdits; ++i) {
            const int index = i % kEditedParams;
            // Cycles from 0 to 1 in 1000 steps, so i = 999 sends exactly 1.0.
            const double normalized = (i % 1000) / 999.0;
            plug.SendParameterValueFromUI(index, normalized);
            // Records the value as stored, which may be stepped or clamped, because that is what
            // the host should end on.
            lastSent[static_cast<std::size_t>(index)] = plug.GetParam(index)->GetNormalized();
            // The last resize comes at i = 19982, giving 1462 by 482.
            if (i % 97 == 0) {
                lastWidth = 480 + i % 1000;
                lastHeight = 300 + i % 600;
                plug.EditorResizeFromUI(lastWidth, lastHeight, true);
            }
            if (i % 501 == 0) plug.QueueHostNotification({EHostNotification::kDirty});
        }
        editorDone.store(true, std::memory_order_release);
    });

    std::atomic<int> outOfRange{0};
    std::thread audio([&] {
        std::vector<float> left(64, 0.25f), right(64, -0.25f);
        float* channels[2] = {left.data(), right.data()};
        int n = 0;
        // At least a few blocks, however late the scheduler starts this thread.
        while (!audioStop.load(std::memory_order_acquire) || n < 16) {
            plug.SetParameterNormalizedFromHost(kEditedParams + n % 6, (n % 100) / 99.0, 0);
            plug.ProcessBuffers(channels, 2, channels, 2, 64);
            // The editor writes these parameters while the block runs; none may ever be read
            // outside its range.
            for (int i = 0; i < kEditedParams; ++i) {
                const double v = plug.GetParam(i)->Value();
                if (v < plug.GetParam(i)->GetMin() || v > plug.GetParam(i)->GetMax()) outOfRange.fetch_add(1);
            }
            std::fill(left.begin(), left.end(), 0.25f);
            std::fill(right.begin(), right.end(), -0.25f);
            ++n;
        }
    });

    // The host's main thread.
    while (!editorDone.load(std::memory_order_acquire))
        plug.PumpMainThread();
    editor.join();
    // Drains until a pump delivers nothing, while audio still runs, so the host's view is complete
    // before checking.
    while (plug.PumpMainThread() > 0) {
    }
    audioStop.store(true, std::memory_order_release);
    audio.join();

    EXPECT_EQ(outOfRange.load(), 0);
    // Per edited parameter the host ends on the final value, or was told to read every value after
    // the last edit it received for it.
    std::array<int, kEditedParams> lastAt{};
    std::array<double, kEditedParams> lastValue{};
    // A -1 in lastAt marks a parameter the host never heard about.
    lastAt.fill(-1);
    // With no kValuesChanged at all, -1 is below every lastAt, so every parameter's last value is
    // checked.
    int valuesChangedAt = -1;
    int resizeAt = -1;
    for (int i = 0; i < static_cast<int>(plug.received.size()); ++i) {
        const HostNotification& n = plug.received[static_cast<std::size_t>(i)];
        if (n.kind == EHostNotification::kParamValue) {
            ASSERT_GE(n.paramIdx, 0);
            ASSERT_LT(n.paramIdx, kEditedParams) << "only editor edits reach the host queue";
            lastAt[static_cast<std::size_t>(n.paramIdx)] = i;
            lastValue[static_cast<std::size_t>(n.paramIdx)] = n.value;
        } else if (n.kind == EHostNotification::kValuesChanged) {
            valuesChangedAt = i;
        } else if (n.kind == EHostNotification::kResize) {
            resizeAt = i;
        }
    }
    for (int p = 0; p < kEditedParams; ++p) {
        SCOPED_TRACE(p);
        const double final = plug.GetParam(p)->GetNormalized();
        EXPECT_EQ(final, lastSent[static_cast<std::size_t>(p)]);
        ASSERT_GE(lastAt[static_cast<std::size_t>(p)], 0);
        // A kValuesChanged after this parameter's last value covers any dropped edits; only
        // without one must that value be the final one.
        if (valuesChangedAt < lastAt[static_cast<std::size_t>(p)]) {
            EXPECT_EQ(lastValue[static_cast<std::size_t>(p)], final);
        }
    }
    // Several resizes were merged, so the newest one received must carry the editor's last size.
    ASSERT_GE(resizeAt, 0);
    EXPECT_EQ(plug.received[static_cast<std::size_t>(resizeAt)].width, lastWidth);
    EXPECT_EQ(plug.received[static_cast<std::size_t>(resizeAt)].height, lastHeight);
    EXPECT_EQ(plug.GetEditorWidth(), lastWidth);
    EXPECT_GT(plug.blocks, 0);
}

} // namespace
} // namespace iplug::test
