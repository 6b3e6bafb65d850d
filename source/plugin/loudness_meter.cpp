#include "plugin/loudness_meter.h"

#include <algorithm>
#include <cmath>

namespace tavix {

namespace {

// Sample rates outside this range cannot be real; they size the history as an unknown rate would.
constexpr double kMinRate = 1.0;
constexpr double kMaxRate = 3.0e6;

inline float runStage(LoudnessMeter::Biquad& f, float x) {
    const float y = f.b0 * x + f.z1;
    f.z1 = f.b1 * x - f.a1 * y + f.z2;
    f.z2 = f.b2 * x - f.a2 * y;
    return y;
}

} // namespace

void LoudnessMeter::prepare(double sampleRate) {
    const bool plausible = sampleRate >= kMinRate && sampleRate <= kMaxRate;
    const double fs = plausible ? sampleRate : 48000.0;
    historyLength = plausible ? std::max(1, static_cast<int>(std::ceil(3.0 * sampleRate))) : 144000;

    history.assign(static_cast<std::size_t>(historyLength), SampleMs{});
    writeIndex = 0;
    full = false;
    sumLeft = 0.0;
    sumRight = 0.0;

    constexpr double kPi = 3.14159265358979323846;
    Biquad sh;
    {
        const double A = 1.2589254117941673;
        const double f0 = std::min(1681.0, 0.49 * fs);
        const double w = 2.0 * kPi * f0 / fs;
        const double c = std::cos(w);
        const double k = 1.5867737153067338 * std::sin(w);
        const double a0 = (A + 1.0) - (A - 1.0) * c + k;
        sh.b0 = static_cast<float>(A * ((A + 1.0) + (A - 1.0) * c + k) / a0);
        sh.b1 = static_cast<float>(-2.0 * A * ((A - 1.0) + (A + 1.0) * c) / a0);
        sh.b2 = static_cast<float>(A * ((A + 1.0) + (A - 1.0) * c - k) / a0);
        sh.a1 = static_cast<float>(2.0 * ((A - 1.0) - (A + 1.0) * c) / a0);
        sh.a2 = static_cast<float>(((A + 1.0) - (A - 1.0) * c - k) / a0);
    }
    Biquad hp;
    {
        const double f0 = std::min(38.0, 0.49 * fs);
        const double w = 2.0 * kPi * f0 / fs;
        const double c = std::cos(w);
        const double alpha = std::sin(w); // sin w / (2 Q) with Q = 0.5
        const double a0 = 1.0 + alpha;
        hp.b0 = static_cast<float>((1.0 + c) / 2.0 / a0);
        hp.b1 = static_cast<float>(-(1.0 + c) / a0);
        hp.b2 = hp.b0;
        hp.a1 = static_cast<float>(-2.0 * c / a0);
        hp.a2 = static_cast<float>((1.0 - alpha) / a0);
    }
    shelf[0] = shelf[1] = sh;
    highPass[0] = highPass[1] = hp;
    prepared = true;
}

void LoudnessMeter::reset() {
    for (Biquad* f : {&shelf[0], &shelf[1], &highPass[0], &highPass[1]})
        f->z1 = f->z2 = 0.0f;
    writeIndex = 0;
    full = false;
    sumLeft = 0.0;
    sumRight = 0.0;
    std::fill(history.begin(), history.end(), SampleMs{});
}

void LoudnessMeter::process(const float* left, const float* right, int n) {
    if (!prepared || historyLength <= 0) return;
    SampleMs* hist = history.data();
    for (int i = 0; i < n; ++i) {
        const float yl = runStage(highPass[0], runStage(shelf[0], left[i]));
        const float yr = runStage(highPass[1], runStage(shelf[1], right[i]));
        const float wl = yl * yl;
        const float wr = yr * yr;
        SampleMs& e = hist[writeIndex];
        sumLeft += static_cast<double>(wl) - static_cast<double>(e.left);
        sumRight += static_cast<double>(wr) - static_cast<double>(e.right);
        e.left = wl;
        e.right = wr;
        if (++writeIndex == historyLength) {
            writeIndex = 0;
            full = true;
        }
    }
    const std::int32_t count = full ? historyLength : writeIndex;
    if (count == 0) return;
    const double mean = (sumLeft + sumRight) / static_cast<double>(count);
    const float value =
        mean < 1e-12 ? -70.0f : static_cast<float>(std::max(-70.0, 10.0 * std::log10(mean) - 0.691));
    lufs.store(value, std::memory_order_relaxed);
}

} // namespace tavix
