// The analyser with its own rings for tests: rings and analysis in one object, so that a test feeds
// the rings as the audio path does and runs the analysis as the editor does.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "editor/analyzer.h"
#include "plugin/analyzer_rings.h"

namespace analyzer_test {

struct FedAnalyzer : AnalyzerRings, SpectralAnalyzer {
    FedAnalyzer() : SpectralAnalyzer(static_cast<const AnalyzerRings&>(*this)) {}
};

inline std::unique_ptr<FedAnalyzer> makeAnalyzer() {
    return std::make_unique<FedAnalyzer>();
}

using Sample = std::function<float(std::uint32_t)>; // sample value by its position in the stream

inline constexpr int kChunk = 256; // the audio thread appends in chunks of at most this many samples

// Appends n samples to a ring the way the audio thread does, in chunks of at most 256; sample j of
// the stream (counted from the ring's current count) has the value f(count + j).
inline void append(float* ring, std::atomic<std::uint32_t>& count, int n, const Sample& f) {
    float chunk[kChunk];
    while (n > 0) {
        const int m = std::min(n, kChunk);
        const std::uint32_t start = count.load();
        for (int j = 0; j < m; ++j)
            chunk[j] = f(start + static_cast<std::uint32_t>(j));
        AnalyzerRings::append(ring, count, chunk, m);
        n -= m;
    }
}

inline void appendIn(AnalyzerRings& r, int n, const Sample& f) {
    append(r.ringIn, r.writeIn, n, f);
}
inline void appendOut(AnalyzerRings& r, int n, const Sample& f) {
    append(r.ringOut, r.writeOut, n, f);
}

// A programme that gives every view something to show, one hop of 2048 samples per ring and update at
// 48 kHz: the input a tone over white noise that sweeps from 100 Hz to 10 kHz in every 64 updates (the
// waterfall's height) with a slowly swelling level, the output the same through a one-pole low-pass
// at 2 kHz, 3 dB lower. Runs `updates` analysing calls; the decimator ends at 0.
inline void feedSweep(AnalyzerRings& rings, SpectralAnalyzer& analyzer, int updates) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
    double phase = 0.0;
    float lowPass = 0.0f;
    const float coeff = 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * 2000.0f / 48000.0f);
    constexpr int kRows = SpectralAnalyzer::kHistoryRows;
    std::vector<float> in(SpectralAnalyzer::kHop), out(SpectralAnalyzer::kHop);
    for (int update = 0; update < updates; ++update) {
        const double hz = 100.0 * std::pow(100.0, (update % kRows) / (kRows - 1.0));
        const float level = 0.25f + 0.2f * std::sin(static_cast<float>(update) * 0.15f);
        for (std::size_t i = 0; i < in.size(); ++i) {
            phase += 2.0 * std::numbers::pi * hz / 48000.0;
            in[i] = level * static_cast<float>(std::sin(phase)) + noise(rng);
            lowPass += coeff * (in[i] - lowPass);
            out[i] = 0.708f * lowPass;
        }
        rings.appendIn(in.data(), static_cast<int>(in.size()));
        rings.appendOut(out.data(), static_cast<int>(out.size()));
        while (analyzer.callCounter != 1)
            analyzer.process();
        analyzer.process();
    }
}

} // namespace analyzer_test
