// The logarithm, the exponential and the hyperbolic tangent on the four lanes of a vector type, in
// single precision, for the transient shaper. Written once against the lane operations of the engine's
// chain (see engine_chain.h), so that every instruction set computes exactly the same values; each is
// within a few units in the last place of the C library's function (well within 1e-6 relative).
// Private to the flock library.
//
// Besides the operations the chain uses, Lanes provides, lane by lane:
//   abs, min(a, b) = a < b ? a : b, lessSelect(a, b, x, y) = a < b ? x : y,
//   copySign(m, s) = |m| with the sign of s, splitExponent(x, e) = the mantissa of x > 0 in [0.5, 1)
//   with x = mantissa 2^e, and pow2(n) = 2^n for whole n in -126..127.
//
// Everything here has internal linkage (see engine_chain.h).
#pragma once

namespace tavix::lanemath {
namespace {

// Natural logarithm of x > 0 (normal numbers): x = m 2^e with m in [sqrt(1/2), sqrt(2)), then
// log(m) = f - f^2 / 2 + f^3 P(f), f = m - 1, and e log(2) added in two parts.
template <class Lanes>
typename Lanes::V log(typename Lanes::V x) {
    using V = typename Lanes::V;
    V e;
    V m = Lanes::splitExponent(x, e);
    const V one = Lanes::set1(1.0f);
    // Below sqrt(1/2): take 2m - 1 and one power of two less.
    const V small = Lanes::set1(0.707106781186547524f);
    const V f = Lanes::lessSelect(m, small, Lanes::sub(Lanes::add(m, m), one), Lanes::sub(m, one));
    e = Lanes::lessSelect(m, small, Lanes::sub(e, one), e);
    const V z = Lanes::mul(f, f);
    V p = Lanes::set1(7.0376836292e-2f);
    constexpr float kLogTerms[] = {-1.1514610310e-1f, 1.1676998740e-1f, -1.2420140846e-1f, 1.4249322787e-1f,
                                   -1.6668057665e-1f, 2.0000714765e-1f, -2.4999993993e-1f, 3.3333331174e-1f};
    for (float c : kLogTerms)
        p = Lanes::fma(p, f, Lanes::set1(c));
    V y = Lanes::mul(Lanes::mul(p, f), z);
    y = Lanes::fma(e, Lanes::set1(-2.12194440e-4f), y);
    y = Lanes::fma(z, Lanes::set1(-0.5f), y);
    const V r = Lanes::add(f, y);
    return Lanes::fma(e, Lanes::set1(0.693359375f), r);
}

template <class Lanes>
typename Lanes::V log10(typename Lanes::V x) {
    return Lanes::mul(log<Lanes>(x), Lanes::set1(0.434294481903251827651f));
}

// e^x for |x| up to 88: x = n log(2) + r with |r| <= log(2) / 2, e^r = 1 + r + r^2 P(r), times 2^n.
template <class Lanes>
typename Lanes::V exp(typename Lanes::V x) {
    using V = typename Lanes::V;
    const V limit = Lanes::set1(88.0f);
    x = Lanes::min(limit, x);
    x = Lanes::lessSelect(x, Lanes::sub(Lanes::set1(0.0f), limit), Lanes::sub(Lanes::set1(0.0f), limit), x);
    // n = x / log(2) rounded to the nearest whole number (adding and taking away 1.5 * 2^23 rounds).
    const V magic = Lanes::set1(12582912.0f);
    const V n = Lanes::sub(Lanes::add(Lanes::mul(x, Lanes::set1(1.44269504088896341f)), magic), magic);
    V r = Lanes::fma(n, Lanes::set1(-0.693359375f), x);
    r = Lanes::fma(n, Lanes::set1(2.12194440e-4f), r);
    V p = Lanes::set1(1.9875691500e-4f);
    constexpr float kExpTerms[] = {1.3981999507e-3f, 8.3334519073e-3f, 4.1665795894e-2f, 1.6666665459e-1f,
                                   5.0000001201e-1f};
    for (float c : kExpTerms)
        p = Lanes::fma(p, r, Lanes::set1(c));
    const V er = Lanes::add(Lanes::fma(p, Lanes::mul(r, r), r), Lanes::set1(1.0f));
    return Lanes::mul(er, Lanes::pow2(n));
}

// 10^x = e^y with y = x log(10) taken as a rounded part h and the rest l: e^h (1 + l).
template <class Lanes>
typename Lanes::V pow10(typename Lanes::V x) {
    using V = typename Lanes::V;
    const V ln10 = Lanes::set1(2.30258509299404568402f);
    const V h = Lanes::mul(x, ln10);
    const V l =
        Lanes::fma(x, Lanes::set1(-3.19754365e-8f), Lanes::fma(x, ln10, Lanes::sub(Lanes::set1(0.0f), h)));
    const V eh = exp<Lanes>(h);
    return Lanes::fma(eh, l, eh);
}

// tanh(x): below 0.625 in magnitude x + x^3 P(x^2), above it 1 - 2 / (e^(2|x|) + 1) with the sign of
// x; from 9 on the result is 1 in single precision.
template <class Lanes>
typename Lanes::V tanh(typename Lanes::V x) {
    using V = typename Lanes::V;
    const V one = Lanes::set1(1.0f);
    const V ax = Lanes::min(Lanes::abs(x), Lanes::set1(9.0f));
    const V s = exp<Lanes>(Lanes::add(ax, ax));
    const V large = Lanes::copySign(Lanes::sub(one, Lanes::div(Lanes::set1(2.0f), Lanes::add(s, one))), x);
    const V z = Lanes::mul(x, x);
    V p = Lanes::set1(-5.70498872745e-3f);
    constexpr float kTanhTerms[] = {2.06390887954e-2f, -5.37397155531e-2f, 1.33314422036e-1f,
                                    -3.33332819422e-1f};
    for (float c : kTanhTerms)
        p = Lanes::fma(p, z, Lanes::set1(c));
    const V small = Lanes::fma(Lanes::mul(p, z), x, x);
    return Lanes::lessSelect(ax, Lanes::set1(0.625f), small, large);
}

} // namespace
} // namespace tavix::lanemath
