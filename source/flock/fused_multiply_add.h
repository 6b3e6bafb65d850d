// A single-precision fused multiply-add, a * b + c rounded once, in plain double-precision
// arithmetic: the engine's chain on processors without the instruction must give the bits the
// instruction gives. The C library's fmaf cannot be relied on for that everywhere: some runtimes
// round the product first.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tavix {

inline float fusedMultiplyAdd(float a, float b, float c) {
    // The product of two floats is exact in a double (48 significant bits of 53).
    const double product = static_cast<double>(a) * static_cast<double>(b);
    const double addend = static_cast<double>(c);
    double sum = product + addend;
    if (!std::isfinite(sum)) return static_cast<float>(sum);
    // The sum's rounding error (two-sum, exact). Where it is not zero, the sum is rounded to odd (its
    // last bit set, towards the exact value): a double rounded to odd, with 29 bits more than a float,
    // rounds to the correctly rounded float of the exact value.
    const double addendPart = sum - product;
    const double error = (product - (sum - addendPart)) + (addend - addendPart);
    if (error != 0.0) {
        std::uint64_t bits;
        std::memcpy(&bits, &sum, sizeof bits);
        if ((bits & 1u) == 0u) {
            // Away from zero when the exact value lies beyond the sum, towards zero otherwise.
            bits += ((error > 0.0) == (sum > 0.0)) ? 1u : std::uint64_t(-1);
            std::memcpy(&sum, &bits, sizeof sum);
        }
    }
    return static_cast<float>(sum);
}

} // namespace tavix
