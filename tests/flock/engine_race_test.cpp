// Two engines on two audio threads publish and read each other every frame while a third thread edits
// their parameters, shares them with the group and reads the display values, as the plug-in's editor
// does. Run under ThreadSanitizer, no race may show.
#include "flock/engine.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_registry.h"

using tavix::TavixEngine;
using tavix::test::TestRegistry;

TEST(EngineThreads, EnginesOnTwoThreadsShareTheRegistryWithoutRaces) {
    TestRegistry registry;
    std::unique_ptr<TavixEngine> engines[2] = {std::make_unique<TavixEngine>(),
                                               std::make_unique<TavixEngine>()};
    for (auto& e : engines) {
        e->prepare(48000);
        e->shm.open();
        e->linkParams = true;
        e->shm.linkParamsFlag = 1;
        ASSERT_TRUE(e->shm.isOpen());
    }

    constexpr int kBlock = 256;
    constexpr int kBlocks = 48000 * 10 / kBlock;
    std::atomic<int> running{2};
    auto audio = [&](TavixEngine& e, double freq) {
        std::vector<float> l(kBlock), r(kBlock);
        double phase = 0.0;
        for (int b = 0; b < kBlocks; ++b) {
            for (int i = 0; i < kBlock; ++i) {
                l[i] = 0.3f * static_cast<float>(std::sin(phase));
                r[i] = 0.2f * static_cast<float>(std::sin(phase * 1.01));
                phase += 2.0 * 3.14159265358979323846 * freq / 48000.0;
            }
            e.processBlock(l.data(), r.data(), l.data(), r.data(), kBlock);
        }
        running.fetch_sub(1);
    };
    std::thread a(audio, std::ref(*engines[0]), 900.0);
    std::thread b(audio, std::ref(*engines[1]), 1400.0);

    // The editor's side: edits, Link Params publication, display reads.
    float sink = 0.0f;
    int edits = 0;
    while (running.load() > 0) {
        TavixEngine& e = *engines[edits % 2];
        e.crest = 0.1f * static_cast<float>(edits % 5);
        e.crestSpread = 0.2f;
        e.intensity = 1.0f + 0.5f * static_cast<float>(edits % 3);
        e.pinCenter = (edits % 7) == 0;
        e.publishLinkParamsIfEnabled();
        sink += e.displayCentroidHz + e.displayRmsDb + e.displayTiltDb + e.displayGainDb + e.displayPan +
                e.displayCrestDb + e.displayTransientDb;
        ++edits;
        std::this_thread::yield();
    }
    a.join();
    b.join();

    EXPECT_TRUE(std::isfinite(sink));
    EXPECT_GT(edits, 0);
    for (auto& e : engines) {
        EXPECT_TRUE(e->agents[1].active);
        EXPECT_NE(e->displayTiltDb.load(), 0.0f);
    }
}
