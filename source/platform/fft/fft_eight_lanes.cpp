// The transform on eight lanes of 256-bit vectors, for processors with AVX2. The transform calls it only
// after checking the processor when it is made.
#include "platform/fft/fft_detail.h"

#if TAVIX_FFT_HAS_EIGHT_LANES

// Only the code below this point is compiled for the wider instruction set; every header above is
// compiled for the baseline, so no shared inline function can be emitted with instructions that an
// older processor lacks.
#include <cstddef>
#include <cstring>
#include <utility>

#pragma GCC push_options
#pragma GCC target("avx2")

#include "platform/fft/fft_kernel.h"

namespace platform::fft_detail {

void forwardEightLanes(const Tables& tables, const Input& in, float* work, float* re, float* im) {
    Kernel<8>::forward(tables, in, work, re, im);
}

} // namespace platform::fft_detail

#pragma GCC pop_options

namespace platform::fft_detail {

bool processorHasEightLanes() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

} // namespace platform::fft_detail

#endif
