// The engine's per-sample chain, written once against a four-lane vector type and compiled for more
// than one instruction set (see engine_chain_fma.cpp). Private to the flock library.
//
// Samples go through in groups of four. What recurs from sample to sample (the transient detector, the
// five gain smoothers, the shelves) runs sample by sample; what does not (the pan normalisation, the
// gain, the output pan) runs on the four samples of a group at once, one sample per lane. The left and
// right shelves run side by side in the lanes. Every lane computes exactly the scalar formula of its own
// sample or filter, so the grouping changes no result. When all five smoothers rest at a fixed point of
// their step (the step gives the value back), nothing can move them before the next frame update, and
// the groups skip the stepping. The transient shaper runs ahead of the rest over chunks of samples (see
// ShapeChunk). State and coefficients live in locals for the whole run and are stored back at its end.
//
// Everything here has internal linkage and calls only compiler built-ins and C library functions, so
// that a copy compiled for a wider instruction set can never be picked for another translation unit.
#pragma once

#include <math.h>

#include "flock/engine.h"
#include "flock/lane_math.h"

namespace tavix::chain {
namespace {

constexpr float kClipKnee = 0.9441f;
constexpr float kClipWidth = 0.99f - 0.9441f;
// Samples the transient shaper takes at a time.
constexpr int kShapeChunk = 64;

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
//   set1, load4, store4, add, sub, mul, div, sqrt, fma (fused), panFactor (q < 1e-12 ? 1e6 : 1 / sqrt(q)),
//   broadcast<j>(a) = {a_j, a_j, a_j, a_j}, pairDup<j>(a, b) = {a_j, a_j, b_j, b_j},
//   lane0Of(s0..s3) = {s0_0, s1_0, s2_0, s3_0}, lane2Of(s0..s3) = {s0_2, s1_2, s2_2, s3_2},
//   transpose4 (rows s0..s3 become columns), equal(a, b) = every a_i == b_i,
//   anyAbove(a, t) = some |a_i| > t;
// and Lanes::Wide, the lanes on which the transient shaper's detector and gain run: the operations of
// lane_math.h on kWidth lanes (4 or 8), with load and store of kWidth floats. Every lane of either
// computes the same operations.
template <class Lanes, bool kTransient>
struct Chain {
    using V = typename Lanes::V;

    // A shelf's corner constants, the same in every lane.
    struct Corner {
        V onePlusCos, oneMinusCos, twoAlpha;
    };
    // A shelf's section coefficients in the difference form of ShelfState (d = b - a), a1 and a2
    // negated, lane by lane.
    struct Coefs {
        V d0, d1, d2, na1, na2;
    };
    // The state of a shelf in the lanes {left, left, right, right}: the filters run in lanes 0 and 2,
    // lanes 1 and 3 repeat them.
    struct State {
        V z1, z2;
    };

    Corner lowCorner, highCorner;
    State lowShelf, highShelf;
    // The coefficients in use, the same in every lane, and the samples left before they are worked out
    // again.
    Coefs lowCoefs, highCoefs;
    int updateCountdown;
    // Gain smoothers: lanes {gain, low shelf, high shelf, pan left}, and pan right on its own.
    V cur4, tgt4, coef4;
    float curPanR, tgtPanR, coefPanR;
    // Transient detector and shaper.
    float envFast, envSlow, envFastCoef, envSlowCoef;
    float amount, amountTarget, amountCoef;
    float transientDb, transientCoef, sustainScale;

    // What the smoothers give the samples of a group, one sample per lane: the gain, the two shelf
    // gains and the normalised pan gains.
    struct Gains {
        V gain, lowGain, highGain, pl, pr;
    };
    // All five smoothers sit at a fixed point of their step (the step gives the value back), so they
    // keep their values for the rest of the run: their targets change only between runs.
    bool still = false;
    Gains stillGains{};
    Coefs stillLow{}, stillHigh{};
    // Still, with both shelf gains exactly 1, the coefficients in use flat (d = 0) and the shelves'
    // state 0: the shelves pass their input and their state stays 0, so they need not run.
    bool stillFlat = false;
    int groupsToStillCheck = 0;

    static ShelfState* shelfState(TavixEngine& e, bool high, int channel) {
        ShelfState* s[2][2] = {{&e.lowShelfLeft, &e.lowShelfRight}, {&e.highShelfLeft, &e.highShelfRight}};
        return s[high ? 1 : 0][channel];
    }
    static SampleSmoother* smoother(TavixEngine& e, int k) {
        SampleSmoother* s[5] = {&e.gainLin, &e.tiltLowGain, &e.tiltHighGain, &e.panLeftGain, &e.panRightGain};
        return s[k];
    }
    static Corner loadCorner(const ShelfCorner& c) {
        return {Lanes::set1(c.onePlusCos), Lanes::set1(c.oneMinusCos), Lanes::set1(c.twoAlpha)};
    }
    static State loadState(TavixEngine& e, bool high) {
        const ShelfState& l = *shelfState(e, high, 0);
        const ShelfState& r = *shelfState(e, high, 1);
        const float z1[4] = {l.z1, l.z1, r.z1, r.z1};
        const float z2[4] = {l.z2, l.z2, r.z2, r.z2};
        return {Lanes::load4(z1), Lanes::load4(z2)};
    }
    static void storeState(TavixEngine& e, bool high, const State& s) {
        float z1[4], z2[4];
        Lanes::store4(z1, s.z1);
        Lanes::store4(z2, s.z2);
        *shelfState(e, high, 0) = {z1[0], z2[0]};
        *shelfState(e, high, 1) = {z1[2], z2[2]};
    }
    static Coefs loadCoefs(const ShelfCoefs& k) {
        return {Lanes::set1(k.d0), Lanes::set1(k.d1), Lanes::set1(k.d2), Lanes::set1(-k.a1),
                Lanes::set1(-k.a2)};
    }
    static ShelfCoefs storeCoefs(const Coefs& k) {
        float v[5][4];
        Lanes::store4(v[0], k.d0);
        Lanes::store4(v[1], k.d1);
        Lanes::store4(v[2], k.d2);
        Lanes::store4(v[3], k.na1);
        Lanes::store4(v[4], k.na2);
        return {v[0][0], v[1][0], v[2][0], -v[3][0], -v[4][0]};
    }

    explicit Chain(TavixEngine& e) {
        lowCorner = loadCorner(e.lowCorner);
        highCorner = loadCorner(e.highCorner);
        lowShelf = loadState(e, false);
        highShelf = loadState(e, true);
        lowCoefs = loadCoefs(e.lowShelfCoefs);
        highCoefs = loadCoefs(e.highShelfCoefs);
        updateCountdown = e.shelfUpdateCountdown;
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
        storeState(e, false, lowShelf);
        storeState(e, true, highShelf);
        e.lowShelfCoefs = storeCoefs(lowCoefs);
        e.highShelfCoefs = storeCoefs(highCoefs);
        e.shelfUpdateCountdown = updateCountdown;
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

    // The coefficients of a cookbook shelf (shelf slope 1) of linear gain g, lane by lane, in the
    // difference form: with A = sqrt(g), the low shelf's
    //   a0 = A (1 + cos w0) + (1 - cos w0) + 2 sqrt(A) alpha,
    //   d0 = (A - 1) ((A + 1) (1 - cos w0) + 2 sqrt(A) alpha) / a0,
    //   d1 = 2 (A - 1) (A + 1) (1 - cos w0) / a0,
    //   d2 = (A - 1) ((A + 1) (1 - cos w0) - 2 sqrt(A) alpha) / a0,
    //   -a1 = 2 (A (1 + cos w0) - (1 - cos w0)) / a0,
    //   -a2 = (2 sqrt(A) alpha - A (1 + cos w0) - (1 - cos w0)) / a0;
    // the high shelf's are the same with 1 + cos w0 and 1 - cos w0 exchanged and d1 and -a1 negated.
    // The order of the operations below is part of the chain's definition.
    template <bool kHigh>
    static Coefs shelfCoefs(V gain, const Corner& c) {
        const V x = kHigh ? c.oneMinusCos : c.onePlusCos;
        const V y = kHigh ? c.onePlusCos : c.oneMinusCos;
        const V one = Lanes::set1(1.0f);
        const V a = Lanes::sqrt(gain);
        const V t = Lanes::mul(c.twoAlpha, Lanes::sqrt(a));
        const V q = Lanes::sub(a, one);
        const V s = Lanes::mul(Lanes::add(a, one), y);
        const V ax = Lanes::mul(a, x);
        const V base = Lanes::add(ax, y);
        const V inv = Lanes::div(one, Lanes::add(base, t));
        const V e = kHigh ? Lanes::sub(y, ax) : Lanes::sub(ax, y);
        const V d1 = Lanes::mul(Lanes::mul(q, Lanes::add(s, s)), inv);
        Coefs k;
        k.d0 = Lanes::mul(Lanes::mul(q, Lanes::add(s, t)), inv);
        k.d1 = kHigh ? Lanes::sub(Lanes::set1(0.0f), d1) : d1;
        k.d2 = Lanes::mul(Lanes::mul(q, Lanes::sub(s, t)), inv);
        k.na1 = Lanes::mul(Lanes::add(e, e), inv);
        k.na2 = Lanes::mul(Lanes::sub(t, base), inv);
        return k;
    }

    // One sample through a shelf: x + w, w in transposed direct form II.
    static V shelf(V x, State& st, const Coefs& k) {
        const V w = Lanes::fma(k.d0, x, st.z1);
        st.z1 = Lanes::fma(k.na1, w, Lanes::fma(k.d1, x, st.z2));
        st.z2 = Lanes::fma(k.na2, w, Lanes::mul(k.d2, x));
        return Lanes::add(x, w);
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
        gs.lowGain = s1;
        gs.highGain = s2;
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
        if (now && !still) {
            stillGains = gainsOf(cur4, cur4, cur4, cur4, Lanes::set1(curPanR));
            stillLow = shelfCoefs<false>(stillGains.lowGain, lowCorner);
            stillHigh = shelfCoefs<true>(stillGains.highGain, highCorner);
        }
        still = now;
        const V one = Lanes::set1(1.0f);
        const V zero = Lanes::set1(0.0f);
        auto flat = [&](const Coefs& k, const State& st) {
            return Lanes::equal(k.d0, zero) && Lanes::equal(k.d1, zero) && Lanes::equal(k.d2, zero) &&
                   Lanes::equal(st.z1, zero) && Lanes::equal(st.z2, zero);
        };
        stillFlat = still && Lanes::equal(stillGains.lowGain, one) &&
                    Lanes::equal(stillGains.highGain, one) && flat(lowCoefs, lowShelf) &&
                    flat(highCoefs, highShelf);
    }

    // The sample of a group of N at which the coefficients are worked out again, or -1.
    template <int N>
    int nextUpdate() {
        const int at = updateCountdown < N ? updateCountdown : -1;
        updateCountdown += (at >= 0 ? TavixEngine::kShelfUpdateInterval : 0) - N;
        return at;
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

    // The transient shaper, run ahead of the rest of the chain over chunks of up to kShapeChunk samples.
    // Per sample, the two envelopes step, then the detector d = tanh(20 log10((fast + 1e-9) / (slow +
    // 1e-9)) / 6) is taken, then the amount and the gain in dB step, and the samples are multiplied by
    // 10^(gain / 20). The envelopes, the amount and the gain are recursions, which run sample by sample;
    // the detector's logarithm and hyperbolic tangent and the gain's power of ten run on the wide lanes.
    // Each recursion waits for its own last step, so the gain steps of one chunk run in the same loop as
    // the envelope steps of the next: the two chains of dependent operations overlap.
    struct ShapeChunk {
        // The input samples, shaped in place; the envelopes; the detector; the gain in dB.
        alignas(32) float l[kShapeChunk], r[kShapeChunk];
        alignas(32) float fast[kShapeChunk], slow[kShapeChunk], d[kShapeChunk], db[kShapeChunk];
        int len = 0;
    };
    using Wide = typename Lanes::Wide;
    static_assert(kShapeChunk % Wide::kWidth == 0);

    static void envelopeStep(const float* inL, const float* inR, ShapeChunk& c, int i, float& fast,
                             float& slow, float fastCoef, float slowCoef) {
        c.l[i] = inL[i];
        c.r[i] = inR[i];
        const float al = __builtin_fabsf(c.l[i]), ar = __builtin_fabsf(c.r[i]);
        const float x = al < ar ? ar : al;
        fast = fast + (x - fast) * fastCoef;
        slow = slow + (x - slow) * slowCoef;
        c.fast[i] = fast;
        c.slow[i] = slow;
    }
    void gainStep(ShapeChunk& c, int i, float& a, float& db) const {
        a = a + (amountTarget - a) * amountCoef;
        const float d = c.d[i];
        const float scaled = d * sustainScale;
        const float dd = a < 0.0f && d < 0.0f ? scaled : d;
        const float target = clampValue(a * 6.0f * dd, -6.0f, 6.0f);
        db = db + (target - db) * transientCoef;
        c.db[i] = db;
    }

    // Takes the input of a chunk of len samples and steps the envelopes over it.
    void envelopes(const float* inL, const float* inR, ShapeChunk& c, int len) {
        float fast = envFast, slow = envSlow;
        for (int i = 0; i < len; ++i)
            envelopeStep(inL, inR, c, i, fast, slow, envFastCoef, envSlowCoef);
        envFast = fast;
        envSlow = slow;
        c.len = len;
    }
    // The gain steps of cur and, alongside, the envelope steps of next (nextLen samples, none without
    // next).
    void gainsAndEnvelopes(ShapeChunk& cur, const float* inL, const float* inR, ShapeChunk* next,
                           int nextLen) {
        float fast = envFast, slow = envSlow, a = amount, db = transientDb;
        int i = 0;
        if (next != nullptr) {
            for (; i < nextLen; ++i) {
                gainStep(cur, i, a, db);
                envelopeStep(inL, inR, *next, i, fast, slow, envFastCoef, envSlowCoef);
            }
            next->len = nextLen;
        }
        for (; i < cur.len; ++i)
            gainStep(cur, i, a, db);
        envFast = fast;
        envSlow = slow;
        amount = a;
        transientDb = db;
    }
    // The detector of a chunk whose envelopes are in; the lanes beyond its end see silence.
    static void detect(ShapeChunk& c) {
        const int padded = (c.len + Wide::kWidth - 1) / Wide::kWidth * Wide::kWidth;
        for (int i = c.len; i < padded; ++i)
            c.fast[i] = c.slow[i] = 0.0f;
        const auto tiny = Wide::set1(1e-9f);
        for (int i = 0; i < padded; i += Wide::kWidth) {
            auto ratio =
                Wide::div(Wide::add(Wide::load(c.fast + i), tiny), Wide::add(Wide::load(c.slow + i), tiny));
            // Beyond 1e20 either way the detector is -1 or 1 all the same; inside, the logarithm sees
            // normal numbers only.
            ratio = Wide::min(ratio, Wide::set1(1e20f));
            ratio = Wide::lessSelect(ratio, Wide::set1(1e-20f), Wide::set1(1e-20f), ratio);
            const auto level = Wide::mul(Wide::set1(20.0f), lanemath::log10<Wide>(ratio));
            Wide::store(c.d + i, lanemath::tanh<Wide>(Wide::div(level, Wide::set1(6.0f))));
        }
    }
    // Multiplies the samples of a chunk whose gains are in by their gains.
    static void apply(ShapeChunk& c) {
        const int padded = (c.len + Wide::kWidth - 1) / Wide::kWidth * Wide::kWidth;
        for (int i = c.len; i < padded; ++i)
            c.l[i] = c.r[i] = c.db[i] = 0.0f;
        for (int i = 0; i < padded; i += Wide::kWidth) {
            const auto g = lanemath::pow10<Wide>(Wide::mul(Wide::load(c.db + i), Wide::set1(0.05f)));
            Wide::store(c.l + i, Wide::mul(Wide::load(c.l + i), g));
            Wide::store(c.r + i, Wide::mul(Wide::load(c.r + i), g));
        }
    }

    // Runs N (1..4) samples starting at inL/inR; kStill: the smoothers are at their fixed points.
    // Every input sample of the group is read before any output sample is written.
    template <int N, bool kStill>
    void group(const float* inL, const float* inR, float* outL, float* outR) {
        V inl, inr;
        if constexpr (N == 4) {
            inl = Lanes::load4(inL);
            inr = Lanes::load4(inR);
        } else {
            float l[4] = {}, r[4] = {};
            for (int j = 0; j < N; ++j) {
                l[j] = inL[j];
                r[j] = inR[j];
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

        // The coefficients are worked out again at sample `at` of the group, from its smoothed gains;
        // while the smoothers stand still those are the ones worked out when they came to rest.
        const int at = nextUpdate<N>();
        auto update = [&]<int j>() {
            if (j != at) return;
            if constexpr (kStill) {
                lowCoefs = stillLow;
                highCoefs = stillHigh;
            } else {
                lowCoefs = shelfCoefs<false>(Lanes::template broadcast<j>(gs.lowGain), lowCorner);
                highCoefs = shelfCoefs<true>(Lanes::template broadcast<j>(gs.highGain), highCorner);
            }
        };

        V yl, yr;
        if (kStill && stillFlat) {
            unrolled<0, N>(update);
            yl = Lanes::mul(gs.pl, xl);
            yr = Lanes::mul(gs.pr, xr);
        } else {
            // Per sample: {xL, xL, xR, xR} through the low shelf, then through the high shelf.
            V y[4] = {xl, xl, xl, xl};
            unrolled<0, N>([&]<int j>() {
                update.template operator()<j>();
                const V x = Lanes::template pairDup<j>(xl, xr);
                const V low = shelf(x, lowShelf, lowCoefs);
                y[j] = shelf(low, highShelf, highCoefs);
            });
            yl = Lanes::mul(gs.pl, Lanes::lane0Of(y[0], y[1], y[2], y[3]));
            yr = Lanes::mul(gs.pr, Lanes::lane2Of(y[0], y[1], y[2], y[3]));
        }

        // With the transient stage the soft clip applies where a sample goes beyond its knee.
        const bool clip = kTransient && (Lanes::anyAbove(yl, kClipKnee) || Lanes::anyAbove(yr, kClipKnee));
        if (N == 4 && !clip) {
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

// Runs samples [begin, end) through the chain's groups.
template <class C>
void runGroups(C& c, const float* inL, const float* inR, float* outL, float* outR, int begin, int end) {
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
}

template <class Lanes, bool kTransient>
void runChain(TavixEngine& e, const float* inL, const float* inR, float* outL, float* outR, int begin,
              int end) {
    using C = Chain<Lanes, kTransient>;
    C c(e);
    if constexpr (kTransient) {
        // Each chunk is read whole before any of its output is written; the next one is read while its
        // gains are worked out.
        typename C::ShapeChunk chunks[2];
        typename C::ShapeChunk* cur = &chunks[0];
        typename C::ShapeChunk* next = &chunks[1];
        c.envelopes(inL + begin, inR + begin, *cur, end - begin < kShapeChunk ? end - begin : kShapeChunk);
        C::detect(*cur);
        for (int start = begin; start < end; start += kShapeChunk) {
            const int nextStart = start + kShapeChunk;
            const int nextLen = end - nextStart < kShapeChunk ? end - nextStart : kShapeChunk;
            if (nextLen > 0)
                c.gainsAndEnvelopes(*cur, inL + nextStart, inR + nextStart, next, nextLen);
            else
                c.gainsAndEnvelopes(*cur, nullptr, nullptr, nullptr, 0);
            C::apply(*cur);
            runGroups(c, cur->l, cur->r, outL + start, outR + start, 0, cur->len);
            if (nextLen > 0) C::detect(*next);
            typename C::ShapeChunk* done = cur;
            cur = next;
            next = done;
        }
    } else {
        runGroups(c, inL, inR, outL, outR, begin, end);
    }
    c.storeBack(e);
}

} // namespace
} // namespace tavix::chain
