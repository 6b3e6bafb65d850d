// The 4096-point forward real transform of the analysis: ours against KissFFT (the library the tests
// compare it with) on the same noise frame, each on its own and both timed in turns within one run, so
// that a busy machine slows both alike ("kiss/ours" is the median ratio of their times, ours on the path
// it picks for this processor). Times are per transform.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <kiss_fftr.h>

#include "platform/fft/real_fft.h"

namespace {

constexpr int kSize = 4096;

std::vector<float> frame() {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> x(kSize);
    for (float& v : x)
        v = u(rng);
    return x;
}

struct Ours {
    platform::RealFft fft;
    Ours() = default;
    explicit Ours(platform::RealFft::Path path) : fft(path) {}
    std::vector<float> re = std::vector<float>(kSize / 2 + 1), im = std::vector<float>(kSize / 2 + 1);
    void run(const float* x) {
        fft.forward(x, re.data(), im.data());
        benchmark::DoNotOptimize(re.data());
        benchmark::DoNotOptimize(im.data());
    }
};

struct Kiss {
    kiss_fftr_cfg cfg = kiss_fftr_alloc(kSize, 0, nullptr, nullptr);
    std::vector<kiss_fft_cpx> bins = std::vector<kiss_fft_cpx>(kSize / 2 + 1);
    Kiss() = default;
    Kiss(const Kiss&) = delete;
    Kiss& operator=(const Kiss&) = delete;
    ~Kiss() { kiss_fftr_free(cfg); }
    void run(const float* x) {
        kiss_fftr(cfg, x, bins.data());
        benchmark::DoNotOptimize(bins.data());
    }
};

// Ours on each of its code paths: 0 four lanes, 1 eight lanes (where the processor has them).
void BM_RealFftOurs(benchmark::State& state) {
    const auto path =
        state.range(0) == 0 ? platform::RealFft::Path::FourLanes : platform::RealFft::Path::EightLanes;
    const std::vector<float> x = frame();
    Ours ours(path);
    if (ours.fft.path() != path) state.SkipWithError("path not available");
    for (auto _ : state)
        ours.run(x.data());
    state.SetLabel(path == platform::RealFft::Path::FourLanes ? "four lanes" : "eight lanes");
}
BENCHMARK(BM_RealFftOurs)->Arg(0)->Arg(1);

void BM_RealFftKiss(benchmark::State& state) {
    const std::vector<float> x = frame();
    Kiss kiss;
    for (auto _ : state)
        kiss.run(x.data());
}
BENCHMARK(BM_RealFftKiss);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Each iteration times 64 transforms of each, one after the other.
void BM_RealFftOursAgainstKiss(benchmark::State& state) {
    constexpr int kRepeats = 64;
    const std::vector<float> x = frame();
    Ours ours;
    Kiss kiss;
    std::vector<double> ratios, oursTimes, kissTimes;
    auto timed = [&](auto& t) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRepeats; ++i)
            t.run(x.data());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRepeats;
    };
    for (auto _ : state) {
        const double o = timed(ours);
        const double k = timed(kiss);
        ratios.push_back(k / o);
        oursTimes.push_back(o);
        kissTimes.push_back(k);
    }
    state.counters["kiss/ours"] = median(ratios);
    state.counters["ours_us"] = median(oursTimes) * 1e6;
    state.counters["kiss_us"] = median(kissTimes) * 1e6;
}
BENCHMARK(BM_RealFftOursAgainstKiss);

} // namespace

BENCHMARK_MAIN();
