// The header, columns, info bar and meters built from a real instance while its audio thread meters and
// publishes and its host thread restores saved states and edits parameters (also run under
// ThreadSanitizer): the instance name in the header is always one whole name, never a mix of two.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "editor/tavix_ui.h"
#include "plugin/plugin_fixture.h"

namespace {

class PanelsRace : public tavix::test::PluginTest {};

TEST_F(PanelsRace, ViewsBuiltWhileTheHostRestoresAndTheAudioMeters) {
    auto plug = makePlug();
    reset(*plug, 48000.0, 256);
    plug->mEditorOpen.store(true);

    // Two saved states whose names differ in every byte.
    const std::string nameA(40, 'A'), nameB(40, 'B');
    iplug::IByteChunk stateA, stateB;
    plug->SetInstanceName(nameA.c_str());
    ASSERT_TRUE(plug->SerializeState(stateA));
    plug->SetInstanceName(nameB.c_str());
    ASSERT_TRUE(plug->SerializeState(stateB));

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0}, restores{0};
    std::thread audio([&] {
        std::vector<double> l(256), r(256), outL(256), outR(256);
        double phase = 0.0;
        while (!stop.load()) {
            for (std::size_t i = 0; i < l.size(); ++i) {
                l[i] = r[i] = 0.5 * std::sin(phase);
                phase += 2.0 * 3.141592653589793 * 440.0 / 48000.0;
            }
            run(*plug, l, r, outL, outR);
            ++blocks;
        }
    });
    std::thread host([&] {
        for (int i = 0; !stop.load(); ++i) {
            plug->UnserializeState(i % 2 == 0 ? stateA : stateB, 0);
            plug->GetParam(kBypass)->Set(i % 3 == 0 ? 1.0 : 0.0);
            plug->OnParamChange(kBypass);
            ++restores;
        }
    });

    TavixUI ui; // its views are built here, as the editor thread builds them
    ui.plugin = plug.get();
    HeaderView header;
    ColumnsView columns;
    InfoBarView info;
    MetersView meters;
    int mixed = 0;
    // Frames until the other threads have done a good share of their work alongside them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int frame = 0; frame < 400 || restores.load() < 500 || blocks.load() < 100; ++frame) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        ui.pollAndSyncSHM();
        buildHeaderView(ui, plug.get(), header);
        buildColumnsView(ui, plug.get(), columns);
        buildInfoBarView(ui, plug.get(), info);
        buildMetersView(ui.meterSmoothing, plug.get(), meters);
        const std::string name = header.instanceName;
        if (name != nameA && name != nameB) ++mixed;
        ASSERT_TRUE(std::isfinite(meters.values.meterInDb) && std::isfinite(meters.values.meterLufs));
    }
    stop.store(true);
    audio.join();
    host.join();
    ui.plugin = nullptr;
    EXPECT_EQ(mixed, 0) << "a half-restored name reached the header";
}

} // namespace
