// The transient shaper's logarithm, exponential and hyperbolic tangent on the lanes against the values
// in double precision, over the ranges the shaper uses and well beyond.
#include "flock/lane_math.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>
#include <immintrin.h>

#include "flock/generic_lanes.h"

namespace {

using Lanes = tavix::chain::GenericLanes;

// The largest relative difference of f on the lanes from the reference over the arguments.
double worstRelativeError(const std::vector<float>& args, const std::function<Lanes::V(Lanes::V)>& f,
                          const std::function<double(double)>& reference, float* worstArg) {
    double worst = 0.0;
    for (std::size_t i = 0; i + 4 <= args.size(); i += 4) {
        float out[4];
        Lanes::store4(out, f(Lanes::load4(&args[i])));
        for (int j = 0; j < 4; ++j) {
            const double want = reference(args[i + j]);
            const double err =
                want == 0.0 ? std::fabs(double(out[j])) : std::fabs(out[j] - want) / std::fabs(want);
            if (err > worst) {
                worst = err;
                *worstArg = args[i + j];
            }
        }
    }
    return worst;
}

// n arguments spread evenly over [lo, hi], plus the given extra ones.
std::vector<float> spread(double lo, double hi, int n, std::vector<float> extra = {}) {
    std::vector<float> v = std::move(extra);
    for (int i = 0; i < n; ++i)
        v.push_back(static_cast<float>(lo + (hi - lo) * i / (n - 1)));
    while (v.size() % 4 != 0)
        v.push_back(static_cast<float>(hi));
    return v;
}

TEST(LaneMath, Log10WithinAMillionthOfTheTrueValue) {
    // Ratios of the detector's envelopes: 1e-20 .. 1e20, and closely around 1 where the result is small.
    std::vector<float> args;
    for (float e : spread(-20.0, 20.0, 200001))
        args.push_back(std::pow(10.0f, e));
    for (float d : spread(-1e-3, 1e-3, 20001))
        args.push_back(1.0f + d);
    for (int k = -64; k <= 64; ++k)
        args.push_back(std::nextafter(1.0f, k < 0 ? 0.0f : 2.0f) + float(k) * 1.2e-7f);
    args.push_back(1.0f);
    while (args.size() % 4 != 0)
        args.push_back(1.0f);
    float at = 0.0f;
    const double worst = worstRelativeError(
        args, [](Lanes::V x) { return tavix::lanemath::log10<Lanes>(x); },
        [](double x) { return std::log10(x); }, &at);
    EXPECT_LT(worst, 1e-6) << "at " << at;
    float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Lanes::store4(one, tavix::lanemath::log10<Lanes>(Lanes::load4(one)));
    EXPECT_EQ(one[0], 0.0f);
}

TEST(LaneMath, TanhWithinAMillionthOfTheTrueValue) {
    std::vector<float> extra = {0.0f,   1e-30f,  -1e-20f, 1e-7f, 0.6249999f,
                                0.625f, -0.625f, 9.0f,    50.0f, -1e4f};
    const std::vector<float> args = spread(-12.0, 12.0, 400001, extra);
    float at = 0.0f;
    const double worst = worstRelativeError(
        args, [](Lanes::V x) { return tavix::lanemath::tanh<Lanes>(x); },
        [](double x) { return std::tanh(x); }, &at);
    EXPECT_LT(worst, 1e-6) << "at " << at;
    const std::vector<float> small = spread(-1e-3, 1e-3, 20001);
    EXPECT_LT(worstRelativeError(
                  small, [](Lanes::V x) { return tavix::lanemath::tanh<Lanes>(x); },
                  [](double x) { return std::tanh(x); }, &at),
              1e-6)
        << "at " << at;
}

TEST(LaneMath, Pow10WithinAMillionthOfTheTrueValue) {
    // The shaper's gains lie within +-6 dB (0.3 as the power); the function holds far beyond.
    for (double range : {0.3, 30.0}) {
        SCOPED_TRACE(range);
        const std::vector<float> args = spread(-range, range, 200001, {0.0f, 1e-8f, -1e-8f});
        float at = 0.0f;
        const double worst = worstRelativeError(
            args, [](Lanes::V x) { return tavix::lanemath::pow10<Lanes>(x); },
            [](double x) { return std::pow(10.0, x); }, &at);
        EXPECT_LT(worst, 1e-6) << "at " << at;
    }
}

// The instruction's fused multiply-add, one float.
__attribute__((target("fma"))) float instructionFma(float a, float b, float c) {
    return _mm_cvtss_f32(_mm_fmadd_ss(_mm_set_ss(a), _mm_set_ss(b), _mm_set_ss(c)));
}

std::uint32_t bitsOf(float x) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// The lanes without the instruction must give its bits (a C runtime's fmaf may round the product
// first), over random operands of every scale, cancellations, ties and the special values.
TEST(LaneMath, FusedMultiplyAddGivesTheInstructionsBits) {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "this processor has no fused multiply-add";
    std::vector<float> a, b, c;
    std::uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    const auto randomFloat = [&](int maxExponent) {
        const float mantissa = static_cast<float>(next() >> 8) / 16777216.0f + 0.5f;
        const int exponent =
            static_cast<int>(next() % static_cast<std::uint32_t>(2 * maxExponent + 1)) - maxExponent;
        return (next() & 1u ? -1.0f : 1.0f) * std::ldexp(mantissa, exponent);
    };
    for (int i = 0; i < 200000; ++i) {
        const int scale = i % 3 == 0 ? 4 : (i % 3 == 1 ? 24 : 120);
        a.push_back(randomFloat(scale));
        b.push_back(randomFloat(scale));
        // Every fourth addend cancels most of the product, where a rounded product goes wrong most.
        c.push_back(i % 4 == 0 ? -a.back() * b.back() * (1.0f + randomFloat(0) * 1e-6f) : randomFloat(scale));
    }
    const float inf = std::numeric_limits<float>::infinity(),
                denormal = std::numeric_limits<float>::denorm_min();
    const float specials[][3] = {{1.0f + 0x1p-23f, 1.0f - 0x1p-23f, -1.0f}, // the product's low bits alone
                                 {0x1p-12f + 0x1p-23f, 0x1p12f, 0x1p-30f},
                                 {3.0f, 1e38f, -3e38f},
                                 {1e38f, 10.0f, 0.0f},
                                 {-0.0f, 1.0f, 0.0f},
                                 {denormal, 0.5f, denormal},
                                 {inf, 0.0f, 1.0f},
                                 {inf, 1.0f, -inf},
                                 {2.0f, 3.0f, inf}};
    for (const auto& s : specials) {
        a.push_back(s[0]);
        b.push_back(s[1]);
        c.push_back(s[2]);
    }
    while (a.size() % 4 != 0) {
        a.push_back(1.0f);
        b.push_back(1.0f);
        c.push_back(1.0f);
    }
    int mismatches = 0;
    for (std::size_t i = 0; i < a.size(); i += 4) {
        float out[4];
        Lanes::store4(out, Lanes::fma(Lanes::load4(&a[i]), Lanes::load4(&b[i]), Lanes::load4(&c[i])));
        for (std::size_t j = 0; j < 4; ++j) {
            const float want = instructionFma(a[i + j], b[i + j], c[i + j]);
            const bool same = bitsOf(out[j]) == bitsOf(want) || (std::isnan(out[j]) && std::isnan(want));
            if (!same && ++mismatches <= 5)
                ADD_FAILURE() << a[i + j] << " * " << b[i + j] << " + " << c[i + j] << ": " << out[j]
                              << " instead of " << want;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace
