#include "plugin/block_meters.h"

#include <algorithm>
#include <cmath>

namespace tavix {

namespace {

// Mean power per sample (both channels) below which the input counts as silent: an RMS of 1e-10,
// the floor of the peak meters.
constexpr double kSilentPower = 1e-20;

} // namespace

void GainChangeMeter::prepare(double sampleRate) {
    const double rate = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    mSamplesPerWindow = std::max(1.0, kWindowSeconds * rate);
}

void GainChangeMeter::reset() {
    mIn = 0.0;
    mOut = 0.0;
    mEmpty = true;
}

float GainChangeMeter::add(double inEnergy, double outEnergy, int n) {
    if (n < 1) return 0.0f;
    const double count = static_cast<double>(n);
    const double inPower = inEnergy / count;
    const double outPower = outEnergy / count;
    if (!(inPower >= kSilentPower) || !std::isfinite(inPower) || !std::isfinite(outPower)) {
        reset();
        return 0.0f;
    }
    if (mEmpty) {
        mIn = inPower;
        mOut = outPower;
        mEmpty = false;
    } else {
        // The block's mean power joins the window with the weight its length has in it.
        const double keep = std::exp(-count / mSamplesPerWindow);
        mIn = keep * mIn + (1.0 - keep) * inPower;
        mOut = keep * mOut + (1.0 - keep) * outPower;
    }
    if (!(mOut < mIn)) return 0.0f;
    // A silent output after a sounding input: as far down as the peak meters reach.
    const double ratio = std::max(mOut / mIn, 1e-20);
    return static_cast<float>(10.0 * std::log10(ratio));
}

BlockMeters measureBlock(const float* inL, const float* inR, const float* outL, const float* outR, int n,
                         GainChangeMeter& gainChange) {
    float inPeak = 0.0f, outPeak = 0.0f;
    double inEnergy = 0.0, outEnergy = 0.0;
    for (int i = 0; i < n; ++i) {
        inPeak = std::max(inPeak, std::max(std::fabs(inL[i]), std::fabs(inR[i])));
        outPeak = std::max(outPeak, std::max(std::fabs(outL[i]), std::fabs(outR[i])));
        inEnergy += static_cast<double>(inL[i] * inL[i] + inR[i] * inR[i]);
        outEnergy += static_cast<double>(outL[i] * outL[i] + outR[i] * outR[i]);
    }
    BlockMeters m;
    m.inPeakDb = 20.0f * std::log10(inPeak + 1e-10f);
    m.outPeakDb = 20.0f * std::log10(outPeak + 1e-10f);
    m.gainChangeDb = gainChange.add(inEnergy, outEnergy, n);
    return m;
}

} // namespace tavix
