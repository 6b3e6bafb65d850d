/*
 * Summarises a stereo track by feeding each sample pair to a FeatureExtractor and averaging its
 * figures over the frames loud enough to count, alongside a whole-track RMS taken straight from
 * the samples.
 */
#include "host/features.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "flock/feature_extractor.h"

namespace tavix::host {

TrackFeatures measureFeatures(const float* left, const float* right, std::size_t frames, double sampleRate) {
    TrackFeatures result;
    auto extractor = std::make_unique<FeatureExtractor>();
    extractor->prepare(sampleRate);
    double energy = 0.0;
    double logCentroidSum = 0.0;
    double balanceSum = 0.0;
    double crestSum = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        // Mean square of both channels, summed in double: with both at 0.5, each sample adds 0.25
        // and the track reads 10·log10(0.25) ≈ -6.0 dB.
        energy += 0.5 * (static_cast<double>(left[i]) * left[i] + static_cast<double>(right[i]) * right[i]);
        if (!extractor->pushSample(left[i], right[i])) continue;
        if (extractor->rmsDb < kSilenceDb) continue;
        ++result.activeFrames;
        // Summing log2 gives a geometric mean: 1000 and 4000 Hz sum to about 21.93, halve to 10.97
        // and return as 2000 Hz; the 1 Hz floor keeps a zero centroid out of the logarithm.
        logCentroidSum += std::log2(std::max(1.0f, extractor->centroidHz));
        balanceSum += extractor->balance;
        crestSum += extractor->crestDb;
    }
    if (frames > 0 && energy > 0.0) result.rmsDb = 10.0 * std::log10(energy / static_cast<double>(frames));
    // A silent or empty track keeps -120, and very quiet tracks are held at that floor.
    result.rmsDb = std::max(result.rmsDb, -120.0);
    if (result.activeFrames > 0) {
        const double n = result.activeFrames;
        result.centroidHz = std::exp2(logCentroidSum / n);
        result.balance = balanceSum / n;
        result.crestDb = crestSum / n;
    }
    return result;
}

} // namespace tavix::host
