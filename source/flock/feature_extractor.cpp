#include "flock/feature_extractor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace tavix {

namespace {

struct HannTable {
    float values[FeatureExtractor::kFrameSize];
    HannTable() {
        const double twoPi = 2.0 * 3.14159265358979323846;
        for (int i = 0; i < FeatureExtractor::kFrameSize; ++i) {
            values[i] = static_cast<float>(0.5 - 0.5 * std::cos(twoPi * i / FeatureExtractor::kFrameSize));
        }
    }
};

} // namespace

const float* FeatureExtractor::hannWindow() {
    static const HannTable table;
    return table.values;
}

FeatureExtractor::FeatureExtractor() : window(hannWindow()) {}

void FeatureExtractor::prepare(double rate) {
    sampleRate = (std::isfinite(rate) && rate > 0.0) ? rate : 48000.0;
    resetFrame();
}

void FeatureExtractor::clear() {
    resetFrame();
}

void FeatureExtractor::resetFrame() {
    std::fill(std::begin(bufL), std::end(bufL), 0.0f);
    std::fill(std::begin(bufR), std::end(bufR), 0.0f);
    writePos = -std::clamp(firstFrameDelay, 0, kHopSize - 1);
    centroidHz = 1000.0f;
    rmsDb = -90.0f;
    balance = 0.0f;
    crestDb = 12.0f;
}

void FeatureExtractor::finishFrame() {
    computeFrame();
    std::memcpy(bufL, bufL + kHopSize, sizeof(float) * kHopSize);
    std::memcpy(bufR, bufR + kHopSize, sizeof(float) * kHopSize);
    writePos = 0;
}

void FeatureExtractor::computeFrame() {
    // Levels and peak come from the unwindowed samples; the window shapes the transform input only.
    double sumL = 0.0;
    double sumR = 0.0;
    double sumM = 0.0;
    float peak = 0.0f;
    for (int i = 0; i < kFrameSize; ++i) {
        const float l = bufL[i];
        const float r = bufR[i];
        const float m = (l + r) * 0.5f;
        fftBuf[i] = m * window[i];
        sumL += static_cast<double>(l) * static_cast<double>(l);
        sumR += static_cast<double>(r) * static_cast<double>(r);
        sumM += static_cast<double>(m) * static_cast<double>(m);
        peak = std::max(peak, std::fabs(m));
    }

    fft.forward(fftBuf, specRe, specIm);

    // Magnitude-weighted mean bin over 1 .. N/2-1; DC and Nyquist take no part. The transform's scale
    // cancels out.
    const float binHz = static_cast<float>(sampleRate / kFrameSize);
    double sumMag = 0.0;
    double sumKMag = 0.0;
    for (int k = 1; k < kFrameSize / 2; ++k) {
        const float mag = std::sqrt(specRe[k] * specRe[k] + specIm[k] * specIm[k]);
        sumMag += mag;
        sumKMag += static_cast<double>(k) * static_cast<double>(mag);
    }
    if (sumMag > 1e-12) centroidHz = static_cast<float>(static_cast<double>(binHz) * sumKMag / sumMag);

    const float rms = static_cast<float>(std::sqrt(sumM / kFrameSize)) + 1e-9f;
    rmsDb = 20.0f * std::log10(rms);

    const float lRms = static_cast<float>(std::sqrt(sumL / kFrameSize));
    const float rRms = static_cast<float>(std::sqrt(sumR / kFrameSize));
    balance = (rRms - lRms) / (lRms + rRms + 1e-6f);

    crestDb = 20.0f * std::log10((peak + 1e-9f) / rms);
}

} // namespace tavix
