#include "flock/feature_extractor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// The sums of a frame run in kLanes single-precision lanes (value i in lane i mod kLanes) over blocks of
// kSumBlock values, written with the compiler's vector types, and are carried from block to block in
// double precision: no single-precision partial sum holds more than kSumBlock / kLanes terms, so the
// features stay within a few parts in ten million of sums taken wholly in double precision. Each is
// compiled for the baseline processor and for one with 256-bit vectors, chosen when the library loads;
// as no multiply-add is fused, both give the same results.
constexpr int kLanes = 8;
constexpr int kSumBlock = 64;
using Floats = float __attribute__((vector_size(kLanes * sizeof(float))));
using Doubles = double __attribute__((vector_size(kLanes * sizeof(double))));
using Ints = std::int32_t __attribute__((vector_size(kLanes * sizeof(std::int32_t))));

// Not in sanitizer builds: their runtime is not yet set up when the loader picks a clone. Only where
// the loader picks clones (ELF's ifunc; Windows modules have no such thing).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__) &&                   \
    !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define TAVIX_WIDE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TAVIX_WIDE_VECTOR_CLONES
#endif

// Vectors are only ever passed by reference: their size is beyond what every processor's calling
// convention takes in registers.
inline void load(Floats& v, const float* p) {
    std::memcpy(&v, p, sizeof v);
}

inline double total(const Doubles& v) {
    double t = 0.0;
    for (int j = 0; j < kLanes; ++j)
        t += v[j];
    return t;
}

struct FrameSums {
    double l, r, m; // sums of squares of the left, right and mono samples
    float peak;     // largest |mono sample|
};

TAVIX_WIDE_VECTOR_CLONES FrameSums levelSums(const float* bufL, const float* bufR) {
    Doubles totalL = {}, totalR = {}, totalM = {};
    // The peak as the bits of |m|: for numbers without a sign, integer order is the floating-point order,
    // and integer vectors compare on every processor.
    Ints peakBits = {};
    for (int b = 0; b < FeatureExtractor::kFrameSize; b += kSumBlock) {
        Floats sumL = {}, sumR = {}, sumM = {};
        for (int i = b; i < b + kSumBlock; i += kLanes) {
            Floats l, r;
            load(l, bufL + i);
            load(r, bufR + i);
            const Floats m = (l + r) * 0.5f;
            sumL += l * l;
            sumR += r * r;
            sumM += m * m;
            Ints bits;
            std::memcpy(&bits, &m, sizeof bits);
            bits &= 0x7fffffff;
            peakBits = peakBits < bits ? bits : peakBits;
        }
        totalL += __builtin_convertvector(sumL, Doubles);
        totalR += __builtin_convertvector(sumR, Doubles);
        totalM += __builtin_convertvector(sumM, Doubles);
    }
    FrameSums sums{total(totalL), total(totalR), total(totalM), 0.0f};
    for (int j = 0; j < kLanes; ++j) {
        const std::int32_t bits = peakBits[j];
        float v;
        std::memcpy(&v, &bits, sizeof v);
        sums.peak = std::max(sums.peak, v);
    }
    return sums;
}

struct SpectrumSums {
    double mag, kMag; // sums of |X_k| and of k |X_k| over k = 1 .. N/2-1
};

// Also writes the magnitudes, bin 0 as 0 (so that the blocks can start at it).
TAVIX_WIDE_VECTOR_CLONES SpectrumSums spectrumSums(const float* re, const float* im, float* mags) {
    constexpr int kBins = FeatureExtractor::kFrameSize / 2;
    for (int k = 0; k < kBins; ++k)
        mags[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]);
    mags[0] = 0.0f;
    Floats index;
    for (int j = 0; j < kLanes; ++j)
        index[j] = static_cast<float>(j);
    Doubles totalMag = {}, totalKMag = {};
    for (int b = 0; b < kBins; b += kSumBlock) {
        Floats sumMag = {}, sumKMag = {};
        for (int k = b; k < b + kSumBlock; k += kLanes) {
            Floats mag;
            load(mag, mags + k);
            sumMag += mag;
            sumKMag += (index + static_cast<float>(k)) * mag;
        }
        totalMag += __builtin_convertvector(sumMag, Doubles);
        totalKMag += __builtin_convertvector(sumKMag, Doubles);
    }
    return {total(totalMag), total(totalKMag)};
}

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
    // Levels and peak come from the unwindowed samples; the window shapes the transform input only, which
    // the transform reads from the frame itself.
    const FrameSums levels = levelSums(bufL, bufR);

    fft.forwardWindowedMean(bufL, bufR, window, specRe, specIm);

    // Magnitude-weighted mean bin over 1 .. N/2-1; DC and Nyquist take no part. The transform's scale
    // cancels out.
    const SpectrumSums spectrum = spectrumSums(specRe, specIm, mags);
    const float binHz = static_cast<float>(sampleRate / kFrameSize);
    if (spectrum.mag > 1e-12)
        centroidHz = static_cast<float>(static_cast<double>(binHz) * spectrum.kMag / spectrum.mag);

    const float rms = static_cast<float>(std::sqrt(levels.m / kFrameSize)) + 1e-9f;
    rmsDb = 20.0f * std::log10(rms);

    const float lRms = static_cast<float>(std::sqrt(levels.l / kFrameSize));
    const float rRms = static_cast<float>(std::sqrt(levels.r / kFrameSize));
    balance = (rRms - lRms) / (lRms + rRms + 1e-6f);

    crestDb = 20.0f * std::log10((levels.peak + 1e-9f) / rms);
}

} // namespace tavix
