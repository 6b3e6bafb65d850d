#include "editor/analyzer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<std::int32_t>::is_always_lock_free);
static_assert(SpectralAnalyzer::kMaxBacklog + SpectralAnalyzer::kHop <= AnalyzerRings::kRingSize,
              "the writer needs a hop of room beyond what the reader may still copy");

constexpr float kTwoPiOverFrame = 0.0015339808f; // 2 pi / 4096
constexpr float kAmplitudePerDb = 0.115129255f;  // ln(10) / 20: exp(dB * k) = 10^(dB / 20)
constexpr float kFloorDb = -100.0f;
// Magnitudes are limited to 1e10 (+200 dB), far above any audio signal, so that the smoothed
// spectrum, the bands and everything built on them stay finite whatever the input holds.
constexpr float kMaxMagnitude = 1e10f;

// Bin position clamped to 0 .. kBins before conversion, so that any rate gives a defined index.
float clampBin(float q) {
    if (!(q < static_cast<float>(SpectralAnalyzer::kBins)))
        return static_cast<float>(SpectralAnalyzer::kBins);
    return q > 0.0f ? q : 0.0f;
}

// A windowed frame whose energy lies below this is silent (a full-scale sine's frame holds about
// 1e-5; this is some 200 dB below).
constexpr double kSilentFrameEnergy = 1e-25;
// The deepest reduction told apart from a silenced output.
constexpr double kMaxReductionDb = 200.0;
// A frame's mean power at the level floor (-100 dB).
constexpr double kSilentPower = 1e-10;

} // namespace

float frameReductionDb(double inEnergy, double outEnergy) noexcept {
    if (!(inEnergy >= kSilentFrameEnergy) || !std::isfinite(inEnergy) || !std::isfinite(outEnergy) ||
        !(outEnergy < inEnergy))
        return 0.0f;
    const double db = 10.0 * std::log10(inEnergy / std::max(outEnergy, 0.0));
    return static_cast<float>(db < kMaxReductionDb ? db : kMaxReductionDb);
}

float frameLevelDb(double energy, double windowEnergy) noexcept {
    const double power = energy / windowEnergy;
    if (!(power >= kSilentPower) || !std::isfinite(power)) return kFloorDb;
    return static_cast<float>(10.0 * std::log10(power));
}

SpectralAnalyzer::SpectralAnalyzer(const AnalyzerRings& feed) : rings(feed) {
    std::fill(std::begin(bandIn), std::end(bandIn), kFloorDb);
    std::fill(std::begin(bandOut), std::end(bandOut), kFloorDb);
    window[0] = 0.0f;
    for (int i = 1; i < kFftSize; ++i) {
        window[i] = (1.0f - std::cos(static_cast<float>(i) * kTwoPiOverFrame)) / 16384.0f;
        windowEnergy += static_cast<double>(window[i]) * static_cast<double>(window[i]);
    }
    prepare(44100.0);
}

void SpectralAnalyzer::prepare(double rate) noexcept {
    if (!(rate > 0.0 && rate <= static_cast<double>(FLT_MAX))) return;
    const float sr = static_cast<float>(rate);
    if (!(sr > 0.0f)) return;
    sampleRate.store(sr, std::memory_order_relaxed);

    const float top = 0.5f * sr < 20000.0f ? 0.5f * sr : 20000.0f;
    const float l0 = 1.30103f; // log10(20)
    const float step = (std::log10(top) - l0) / static_cast<float>(kBands);
    const float binHz = sr / static_cast<float>(kFftSize);
    for (int k = 0; k < kBands; ++k) {
        const float lo = std::pow(10.0f, l0 + static_cast<float>(k) * step);
        const float hi = std::pow(10.0f, l0 + static_cast<float>(k + 1) * step);
        const int first = std::max(1, static_cast<int>(std::trunc(clampBin(lo / binHz))));
        const int end = static_cast<int>(std::ceil(clampBin(hi / binHz)));
        bandLo[k].store(first, std::memory_order_relaxed);
        bandHi[k].store(first < end ? end : std::min(first + 1, kBins), std::memory_order_relaxed);
    }
}

bool SpectralAnalyzer::analyseRing(const float* ring, std::uint32_t written, std::uint32_t& read,
                                   float* frame, float* spectrum, double& frameEnergy) noexcept {
    constexpr auto maxBacklog = static_cast<std::uint32_t>(kMaxBacklog);
    constexpr auto hop = static_cast<std::uint32_t>(kHop);
    if (backlog(written, read) > maxBacklog) read = written - maxBacklog;
    bool hadHop = false;
    while (backlog(written, read) >= hop) {
        // Slide the frame by one hop; it keeps raw samples, so consecutive frames overlap by half.
        std::memmove(frame, frame + kHop, sizeof(float) * kHop);
        AnalyzerRings::copy(ring, read, frame + kHop, kHop);
        read += hop;

        // The transform windows the frame as it reads it; the energy sums the same windowed samples.
        double energy = 0.0;
        for (int i = 0; i < kFftSize; ++i) {
            const float w = frame[i] * window[i];
            energy += static_cast<double>(w) * static_cast<double>(w);
        }
        frameEnergy = energy;
        fft.forwardWindowed(frame, window, fftRe, fftIm);

        // The window carries 1/8192, so twice the plain DFT magnitude is |sum x hann e^-jwn| / 4096:
        // a full-scale sine centred on a bin reads 0.25 there.
        for (int i = 0; i < kBins; ++i) {
            float mag = 2.0f * std::sqrt(fftRe[i] * fftRe[i] + fftIm[i] * fftIm[i]);
            if (mag > kMaxMagnitude) mag = kMaxMagnitude;
            if (mag > 1e-10f)
                spectrum[i] = 14.0f * std::log10(mag) + 0.3f * spectrum[i];
            else // silence and NaN: decay towards the -100 dB floor
                spectrum[i] = 0.3f * spectrum[i] - 70.0f;
        }
        hadHop = true;
    }
    return hadHop;
}

void SpectralAnalyzer::updateBands(const float* spectrum, float* band) noexcept {
    for (int k = 0; k < kBands; ++k) {
        // Each entry is read once: a table rewritten meanwhile may mix old and new entries, which
        // the checks below keep within the spectrum.
        const int lo = bandLo[k].load(std::memory_order_relaxed);
        const int hi = bandHi[k].load(std::memory_order_relaxed);
        float t = kFloorDb;
        if (lo >= 1 && lo < kBins && lo < hi) {
            const int end = std::min(hi, kBins);
            float sum = 0.0f;
            float peak = kFloorDb;
            for (int i = lo; i < end; ++i) {
                const float a = std::exp(spectrum[i] * kAmplitudePerDb);
                sum += a * a;
                peak = std::max(peak, spectrum[i]);
            }
            const float n = static_cast<float>(end - lo);
            t = 7.0f * std::log10(std::sqrt(sum / n) + 1e-10f) + 0.3f * peak;
        }
        const float old = band[k];
        band[k] = t > old ? 0.7f * t + 0.3f * old : 0.9f * old + 0.1f * t;
    }
}

void SpectralAnalyzer::process() noexcept {
    callCounter += 1;
    if (callCounter <= 1) return;
    callCounter = 0;

    // One acquiring read per ring: the samples before the count are then visible, and the number of
    // hops of this call is fixed however much the writer appends meanwhile.
    const std::uint32_t writtenIn = rings.writeIn.load(std::memory_order_acquire);
    const std::uint32_t writtenOut = rings.writeOut.load(std::memory_order_acquire);
    const bool hopIn = analyseRing(rings.ringIn, writtenIn, readIn, frameIn, specIn, frameEnergyIn);
    const bool hopOut = analyseRing(rings.ringOut, writtenOut, readOut, frameOut, specOut, frameEnergyOut);
    if (!hopIn && !hopOut) return;

    if (hopIn) updateBands(specIn, bandIn);
    if (hopOut) updateBands(specOut, bandOut);

    for (int k = 0; k < kBands; ++k)
        bandDiff[k] = bandIn[k] - bandOut[k];

    std::memcpy(bandHistory[historyRow], bandOut, sizeof(bandOut));
    historyRow = (historyRow + 1) % kHistoryRows;
    if (historyCount < kHistoryRows) ++historyCount;

    // The levels and the reduction from the same frames' energies: where the output is the quieter,
    // the levels lie the reduction apart.
    levelIn[levelIndex] = frameLevelDb(frameEnergyIn, windowEnergy);
    levelOut[levelIndex] = frameLevelDb(frameEnergyOut, windowEnergy);
    reduction[levelIndex] = frameReductionDb(frameEnergyIn, frameEnergyOut);
    levelIndex = (levelIndex + 1) % kLevelEntries;
    if (levelCount < kLevelEntries) ++levelCount;

    const float bands = static_cast<float>(kBands);
    float sumIn = 0.0f;
    float sumOut = 0.0f;
    for (int k = 0; k < kBands; ++k) {
        sumIn += bandIn[k];
        sumOut += bandOut[k];
    }
    const float meanIn = sumIn / bands;
    const float meanOut = sumOut / bands;
    float a = 33.0f / smoothingMs;
    if (!(a >= 0.01f)) a = 0.01f; // NaN and negative time constants take the slowest smoothing
    if (a > 1.0f) a = 1.0f;
    const float b = 1.0f - a;
    for (int k = 0; k < kBands; ++k) {
        shapeIn[k] = b * shapeIn[k] + a * (bandIn[k] - meanIn);
        shapeOut[k] = b * shapeOut[k] + a * (bandOut[k] - meanOut);
        shapeDiff[k] = shapeOut[k] - shapeIn[k];
    }
}
