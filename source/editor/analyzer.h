// Spectrum analyser behind the editor's analysis views: the spectra of the plug-in's input and output
// in 256 logarithmic bands, a waterfall history of the output bands, histories of the overall levels
// and of the gain reduction, and the mean-removed band shapes of input and output.
//
// The plug-in owns one (so that its histories outlast the editor) together with the rings that its
// audio path feeds (plugin/analyzer_rings.h); the analyser reads those rings and does all the analysis.
//
// Threads: everything here belongs to the editor thread, which runs process() once per drawn frame
// and reads the results; the audio thread only appends to the rings. prepare() may rewrite the band
// table from the resetting thread while process() runs; every entry is a 32-bit value written whole.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/fft/real_fft.h"
#include "plugin/analyzer_rings.h"

// The gain reduction from a frame of input to the same frame of output, by their energies in dB: 0
// when the output is as loud or louder, when the input is silent or when either is not a finite
// number; at most 200 dB (a silenced output).
float frameReductionDb(double inEnergy, double outEnergy) noexcept;

// The level of a frame in dB from its windowed energy and the window's own energy (the sum of its
// squared values): the signal's mean power, so that a sine of amplitude A reads 20 log10(A / sqrt 2).
// At least -100 dB (silence), and -100 dB for an energy that is not a finite number. Above that floor,
// two frames' levels differ by what frameReductionDb reads from their energies.
float frameLevelDb(double energy, double windowEnergy) noexcept;

class SpectralAnalyzer {
public:
    static constexpr int kFftSize = 4096;     // analysis frame
    static constexpr int kHop = 2048;         // new samples per analysed frame
    static constexpr int kBins = 2048;        // spectrum bins kept (0 .. kFftSize / 2 - 1)
    static constexpr int kBands = 256;        // logarithmic bands, 20 Hz .. min(20 kHz, rate / 2)
    static constexpr int kHistoryRows = 64;   // waterfall rows
    static constexpr int kLevelEntries = 256; // entries of the level rings
    static constexpr int kMaxBacklog = 6144;  // samples a call may analyse per ring (three hops)
    static_assert(kFftSize == platform::RealFft::kSize);

    // Reads the given rings, which must outlive the analyser.
    explicit SpectralAnalyzer(const AnalyzerRings& rings);
    SpectralAnalyzer(const SpectralAnalyzer&) = delete;
    SpectralAnalyzer& operator=(const SpectralAnalyzer&) = delete;

    // Sets the rate (rounded to float) and rebuilds the band table; touches nothing else. A rate that
    // is not a positive finite number leaves rate and table as they are. Allocates nothing.
    void prepare(double sampleRate) noexcept;

    // Editor thread, once per drawn frame: analyses on every second call, taking the hops of 2048
    // new samples that each ring holds (at most three per ring) and updating bands, waterfall, level
    // rings and shapes once when any ring had a hop. Allocates nothing.
    void process() noexcept;

    // Samples of a ring not analysed yet: the count's distance from the read position, unsigned, so
    // that it stays right however far the counts have wrapped (a signed distance turns negative, and
    // stops the analysis, once the writer is 2^31 samples ahead).
    static std::uint32_t backlog(std::uint32_t written, std::uint32_t read) noexcept {
        return written - read;
    }

    const AnalyzerRings& rings;              // fed by the plug-in's audio path
    std::uint32_t readIn = 0;                // samples of rings.ringIn consumed by process()
    std::uint32_t readOut = 0;               // samples of rings.ringOut consumed by process()
    std::atomic<float> sampleRate{44100.0f}; // rate of the band table
    // Forward real transform of one frame; bins in natural order.
    platform::RealFft fft;
    std::int32_t callCounter = 0; // decimator of process() (0 or 1)
    float window[kFftSize] = {};  // periodic Hann window divided by 8192
    double windowEnergy = 0.0;    // the sum of the window's squared values
    float frameIn[kFftSize] = {}; // the last 4096 raw input samples taken from ringIn
    float frameOut[kFftSize] = {};
    // The energy of the last windowed frame of each ring (0 until its first hop): the reduction is
    // the input's against the output's, so that it is the level change the signal really gets.
    double frameEnergyIn = 0.0;
    double frameEnergyOut = 0.0;
    float fftRe[kFftSize / 2 + 1] = {}; // the windowed frame's transform: real parts of bins 0 .. 2048
    float fftIm[kFftSize / 2 + 1] = {}; // imaginary parts
    float specIn[kBins] = {};           // smoothed input magnitude per bin, dB (floor -100)
    float specOut[kBins] = {};
    float bandIn[kBands] = {}; // smoothed input level per band (-100 at construction)
    float bandOut[kBands] = {};
    float bandDiff[kBands] = {};                  // bandIn - bandOut at the last update
    float bandHistory[kHistoryRows][kBands] = {}; // the last 64 bandOut updates
    std::int32_t historyRow = 0;                  // next row to write, also the oldest
    std::int32_t historyCount = 0;                // rows of bandHistory written so far (0 .. 64)
    // The input's and the output's levels (frameLevelDb of the last frames' energies, the same frames
    // that give the reduction: where the output is the quieter, levelIn - levelOut is the reduction).
    float levelIn[kLevelEntries] = {};
    float levelOut[kLevelEntries] = {};
    float reduction[kLevelEntries] = {}; // gain reductions, dB (0 or positive)
    std::int32_t levelIndex = 0;         // next entry of the three level rings, also the oldest
    std::int32_t levelCount = 0;         // entries of the level rings written so far (0 .. 256)
    float shapeIn[kBands] = {};          // smoothed input bands minus their mean
    float shapeOut[kBands] = {};
    float shapeDiff[kBands] = {};             // shapeOut - shapeIn
    float smoothingMs = 300.0f;               // shape smoothing time constant against an update period of 33
    std::atomic<std::int32_t> bandLo[kBands]; // first bin of band k
    std::atomic<std::int32_t> bandHi[kBands]; // one past the last bin of band k

private:
    // Runs the hops of one ring up to `written`; true when there was at least one.
    bool analyseRing(const float* ring, std::uint32_t written, std::uint32_t& read, float* frame,
                     float* spectrum, double& frameEnergy) noexcept;
    void updateBands(const float* spectrum, float* band) noexcept;
};
