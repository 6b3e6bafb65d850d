// Per-frame registry work of one instance: publish its own block, then gather the live peers of its
// group (15 of them here, the most a full segment holds).
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "flock/flock_registry.h"
#include "support/test_registry.h"

namespace {

void BM_PublishAndGather15Peers(benchmark::State& state) {
    tavix::test::TestRegistry registry;
    std::vector<std::unique_ptr<tavix::TavixSHM>> peers;
    for (int i = 0; i < tavix::kNumPeerSlots; ++i) {
        peers.push_back(std::make_unique<tavix::TavixSHM>());
        peers.back()->open();
    }
    for (auto& p : peers)
        p->publish(tavix::PeerRecord{});
    tavix::TavixSHM& self = *peers.front();
    tavix::PeerRecord own;
    tavix::PeerRecord gathered[tavix::kNumPeerSlots];
    float k = 0.0f;
    for (auto _ : state) {
        own.levelDeviation = k;
        k += 1.0f;
        self.publish(own);
        const std::int64_t now = tavix::registryNow();
        int n = 0;
        const tavix::FlockRegistry* reg = self.registry();
        for (int i = 0; i < tavix::kNumPeerSlots; ++i) {
            if (self.isLivePeer(i, now) && tavix::seqGuardedRead(reg->slots[i], gathered[n])) ++n;
        }
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(gathered);
        if (n != tavix::kNumPeerSlots - 1) state.SkipWithError("peers missing");
    }
    state.SetLabel("one frame: publish + 15 peer reads");
}
BENCHMARK(BM_PublishAndGather15Peers);

} // namespace

BENCHMARK_MAIN();
