// Peak and gain-change measurement of the processed blocks, for the editor's meters.
#pragma once

namespace tavix {

struct BlockMeters {
    float inPeakDb = 0.0f;
    float outPeakDb = 0.0f;
    // 0, or the reduction from input to output in dB (negative).
    float gainChangeDb = 0.0f;
};

// The gain change that the processing applies, measured from the signal's energy: the output's
// against the input's, both summed over the two channels, over a short window that ends with the
// latest block (an exponential window of kWindowSeconds). Energy, not sample values: a filter that
// shifts the phase moves the output's zero crossings away from the input's, and sample by sample the
// ratio of the two then reads any reduction at all near a crossing. Over a window a steady signal
// reads the level change it really gets, whatever the block length.
//
// Audio thread only; no allocation, no system call.
class GainChangeMeter {
public:
    static constexpr double kWindowSeconds = 0.05;

    // The window for a sample rate (a rate that is not a positive number counts as 48000). Keeps
    // what the window holds.
    void prepare(double sampleRate);
    // Forgets the window: the next block is measured on its own.
    void reset();
    // Takes a block of n samples by its energies (the sums of the squared samples of both channels,
    // input and output) and answers the gain change over the window: 10 log10(output energy / input
    // energy) while the output is the quieter, else 0. A block whose input is silent (or that is not
    // a finite signal) answers 0 and clears the window: there is no gain change in silence.
    float add(double inEnergy, double outEnergy, int n);
    // The window's length in samples.
    double windowSamples() const { return mSamplesPerWindow; }

private:
    double mSamplesPerWindow = kWindowSeconds * 48000.0;
    double mIn = 0.0;  // windowed input power
    double mOut = 0.0; // windowed output power
    bool mEmpty = true;
};

// The peaks of a block (the larger magnitude of the two channels at each sample, 20 log10(peak +
// 1e-10)) and the gain change through `gainChange`, which takes the block's energies.
BlockMeters measureBlock(const float* inL, const float* inR, const float* outL, const float* outR, int n,
                         GainChangeMeter& gainChange);

} // namespace tavix
