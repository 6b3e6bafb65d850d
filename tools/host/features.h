// What the offline host reports of a stereo signal: the features Tavix works on, measured the way
// the plug-in measures them (frames of 4096 samples advanced by 2048), summarised over a track.
#pragma once

#include <cstddef>

namespace tavix::host {

struct TrackFeatures {
    double centroidHz = 0.0; // geometric mean over the frames that carry signal
    double rmsDb = -120.0;   // whole-track RMS of both channels, dBFS
    double balance = 0.0;    // mean over the frames that carry signal, -1 (left) .. +1 (right)
    double crestDb = 0.0;    // mean over the frames that carry signal
    int activeFrames = 0;    // frames above the silence threshold
};

// Frames quieter than this take no part in the centroid, balance and crest figures.
inline constexpr double kSilenceDb = -70.0;

TrackFeatures measureFeatures(const float* left, const float* right, std::size_t frames, double sampleRate);

} // namespace tavix::host
