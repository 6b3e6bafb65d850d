// Short-term loudness of the plug-in's output (K-weighted mean square over the last 3 seconds, in LUFS),
// measured on the audio thread while the editor is open.
//
// The 3 seconds are kept as the sums of 30 blocks of 100 ms (the gating block of the loudness
// standard), not as samples: the reading covers the block being filled and the 29 before it, so the
// window is exactly 3 s when a block has just been completed and between 2.9 and 3 s in between. Until
// 3 s have passed since the last clear it covers every sample since then.
#pragma once

#include <atomic>
#include <cstdint>

namespace tavix {

class LoudnessMeter {
public:
    static constexpr int kBlocks = 30;
    static constexpr double kBlockSeconds = 0.1;

    struct Biquad {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float z1 = 0.0f, z2 = 0.0f;
    };
    // Sums of one block's squared K-weighted samples.
    struct BlockSums {
        double left = 0.0;
        double right = 0.0;
    };

    // Sets the block length and designs the K-weighting stages for the rate, and clears. Allocates
    // nothing.
    void prepare(double sampleRate);
    // Clears the measurement (filter states and block sums); keeps coefficients and lufs.
    void reset();
    // Adds n samples of the output and updates lufs. Allocation-free.
    void process(const float* left, const float* right, int n);

    // Loudness of the window in LUFS, read by the editor thread.
    float loudness() const { return lufs.load(std::memory_order_relaxed); }

    std::int32_t blockLength = 0; // samples in 100 ms
    bool prepared = false;
    Biquad shelf[2];
    Biquad highPass[2];
    BlockSums blocks[kBlocks] = {}; // a ring; blocks[current] is being filled
    std::int32_t current = 0;
    std::int32_t filled = 0;    // samples in blocks[current], 0..blockLength
    std::int32_t completed = 0; // completed blocks held besides the current one, 0..kBlocks - 1
    std::atomic<float> lufs{-70.0f};
};

} // namespace tavix
