// The engine's per-sample chain, written once against a four-lane vector type and compiled for more
// than one instruction set (see engine_chain_fma.cpp). Private to the flock library.
//
// Samples go through in groups of four. What recurs from sample to sample (the transient detector, the
// five gain smoothers, the band filters) runs sample by sample; what does not (the pan normalisation,
// the gain, the band weights, the output pan) runs on the four samples of a group at once, one sample
// per lane. The four band cascades run side by side in the lanes {low left, high left, low right,
// high right}. Every lane computes exactly the scalar formula of its own sample or filter, so the
// grouping changes no result. When all five smoothers rest at a fixed point of their step (the step
// gives the value back), nothing can move them before the next frame update, and the groups skip the
// stepping. State and coefficients live in locals for the whole run and are stored back at its end.
//
// Everything here has internal linkage and calls only compiler built-ins and C library functions, so
// that a copy compiled for a wider instruction set can never be picked for another translation unit.
#pragma once

#include <math.h>

#include "flock/engine.h"

namespace tavix::chain {
namespace {

constexpr float kClipKnee = 0.9441f;
constexpr float kClipWidth = 0.99f - 0.9441f;

inline float clampValue(float v, float lo, float hi) {
    return v < lo ? lo : (hi < v ? hi : v);
}

inline float softClip(float y) {
    const float ay = __builtin_fabsf(y);
    if (!(ay > kClipKnee)) return y;
    const float v = kClipKnee + kClipWidth * ::tanhf((ay - kClipKnee) / kClipWidth);
    return y < 0.0f ? -v : v;
}

template <int I, int N, class F>
inline void unrolled(F&& f) {
    if constexpr (I < N) {
        f.template operator()<I>();
        unrolled<I + 1, N>(f);
    }
}

// Lanes provides the vector type V and, lane by lane:
//   set1, load4, store4, add, sub, mul, fma (fused), panFactor (q < 1e-12 ? 1e6 : 1 / sqrt(q)),
//   pairDup<j>(a, b) = {a_j, a_j, b_j, b_j}, interleaveDup<j>(a, b) = {a_j, b_j, a_j, b_j},
//   oddToEven(a) = {a1, a1, a3, a3}, lane0Of(s0..s3) = {s0_0, s1_0, s2_0, s3_0},
//   lane2Of(s0..s3) = {s0_2, s1_2, s2_2, s3_2}, transpose4 (rows s0..s3 become columns),
//   equal(a, b) = every a_i == b_i, anyAbove(a, t) = some |a_i| > t.
template <class Lanes, bool kTransient>
struct Chain {
    using V = typename Lanes::V;

    // Filter coefficients and state, lanes {low left, high left, low right, high right}.
    V b0[2], b1[2], b2[2], na1[2], na2[2], z1[2], z2[2];
    // Gain smoothers: lanes {gain, low band, high band, pan left}, and pan right on its own.
    V cur4, tgt4, coef4;
    float curPanR, tgtPanR, coefPanR;
    // Transient detector and shaper.
    float envFast, envSlow, envFastCoef, envSlowCoef;
    float amount, amountTarget, amountCoef;
    float transientDb, transientCoef, sustainScale;

    // What the smoothers give the samples of a group, one sample per lane: the gain, the band weights
    // gLow - 1 and gHigh - 1, and the normalised pan gains.
    struct Gains {
        V gain, lowMinus1, highMinus1, pl, pr;
    };
    // All five smoothers sit at a fixed point of their step (the step gives the value back), so they
    // keep their values for the rest of the run: their targets change only between runs.
    bool still = false;
    Gains stillGains{};
    int groupsToStillCheck = 0;

    static BiquadCascade* cascade(TavixEngine& e, int lane) {
        BiquadCascade* c[4] = {&e.lowLeft, &e.highLeft, &e.lowRight, &e.highRight};
        return c[lane];
    }
    static SampleSmoother* smoother(TavixEngine& e, int k) {
        SampleSmoother* s[5] = {&e.gainLin, &e.tiltLowGain, &e.tiltHighGain, &e.panLeftGain, &e.panRightGain};
        return s[k];
    }

    explicit Chain(TavixEngine& e) {
        for (int s = 0; s < 2; ++s) {
            float v[7][4];
            for (int lane = 0; lane < 4; ++lane) {
                const Biquad& q = cascade(e, lane)->sections[s];
                const float f[7] = {q.b0, q.b1, q.b2, -q.a1, -q.a2, q.z1, q.z2};
                for (int k = 0; k < 7; ++k)
                    v[k][lane] = f[k];
            }
            b0[s] = Lanes::load4(v[0]);
            b1[s] = Lanes::load4(v[1]);
            b2[s] = Lanes::load4(v[2]);
            na1[s] = Lanes::load4(v[3]);
            na2[s] = Lanes::load4(v[4]);
            z1[s] = Lanes::load4(v[5]);
            z2[s] = Lanes::load4(v[6]);
        }
        float c[4], t[4], k[4];
        for (int i = 0; i < 4; ++i) {
            c[i] = smoother(e, i)->current;
            t[i] = smoother(e, i)->target;
            k[i] = smoother(e, i)->coef;
        }
        cur4 = Lanes::load4(c);
        tgt4 = Lanes::load4(t);
        coef4 = Lanes::load4(k);
        curPanR = e.panRightGain.current;
        tgtPanR = e.panRightGain.target;
        coefPanR = e.panRightGain.coef;
        envFast = e.envFast;
        envSlow = e.envSlow;
        envFastCoef = e.envFastCoef;
        envSlowCoef = e.envSlowCoef;
        amount = e.transientAmount.current;
        amountTarget = e.transientAmount.target;
        amountCoef = e.transientAmount.coef;
        transientDb = e.transientGainDb;
        transientCoef = e.transientGainCoef;
        sustainScale = e.sustainScale;
        checkStill();
    }

    void storeBack(TavixEngine& e) const {
        for (int s = 0; s < 2; ++s) {
            float v1[4], v2[4];
            Lanes::store4(v1, z1[s]);
            Lanes::store4(v2, z2[s]);
            for (int lane = 0; lane < 4; ++lane) {
                cascade(e, lane)->sections[s].z1 = v1[lane];
                cascade(e, lane)->sections[s].z2 = v2[lane];
            }
        }
        float c[4];
        Lanes::store4(c, cur4);
        for (int i = 0; i < 4; ++i)
            smoother(e, i)->current = c[i];
        e.panRightGain.current = curPanR;
        if constexpr (kTransient) {
            e.envFast = envFast;
            e.envSlow = envSlow;
            e.transientAmount.current = amount;
            e.transientGainDb = transientDb;
        }
    }

    // One step of the four vector smoothers and of pan right.
    void step(V& c4, float& panR) const {
        c4 = Lanes::add(c4, Lanes::mul(Lanes::sub(tgt4, c4), coef4));
        panR = panR + (tgtPanR - panR) * coefPanR;
    }

    static Gains gainsOf(V s0, V s1, V s2, V s3, V panR) {
        // Sample vectors {gain, low, high, pan left} of four samples become per-quantity vectors.
        Lanes::transpose4(s0, s1, s2, s3);
        Gains gs;
        gs.gain = s0;
        const V one = Lanes::set1(1.0f);
        gs.lowMinus1 = Lanes::sub(s1, one);
        gs.highMinus1 = Lanes::sub(s2, one);
        // Pan normalisation: the two gains rescaled so that their product is 1.
        const V k = Lanes::panFactor(Lanes::mul(s3, panR));
        gs.pl = Lanes::mul(s3, k);
        gs.pr = Lanes::mul(panR, k);
        return gs;
    }

    void checkStill() {
        V c4 = cur4;
        float panR = curPanR;
        step(c4, panR);
        const bool now = Lanes::equal(c4, cur4) && panR == curPanR;
        if (now && !still) stillGains = gainsOf(cur4, cur4, cur4, cur4, Lanes::set1(curPanR));
        still = now;
    }

    // Steps the five smoothers over N samples.
    template <int N>
    Gains stepSmoothers() {
        V s[4];
        float p[4];
        for (int j = 0; j < 4; ++j) {
            if (j < N) step(cur4, curPanR);
            s[j] = cur4;
            p[j] = curPanR;
        }
        // Stillness is looked for now and then only: it saves work but changes no result.
        if (--groupsToStillCheck < 0) {
            groupsToStillCheck = 15;
            checkStill();
        }
        return gainsOf(s[0], s[1], s[2], s[3], Lanes::load4(p));
    }

    // The transient shaper on one sample pair.
    void shape(float& l, float& r) {
        const float al = __builtin_fabsf(l), ar = __builtin_fabsf(r);
        const float x = al < ar ? ar : al;
        envFast = envFast + (x - envFast) * envFastCoef;
        envSlow = envSlow + (x - envSlow) * envSlowCoef;
        float d = ::tanhf(20.0f * ::log10f((envFast + 1e-9f) / (envSlow + 1e-9f)) / 6.0f);
        amount = amount + (amountTarget - amount) * amountCoef;
        if (amount < 0.0f && d < 0.0f) d = d * sustainScale;
        const float target = clampValue(amount * 6.0f * d, -6.0f, 6.0f);
        transientDb = transientDb + (target - transientDb) * transientCoef;
        const float g = ::powf(10.0f, transientDb * 0.05f);
        l = l * g;
        r = r * g;
    }

    // Runs N (1..4) samples starting at inL/inR; kStill: the smoothers are at their fixed points.
    // Every input sample of the group is read before any output sample is written.
    template <int N, bool kStill>
    void group(const float* inL, const float* inR, float* outL, float* outR) {
        constexpr bool kDirect = N == 4 && !kTransient;
        V inl, inr;
        if constexpr (kDirect) {
            inl = Lanes::load4(inL);
            inr = Lanes::load4(inR);
        } else {
            float l[4] = {}, r[4] = {};
            for (int j = 0; j < N; ++j) {
                l[j] = inL[j];
                r[j] = inR[j];
            }
            if constexpr (kTransient) {
                for (int j = 0; j < N; ++j)
                    shape(l[j], r[j]);
            }
            inl = Lanes::load4(l);
            inr = Lanes::load4(r);
        }
        Gains gs;
        if constexpr (kStill)
            gs = stillGains;
        else
            gs = stepSmoothers<N>();
        const V xl = Lanes::mul(inl, gs.gain);
        const V xr = Lanes::mul(inr, gs.gain);

        V sum[4] = {xl, xl, xl, xl};
        unrolled<0, N>([&]<int j>() {
            const V x = Lanes::template pairDup<j>(xl, xr);
            const V y0 = Lanes::fma(b0[0], x, z1[0]);
            z1[0] = Lanes::fma(na1[0], y0, Lanes::fma(b1[0], x, z2[0]));
            z2[0] = Lanes::fma(na2[0], y0, Lanes::mul(b2[0], x));
            const V y1 = Lanes::fma(b0[1], y0, z1[1]);
            z1[1] = Lanes::fma(na1[1], y1, Lanes::fma(b1[1], y0, z2[1]));
            z2[1] = Lanes::fma(na2[1], y1, Lanes::mul(b2[1], y0));
            // Lanes 0 and 2: (x + band_low * (gLow - 1)) + band_high * (gHigh - 1), left and right.
            const V scaled = Lanes::mul(y1, Lanes::template interleaveDup<j>(gs.lowMinus1, gs.highMinus1));
            sum[j] = Lanes::add(Lanes::add(x, scaled), Lanes::oddToEven(scaled));
        });
        const V yl = Lanes::mul(gs.pl, Lanes::lane0Of(sum[0], sum[1], sum[2], sum[3]));
        const V yr = Lanes::mul(gs.pr, Lanes::lane2Of(sum[0], sum[1], sum[2], sum[3]));

        if constexpr (kDirect) {
            Lanes::store4(outL, yl);
            Lanes::store4(outR, yr);
        } else {
            float ol[4], orr[4];
            Lanes::store4(ol, yl);
            Lanes::store4(orr, yr);
            if constexpr (kTransient) {
                if (Lanes::anyAbove(yl, kClipKnee) || Lanes::anyAbove(yr, kClipKnee)) {
                    for (int j = 0; j < N; ++j) {
                        ol[j] = softClip(ol[j]);
                        orr[j] = softClip(orr[j]);
                    }
                }
            }
            for (int j = 0; j < N; ++j) {
                outL[j] = ol[j];
                outR[j] = orr[j];
            }
        }
    }
};

template <class Lanes, bool kTransient>
void runChain(TavixEngine& e, const float* inL, const float* inR, float* outL, float* outR, int begin,
              int end) {
    Chain<Lanes, kTransient> c(e);
    int i = begin;
    for (; i + 4 <= end; i += 4) {
        if (c.still)
            c.template group<4, true>(inL + i, inR + i, outL + i, outR + i);
        else
            c.template group<4, false>(inL + i, inR + i, outL + i, outR + i);
    }
    switch (end - i) {
    case 3:
        c.template group<3, false>(inL + i, inR + i, outL + i, outR + i);
        break;
    case 2:
        c.template group<2, false>(inL + i, inR + i, outL + i, outR + i);
        break;
    case 1:
        c.template group<1, false>(inL + i, inR + i, outL + i, outR + i);
        break;
    default:
        break;
    }
    c.storeBack(e);
}

} // namespace
} // namespace tavix::chain
