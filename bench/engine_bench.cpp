// Cost of the regulation engine per stereo sample at 48 kHz, analysis included: alone, with 15 live
// peers and Link Params, and with the transient stage; against it a bare loop running eight biquad
// sections over the same buffer; the per-frame work on its own; and many engines on one thread in
// small blocks, as a host runs its tracks, block by block.
//
// "time/sample" is the time per stereo sample; "cpu@48k" the CPU time per second of 48 kHz audio, that
// is the share of one core that an instance takes (1 ms = 0.1 %).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "flock/engine.h"
#include "support/test_registry.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kSeconds = 1;
constexpr int kBlock = 512;
// One second of audio in whole blocks.
constexpr int kSamples = static_cast<int>(kRate) * kSeconds / kBlock * kBlock;

// The plug-in runs its blocks with flush-to-zero and denormals-are-zero.
void flushDenormals() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(_mm_getcsr() | 0x8040u);
#endif
}

struct Buffer {
    std::vector<float> l, r;
};

const Buffer& testBuffer() {
    static const Buffer buffer = [] {
        Buffer b{std::vector<float>(kSamples), std::vector<float>(kSamples)};
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        float lowL = 0.0f, lowR = 0.0f;
        for (int i = 0; i < kSamples; ++i) {
            const float env = (i % 9600) < 400 ? 0.8f : 0.25f; // a beat every 200 ms
            lowL = 0.9f * lowL + 0.1f * u(rng);
            lowR = 0.9f * lowR + 0.1f * u(rng);
            b.l[i] = env * (0.6f * u(rng) + 2.0f * lowL);
            b.r[i] = env * (0.5f * u(rng) + 2.0f * lowR);
        }
        return b;
    }();
    return buffer;
}

void setCounters(benchmark::State& state, double samplesPerIteration) {
    const double samples = samplesPerIteration * static_cast<double>(state.iterations());
    // Time per stereo sample, and CPU seconds per second of 48 kHz audio (the share of one core).
    state.counters["time/sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["cpu@48k"] =
        benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One instance with its registry segment and, on request, 15 live peers in its group.
struct Scene {
    tavix::test::TestRegistry registry;
    std::unique_ptr<tavix::TavixEngine> engine = std::make_unique<tavix::TavixEngine>();
    std::vector<std::unique_ptr<tavix::TavixSHM>> peers;
    Buffer out{std::vector<float>(kSamples), std::vector<float>(kSamples)};

    Scene(bool withPeers, bool transient) {
        engine->prepare(kRate);
        engine->shm.open();
        if (transient) {
            engine->crest = 0.5f;
            engine->crestSpread = 0.5f;
        }
        if (!withPeers) return;
        engine->linkParams = true;
        engine->shm.linkParamsFlag = 1;
        engine->publishLinkParamsIfEnabled();
        for (int i = 0; i < tavix::kNumPeerSlots - 1; ++i) {
            peers.push_back(std::make_unique<tavix::TavixSHM>());
            peers.back()->open();
            tavix::PeerRecord r;
            r.logCentroidFast = r.logCentroidSlow = 9.0f + 0.2f * float(i);
            r.cohesionWeight = r.alignmentWeight = r.activityWeight = 1.0f;
            r.levelDeviation = float(i % 5) - 2.0f;
            r.balance = 0.05f * float(i % 7) - 0.15f;
            r.crestDb = 8.0f + float(i % 4);
            peers.back()->publish(r);
        }
    }
    bool ok() const { return engine->shm.isOpen() && (peers.empty() || peers.back()->isOpen()); }
    void run() {
        const Buffer& in = testBuffer();
        for (int start = 0; start < kSamples; start += kBlock)
            engine->processBlock(&in.l[start], &in.r[start], &out.l[start], &out.r[start], kBlock);
    }
    // Runs with the tilt swinging between -4 and +4 dB block by block, so that the shelves' gains never
    // rest and their coefficients are worked out at every sample.
    void runSwinging() {
        const Buffer& in = testBuffer();
        for (int start = 0; start < kSamples; start += kBlock) {
            const float tilt = (start / kBlock) % 2 == 0 ? 4.0f : -4.0f;
            engine->tiltLowGain.target = std::pow(10.0f, tilt * -0.05f);
            engine->tiltHighGain.target = std::pow(10.0f, tilt * 0.05f);
            engine->processBlock(&in.l[start], &in.r[start], &out.l[start], &out.r[start], kBlock);
        }
    }
};

void runEngine(benchmark::State& state, bool withPeers, bool transient, bool bypass = false,
               bool swinging = false) {
    flushDenormals();
    Scene scene(withPeers, transient);
    scene.engine->bypass = bypass;
    if (!scene.ok()) state.SkipWithError("registry not open");
    for (auto _ : state) {
        if (swinging)
            scene.runSwinging();
        else
            scene.run();
        benchmark::DoNotOptimize(scene.out.l.data());
        benchmark::ClobberMemory();
    }
    if (withPeers && !scene.engine->agents[tavix::kNumPeerSlots - 1].active)
        state.SkipWithError("peers missing");
    if (scene.engine->transientActive != transient) state.SkipWithError("transient stage in the wrong state");
    setCounters(state, kSamples);
}

void BM_EngineAlone(benchmark::State& state) {
    runEngine(state, false, false);
}
void BM_EngineWith15PeersAndLinkParams(benchmark::State& state) {
    runEngine(state, true, false);
}
void BM_EngineTransientStage(benchmark::State& state) {
    runEngine(state, false, true);
}
void BM_EngineTransientStageWith15Peers(benchmark::State& state) {
    runEngine(state, true, true);
}
// The tilt never rests: the shelves' coefficients follow their gains at every sample.
void BM_EngineTiltSwinging(benchmark::State& state) {
    runEngine(state, false, false, false, true);
}
// Bypass on: the analysis and the frame update go on, the chain stands still (the chain's share is the
// difference to BM_EngineAlone).
void BM_EngineBypassed(benchmark::State& state) {
    runEngine(state, false, false, true);
}

// The fixed yardstick: eight second-order sections in transposed direct form II, a fourth-order
// Butterworth low-pass at 500 Hz and high-pass at 3 kHz (two sections each) for the left and the right
// channel, by the Audio EQ Cookbook. The engine's filters once were these; its cost is still measured
// against them.
struct Section {
    float b0, b1, b2, a1, a2, z1 = 0.0f, z2 = 0.0f;
};

Section butterworthSection(bool highPass, double fc, double twoQ) {
    const double w0 = 2.0 * 3.14159265358979323846 * fc / kRate;
    const double cosW0 = std::cos(w0);
    const double alpha = std::sin(w0) / twoQ;
    const double b0 = highPass ? (1.0 + cosW0) / 2.0 : (1.0 - cosW0) / 2.0;
    const double b1 = highPass ? -(1.0 + cosW0) : 1.0 - cosW0;
    const double a0 = 1.0 + alpha;
    return {float(b0 / a0), float(b1 / a0), float(b0 / a0), float(-2.0 * cosW0 / a0),
            float((1.0 - alpha) / a0)};
}

struct Sections {
    Section s[4][2]; // low left, low right, high left, high right
    Sections() {
        const double twoQ[2] = {1.082392200292394, 2.613125929752753};
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 2; ++j)
                s[k][j] = butterworthSection(k >= 2, k >= 2 ? 3000.0 : 500.0, twoQ[j]);
    }
};

#if defined(__x86_64__) || defined(__i386__)
#define BENCH_FMA __attribute__((target("fma")))
#else
#define BENCH_FMA
#endif

// The plain way: each cascade section by section, scalar fused multiply-adds.
BENCH_FMA void bareScalar(Sections& f, const float* inL, const float* inR, float* outL, float* outR, int n) {
    for (int i = 0; i < n; ++i) {
        float v[4] = {inL[i], inR[i], inL[i], inR[i]};
        for (int k = 0; k < 4; ++k)
            for (Section& b : f.s[k]) {
                const float y = __builtin_fmaf(b.b0, v[k], b.z1);
                b.z1 = __builtin_fmaf(-b.a1, y, __builtin_fmaf(b.b1, v[k], b.z2));
                b.z2 = __builtin_fmaf(-b.a2, y, b.b2 * v[k]);
                v[k] = y;
            }
        outL[i] = v[0] + v[2];
        outR[i] = v[1] + v[3];
    }
}

void BM_BareBiquadsScalar(benchmark::State& state) {
    flushDenormals();
    Sections f;
    const Buffer& in = testBuffer();
    Buffer out{std::vector<float>(kSamples), std::vector<float>(kSamples)};
    for (auto _ : state) {
        for (int start = 0; start < kSamples; start += kBlock)
            bareScalar(f, &in.l[start], &in.r[start], &out.l[start], &out.r[start], kBlock);
        benchmark::DoNotOptimize(out.l.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, kSamples);
}

#if defined(__x86_64__) || defined(__i386__)
// The four cascades side by side in the lanes of one register, as the engine runs them.
BENCH_FMA void bareLanes(Sections& f, const float* inL, const float* inR, float* outL, float* outR, int n) {
    __m128 b0[2], b1[2], b2[2], na1[2], na2[2], z1[2], z2[2];
    for (int j = 0; j < 2; ++j) {
        auto lanes = [&](auto field) {
            return _mm_setr_ps(field(f.s[0][j]), field(f.s[1][j]), field(f.s[2][j]), field(f.s[3][j]));
        };
        b0[j] = lanes([](const Section& b) { return b.b0; });
        b1[j] = lanes([](const Section& b) { return b.b1; });
        b2[j] = lanes([](const Section& b) { return b.b2; });
        na1[j] = lanes([](const Section& b) { return -b.a1; });
        na2[j] = lanes([](const Section& b) { return -b.a2; });
        z1[j] = lanes([](const Section& b) { return b.z1; });
        z2[j] = lanes([](const Section& b) { return b.z2; });
    }
    for (int i = 0; i < n; ++i) {
        __m128 x = _mm_setr_ps(inL[i], inR[i], inL[i], inR[i]);
        for (int j = 0; j < 2; ++j) {
            const __m128 y = _mm_fmadd_ps(b0[j], x, z1[j]);
            z1[j] = _mm_fmadd_ps(na1[j], y, _mm_fmadd_ps(b1[j], x, z2[j]));
            z2[j] = _mm_fmadd_ps(na2[j], y, _mm_mul_ps(b2[j], x));
            x = y;
        }
        const __m128 sum = _mm_add_ps(x, _mm_movehl_ps(x, x));
        outL[i] = _mm_cvtss_f32(sum);
        outR[i] = _mm_cvtss_f32(_mm_shuffle_ps(sum, sum, 1));
    }
    float z[4];
    for (int j = 0; j < 2; ++j) {
        _mm_storeu_ps(z, z1[j]);
        for (int k = 0; k < 4; ++k)
            f.s[k][j].z1 = z[k];
        _mm_storeu_ps(z, z2[j]);
        for (int k = 0; k < 4; ++k)
            f.s[k][j].z2 = z[k];
    }
}

void BM_BareBiquadsFourLanes(benchmark::State& state) {
    flushDenormals();
    if (!__builtin_cpu_supports("fma")) state.SkipWithError("no FMA");
    Sections f;
    const Buffer& in = testBuffer();
    Buffer out{std::vector<float>(kSamples), std::vector<float>(kSamples)};
    for (auto _ : state) {
        for (int start = 0; start < kSamples; start += kBlock)
            bareLanes(f, &in.l[start], &in.r[start], &out.l[start], &out.r[start], kBlock);
        benchmark::DoNotOptimize(out.l.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, kSamples);
}
BENCHMARK(BM_BareBiquadsFourLanes);

double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The engine alone against the bare four-lane loop, timed in turns within one run so that a busy
// machine slows both alike: "engine/bare" is the median ratio of their times for one second of audio.
// The argument: 0 at rest, 1 with the transient stage on.
void BM_EngineAgainstBareLoop(benchmark::State& state) {
    flushDenormals();
    if (!__builtin_cpu_supports("fma")) state.SkipWithError("no FMA");
    const bool transient = state.range(0) != 0;
    Scene scene(false, transient);
    Sections f;
    const Buffer& in = testBuffer();
    Buffer out{std::vector<float>(kSamples), std::vector<float>(kSamples)};
    std::vector<double> ratios, engineTimes, bareTimes;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        scene.run();
        const double engine = secondsSince(t);
        t = std::chrono::steady_clock::now();
        for (int start = 0; start < kSamples; start += kBlock)
            bareLanes(f, &in.l[start], &in.r[start], &out.l[start], &out.r[start], kBlock);
        benchmark::DoNotOptimize(out.l.data());
        const double bare = secondsSince(t);
        ratios.push_back(engine / bare);
        engineTimes.push_back(engine);
        bareTimes.push_back(bare);
    }
    if (scene.engine->transientActive != transient) state.SkipWithError("transient stage in the wrong state");
    state.counters["engine/bare"] = median(ratios);
    state.counters["engine ns/sample"] = median(engineTimes) / kSamples * 1e9;
    state.counters["bare ns/sample"] = median(bareTimes) / kSamples * 1e9;
    state.SetLabel(transient ? "transient stage on" : "at rest");
}
BENCHMARK(BM_EngineAgainstBareLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

// N engines on one thread, as a host that runs its tracks on one thread does: 15000 blocks of 64 samples
// (20 s at 48 kHz, 5 s at 192 kHz), each block of every engine in turn, every engine with a signal of its
// own and the transient stage on in every other one. The engines are made as the plug-in makes them:
// registry slot first (sixteen at most, the rest go without), instance number, then the reset at the
// benchmark's rate (the second argument); the first second runs before the timing (the first frames, the
// first touch of every page).
//
// Each iteration does it all again with fresh engines and the same signals, so that block k of every
// iteration does the same work (--benchmark_min_time=10 gives every N five iterations or more). Reported, in
// microseconds and as a share ("pct") of the block's real time (64 / 48000 s = 1333 us, 64 / 192000 s =
// 333 us): the median, the 99th percentile and the worst time of a whole block (all N engines) by the wall
// clock over all iterations, which on a busy machine includes the time the system gave to other processes;
// and the same of each block's shortest time over the iterations ("own_"), which leaves that out and keeps
// what the engines themselves take.
void BM_EnginesInOneThread(benchmark::State& state) {
    constexpr int kHostBlock = 64;
    constexpr int kTimedBlocks = 15000;
    const int count = static_cast<int>(state.range(0));
    const double rate = static_cast<double>(state.range(1));
    const int warmUpBlocks = static_cast<int>(rate) / kHostBlock;
    const double blockSeconds = kHostBlock / rate;
    flushDenormals();
    tavix::test::TestRegistry registry;
    const Buffer& in = testBuffer();
    std::vector<float> outL(kHostBlock), outR(kHostBlock);
    std::vector<double> all, own(kTimedBlocks, 1e9);
    for (auto _ : state) {
        std::vector<std::unique_ptr<tavix::TavixEngine>> engines;
        std::vector<int> position;
        for (int i = 0; i < count; ++i) {
            auto e = std::make_unique<tavix::TavixEngine>();
            e->shm.open();
            e->instanceNumber = i;
            e->prepare(rate);
            if (i % 2 == 1) e->crest = 0.5f;
            engines.push_back(std::move(e));
            position.push_back((i * 4099) % (kSamples - kHostBlock));
        }
        auto runBlock = [&] {
            for (int i = 0; i < count; ++i) {
                engines[i]->processBlock(&in.l[position[i]], &in.r[position[i]], outL.data(), outR.data(),
                                         kHostBlock);
                position[i] = position[i] + 2 * kHostBlock < kSamples ? position[i] + kHostBlock : 0;
            }
            benchmark::DoNotOptimize(outL.data());
        };
        for (int b = 0; b < warmUpBlocks; ++b)
            runBlock();
        for (int b = 0; b < kTimedBlocks; ++b) {
            const auto t = std::chrono::steady_clock::now();
            runBlock();
            const double seconds = secondsSince(t);
            all.push_back(seconds);
            own[b] = std::min(own[b], seconds);
        }
    }
    for (auto* times : {&all, &own}) {
        std::sort(times->begin(), times->end());
        const std::string prefix = times == &all ? "" : "own_";
        const double p99 = (*times)[times->size() * 99 / 100];
        const double worst = times->back();
        state.counters[prefix + "median_us"] = (*times)[times->size() / 2] * 1e6;
        state.counters[prefix + "p99_us"] = p99 * 1e6;
        state.counters[prefix + "worst_us"] = worst * 1e6;
        state.counters[prefix + "p99_pct"] = 100.0 * p99 / blockSeconds;
        state.counters[prefix + "worst_pct"] = 100.0 * worst / blockSeconds;
    }
}
BENCHMARK(BM_EnginesInOneThread)
    ->Args({1, 48000})
    ->Args({16, 48000})
    ->Args({64, 48000})
    ->Args({64, 192000})
    ->Unit(benchmark::kMillisecond);

// Analysis of one frame: 2048 sample pushes, the last of which runs the FFT and the features.
void BM_FrameAnalysis(benchmark::State& state) {
    flushDenormals();
    auto e = std::make_unique<tavix::TavixEngine>();
    e->prepare(kRate);
    const Buffer& in = testBuffer();
    int pos = 0;
    for (auto _ : state) {
        bool frame = false;
        for (int i = 0; i < tavix::FeatureExtractor::kHopSize; ++i) {
            frame = e->extractor.pushSample(in.l[pos], in.r[pos]);
            pos = pos + 1 < kSamples ? pos + 1 : 0;
        }
        benchmark::DoNotOptimize(frame);
    }
    setCounters(state, tavix::FeatureExtractor::kHopSize);
    state.SetLabel("Time: per frame");
}

// The frame update on its own: settings from the group, smoothing, publication, 15 peer reads, forces
// and targets.
void BM_FrameUpdateWith15Peers(benchmark::State& state) {
    flushDenormals();
    Scene scene(true, true);
    if (!scene.ok()) state.SkipWithError("registry not open");
    scene.run(); // real features in the extractor
    for (auto _ : state) {
        scene.engine->onNewFeatureFrame();
        benchmark::ClobberMemory();
    }
    if (!scene.engine->agents[tavix::kNumPeerSlots - 1].active) state.SkipWithError("peers missing");
    setCounters(state, tavix::FeatureExtractor::kHopSize);
    state.SetLabel("Time: per frame");
}

BENCHMARK(BM_EngineAlone);
BENCHMARK(BM_EngineWith15PeersAndLinkParams);
BENCHMARK(BM_EngineTransientStage);
BENCHMARK(BM_EngineTransientStageWith15Peers);
BENCHMARK(BM_EngineTiltSwinging);
BENCHMARK(BM_EngineBypassed);
BENCHMARK(BM_BareBiquadsScalar);
BENCHMARK(BM_FrameAnalysis);
BENCHMARK(BM_FrameUpdateWith15Peers);

} // namespace

BENCHMARK_MAIN();
