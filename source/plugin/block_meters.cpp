#include "plugin/block_meters.h"

#include <algorithm>
#include <cmath>

namespace tavix {

BlockMeters measureBlock(const float* inL, const float* inR, const float* outL, const float* outR, int n) {
    float inPeak = 0.0f, outPeak = 0.0f;
    // The sample with the largest ratio of input to output magnitude, taken only when its ratio
    // exceeds the running one (the earlier sample stays on a tie), starting from the ratio 1.
    float U = 1.0f, X = 1.0f;
    for (int i = 0; i < n; ++i) {
        const float u = std::max(std::fabs(inL[i]), std::fabs(inR[i]));
        const float x = std::max(std::fabs(outL[i]), std::fabs(outR[i]));
        inPeak = std::max(inPeak, u);
        outPeak = std::max(outPeak, x);
        const float u1 = u + 1e-10f;
        const float x1 = x + 1e-10f;
        if (x1 * U < u1 * X) {
            U = u1;
            X = x1;
        }
    }
    BlockMeters m;
    m.inPeakDb = 20.0f * std::log10(inPeak + 1e-10f);
    m.outPeakDb = 20.0f * std::log10(outPeak + 1e-10f);
    m.gainChangeDb = 20.0f * std::log10(X / U);
    return m;
}

} // namespace tavix
