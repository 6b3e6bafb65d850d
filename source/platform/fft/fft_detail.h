// Inside the real transform: its constant tables and the kernels that run it, one per width of vector.
// Private to source/platform/fft.
#pragma once

namespace platform::fft_detail {

constexpr int kSize = 4096;         // real samples
constexpr int kHalf = kSize / 2;    // points of the complex transform
constexpr int kQuarter = kHalf / 4; // butterflies of a radix-4 pass
constexpr int kEighth = kHalf / 8;  // butterflies of the radix-8 pass
// The radix-4 passes after the first one, by the length of the sub-transforms they start from.
constexpr int kRadix4Passes = 4;
constexpr int kPassSpan[kRadix4Passes] = {8, 32, 128, 512};
// Floats beyond kHalf in each half of the work buffer, for the reversed loads of the real split.
constexpr int kWorkPad = 16;

// Twiddle factors in single precision, worked out in double.
struct Tables {
    // Radix-4 pass p, sub-transform length s = kPassSpan[p]: w^(q k) with w = e^(-2 pi i / (4 s)), at
    // [offset[p] + (q - 1) s + k] for q = 1..3 and k < s.
    int offset[kRadix4Passes];
    float passRe[3 * (8 + 32 + 128 + 512)];
    float passIm[3 * (8 + 32 + 128 + 512)];
    // The real split: -1/2 i e^(-2 pi i k / kSize) for k < kHalf.
    float splitRe[kHalf];
    float splitIm[kHalf];

    Tables();
};

// What a transform reads: x[n] = a[n]; with a window, a[n] w[n]; with a window and b, the mean of a and b
// times the window, ((a[n] + b[n]) * 0.5) w[n] (each product rounded in this order).
struct Input {
    const float* a = nullptr;
    const float* b = nullptr;
    const float* window = nullptr;
};

// The whole transform: kSize real samples from `in` into bins 0..kHalf of `re` and `im`. `work` holds
// 2 (kHalf + kWorkPad) floats; `re` and `im` serve as work space as well, kHalf + 1 floats each.
using Forward = void (*)(const Tables& tables, const Input& in, float* work, float* re, float* im);

// Four lanes of plain vector arithmetic: every processor (SSE2 on x86-64).
void forwardFourLanes(const Tables& tables, const Input& in, float* work, float* re, float* im);

// Eight lanes of 256-bit vectors (x86-64 with AVX2), where the compiler and the platform allow it: GCC
// on x86-64 outside Windows, whose 64-bit ABI keeps the stack at 16 bytes, less than the compiler needs
// for spilling 256-bit vectors.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(_WIN32)
#define TAVIX_FFT_HAS_EIGHT_LANES 1
void forwardEightLanes(const Tables& tables, const Input& in, float* work, float* re, float* im);
bool processorHasEightLanes();
#else
#define TAVIX_FFT_HAS_EIGHT_LANES 0
#endif

} // namespace platform::fft_detail
