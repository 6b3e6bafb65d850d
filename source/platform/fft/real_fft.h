// Forward real FFT behind a small interface of our own, so that the transform library can be swapped
// and its types never reach the code that uses it.
#pragma once

namespace platform {

// An unnormalised forward real DFT of a fixed even size N:
//     X[k] = sum over n of x[n] e^(-2 pi i k n / N),  k = 0 .. N/2.
// All memory is taken at construction; forward() allocates nothing, takes no lock and makes no system
// call, so it may run on the audio thread. One object must not run two transforms at once.
class RealFft {
public:
    // size: even, at least 2, with no prime factor other than 2, 3 and 5 (other sizes would make the
    // transform allocate). Throws std::invalid_argument for any other size, std::bad_alloc when the
    // state cannot be allocated.
    explicit RealFft(int size);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    int size() const { return mSize; }
    // Number of output bins, size / 2 + 1.
    int binCount() const { return mSize / 2 + 1; }

    // True when the transform of this size allocates nothing while it runs.
    static bool isSupportedSize(int size);

    // Transforms size() real samples from `in` into binCount() bins: the real parts in `re`, the
    // imaginary parts in `im`, bin 0 (DC) first and bin size()/2 (Nyquist) last, in natural order.
    // `in` may not overlap `re` or `im`.
    void forward(const float* in, float* re, float* im) noexcept;

private:
    struct State;
    int mSize;
    State* mState;
};

} // namespace platform
