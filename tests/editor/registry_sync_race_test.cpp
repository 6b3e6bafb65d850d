// An open editor keeping its instance in step with a linked instance while both process audio and the
// other one is edited, on the headless window layer (also run under ThreadSanitizer): the editor
// thread polls and adopts, the audio threads publish and read the group, and the other instance's
// edits publish its settings.
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "editor/tavix_ui.h"
#include "editor_test_support.h"
#include "platform/pugl/pugl_testing.h"
#include "plugin/plugin_fixture.h"

using editor_test::waitUntil;

namespace {

class RegistrySyncRace : public tavix::test::PluginTest {
protected:
    void SetUp() override { puglTestSetHeadless(true); }
    void TearDown() override { puglTestSetHeadless(false); }

    static void linkOn(Tavix& plug) {
        plug.GetParam(kLinkParams)->Set(1.0);
        plug.OnParamChange(kLinkParams);
    }
};

TEST_F(RegistrySyncRace, AnOpenEditorAdoptsTheGroupWhileEveryoneProcesses) {
    auto mine = makePlug();
    auto other = makePlug();
    reset(*mine, 48000.0, 256);
    reset(*other, 48000.0, 256);
    linkOn(*mine);
    linkOn(*other);
    ASSERT_NE(mine->OpenWindow(reinterpret_cast<void*>(0x4a01)), nullptr);

    std::atomic<bool> stop{false};
    auto audio = [&](Tavix& plug, double frequency) {
        std::vector<double> l(256), r(256), outL(256), outR(256);
        double phase = 0.0;
        while (!stop.load()) {
            for (std::size_t i = 0; i < l.size(); ++i) {
                l[i] = r[i] = 0.25 * std::sin(phase);
                phase += frequency * 2.0 * 3.141592653589793 / 48000.0;
            }
            run(plug, l, r, outL, outR);
        }
    };
    std::thread mineAudio(audio, std::ref(*mine), 220.0);
    std::thread otherAudio(audio, std::ref(*other), 3520.0);
    // The other instance's editor: its user's edits, each published to the group.
    std::thread otherEdits([&] {
        for (int i = 0; !stop.load(); i = (i + 1) % 50) {
            other->SendParameterValueFromUI(kCohesion, 0.2 + 0.01 * i);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        other->SendParameterValueFromUI(kIntensity, 2.0 / 3.0);
    });

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    otherEdits.join();
    EXPECT_TRUE(waitUntil([&] { return mine->GetParam(kIntensity)->Value() == 200.0; }))
        << "the editor adopted the group's last edit";
    mineAudio.join();
    otherAudio.join();
    mine->CloseWindow();
}

} // namespace
