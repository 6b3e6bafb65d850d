// Short-term loudness of the plug-in's output (K-weighted mean square over the last 3 seconds, in LUFS),
// measured on the audio thread while the editor is open.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace tavix {

class LoudnessMeter {
public:
    struct Biquad {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float z1 = 0.0f, z2 = 0.0f;
    };
    struct SampleMs {
        float left = 0.0f;
        float right = 0.0f;
    };

    // Sizes the 3-second history and designs the K-weighting stages for the rate. Allocates.
    void prepare(double sampleRate);
    // Clears the measurement (filter states, history and sums); keeps coefficients and lufs.
    void reset();
    // Adds n samples of the output and updates lufs. Allocation-free.
    void process(const float* left, const float* right, int n);

    // Loudness of the history in LUFS, read by the editor thread.
    float loudness() const { return lufs.load(std::memory_order_relaxed); }

    std::int32_t historyLength = 0;
    bool prepared = false;
    Biquad shelf[2];
    Biquad highPass[2];
    std::vector<SampleMs> history;
    std::int32_t writeIndex = 0;
    bool full = false;
    double sumLeft = 0.0;
    double sumRight = 0.0;
    std::atomic<float> lufs{-70.0f};
};

} // namespace tavix
