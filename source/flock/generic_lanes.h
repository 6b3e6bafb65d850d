// The four lanes of the engine's chain in plain single-precision arithmetic, for processors without the
// instructions of the wider code path; each multiply-add is fused in software (fusedMultiplyAdd), with
// the bits of the instruction. Private to the flock library (and its tests).
#pragma once

#include <cmath>

#include "flock/fused_multiply_add.h"

namespace tavix::chain {
namespace {

// Each operation is a plain loop over v[0..3], so lane i of a result depends only on lane i of the
// inputs, except in broadcast, pairDup, lane0Of, lane2Of and transpose4, which move values between
// lanes.
struct GenericLanes {
    struct V {
        float v[4];
    };
    // The transient shaper's lanes are these four.
    using Wide = GenericLanes;
    static constexpr int kWidth = 4;
    // Builds a V from f(0)..f(3) in lane order; the element-wise operations below are lambdas
    // passed through it.
    template <class F>
    static V map(F f) {
        V r;
        for (int i = 0; i < 4; ++i)
            r.v[i] = f(i);
        return r;
    }
    static V set1(float a) { return {{a, a, a, a}}; }
    static V load4(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
    static void store4(float* p, V a) {
        for (int i = 0; i < 4; ++i)
            p[i] = a.v[i];
    }
    static V load(const float* p) { return load4(p); }
    static void store(float* p, V a) { store4(p, a); }
    static V add(V a, V b) {
        return map([&](int i) { return a.v[i] + b.v[i]; });
    }
    static V sub(V a, V b) {
        return map([&](int i) { return a.v[i] - b.v[i]; });
    }
    static V mul(V a, V b) {
        return map([&](int i) { return a.v[i] * b.v[i]; });
    }
    static V div(V a, V b) {
        return map([&](int i) { return a.v[i] / b.v[i]; });
    }
    static V fma(V a, V b, V c) {
        return map([&](int i) { return fusedMultiplyAdd(a.v[i], b.v[i], c.v[i]); });
    }
    static V sqrt(V a) {
        return map([&](int i) { return std::sqrt(a.v[i]); });
    }
    // 1/sqrt(q) per lane, but any q below 1e-12, zero and negatives included, gives 1e6 instead of
    // an infinite or undefined value; q = 0.25 gives 2.
    static V panFactor(V q) {
        return map([&](int i) { return q.v[i] < 1e-12f ? 1e6f : 1.0f / std::sqrt(q.v[i]); });
    }
    static V abs(V a) {
        return map([&](int i) { return std::fabs(a.v[i]); });
    }
    // When a is not below b, because equal or because either is NaN, b is taken, the same rule as
    // lessSelect.
    static V min(V a, V b) {
        return map([&](int i) { return a.v[i] < b.v[i] ? a.v[i] : b.v[i]; });
    }
    static V lessSelect(V a, V b, V x, V y) {
        return map([&](int i) { return a.v[i] < b.v[i] ? x.v[i] : y.v[i]; });
    }
    static V copySign(V m, V s) {
        return map([&](int i) { return std::copysign(m.v[i], s.v[i]); });
    }
    // Writes the exponents into e and returns the mantissas; x = 8 gives 0.5 with e = 4, since 8 =
    // 0.5 * 2^4.
    static V splitExponent(V x, V& e) {
        V m;
        for (int i = 0; i < 4; ++i) {
            int exponent = 0;
            m.v[i] = std::frexp(x.v[i], &exponent);
            e.v[i] = static_cast<float>(exponent);
        }
        return m;
    }
    // The cast truncates toward zero, so only whole n give an exact power; n = 3 gives 8.
    static V pow2(V n) {
        return map([&](int i) { return std::ldexp(1.0f, static_cast<int>(n.v[i])); });
    }
    template <int j>
    static V broadcast(V a) {
        return set1(a.v[j]);
    }
    template <int j>
    static V pairDup(V a, V b) {
        return {{a.v[j], a.v[j], b.v[j], b.v[j]}};
    }
    static V lane0Of(V s0, V s1, V s2, V s3) { return {{s0.v[0], s1.v[0], s2.v[0], s3.v[0]}}; }
    static V lane2Of(V s0, V s1, V s2, V s3) { return {{s0.v[2], s1.v[2], s2.v[2], s3.v[2]}}; }
    // Every row is read into t before any is written back, since writing in place would overwrite
    // lanes still to be read; afterwards row i holds lane i of each old row.
    static void transpose4(V& s0, V& s1, V& s2, V& s3) {
        V* rows[4] = {&s0, &s1, &s2, &s3};
        V t[4];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                t[i].v[j] = rows[j]->v[i];
        for (int i = 0; i < 4; ++i)
            *rows[i] = t[i];
    }
    // Any NaN lane makes the result false, while +0 and -0 compare equal.
    static bool equal(V a, V b) {
        for (int i = 0; i < 4; ++i)
            if (!(a.v[i] == b.v[i])) return false;
        return true;
    }
    static bool anyAbove(V a, float t) {
        for (float x : a.v)
            if (std::fabs(x) > t) return true;
        return false;
    }
};

} // namespace
} // namespace tavix::chain
