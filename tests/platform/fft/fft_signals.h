// The frames the transform's tests run through it, and how its bins are compared.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fft/real_fft.h"

namespace tavix::test {

// Taken from the transform itself, so every generated frame is exactly one transform long and the
// comparison helpers cover the same number of bins that forward() writes in these tests.
constexpr int kFftSize = platform::RealFft::kSize;
constexpr int kFftBins = platform::RealFft::kBins;

struct FftSignal {
    std::string name;
    std::vector<float> x;
};

// Each signal comes from a formula over the sample index n, evaluated in double and stored as
// float.
inline std::vector<FftSignal> fftSignals() {
    const double pi = 3.14159265358979323846;
    auto make = [](auto f) {
        std::vector<float> x(kFftSize);
        for (int n = 0; n < kFftSize; ++n)
            x[static_cast<std::size_t>(n)] = static_cast<float>(f(n));
        return x;
    };
    // A whole-number bin puts the tone's energy in that one bin, and the phase shifts it: cos(x −
    // π/2) equals sin(x), which is how the bin-5 entry becomes a sine.
    auto tone = [&](double bin, double phase) {
        return make([=](int n) { return std::cos(2.0 * pi * bin * n / kFftSize + phase); });
    };
    // The fixed seed makes both noise frames, and any failure they cause, the same on every run.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> noise(kFftSize), faintNoise(kFftSize);
    for (float& v : noise)
        v = u(rng);
    // Below the smallest normal float (1.2e-38): every sample and every bin is subnormal.
    for (float& v : faintNoise)
        v = 1e-40f * u(rng);
    return {
        {"impulse at 0", make([](int n) { return n == 0 ? 1.0 : 0.0; })},
        {"impulse at 1001", make([](int n) { return n == 1001 ? 1.0 : 0.0; })},
        {"DC", make([](int) { return 0.75; })},
        {"Nyquist", make([](int n) { return n % 2 == 0 ? 1.0 : -1.0; })},
        {"cosine on bin 1", tone(1, 0.0)},
        {"sine on bin 5", tone(5, -pi / 2)},
        {"cosine on bin 1024", tone(1024, 0.3)},
        {"cosine on bin 2047", tone(2047, 1.1)},
        {"two sines between bins", make([&](int n) {
             // Neither frequency is a whole number of bins, so each leaks across the spectrum; the
             // second tone is 50 times weaker, so small bins must stay accurate next to that
             // leakage.
             return 0.5 * std::sin(2.0 * pi * 100.37 * n / kFftSize) +
                    0.01 * std::sin(2.0 * pi * 1500.5 * n / kFftSize);
         })},
        {"white noise", noise},
        {"1 kHz sine at 48 kHz", make([&](int n) { return std::sin(2.0 * pi * 1000.0 * n / 48000.0); })},
        {"all zero", std::vector<float>(kFftSize, 0.0f)},
        {"subnormal noise", faintNoise},
    };
}

// Bins as complex numbers in double precision.
inline std::vector<std::complex<double>> binsOf(const float* re, const float* im) {
    std::vector<std::complex<double>> bins(kFftBins);
    for (int k = 0; k < kFftBins; ++k)
        bins[static_cast<std::size_t>(k)] = {re[k], im[k]};
    return bins;
}

// Every bin within `fraction` of the largest magnitude of the reference; an all-zero reference wants
// all-zero bins.
inline void expectBinsNear(const std::vector<std::complex<double>>& got,
                           const std::vector<std::complex<double>>& want, double fraction) {
    double largest = 0.0;
    for (const auto& b : want)
        largest = std::max(largest, std::abs(b));
    // The tolerance is absolute and scaled by the reference's largest bin: a largest magnitude of
    // 2048 with fraction 1e-5 allows 0.02048 in every bin, while an all-zero reference gives 0, so
    // any nonzero bin fails.
    const double tol = fraction * largest;
    int bad = 0;
    // Reporting stops after five failing bins so a wholly wrong frame does not flood the output;
    // got must hold at least as many bins as want.
    for (std::size_t k = 0; k < want.size() && bad < 5; ++k) {
        if (std::abs(got[k] - want[k]) <= tol) continue;
        ++bad;
        ADD_FAILURE() << "bin " << k << ": " << got[k] << ", want " << want[k] << " within " << tol;
    }
}

} // namespace tavix::test
