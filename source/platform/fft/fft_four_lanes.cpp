// The transform on four lanes of plain vector arithmetic, for every processor.
#include "platform/fft/fft_kernel.h"

namespace platform::fft_detail {

void forwardFourLanes(const Tables& tables, const Input& in, float* work, float* re, float* im) {
    Kernel<4>::forward(tables, in, work, re, im);
}

} // namespace platform::fft_detail
