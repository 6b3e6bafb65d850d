/*
 * Builds the constant tables the transform reads and sends each public call through the code path
 * the object fixed when it was made. The constructor stores a function pointer once, so run() is
 * one indirect call with no branch on the path. The three entry points differ only in which Input
 * fields they fill. All objects share one Tables through a function-local static.
 */
#include "platform/fft/real_fft.h"

#include <cmath>

#include "platform/fft/fft_detail.h"

namespace platform {

namespace fft_detail {

Tables::Tables() {
    const double twoPi = 2.0 * 3.14159265358979323846;
    int at = 0;
    for (int p = 0; p < kRadix4Passes; ++p) {
        const int span = kPassSpan[p];
        // offset[p] marks where pass p begins; inside it the sets for q = 1, 2, 3 follow each
        // other, each span entries long.
        offset[p] = at;
        for (int q = 1; q <= 3; ++q) {
            for (int k = 0; k < span; ++k) {
                // For q = 1 and k = 0 the angle is 0, so the entry is 1 + 0i.
                const double angle = -twoPi * q * k / (4.0 * span);
                passRe[at] = static_cast<float>(std::cos(angle));
                passIm[at] = static_cast<float>(std::sin(angle));
                ++at;
            }
        }
    }
    for (int k = 0; k < kHalf; ++k) {
        const double angle = twoPi * k / kSize;
        splitRe[k] = static_cast<float>(-0.5 * std::sin(angle));
        // For k = 0 the pair is (0, -0.5).
        splitIm[k] = static_cast<float>(-0.5 * std::cos(angle));
    }
}

namespace {

const Tables& sharedTables() {
    // Built on the first call only; C++ makes that initialisation safe when two threads create
    // transforms at once.
    static const Tables tables;
    return tables;
}

} // namespace

} // namespace fft_detail

static_assert(RealFft::kSize == fft_detail::kSize);
static_assert(RealFft::kBins == fft_detail::kHalf + 1);

RealFft::RealFft() : RealFft(bestPath()) {}

// Starts on four lanes and switches only when eight were asked for, compiled in and present on the
// processor.
RealFft::RealFft(Path path) : mPath(Path::FourLanes), mTables(&fft_detail::sharedTables()) {
    mForward = fft_detail::forwardFourLanes;
#if TAVIX_FFT_HAS_EIGHT_LANES
    if (path == Path::EightLanes && fft_detail::processorHasEightLanes()) {
        mPath = Path::EightLanes;
        mForward = fft_detail::forwardEightLanes;
    }
#else
    (void)path;
#endif
}

RealFft::Path RealFft::bestPath() {
    // Sanitizer builds check the code every processor runs.
#if TAVIX_FFT_HAS_EIGHT_LANES && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (fft_detail::processorHasEightLanes()) return Path::EightLanes;
#endif
    return Path::FourLanes;
}

void RealFft::run(const fft_detail::Input& input, float* re, float* im) noexcept {
    static_assert(kWorkFloats == 2 * (fft_detail::kHalf + fft_detail::kWorkPad));
    mForward(*mTables, input, mWork, re, im);
}

void RealFft::forward(const float* in, float* re, float* im) noexcept {
    // A null second signal and a null window ask for the plain transform.
    run({in, nullptr, nullptr}, re, im);
}

void RealFft::forwardWindowed(const float* in, const float* window, float* re, float* im) noexcept {
    run({in, nullptr, window}, re, im);
}

void RealFft::forwardWindowedMean(const float* a, const float* b, const float* window, float* re,
                                  float* im) noexcept {
    run({a, b, window}, re, im);
}

} // namespace platform
