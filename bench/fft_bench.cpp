// The 4096-point forward real transform of the analysis: ours against KissFFT (the library the tests
// compare it with) on the same windowed noise frame, each on its own and both timed in turns within one
// run, so that a busy machine slows both alike ("kiss/ours" is the median ratio of their times).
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
    platform::RealFft fft{kSize};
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

template <class T>
void runOne(benchmark::State& state) {
    const std::vector<float> x = frame();
    T t;
    for (auto _ : state)
        t.run(x.data());
    state.SetLabel("Time: per transform");
}

void BM_RealFftOurs(benchmark::State& state) {
    runOne<Ours>(state);
}
BENCHMARK(BM_RealFftOurs);

void BM_RealFftKiss(benchmark::State& state) {
    runOne<Kiss>(state);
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
