// Turns stereo input into spectral centroid, RMS level, stereo balance and crest factor, once per
// analysis frame of 4096 samples advanced by 2048.
#pragma once

#include <cstdint>

#include "platform/fft/real_fft.h"

namespace tavix {

class FeatureExtractor {
public:
    static constexpr int kFrameSize = 4096;
    static constexpr int kHopSize = 2048;
    static constexpr int kNumBins = kFrameSize / 2 + 1;
    static_assert(kFrameSize == platform::RealFft::kSize);

    FeatureExtractor();
    FeatureExtractor(const FeatureExtractor&) = delete;
    FeatureExtractor& operator=(const FeatureExtractor&) = delete;

    // Sets the rate (48000 when the argument is not a positive finite number) and clears the frame and
    // the outputs.
    void prepare(double rate);
    // Clears the frame and the outputs, keeping the rate.
    void clear();

    // Appends one sample pair; true when it completed a frame, whose features are then in the outputs.
    // Allocation-free; the transform runs inside the call that completes a hop. Before the first frame
    // writePos may be negative (see firstFrameDelay).
    bool pushSample(float left, float right) {
        bufL[kHopSize + writePos] = left;
        bufR[kHopSize + writePos] = right;
        if (++writePos < kHopSize) return false;
        finishFrame();
        return true;
    }

    // The periodic Hann window of kFrameSize points: w[i] = 0.5 - 0.5 cos(2 pi i / kFrameSize).
    static const float* hannWindow();

    double sampleRate = 48000.0;
    // Each frame: the previous hop in 0..kHopSize-1, the hop being filled in kHopSize..kFrameSize-1.
    alignas(32) float bufL[kFrameSize] = {};
    alignas(32) float bufR[kFrameSize] = {};
    std::int32_t writePos = 0; // samples of the current hop written so far
    // How many samples later than one hop the first frame after prepare or clear completes,
    // 0..kHopSize-1: the first hop starts with writePos at -firstFrameDelay, so that its first samples
    // fill the end of the frame's first half. Taken at prepare and clear.
    std::int32_t firstFrameDelay = 0;
    const float* window = nullptr;

    float centroidHz = 1000.0f;
    float rmsDb = -90.0f;
    float balance = 0.0f; // -1 (left) .. +1 (right)
    float crestDb = 12.0f;

private:
    // Computes the outputs from the kFrameSize samples in bufL and bufR.
    void computeFrame();
    // Runs computeFrame, then moves the completed hop to the front and starts the next one.
    void finishFrame();
    void resetFrame();

    alignas(32) float specRe[kNumBins] = {};
    alignas(32) float specIm[kNumBins] = {};
    alignas(32) float mags[kFrameSize / 2] = {}; // bin magnitudes, bin 0 as 0
    platform::RealFft fft;
};

} // namespace tavix
