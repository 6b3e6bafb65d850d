/*
 * Measures the loudness of a stereo signal as it streams in. prepare sets the block length and the
 * coefficients of two filter stages per channel, and must come first, since process does nothing
 * until it has set `prepared`. process runs each sample through both stages, squares the result
 * and adds it to the current block's sums in a ring of kBlocks blocks. After each call it
 * publishes the mean power over all counted samples to `lufs` in dB. reset clears the filter
 * states and the ring.
 */
#include "plugin/loudness_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace tavix {

namespace {

// Sample rates outside this range cannot be real; they size the blocks as an unknown rate would.
constexpr double kMinRate = 1.0;
constexpr double kMaxRate = 3.0e6;

inline float runStage(LoudnessMeter::Biquad& f, float x) {
    const float y = f.b0 * x + f.z1;
    f.z1 = f.b1 * x - f.a1 * y + f.z2;
    f.z2 = f.b2 * x - f.a2 * y;
    return y;
}

} // namespace

void LoudnessMeter::prepare(double sampleRate) {
    // A NaN rate fails both comparisons, so it falls back to 48000 like any rate out of range.
    const bool plausible = sampleRate >= kMinRate && sampleRate <= kMaxRate;
    const double fs = plausible ? sampleRate : 48000.0;
    blockLength = std::max(1, static_cast<int>(std::lround(kBlockSeconds * fs)));

    constexpr double kPi = 3.14159265358979323846;
    Biquad sh;
    {
        const double A = 1.2589254117941673;
        // Capping f0 at 0.49 fs keeps w below pi at very low rates.
        const double f0 = std::min(1681.0, 0.49 * fs);
        const double w = 2.0 * kPi * f0 / fs;
        const double c = std::cos(w);
        const double k = 1.5867737153067338 * std::sin(w);
        const double a0 = (A + 1.0) - (A - 1.0) * c + k;
        sh.b0 = static_cast<float>(A * ((A + 1.0) + (A - 1.0) * c + k) / a0);
        sh.b1 = static_cast<float>(-2.0 * A * ((A - 1.0) + (A + 1.0) * c) / a0);
        sh.b2 = static_cast<float>(A * ((A + 1.0) + (A - 1.0) * c - k) / a0);
        sh.a1 = static_cast<float>(2.0 * ((A - 1.0) - (A + 1.0) * c) / a0);
        sh.a2 = static_cast<float>(((A + 1.0) - (A - 1.0) * c - k) / a0);
    }
    Biquad hp;
    {
        const double f0 = std::min(38.0, 0.49 * fs);
        const double w = 2.0 * kPi * f0 / fs;
        const double c = std::cos(w);
        const double alpha = std::sin(w); // sin w / (2 Q) with Q = 0.5
        const double a0 = 1.0 + alpha;
        hp.b0 = static_cast<float>((1.0 + c) / 2.0 / a0);
        hp.b1 = static_cast<float>(-(1.0 + c) / a0);
        hp.b2 = hp.b0;
        hp.a1 = static_cast<float>(-2.0 * c / a0);
        hp.a2 = static_cast<float>((1.0 - alpha) / a0);
    }
    // Both channels get the same coefficients but keep separate z1/z2 states.
    shelf[0] = shelf[1] = sh;
    highPass[0] = highPass[1] = hp;
    reset();
    prepared = true;
}

void LoudnessMeter::reset() {
    for (Biquad* f : {&shelf[0], &shelf[1], &highPass[0], &highPass[1]})
        f->z1 = f->z2 = 0.0f;
    std::fill(std::begin(blocks), std::end(blocks), BlockSums{});
    current = 0;
    filled = 0;
    completed = 0;
}

void LoudnessMeter::process(const float* left, const float* right, int n) {
    if (!prepared || blockLength <= 0) return;
    for (int i = 0; i < n;) {
        // Rollover waits for the next block's first sample, so a just-filled block stays current
        // and counted until then.
        if (filled == blockLength) {
            // The first sample of a new block: it takes the place of the oldest.
            current = (current + 1) % kBlocks;
            blocks[current] = BlockSums{};
            filled = 0;
            // Capped at kBlocks - 1: once the ring wraps, the full blocks plus the current one
            // fill it exactly, and the oldest has been overwritten.
            completed = std::min(completed + 1, kBlocks - 1);
        }
        const int run = std::min(n - i, blockLength - filled);
        double sumL = 0.0, sumR = 0.0;
        for (const int end = i + run; i < end; ++i) {
            const float yl = runStage(highPass[0], runStage(shelf[0], left[i]));
            const float yr = runStage(highPass[1], runStage(shelf[1], right[i]));
            sumL += static_cast<double>(yl * yl);
            sumR += static_cast<double>(yr * yr);
        }
        blocks[current].left += sumL;
        blocks[current].right += sumR;
        filled += run;
    }
    // For example, with completed 3, blockLength 4800 and filled 100, count is 14500 samples,
    // matching what the ring's sums hold.
    const std::int64_t count = static_cast<std::int64_t>(completed) * blockLength + filled;
    // Zero only when no sample has arrived since reset, for example after a call with n of 0.
    if (count == 0) return;
    double total = 0.0;
    for (const BlockSums& b : blocks)
        total += b.left + b.right;
    const double mean = total / static_cast<double>(count);
    // A mean below 1e-12 skips log10 and reads the floor of -70.
    const float value =
        mean < 1e-12 ? -70.0f : static_cast<float>(std::max(-70.0, 10.0 * std::log10(mean) - 0.691));
    lufs.store(value, std::memory_order_relaxed);
}

} // namespace tavix
