// Second-order filter sections in transposed direct form II and short cascades of them.
#pragma once

#include <cmath>
#include <cstdint>

namespace tavix {

// One section, a0 normalised to 1. The default passes its input through.
//   y  = b0 x + z1
//   z1 = (b1 x + z2) - a1 y
//   z2 = b2 x - a2 y
// in single precision; every product but b2 x is fused with the addition that follows it.
struct Biquad {
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float z1 = 0.0f;
    float z2 = 0.0f;

    float process(float x) {
        const float y = std::fma(b0, x, z1);
        z1 = std::fma(-a1, y, std::fma(b1, x, z2));
        z2 = std::fma(-a2, y, b2 * x);
        return y;
    }
};

struct BiquadCascade {
    static constexpr int kMaxSections = 4;

    Biquad sections[kMaxSections];
    std::int32_t count = 0;

    float process(float x) {
        for (int i = 0; i < count; ++i)
            x = sections[i].process(x);
        return x;
    }
    void clearState() {
        for (int i = 0; i < count; ++i)
            sections[i].z1 = sections[i].z2 = 0.0f;
    }
};

} // namespace tavix
