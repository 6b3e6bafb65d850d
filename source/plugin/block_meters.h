// Peak and gain-change measurement of one processed block, for the editor's meters.
#pragma once

namespace tavix {

struct BlockMeters {
    float inPeakDb = 0.0f;
    float outPeakDb = 0.0f;
    // 0, or the largest reduction of the block from input to output in dB (negative).
    float gainChangeDb = 0.0f;
};

BlockMeters measureBlock(const float* inL, const float* inR, const float* outL, const float* outR, int n);

} // namespace tavix
