// Cost of the plug-in's audio entry per stereo sample at 48 kHz, 64- and 512-sample blocks, with the
// editor closed (no meters, no analyser feed) and open (meters, loudness and analyser feed), against
// the engine's own processBlock on the same audio: the difference is what the shell adds.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>
#include <xmmintrin.h>

#include "bench_support.h"
#include "plugin/tavix_plugin.h"
#include "support/test_registry.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kSamples = 48000 / 512 * 512;

struct Audio {
    std::vector<double> l, r;
    std::vector<float> fl, fr;
};

const Audio& audio() {
    static const Audio a = [] {
        Audio x;
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        double low = 0.0;
        for (int i = 0; i < kSamples; ++i) {
            low = 0.95 * low + 0.05 * u(rng);
            const double env = (i % 12000) < 600 ? 0.9 : 0.3;
            x.l.push_back(env * (0.4 * u(rng) + 3.0 * low));
            x.r.push_back(env * (0.3 * u(rng) + 2.5 * low));
        }
        x.fl.assign(x.l.begin(), x.l.end());
        x.fr.assign(x.r.begin(), x.r.end());
        return x;
    }();
    return a;
}

void report(benchmark::State& state) {
    const double samples = static_cast<double>(kSamples) * static_cast<double>(state.iterations());
    state.counters["ns/sample"] =
        benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PluginProcessBlock(benchmark::State& state) {
    bench::TempDataHome home;
    tavix::test::TestRegistry registry;
    const int block = static_cast<int>(state.range(0));
    const bool editorOpen = state.range(1) != 0;
    auto plug = std::make_unique<Tavix>(iplug::InstanceInfo{});
    plug->SetSampleRate(kRate);
    plug->SetBlockSize(block);
    plug->ResetProcessing();
    plug->mEditorOpen = editorOpen;
    plug->mAnalyzerOn = editorOpen;
    const Audio& a = audio();
    std::vector<double> inL(a.l), inR(a.r), outL(kSamples), outR(kSamples);
    for (auto _ : state) {
        for (int s = 0; s < kSamples; s += block) {
            double* in[2] = {inL.data() + s, inR.data() + s};
            double* out[2] = {outL.data() + s, outR.data() + s};
            plug->ProcessBuffers(in, 2, out, 2, block);
        }
        benchmark::DoNotOptimize(outL.data());
    }
    report(state);
    state.SetLabel(editorOpen ? "editor open" : "editor closed");
}
BENCHMARK(BM_PluginProcessBlock)->Args({64, 0})->Args({512, 0})->Args({64, 1})->Args({512, 1});

void BM_EngineProcessBlock(benchmark::State& state) {
    tavix::test::TestRegistry registry;
    const int block = static_cast<int>(state.range(0));
    auto engine = std::make_unique<tavix::TavixEngine>();
    engine->shm.open();
    engine->prepare(kRate);
    const Audio& a = audio();
    std::vector<float> outL(kSamples), outR(kSamples);
    const unsigned csr = _mm_getcsr();
    _mm_setcsr(csr | 0x9FC0u);
    for (auto _ : state) {
        for (int s = 0; s < kSamples; s += block)
            engine->processBlock(a.fl.data() + s, a.fr.data() + s, outL.data() + s, outR.data() + s, block);
        benchmark::DoNotOptimize(outL.data());
    }
    _mm_setcsr(csr);
    report(state);
    state.SetLabel("engine alone");
}
BENCHMARK(BM_EngineProcessBlock)->Arg(64)->Arg(512);

// Heap of one instance after its activation at 48 kHz: what the C allocator holds (in its arenas and in
// mappings of its own) after making and resetting instances, less what it held before, per instance. A
// first instance is made beforehand, so that what all instances share (tables built once) is not
// counted.
std::size_t heapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_InstanceHeap(benchmark::State& state) {
    constexpr int kInstances = 4;
    bench::TempDataHome home;
    tavix::test::TestRegistry registry;
    auto activate = [] {
        auto plug = std::make_unique<Tavix>(iplug::InstanceInfo{});
        plug->SetSampleRate(kRate);
        plug->SetBlockSize(512);
        plug->ResetProcessing();
        return plug;
    };
    auto first = activate();
    double perInstance = 0.0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        std::vector<std::unique_ptr<Tavix>> plugs;
        for (int i = 0; i < kInstances; ++i)
            plugs.push_back(activate());
        perInstance = static_cast<double>(heapInUse() - before) / kInstances;
    }
    state.counters["heap_bytes"] = perInstance;
    state.counters["object_bytes"] = static_cast<double>(sizeof(Tavix));
}
BENCHMARK(BM_InstanceHeap)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
