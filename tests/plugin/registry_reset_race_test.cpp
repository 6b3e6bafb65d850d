// A reset that opens the registry again while the editor's thread publishes the group's settings:
// the address the editor read stays mapped. Run under the sanitizers, nothing may show.
#include <atomic>
#include <thread>

#include "plugin/plugin_fixture.h"

using tavix::test::PluginTest;

namespace {

using RegistryReset = PluginTest;

TEST_F(RegistryReset, ResetsRacingAnEditorThreadThatPublishesKeepItsMappingValid) {
    auto plug = makePlug();
    reset(*plug, 48000, 512);
    plug->GetParam(kLinkParams)->Set(1.0);
    plug->pushParamsToEngine();
    tavix::TavixSHM& shm = plug->mEngine.shm;
    ASSERT_TRUE(shm.isOpen());

    std::atomic<bool> stop{false};
    std::atomic<long> edits{0};
    // The editor's thread: column drags with Link Params on publish into the group's record, and so
    // does every preset it applies.
    std::thread editor([&] {
        double x = 0.0;
        while (!stop.load()) {
            plug->SendParameterValueFromUI(kIntensity, x);
            x = x > 0.9 ? 0.0 : x + 0.01;
            for (int k = 0; k < 5; ++k)
                plug->mEngine.publishLinkParamsIfEnabled();
            edits.fetch_add(1);
        }
    });
    int reopened = 0;
    for (int i = 0; i < 200; ++i) {
        // The slot is lost (where the segment is replaced, the next reset maps another object).
        mRegistry.takeSlotAway(shm);
        shm.writeHeartbeat();
        if (shm.isOpen()) break;
        plug->OnReset();
        if (!shm.isOpen()) break;
        ++reopened;
    }
    while (edits.load() == 0)
        std::this_thread::yield();
    stop = true;
    editor.join();
    EXPECT_EQ(reopened, 200);
}

} // namespace
