// The 4096-point forward real transform, written once against a vector of L floats and compiled once
// per width (fft_four_lanes.cpp, fft_eight_lanes.cpp).
//
// The real frame x is read as 2048 complex points z[n] = x[2n] + i x[2n+1]. Their transform Z runs in
// five passes of the self-sorting (Stockham) form, which needs no reordering of its input or output: one
// radix-8 pass and four radix-4 passes, each reading one buffer and writing the other, the data kept as
// separate real and imaginary arrays. Pass by pass, sub-transforms of length s become ones of length r s:
// butterfly j (j < 2048 / r) takes the points j + q 2048 / r (q < r), multiplies them by w^(q k) with
// w = e^(-2 pi i / (r s)) and k = j mod s, transforms the r of them and writes output p to
// (j / s) r s + k + p s. The vector lanes take consecutive butterflies; where s is at least L their
// outputs are consecutive too, and the first pass (s = 1) transposes its outputs in the registers.
// Last, the real split: X[k] = (Z[k] + conj Z[2048-k]) / 2 - i e^(-2 pi i k / 4096) (Z[k] - conj
// Z[2048-k]) / 2.
//
// Every lane computes the same operations in the same order whatever L is, and no multiply-add is
// fused, so that all widths give the same bins to the bit.
//
// Everything here has internal linkage, so that a copy compiled for a wider instruction set can never
// be picked by another translation unit.
#pragma once

#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/fft/fft_detail.h"

namespace platform::fft_detail {
namespace {

template <int L>
struct LaneVector;
template <>
struct LaneVector<4> {
    typedef float type __attribute__((vector_size(4 * sizeof(float))));
};
template <>
struct LaneVector<8> {
    typedef float type __attribute__((vector_size(8 * sizeof(float))));
};

template <int L>
struct Kernel {
    using V = typename LaneVector<L>::type;
    struct C {
        V re, im;
    };

    static V load(const float* p) {
        V v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void store(float* p, V v) { std::memcpy(p, &v, sizeof v); }
    static C load(const float* re, const float* im, int at) { return {load(re + at), load(im + at)}; }
    static void store(float* re, float* im, int at, const C& c) {
        store(re + at, c.re);
        store(im + at, c.im);
    }

    static C add(const C& a, const C& b) { return {a.re + b.re, a.im + b.im}; }
    static C sub(const C& a, const C& b) { return {a.re - b.re, a.im - b.im}; }
    static C mul(const C& a, const C& w) { return {a.re * w.re - a.im * w.im, a.re * w.im + a.im * w.re}; }
    // -i a and +i a.
    static C minusI(const C& a) { return {a.im, -a.re}; }
    static C plusI(const C& a) { return {-a.im, a.re}; }

    template <std::size_t... I>
    static V reversed(V a, std::index_sequence<I...>) {
        return __builtin_shufflevector(a, a, (L - 1 - I)...);
    }
    static V reversed(V a) { return reversed(a, std::make_index_sequence<L>{}); }

    // L points from 2 L floats of interleaved real and imaginary parts, first and second. With eight
    // lanes the points come in the order kPointOfLane: each 128-bit half of the result is taken from the
    // same halves of the inputs, which a single shuffle instruction does.
    static constexpr int kPointOfLane[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    static C deinterleave(V first, V second) {
        if constexpr (L == 4)
            return {__builtin_shufflevector(first, second, 0, 2, 4, 6),
                    __builtin_shufflevector(first, second, 1, 3, 5, 7)};
        else
            return {__builtin_shufflevector(first, second, 0, 2, 8, 10, 4, 6, 12, 14),
                    __builtin_shufflevector(first, second, 1, 3, 9, 11, 5, 7, 13, 15)};
    }

    // The forward transform of four points, in place: y_p = sum over q of v_q e^(-2 pi i p q / 4).
    static void dft4(C& v0, C& v1, C& v2, C& v3) {
        const C a = add(v0, v2), b = sub(v0, v2), c = add(v1, v3), d = sub(v1, v3);
        v0 = add(a, c);
        v2 = sub(a, c);
        v1 = add(b, minusI(d));
        v3 = add(b, plusI(d));
    }

    // Writes the eight outputs y[p] (p < 8) of the butterfly in each lane to eight consecutive floats,
    // those of the butterfly of point n of the source at out[8 n]: lane l holds point l with four lanes
    // and point kPointOfLane[l] with eight.
    static void storeTransposed(float* out, V y0, V y1, V y2, V y3, V y4, V y5, V y6, V y7) {
        if constexpr (L == 4) {
            // Two 4 x 4 transposes, of y0..y3 and of y4..y7; lane l's eight outputs are row l of the
            // first followed by row l of the second.
            storeTransposed4(out, y0, y1, y2, y3);
            storeTransposed4(out + 4, y4, y5, y6, y7);
        } else {
            // One 8 x 8 transpose in three rounds: pairs within 128-bit halves, pairs of pairs, halves.
            const V a0 = unpackLow(y0, y1), a1 = unpackHigh(y0, y1), a2 = unpackLow(y2, y3),
                    a3 = unpackHigh(y2, y3), a4 = unpackLow(y4, y5), a5 = unpackHigh(y4, y5),
                    a6 = unpackLow(y6, y7), a7 = unpackHigh(y6, y7);
            const V b0 = pairsLow(a0, a2), b1 = pairsHigh(a0, a2), b2 = pairsLow(a1, a3),
                    b3 = pairsHigh(a1, a3), b4 = pairsLow(a4, a6), b5 = pairsHigh(a4, a6),
                    b6 = pairsLow(a5, a7), b7 = pairsHigh(a5, a7);
            storeHalves(out, 0, b0, b4);
            storeHalves(out, 1, b1, b5);
            storeHalves(out, 2, b2, b6);
            storeHalves(out, 3, b3, b7);
        }
    }
    // Four lanes: rows r0..r3 of four become columns, stored eight floats apart.
    static void storeTransposed4(float* out, V r0, V r1, V r2, V r3) {
        if constexpr (L == 4) {
            const V a0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
            const V a1 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
            const V a2 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
            const V a3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
            store(out, __builtin_shufflevector(a0, a2, 0, 1, 4, 5));
            store(out + 8, __builtin_shufflevector(a0, a2, 2, 3, 6, 7));
            store(out + 16, __builtin_shufflevector(a1, a3, 0, 1, 4, 5));
            store(out + 24, __builtin_shufflevector(a1, a3, 2, 3, 6, 7));
        }
    }
    // Eight lanes: within each 128-bit half, the first two and the last two floats of a and b
    // interleaved; then the first two and the last two pairs of a and b.
    static V unpackLow(V a, V b) { return __builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13); }
    static V unpackHigh(V a, V b) { return __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15); }
    static V pairsLow(V a, V b) { return __builtin_shufflevector(a, b, 0, 1, 8, 9, 4, 5, 12, 13); }
    static V pairsHigh(V a, V b) { return __builtin_shufflevector(a, b, 2, 3, 10, 11, 6, 7, 14, 15); }
    // Eight lanes, the last round: b holds columns i and i + 4 of rows 0..3, c the same of rows 4..7.
    static void storeHalves(float* out, int i, V b, V c) {
        if constexpr (L == 8) {
            store(out + 8 * kPointOfLane[i], __builtin_shufflevector(b, c, 0, 1, 2, 3, 8, 9, 10, 11));
            store(out + 8 * kPointOfLane[i + 4], __builtin_shufflevector(b, c, 4, 5, 6, 7, 12, 13, 14, 15));
        }
    }

    // The x[] of L consecutive points from the input: plain, windowed, or the windowed mean of two.
    struct Plain {
        const float* a;
        C points(int n) const { return deinterleave(load(a + 2 * n), load(a + 2 * n + L)); }
    };
    struct Windowed {
        const float* a;
        const float* w;
        V at(int i) const { return load(a + i) * load(w + i); }
        C points(int n) const { return deinterleave(at(2 * n), at(2 * n + L)); }
    };
    struct WindowedMean {
        const float* a;
        const float* b;
        const float* w;
        V at(int i) const { return ((load(a + i) + load(b + i)) * 0.5f) * load(w + i); }
        C points(int n) const { return deinterleave(at(2 * n), at(2 * n + L)); }
    };

    // Radix 8 from single points (s = 1, no twiddles): butterfly j takes z[j + 256 q] and writes
    // out[8 j + p].
    template <class Source>
    static void firstPass(const Source& src, float* outRe, float* outIm) {
        const float h = 0.707106781186547524f;
        for (int j = 0; j < kEighth; j += L) {
            C e0 = src.points(j), o0 = src.points(j + kEighth);
            C e1 = src.points(j + 2 * kEighth), o1 = src.points(j + 3 * kEighth);
            C e2 = src.points(j + 4 * kEighth), o2 = src.points(j + 5 * kEighth);
            C e3 = src.points(j + 6 * kEighth), o3 = src.points(j + 7 * kEighth);
            // The even and the odd points as two transforms of four; the odd ones then turn by
            // e^(-2 pi i p / 8): 1, (1 - i) / sqrt 2, -i, -(1 + i) / sqrt 2.
            dft4(e0, e1, e2, e3);
            dft4(o0, o1, o2, o3);
            const C t1 = {(o1.re + o1.im) * h, (o1.im - o1.re) * h};
            const C t2 = minusI(o2);
            const C t3 = {(o3.im - o3.re) * h, (o3.re + o3.im) * -h};
            const C y0 = add(e0, o0), y1 = add(e1, t1), y2 = add(e2, t2), y3 = add(e3, t3);
            const C y4 = sub(e0, o0), y5 = sub(e1, t1), y6 = sub(e2, t2), y7 = sub(e3, t3);
            storeTransposed(outRe + 8 * j, y0.re, y1.re, y2.re, y3.re, y4.re, y5.re, y6.re, y7.re);
            storeTransposed(outIm + 8 * j, y0.im, y1.im, y2.im, y3.im, y4.im, y5.im, y6.im, y7.im);
        }
    }

    // Radix 4 from sub-transforms of length S (at least L).
    template <int S>
    static void radix4Pass(const float* inRe, const float* inIm, float* outRe, float* outIm,
                           const float* twRe, const float* twIm) {
        static_assert(S % L == 0);
        for (int b = 0; b < kQuarter / S; ++b) {
            for (int k = 0; k < S; k += L) {
                const int j = b * S + k;
                C v0 = load(inRe, inIm, j);
                C v1 = mul(load(inRe, inIm, j + kQuarter), load(twRe, twIm, k));
                C v2 = mul(load(inRe, inIm, j + 2 * kQuarter), load(twRe, twIm, S + k));
                C v3 = mul(load(inRe, inIm, j + 3 * kQuarter), load(twRe, twIm, 2 * S + k));
                dft4(v0, v1, v2, v3);
                const int out = b * 4 * S + k;
                store(outRe, outIm, out, v0);
                store(outRe, outIm, out + S, v1);
                store(outRe, outIm, out + 2 * S, v2);
                store(outRe, outIm, out + 3 * S, v3);
            }
        }
    }

    // Bins 0..kHalf of the real frame from Z, which holds kHalf + 1 points (Z[kHalf] = Z[0]).
    static void split(const float* zRe, const float* zIm, const Tables& t, float* re, float* im) {
        for (int k = 0; k < kHalf; k += L) {
            const C z = load(zRe, zIm, k);
            // Z[kHalf - k] for the L values of k, from the L points that end at kHalf - k.
            const int mirror = kHalf - k - (L - 1);
            const C m = {reversed(load(zRe + mirror)), reversed(load(zIm + mirror))};
            const C sum = {z.re + m.re, z.im - m.im};  // Z[k] + conj Z[kHalf-k]
            const C diff = {z.re - m.re, z.im + m.im}; // Z[k] - conj Z[kHalf-k]
            const C c = load(t.splitRe, t.splitIm, k);
            const C turned = mul(diff, c);
            store(re, im, k, C{sum.re * 0.5f + turned.re, sum.im * 0.5f + turned.im});
        }
        re[kHalf] = zRe[0] - zIm[0];
        im[kHalf] = 0.0f;
        im[0] = 0.0f;
    }

    template <class Source>
    static void run(const Source& src, const Tables& t, float* work, float* re, float* im) {
        // Ping-pong between the work buffer (a) and the output arrays (b); the fifth pass ends in a.
        float* aRe = work;
        float* aIm = work + kHalf + kWorkPad;
        firstPass(src, aRe, aIm);
        radix4Pass<8>(aRe, aIm, re, im, t.passRe + t.offset[0], t.passIm + t.offset[0]);
        radix4Pass<32>(re, im, aRe, aIm, t.passRe + t.offset[1], t.passIm + t.offset[1]);
        radix4Pass<128>(aRe, aIm, re, im, t.passRe + t.offset[2], t.passIm + t.offset[2]);
        radix4Pass<512>(re, im, aRe, aIm, t.passRe + t.offset[3], t.passIm + t.offset[3]);
        aRe[kHalf] = aRe[0];
        aIm[kHalf] = aIm[0];
        split(aRe, aIm, t, re, im);
    }

    static void forward(const Tables& t, const Input& in, float* work, float* re, float* im) {
        if (in.window == nullptr)
            run(Plain{in.a}, t, work, re, im);
        else if (in.b == nullptr)
            run(Windowed{in.a, in.window}, t, work, re, im);
        else
            run(WindowedMean{in.a, in.b, in.window}, t, work, re, im);
    }
};

} // namespace
} // namespace platform::fft_detail
