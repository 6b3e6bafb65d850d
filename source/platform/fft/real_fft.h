// The forward real transform of the analysis: 4096 points, single precision, our own code.
#pragma once

namespace platform {

namespace fft_detail {
struct Tables;
struct Input;
} // namespace fft_detail

// An unnormalised forward real DFT of 4096 points:
//     X[k] = sum over n of x[n] e^(-2 pi i k n / 4096),  k = 0 .. 2048.
// The constant tables are built once per process (when the first transform is made) and shared; each
// object holds only its work buffer. forward() allocates nothing, takes no lock and makes no system
// call, so it may run on the audio thread. One object must not run two transforms at once.
//
// The object picks its code path when it is made: eight lanes of 256-bit vectors where the processor
// has them (and the build allows them), else four lanes of plain vector arithmetic. Both give the same
// bins to the bit.
class RealFft {
public:
    static constexpr int kSize = 4096;
    // Number of output bins, kSize / 2 + 1.
    static constexpr int kBins = kSize / 2 + 1;

    enum class Path {
        FourLanes,  // every processor
        EightLanes, // 256-bit vectors (AVX2)
    };

    RealFft();
    // Asks for a code path; EightLanes where it is not available gives FourLanes.
    explicit RealFft(Path path);
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    static constexpr int size() { return kSize; }
    static constexpr int binCount() { return kBins; }
    Path path() const { return mPath; }
    // The widest path this build offers on this processor. Sanitizer builds take the four lanes always.
    static Path bestPath();

    // Transforms kSize real samples from `in` into kBins bins: the real parts in `re`, the imaginary
    // parts in `im`, bin 0 (DC) first and bin kSize/2 (Nyquist) last, in natural order; the imaginary
    // parts of both are 0. `in` may not overlap `re` or `im`. Neither needs any alignment.
    void forward(const float* in, float* re, float* im) noexcept;
    // The same for x[n] = in[n] * window[n], without a windowed copy of the input.
    void forwardWindowed(const float* in, const float* window, float* re, float* im) noexcept;
    // The same for the mean of two signals, x[n] = ((a[n] + b[n]) * 0.5f) * window[n].
    void forwardWindowedMean(const float* a, const float* b, const float* window, float* re,
                             float* im) noexcept;

private:
    // Two halves of kSize / 2 points and a little room beyond each.
    static constexpr int kWorkFloats = 2 * (kSize / 2 + 16);

    void run(const fft_detail::Input& input, float* re, float* im) noexcept;

    Path mPath;
    const fft_detail::Tables* mTables;
    void (*mForward)(const fft_detail::Tables&, const fft_detail::Input&, float*, float*, float*);
    alignas(32) float mWork[kWorkFloats];
};

} // namespace platform
