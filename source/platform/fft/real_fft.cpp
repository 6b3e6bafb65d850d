#include "platform/fft/real_fft.h"

#include <kiss_fftr.h>

#include <cstddef>
#include <new>
#include <stdexcept>

namespace platform {

struct RealFft::State {
    kiss_fftr_cfg cfg = nullptr;
    kiss_fft_cpx* spectrum = nullptr; // binCount() values
};

bool RealFft::isSupportedSize(int size) {
    if (size < 2 || size % 2 != 0) return false;
    // The real transform runs a complex transform of size / 2 points; KissFFT has fixed butterflies
    // for the radices 2, 3, 4 and 5 and needs heap scratch for any other factor.
    int n = size / 2;
    for (int radix : {2, 3, 5}) {
        while (n % radix == 0)
            n /= radix;
    }
    return n == 1;
}

RealFft::RealFft(int size) : mSize(size), mState(nullptr) {
    if (!isSupportedSize(size)) throw std::invalid_argument("RealFft: unsupported transform size");
    mState = new State;
    mState->cfg = kiss_fftr_alloc(size, 0, nullptr, nullptr);
    mState->spectrum = static_cast<kiss_fft_cpx*>(
        KISS_FFT_MALLOC(sizeof(kiss_fft_cpx) * static_cast<std::size_t>(binCount())));
    if (mState->cfg == nullptr || mState->spectrum == nullptr) {
        kiss_fftr_free(mState->cfg);
        KISS_FFT_FREE(mState->spectrum);
        delete mState;
        throw std::bad_alloc();
    }
}

RealFft::~RealFft() {
    kiss_fftr_free(mState->cfg);
    KISS_FFT_FREE(mState->spectrum);
    delete mState;
}

void RealFft::forward(const float* in, float* re, float* im) noexcept {
    kiss_fftr(mState->cfg, in, mState->spectrum);
    const kiss_fft_cpx* bins = mState->spectrum;
    const int count = binCount();
    for (int k = 0; k < count; ++k) {
        re[k] = bins[k].r;
        im[k] = bins[k].i;
    }
}

} // namespace platform
