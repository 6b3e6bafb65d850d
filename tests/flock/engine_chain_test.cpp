// The engine's audio chain: filter design, coefficients, the per-sample chain against a reference
// model written from its formulas, bypass, soft clip, frame timing inside blocks and non-finite input.
#include "flock/engine.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_reference.h"
#include "support/alloc_guard.h"
#include "support/test_registry.h"

using tavix::TavixEngine;
using tavix::test::RefChain;
using tavix::test::TestRegistry;

namespace {

constexpr double kPi = 3.14159265358979323846;

std::unique_ptr<TavixEngine> makeEngine(double rate) {
    auto e = std::make_unique<TavixEngine>();
    e->prepare(rate);
    return e;
}

struct Stereo {
    std::vector<float> l, r;
};

// Noise with loud bursts every 700 samples (attacks and tails for the transient shaper).
Stereo burstyNoise(int n, std::uint32_t seed, float level) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    Stereo s{std::vector<float>(n), std::vector<float>(n)};
    for (int i = 0; i < n; ++i) {
        const float env = (i % 700) < 60 ? 1.0f : 0.15f;
        s.l[i] = level * env * u(rng);
        s.r[i] = level * env * (0.6f * u(rng) + 0.3f * s.l[i]);
    }
    return s;
}

// Index of the first sample where two outputs differ bit for bit, or -1.
int firstMismatch(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]) && !(std::isnan(a[i]) && std::isnan(b[i]))) return static_cast<int>(i);
    return -1;
}

TEST(EngineChainDesign, ShelfCornersByTheCookbookWithTheirCaps) {
    struct Case {
        double rate, lowFc, highFc;
    };
    const Case cases[] = {{44100, 500, 3000}, {48000, 500, 3000}, {96000, 500, 3000},
                          {4000, 500, 1960},  {1000, 490, 490},   {800, 392, 392}};
    for (const Case& c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate));
        auto e = makeEngine(c.rate);
        const tavix::ShelfCorner* corners[2] = {&e->lowCorner, &e->highCorner};
        for (int high = 0; high < 2; ++high) {
            const double fc = high ? c.highFc : c.lowFc;
            const tavix::test::RefShelf want(high != 0, fc, c.rate);
            EXPECT_EQ(corners[high]->onePlusCos, want.onePlusCos);
            EXPECT_EQ(corners[high]->oneMinusCos, want.oneMinusCos);
            EXPECT_EQ(corners[high]->twoAlpha, want.twoAlpha);
            const double w0 = 2.0 * kPi * fc / c.rate;
            EXPECT_NEAR(corners[high]->oneMinusCos, 1.0 - std::cos(w0), 1e-7 * (1.0 - std::cos(w0)));
        }
        for (const tavix::ShelfState* st :
             {&e->lowShelfLeft, &e->lowShelfRight, &e->highShelfLeft, &e->highShelfRight}) {
            EXPECT_EQ(st->z1, 0.0f);
            EXPECT_EQ(st->z2, 0.0f);
        }
    }
}

TEST(EngineChainDesign, SmootherAndEnvelopeCoefficientsWithTheirFloorsAtLowRates) {
    const float floor = 0.63212055f;
    struct Case {
        double rate;
        bool fastFloored, slowFloored, gainFloored;
    };
    // 5 ms reaches one sample at 200 Hz, 3 ms at 333.3 Hz, 120 ms at 8.33 Hz.
    const Case cases[] = {{48000, false, false, false}, {400, false, false, false}, {250, false, false, true},
                          {150, true, false, true},     {9, true, false, true},     {5, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate));
        auto e = makeEngine(c.rate);
        const float srf = static_cast<float>(c.rate);
        auto formula = [srf](float ms) { return 1.0f - std::exp(-1.0f / (ms * 0.001f * srf)); };
        EXPECT_EQ(e->envFastCoef, c.fastFloored ? floor : formula(5.0f));
        EXPECT_EQ(e->envSlowCoef, c.slowFloored ? floor : formula(120.0f));
        EXPECT_EQ(e->transientGainCoef, c.gainFloored ? floor : formula(3.0f));
        const float smoother = 1.0f - std::exp(-1.0f / (0.030000001f * srf));
        for (const tavix::SampleSmoother* s :
             {&e->gainLin, &e->tiltLowGain, &e->tiltHighGain, &e->panLeftGain, &e->panRightGain}) {
            EXPECT_EQ(s->coef, smoother);
            EXPECT_EQ(s->current, 1.0f);
            EXPECT_EQ(s->target, 1.0f);
        }
        EXPECT_EQ(e->transientAmount.coef, smoother);
        EXPECT_EQ(e->transientAmount.current, 0.0f);
    }
    EXPECT_EQ(floor, static_cast<float>(1.0 - std::exp(-1.0)));

    // The 30 ms smoothers cover about 63 % of a step in 30 ms.
    auto e = makeEngine(48000);
    float v = 0.0f;
    for (int i = 0; i < 1440; ++i)
        v += (1.0f - v) * e->gainLin.coef;
    EXPECT_NEAR(v, 0.632f, 0.002f);
}

TEST(EngineChainDesign, UnusableRatesAreTakenAs48k) {
    auto reference = makeEngine(48000);
    for (double rate :
         {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(rate);
        auto e = makeEngine(rate);
        EXPECT_EQ(e->sampleRate, 48000.0);
        EXPECT_EQ(e->extractor.sampleRate, 48000.0);
        EXPECT_EQ(e->lowCorner.twoAlpha, reference->lowCorner.twoAlpha);
        EXPECT_EQ(e->highCorner.oneMinusCos, reference->highCorner.oneMinusCos);
        EXPECT_EQ(e->envSlowCoef, reference->envSlowCoef);
        EXPECT_EQ(e->gainLin.coef, reference->gainLin.coef);
    }
}

// One setting of the chain's targets between two frames.
struct ChainCase {
    const char* name;
    double rate;
    float gainDb, tiltDb, pan, m; // pan -1..1, m = max(1, Intensity)
    bool transient;
    float amount, sustain;
    float level;
    bool startAtTarget;           // the smoothers already sit at their targets
    float panGainOverride = 0.0f; // when non-zero both pan gains are set to it
    float nudge = 0.0f;           // the smoothers start this far above their targets
};

void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << c.name;
}

const ChainCase kChainCases[] = {
    {"neutral", 48000, 0, 0, 0, 1, false, 0, 0.25f, 0.5f, false},
    {"tilt_gain_pan", 44100, -3, 6, 0.4f, 1, false, 0, 0.25f, 0.5f, false},
    {"intensity3_extremes", 96000, 6, -12, -1, 3, false, 0, 0.25f, 0.3f, true},
    {"attack_boost", 48000, 0, 2, 0.1f, 1, true, 1, 0.25f, 0.5f, false},
    {"attack_cut_sustain", 48000, 1, -2, 0, 1, true, -1, 0.1f, 0.5f, false},
    {"amount_limits", 44100, 0, 0, 0, 1, true, 2, 0.0f, 0.4f, true},
    {"soft_clip", 48000, 6, 0, 0, 1, true, 0, 0.25f, 1.0f, true},
    {"vanishing_pan_gains", 48000, 0, 3, 0, 1, false, 0, 0.25f, 0.5f, true, 1e-7f},
    // The smoothers come to rest on their targets within the run.
    {"settling", 4000, 1, 2, 0.2f, 1, false, 0, 0.25f, 0.5f, true, 0.0f, 1e-3f},
    {"settling_transient", 4000, -1, -2, -0.2f, 1, true, -0.5f, 0.2f, 0.5f, true, 0.0f, 1e-3f},
};

class EngineChain : public ::testing::TestWithParam<std::tuple<ChainCase, bool>> {};

// Runs a case through an engine on the chosen code path; optionally through the reference model too.
Stereo runChainCase(const ChainCase& c, bool generic, std::unique_ptr<TavixEngine>& e, RefChain* refOut,
                    Stereo* want) {
    e = makeEngine(c.rate);
    e->useGenericChainForTesting(generic);
    RefChain ref(c.rate);

    const float targets[5] = {std::pow(10.0f, c.gainDb * 0.05f), std::pow(10.0f, c.tiltDb * -0.05f),
                              std::pow(10.0f, c.tiltDb * 0.05f), std::pow(10.0f, -0.075f * c.m * c.pan),
                              std::pow(10.0f, 0.075f * c.m * c.pan)};
    tavix::SampleSmoother* engineSmoothers[5] = {&e->gainLin, &e->tiltLowGain, &e->tiltHighGain,
                                                 &e->panLeftGain, &e->panRightGain};
    tavix::test::RefSmoother* refSmoothers[5] = {&ref.gain, &ref.tiltLow, &ref.tiltHigh, &ref.panL,
                                                 &ref.panR};
    for (int i = 0; i < 5; ++i) {
        float t = targets[i];
        if (c.panGainOverride != 0.0f && i >= 3) t = c.panGainOverride;
        engineSmoothers[i]->target = refSmoothers[i]->target = t;
        if (c.startAtTarget) engineSmoothers[i]->current = refSmoothers[i]->current = t + c.nudge;
    }
    e->transientActive = ref.transient = c.transient;
    e->transientAmount.target = ref.amount.target = c.amount;
    e->sustainScale = ref.sustainScale = c.sustain;

    // 2000 samples: no analysis frame completes, so the targets stay as set.
    const int n = 2000;
    const Stereo in = burstyNoise(n, 7, c.level);
    Stereo out{std::vector<float>(n), std::vector<float>(n)};
    // Blocks of 333: every length of a last partial group of four occurs.
    for (int start = 0; start < n; start += 333)
        e->processBlock(&in.l[start], &in.r[start], &out.l[start], &out.r[start], std::min(333, n - start));
    if (want) {
        *want = Stereo{std::vector<float>(n), std::vector<float>(n)};
        for (int i = 0; i < n; ++i)
            ref.step(in.l[i], in.r[i], want->l[i], want->r[i]);
    }
    if (refOut) *refOut = ref;
    return out;
}

// The largest difference of two outputs, relative to the larger of the expected sample and a tenth of
// the expected peak.
double largestRelativeDifference(const std::vector<float>& got, const std::vector<float>& want) {
    float peak = 0.0f;
    for (float v : want)
        peak = std::max(peak, std::fabs(v));
    double worst = 0.0;
    for (std::size_t i = 0; i < got.size(); ++i)
        worst =
            std::max(worst, std::fabs(double(got[i]) - want[i]) / std::max(std::fabs(want[i]), 0.1f * peak));
    return worst;
}

TEST_P(EngineChain, MatchesTheFormulasSampleForSample) {
    const auto& [c, generic] = GetParam();
    std::unique_ptr<TavixEngine> e;
    RefChain ref(c.rate);
    Stereo want;
    const Stereo in = burstyNoise(2000, 7, c.level);
    const Stereo out = runChainCase(c, generic, e, &ref, &want);
    const int n = static_cast<int>(out.l.size());
    tavix::SampleSmoother* engineSmoothers[5] = {&e->gainLin, &e->tiltLowGain, &e->tiltHighGain,
                                                 &e->panLeftGain, &e->panRightGain};

    if (!c.transient) {
        EXPECT_EQ(firstMismatch(out.l, want.l), -1);
        EXPECT_EQ(firstMismatch(out.r, want.r), -1);
    } else {
        // The transient shaper's logarithm, tangent and power run on the lanes, each within a few units
        // in the last place of the C library's; both code paths give the same values.
        EXPECT_LT(largestRelativeDifference(out.l, want.l), 1e-5);
        EXPECT_LT(largestRelativeDifference(out.r, want.r), 1e-5);
        std::unique_ptr<TavixEngine> other;
        const Stereo otherOut = runChainCase(c, !generic, other, nullptr, nullptr);
        EXPECT_EQ(std::memcmp(out.l.data(), otherOut.l.data(), n * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(out.r.data(), otherOut.r.data(), n * sizeof(float)), 0);
    }
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.r[i])) << i;
    }
    if (std::string(c.name) == "neutral") {
        // Unity gains: the band terms vanish and the input comes back unchanged.
        EXPECT_EQ(firstMismatch(out.l, in.l), -1);
        EXPECT_EQ(firstMismatch(out.r, in.r), -1);
    }
    if (c.transient) {
        EXPECT_NEAR(e->transientGainDb, ref.transientDb, 1e-5f * std::max(1.0f, std::fabs(ref.transientDb)));
        EXPECT_EQ(e->envFast, ref.envFast);
        EXPECT_EQ(e->envSlow, ref.envSlow);
    } else {
        EXPECT_EQ(e->lowShelfLeft.z1, ref.low[0].z1);
        EXPECT_EQ(e->highShelfRight.z2, ref.high[1].z2);
    }
    EXPECT_EQ(e->gainLin.current, ref.gain.current);
    if (c.nudge != 0.0f) {
        // The run went on past the point where every smoother stands still.
        for (const tavix::SampleSmoother* sm : engineSmoothers)
            EXPECT_EQ(sm->current + (sm->target - sm->current) * sm->coef, sm->current);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineChain,
                         ::testing::Combine(::testing::ValuesIn(kChainCases), ::testing::Bool()),
                         [](const auto& param) {
                             return std::string(std::get<0>(param.param).name) +
                                    (std::get<1>(param.param) ? "_generic" : "_native");
                         });

// The tilt as the listener gets it: an engine alone, its shelf gains held at fixed values. The frame
// update of an instance without peers sets them back to unity at the last sample of every hop, so
// they are set again before each hop.
class HeldTilt {
public:
    static constexpr int kHop = tavix::FeatureExtractor::kHopSize;

    HeldTilt(double rate, float tiltDb) : mEngine(makeEngine(rate)) { hold(tiltDb, true); }

    // The shelf gains of a tilt in dB: the low shelf 10^(-tilt / 20), the high shelf 10^(tilt / 20).
    void hold(float tiltDb, bool jump) {
        mLow = std::pow(10.0f, tiltDb * -0.05f);
        mHigh = std::pow(10.0f, tiltDb * 0.05f);
        if (jump) {
            mEngine->tiltLowGain.current = mLow;
            mEngine->tiltHighGain.current = mHigh;
        }
    }
    // Processes whole hops.
    void run(const float* in, float* outL, float* outR, int hops) {
        for (int h = 0; h < hops; ++h) {
            mEngine->tiltLowGain.target = mLow;
            mEngine->tiltHighGain.target = mHigh;
            mEngine->processBlock(in + h * kHop, in + h * kHop, outL + h * kHop, outR + h * kHop, kHop);
        }
    }
    TavixEngine& engine() { return *mEngine; }

private:
    std::unique_ptr<TavixEngine> mEngine;
    float mLow = 1.0f, mHigh = 1.0f;
};

// Steady-state gain in dB of the chain for a sine, the tilt held: a least-squares fit of a sine and a
// cosine to the output after the shelves have settled.
double sineGainDb(double rate, double freq, float tiltDb) {
    constexpr int kSettleHops = 2, kMeasureHops = 4;
    constexpr int n = (kSettleHops + kMeasureHops) * HeldTilt::kHop;
    const double w = 2.0 * kPi * freq / rate;
    const double amplitude = 0.25;
    std::vector<float> in(n), outL(n), outR(n);
    for (int i = 0; i < n; ++i)
        in[i] = static_cast<float>(amplitude * std::sin(w * i));
    HeldTilt held(rate, tiltDb);
    held.run(in.data(), outL.data(), outR.data(), kSettleHops + kMeasureHops);
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (int i = kSettleHops * HeldTilt::kHop; i < n; ++i) {
        const double sn = std::sin(w * i), cs = std::cos(w * i);
        ss += sn * sn, sc += sn * cs, cc += cs * cs, ys += outL[i] * sn, yc += outL[i] * cs;
        EXPECT_EQ(outL[i], outR[i]);
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    return 20.0 * std::log10(std::hypot(a, b) / amplitude);
}

TEST(EngineChainTilt, ResponseIsMonotonicBetweenTheShelfGains) {
    struct Row {
        double rate, top; // checked up to `top` Hz
        bool bounds;      // within 0.5 dB of the shelf gains at the ends
    };
    // At 4 kHz the high corner is capped at 1960 Hz.
    const Row rows[] = {
        {44100, 16000, true}, {48000, 16000, true}, {96000, 16000, true}, {4000, 1800, false}};
    for (const Row& row : rows) {
        for (float tilt : {-12.0f, -4.0f, 4.0f, 12.0f}) {
            SCOPED_TRACE("rate " + std::to_string(row.rate) + ", tilt " + std::to_string(tilt));
            const double lowDb = -tilt, highDb = tilt;
            const double sign = tilt > 0 ? 1.0 : -1.0; // the direction in which the gain moves
            double previous = 0.0;
            std::string table;
            // Third-octave points from 31.25 Hz up.
            for (int k = -15; 1000.0 * std::exp2(k / 3.0) <= row.top * 1.0001; ++k) {
                const double f = 1000.0 * std::exp2(k / 3.0);
                const double g = sineGainDb(row.rate, f, tilt);
                char entry[48];
                std::snprintf(entry, sizeof entry, " %.0f Hz %.3f dB", f, g);
                table += entry;
                EXPECT_GE(sign * g, sign * lowDb - 1e-3) << f;
                EXPECT_LE(sign * g, sign * highDb + 1e-3) << f;
                if (k > -15) {
                    EXPECT_GE(sign * (g - previous), -1e-4) << f;
                }
                if (row.bounds && k == -15) {
                    EXPECT_NEAR(g, lowDb, 0.5);
                }
                if (row.bounds && std::abs(f - 16000.0) < 1.0) {
                    EXPECT_NEAR(g, highDb, 0.5);
                }
                previous = g;
            }
            SCOPED_TRACE(table);
            EXPECT_FALSE(testing::Test::HasFailure());
        }
    }
}

TEST(EngineChainTilt, EachShelfIsHalfWayAtItsCorner) {
    // A tilt of 12 dB with a high corner far from the low one: at 500 Hz the low shelf gives half its
    // cut and the high shelf little; at 3 kHz the other way round.
    for (double rate : {44100.0, 96000.0}) {
        SCOPED_TRACE(rate);
        const double atLow = sineGainDb(rate, 500.0, 12.0f);
        const double atHigh = sineGainDb(rate, 3000.0, 12.0f);
        EXPECT_NEAR(atLow, -6.0, 0.6);
        EXPECT_NEAR(atHigh, 6.0, 0.6);
        // The geometric middle of the corners is about where the two shelves balance.
        EXPECT_NEAR(sineGainDb(rate, std::sqrt(500.0 * 3000.0), 12.0f), 0.0, 0.6);
    }
}

TEST(EngineChainTilt, AJumpOfTheTiltGlides) {
    // 1 kHz and 8 kHz at 48 kHz: whole periods in every millisecond, so the level per millisecond of a
    // steady signal is constant.
    constexpr double rate = 48000.0;
    constexpr int ms = 48, hops = 12, n = hops * HeldTilt::kHop;
    std::vector<float> in(n), outL(n), outR(n);
    for (int i = 0; i < n; ++i)
        in[i] = static_cast<float>(0.2 * std::sin(2.0 * kPi * 1000.0 * i / rate) +
                                   0.2 * std::sin(2.0 * kPi * 8000.0 * i / rate));
    HeldTilt held(rate, -4.0f);
    held.run(in.data(), outL.data(), outR.data(), 2);
    held.hold(4.0f, false);
    held.run(in.data() + 2 * HeldTilt::kHop, outL.data() + 2 * HeldTilt::kHop,
             outR.data() + 2 * HeldTilt::kHop, hops - 2);
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(std::isfinite(outL[i]) && std::isfinite(outR[i])) << i;

    std::vector<double> levelDb;
    for (int start = HeldTilt::kHop; start + ms <= n; start += ms) {
        double sum = 0.0;
        for (int i = start; i < start + ms; ++i)
            sum += double(outL[i]) * outL[i];
        levelDb.push_back(10.0 * std::log10(sum / ms));
    }
    double largestStep = 0.0;
    for (std::size_t i = 1; i < levelDb.size(); ++i)
        largestStep = std::max(largestStep, std::abs(levelDb[i] - levelDb[i - 1]));
    // The brighter tilt lifts the 8 kHz tone by nearly 8 dB and lowers the 1 kHz tone a little: the
    // level rises by what the two steady responses give, over some 100 ms, never by much in one
    // millisecond.
    auto levelOf = [&](float tilt) {
        const double t1 = sineGainDb(rate, 1000.0, tilt), t8 = sineGainDb(rate, 8000.0, tilt);
        return 10.0 * std::log10(std::pow(10.0, t1 / 10.0) + std::pow(10.0, t8 / 10.0));
    };
    const double rise = levelDb.back() - levelDb.front();
    EXPECT_NEAR(rise, levelOf(4.0f) - levelOf(-4.0f), 0.01);
    EXPECT_GT(rise, 3.0);
    EXPECT_LT(largestStep, 0.2) << "rise " << rise;
    EXPECT_GT(largestStep, 0.05);
    // Before the jump and long after it the level is steady.
    EXPECT_NEAR(levelDb[0], levelDb[20], 1e-3);
    EXPECT_NEAR(levelDb[levelDb.size() - 1], levelDb[levelDb.size() - 21], 0.01);
}

TEST(EngineChainClip, ActiveTransientStageHoldsTheOutputBelowTheCeiling) {
    // Transient stage on with amount 0 (its gain stays at 0 dB), gain +6 dB.
    auto e = makeEngine(48000);
    e->transientActive = true;
    const float g = std::pow(10.0f, 0.3f);
    e->gainLin.current = e->gainLin.target = g;
    const int n = 2000;
    std::vector<float> l(n), r(n), outL(n), outR(n);
    for (int i = 0; i < n; ++i)
        l[i] = r[i] = std::sin(2.0f * float(kPi) * 440.0f * i / 48000.0f);
    e->processBlock(l.data(), r.data(), outL.data(), outR.data(), n);
    float peak = 0.0f;
    for (int i = 0; i < n; ++i) {
        peak = std::max(peak, std::fabs(outL[i]));
        EXPECT_LE(std::fabs(outL[i]), 0.99f) << i;
        if (std::fabs(l[i] * g) <= 0.9440f) {
            EXPECT_NEAR(outL[i], l[i] * g, 1e-5f) << i;
        }
    }
    EXPECT_GT(peak, 0.98f);

    // The same input without the transient stage exceeds full scale.
    auto plain = makeEngine(48000);
    plain->gainLin.current = plain->gainLin.target = g;
    plain->processBlock(l.data(), r.data(), outL.data(), outR.data(), n);
    float plainPeak = 0.0f;
    for (float v : outL)
        plainPeak = std::max(plainPeak, std::fabs(v));
    EXPECT_GT(plainPeak, 1.9f);

    // Unity gain: samples up to the knee pass bit for bit, the rest bend toward 0.99.
    auto unity = makeEngine(48000);
    unity->transientActive = true;
    std::vector<float> ramp(n), out2(n), outR2(n);
    for (int i = 0; i < n; ++i)
        ramp[i] = -1.5f + 3.0f * float(i) / float(n - 1);
    unity->processBlock(ramp.data(), ramp.data(), out2.data(), outR2.data(), n);
    for (int i = 0; i < n; ++i) {
        if (std::fabs(ramp[i]) <= 0.9441f) {
            EXPECT_EQ(out2[i], ramp[i]) << i;
        } else {
            EXPECT_EQ(out2[i], RefChain::softClip(ramp[i])) << i;
            EXPECT_GT(std::fabs(out2[i]), 0.9441f);
            EXPECT_LE(std::fabs(out2[i]), 0.99f);
        }
        if (i > 0) {
            EXPECT_GE(out2[i], out2[i - 1]);
        }
    }
}

// Each channel is clipped on its own: with one channel beyond the knee and the other below it, the loud
// one bends toward 0.99 and the quiet one passes bit for bit, whichever channel is the loud one, on
// both code paths.
TEST(EngineChainClip, EachChannelIsClippedOnItsOwn) {
    struct Row {
        const char* what;
        float levelL, levelR;
    };
    const Row rows[] = {
        {"only the left beyond the knee", 1.5f, 0.3f},
        {"only the right beyond the knee", 0.3f, 1.5f},
        {"both beyond the knee", 1.2f, 1.5f},
    };
    const int n = 2000;
    for (const Row& row : rows) {
        for (const bool generic : {true, false}) {
            SCOPED_TRACE(std::string(row.what) + (generic ? " generic" : " native"));
            // Transient stage on with amount 0 (its gain stays at 0 dB), unity gains.
            auto e = makeEngine(48000);
            e->useGenericChainForTesting(generic);
            e->transientActive = true;
            std::vector<float> l(n), r(n), outL(n), outR(n);
            for (int i = 0; i < n; ++i) {
                const float s = std::sin(2.0f * float(kPi) * 440.0f * i / 48000.0f);
                l[i] = row.levelL * s;
                r[i] = row.levelR * s;
            }
            e->processBlock(l.data(), r.data(), outL.data(), outR.data(), n);
            float peakL = 0.0f, peakR = 0.0f;
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(outL[i], RefChain::softClip(l[i])) << i;
                ASSERT_EQ(outR[i], RefChain::softClip(r[i])) << i;
                peakL = std::max(peakL, std::fabs(outL[i]));
                peakR = std::max(peakR, std::fabs(outR[i]));
            }
            // The loud channel is held below the ceiling, the quiet one keeps its own peak.
            for (const auto& [level, peak] : {std::pair{row.levelL, peakL}, std::pair{row.levelR, peakR}}) {
                if (level > 1.0f) {
                    EXPECT_LE(peak, 0.99f);
                    EXPECT_GT(peak, 0.98f);
                } else {
                    EXPECT_NEAR(peak, level, 1e-3f);
                }
            }
        }
    }
}

TEST(EngineChainFrames, AFrameCompletingInsideABlockAppliesFromItsOwnSample) {
    auto e = makeEngine(48000);
    e->crest = 0.5f; // the transient stage starts at the first frame
    const int n = 3000;
    const Stereo in = burstyNoise(n, 11, 0.4f);
    Stereo out{std::vector<float>(n), std::vector<float>(n)};
    e->processBlock(in.l.data(), in.r.data(), out.l.data(), out.r.data(), 2048);
    ASSERT_TRUE(e->transientActive);
    const float envFastAfterFrame = e->envFast;
    e->processBlock(&in.l[2048], &in.r[2048], &out.l[2048], &out.r[2048], n - 2048);

    RefChain ref(48000);
    for (int i = 0; i < n; ++i) {
        if (i == 2047) { // the 2048th sample completes the first frame
            ref.transient = true;
            ref.amount.target = 0.5f;
            ref.sustainScale = e->sustainScale;
        }
        float l, r;
        ref.step(in.l[i], in.r[i], l, r);
        if (i < 2047) {
            ASSERT_EQ(out.l[i], l) << i;
            ASSERT_EQ(out.r[i], r) << i;
            ASSERT_EQ(out.l[i], in.l[i]) << i;
        } else {
            // The shaper's functions on the lanes agree with the C library's to a few units in the last
            // place.
            ASSERT_NEAR(out.l[i], l, 1e-5f * std::max(std::fabs(l), 1e-3f)) << i;
            ASSERT_NEAR(out.r[i], r, 1e-5f * std::max(std::fabs(r), 1e-3f)) << i;
        }
        if (i == 2047) {
            // The detector already ran on the frame's own sample.
            EXPECT_GT(envFastAfterFrame, 0.0f);
            EXPECT_EQ(envFastAfterFrame, ref.envFast);
        }
    }
}

TEST(EngineChainFrames, OutputDoesNotDependOnTheBlockSize) {
    const int n = 20000;
    const Stereo in = burstyNoise(n, 5, 0.6f);
    std::vector<float> firstL;
    for (int block : {20000, 1, 7, 64, 2047, 2048, 2049, 8192}) {
        SCOPED_TRACE(block);
        auto e = makeEngine(44100);
        e->crest = -0.4f;
        e->crestSpread = 0.5f;
        Stereo buf = in; // processed in place
        for (int start = 0; start < n; start += block)
            e->processBlock(&buf.l[start], &buf.r[start], &buf.l[start], &buf.r[start],
                            std::min(block, n - start));
        if (firstL.empty()) {
            firstL = buf.l;
            EXPECT_NE(firstMismatch(buf.l, in.l), -1); // the chain did change the signal
        } else {
            EXPECT_EQ(firstMismatch(buf.l, firstL), -1);
        }
    }
}

TEST(EngineChainFrames, EachRegistrySlotDelaysTheFirstFrameByItsShareOfTheHop) {
    TestRegistry registry;
    // Two instances in different link groups, in slots 0 and 3; the second gets the same signal 384
    // samples later, in blocks of 64.
    constexpr int kDelay = 3 * 128, kBlock = 64, n = 4 * 2048;
    auto early = std::make_unique<TavixEngine>();
    early->shm.open();
    early->prepare(48000);
    tavix::TavixSHM fillers[2];
    for (tavix::TavixSHM& f : fillers)
        f.open();
    auto late = std::make_unique<TavixEngine>();
    late->shm.linkSlot = 1;
    late->shm.open();
    late->prepare(48000);
    ASSERT_EQ(early->shm.slot(), 0);
    ASSERT_EQ(late->shm.slot(), 3);
    EXPECT_EQ(early->extractor.writePos, 0);
    EXPECT_EQ(late->extractor.writePos, -kDelay);
    for (TavixEngine* e : {early.get(), late.get()}) {
        e->crest = 0.5f;
        e->cohesion = 0.0f;
    }

    const Stereo in = burstyNoise(n, 17, 0.5f);
    Stereo delayed{std::vector<float>(n + kDelay), std::vector<float>(n + kDelay)};
    std::copy(in.l.begin(), in.l.end(), delayed.l.begin() + kDelay);
    std::copy(in.r.begin(), in.r.end(), delayed.r.begin() + kDelay);
    Stereo outEarly{std::vector<float>(n), std::vector<float>(n)};
    Stereo outLate{std::vector<float>(n + kDelay), std::vector<float>(n + kDelay)};
    struct Seen {
        float centroid, rms, crest, transient;
        bool operator==(const Seen&) const = default;
    };
    auto seen = [](const TavixEngine& e) {
        return Seen{e.displayCentroidHz, e.displayRmsDb, e.displayCrestDb, e.displayTransientDb};
    };
    std::vector<Seen> seenEarly, seenLate;
    for (int start = 0; start < n + kDelay; start += kBlock) {
        if (start < n) {
            early->processBlock(&in.l[start], &in.r[start], &outEarly.l[start], &outEarly.r[start], kBlock);
            seenEarly.push_back(seen(*early));
        }
        late->processBlock(&delayed.l[start], &delayed.r[start], &outLate.l[start], &outLate.r[start],
                           kBlock);
        if (start >= kDelay) seenLate.push_back(seen(*late));
    }
    EXPECT_TRUE(early->transientActive && late->transientActive);
    EXPECT_NE(early->displayCentroidHz.load(), 1000.0f);
    ASSERT_EQ(seenEarly.size(), seenLate.size());
    for (std::size_t b = 0; b < seenEarly.size(); ++b)
        ASSERT_TRUE(seenEarly[b] == seenLate[b]) << "block " << b;
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(outLate.l[i + kDelay], outEarly.l[i]) << i;
        ASSERT_EQ(outLate.r[i + kDelay], outEarly.r[i]) << i;
    }
}

TEST(EngineChainFrames, TheExtractorSeesEverySampleAsIfPushedOneByOne) {
    auto e = makeEngine(44100);
    auto fx = std::make_unique<tavix::FeatureExtractor>();
    fx->prepare(44100);
    const int n = 9000;
    const Stereo in = burstyNoise(n, 21, 0.7f);
    std::vector<float> outL(n), outR(n);
    int frames = 0, start = 0;
    for (int block : {1, 2046, 3, 700, 2048, 4000, 202}) {
        e->processBlock(&in.l[start], &in.r[start], &outL[start], &outR[start], block);
        for (int i = start; i < start + block; ++i)
            frames += fx->pushSample(in.l[i], in.r[i]) ? 1 : 0;
        start += block;
        ASSERT_EQ(e->extractor.writePos, fx->writePos);
        ASSERT_EQ(std::memcmp(e->extractor.bufL, fx->bufL, sizeof fx->bufL), 0);
        ASSERT_EQ(std::memcmp(e->extractor.bufR, fx->bufR, sizeof fx->bufR), 0);
        EXPECT_EQ(e->extractor.centroidHz, fx->centroidHz);
        EXPECT_EQ(e->extractor.rmsDb, fx->rmsDb);
    }
    ASSERT_EQ(start, n);
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(e->displayCentroidHz.load(), std::max(20.0f, fx->centroidHz));
}

TEST(EngineChainBypass, OutputIsTheInputBitForBitWhileFramesArePublished) {
    TestRegistry registry;
    auto e = makeEngine(48000);
    e->shm.open();
    ASSERT_TRUE(e->shm.isOpen());
    e->bypass = true;
    e->crest = 1.0f;
    const tavix::PeerSlot& slot = e->shm.registry()->slots[e->shm.slot()];
    const std::uint64_t seqBefore = tavix::shmLoad(slot.seq);

    const int n = 3 * 2048 + 100;
    const Stereo in = burstyNoise(n, 3, 0.9f);
    Stereo out{std::vector<float>(n), std::vector<float>(n)};
    e->processBlock(in.l.data(), in.r.data(), out.l.data(), out.r.data(), 5000);
    Stereo inPlace = in;
    e->processBlock(&inPlace.l[5000], &inPlace.r[5000], &inPlace.l[5000], &inPlace.r[5000], n - 5000);
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(std::memcmp(&out.l[i], &in.l[i], sizeof(float)), 0) << i;
        ASSERT_EQ(std::memcmp(&out.r[i], &in.r[i], sizeof(float)), 0) << i;
    }
    EXPECT_EQ(std::memcmp(inPlace.l.data(), in.l.data(), n * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(inPlace.r.data(), in.r.data(), n * sizeof(float)), 0);

    // Three frames were analysed and published: two counter steps each.
    EXPECT_EQ(tavix::shmLoad(slot.seq), seqBefore + 6);
    tavix::PeerRecord rec;
    ASSERT_TRUE(tavix::seqGuardedRead(slot, rec));
    EXPECT_EQ(rec.centroidHz, e->displayCentroidHz.load());
    EXPECT_NE(rec.centroidHz, 1000.0f);
    EXPECT_TRUE(e->transientActive);
    // The chain stood still: no transient gain, smoothers where prepare left them.
    EXPECT_EQ(e->envFast, 0.0f);
    EXPECT_EQ(e->transientAmount.current, 0.0f);
    EXPECT_EQ(e->gainLin.current, 1.0f);
}

// Samples that are not finite, or lie beyond the input bound, in the second of three blocks of 4096.
struct NonFiniteCase {
    const char* name;
    float value;
    int channel; // 0 left, 1 right, 2 both
    std::vector<int> positions;
    bool bypass = false;
    bool inPlace = false;
};

void PrintTo(const NonFiniteCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<int> wholeBlock() {
    std::vector<int> all(4096);
    for (int i = 0; i < 4096; ++i)
        all[i] = i;
    return all;
}

constexpr float kInputBound = 1000.0f;

class EngineChainNonFinite : public ::testing::TestWithParam<NonFiniteCase> {};

// A sample that is not finite enters as 0 and comes out as 0; a finite one beyond +-1000 enters held to
// the bound and comes out as that sample would; every other sample comes out as without the damage.
TEST_P(EngineChainNonFinite, ASampleEntersAsZeroOrHeldToTheBound) {
    const NonFiniteCase& c = GetParam();
    constexpr int kBlock = 4096, n = 3 * kBlock;
    const bool finite = std::isfinite(c.value);
    const float entered = finite ? std::clamp(c.value, -kInputBound, kInputBound) : 0.0f;
    // One engine gets the damaged input, the other the same input as the chain takes it.
    auto damaged = makeEngine(48000);
    auto clean = makeEngine(48000);
    for (TavixEngine* e : {damaged.get(), clean.get()}) {
        e->crest = 0.5f; // the transient detector runs from the first frame on
        e->bypass = c.bypass;
    }
    const Stereo in = burstyNoise(n, 13, 0.5f);
    Stereo bad = in, zeroed = in;
    std::vector<char> isBad(n, 0);
    for (int p : c.positions) {
        const int i = kBlock + p;
        isBad[i] = 1;
        if (c.channel != 1) bad.l[i] = c.value, zeroed.l[i] = entered;
        if (c.channel != 0) bad.r[i] = c.value, zeroed.r[i] = entered;
    }
    Stereo out{std::vector<float>(n), std::vector<float>(n)};
    Stereo want{std::vector<float>(n), std::vector<float>(n)};
    for (int start = 0; start < n; start += kBlock) {
        if (c.inPlace) {
            tavix::test::AllocGuard guard;
            damaged->processBlock(&bad.l[start], &bad.r[start], &bad.l[start], &bad.r[start], kBlock);
        } else {
            tavix::test::AllocGuard guard;
            damaged->processBlock(&bad.l[start], &bad.r[start], &out.l[start], &out.r[start], kBlock);
        }
        clean->processBlock(&zeroed.l[start], &zeroed.r[start], &want.l[start], &want.r[start], kBlock);
        // The analysis saw what the chain took.
        EXPECT_EQ(damaged->extractor.centroidHz, clean->extractor.centroidHz);
        EXPECT_EQ(damaged->extractor.rmsDb, clean->extractor.rmsDb);
        EXPECT_EQ(damaged->displayCrestDb.load(), clean->displayCrestDb.load());
        EXPECT_EQ(damaged->transientGainDb, clean->transientGainDb);
        EXPECT_EQ(damaged->lowShelfLeft.z1, clean->lowShelfLeft.z1);
    }
    if (c.inPlace) out = bad;
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(std::isfinite(out.l[i]) && std::isfinite(out.r[i])) << i;
        const bool zeroL = isBad[i] && c.channel != 1 && !finite;
        const bool zeroR = isBad[i] && c.channel != 0 && !finite;
        ASSERT_EQ(out.l[i], zeroL ? 0.0f : want.l[i]) << i;
        ASSERT_EQ(out.r[i], zeroR ? 0.0f : want.r[i]) << i;
        if (c.bypass) {
            ASSERT_EQ(out.l[i], zeroL ? 0.0f : zeroed.l[i]) << i;
        }
    }
    EXPECT_TRUE(damaged->transientActive);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineChainNonFinite,
    ::testing::Values(
        NonFiniteCase{"nan_left_at_100", std::numeric_limits<float>::quiet_NaN(), 0, {100}},
        NonFiniteCase{"inf_right_first_and_last", std::numeric_limits<float>::infinity(), 1, {0, 4095}},
        // 2047: the sample that completes a frame.
        NonFiniteCase{
            "minus_inf_both_in_place", -std::numeric_limits<float>::infinity(), 2, {2047, 3000}, false, true},
        NonFiniteCase{"nan_whole_block", std::numeric_limits<float>::quiet_NaN(), 2, wholeBlock()},
        NonFiniteCase{"nan_while_bypassed", std::numeric_limits<float>::quiet_NaN(), 0, {100, 101}, true},
        NonFiniteCase{"huge_left_at_100", 1e37f, 0, {100}},
        NonFiniteCase{
            "largest_float_both_in_place", std::numeric_limits<float>::max(), 2, {2047, 3000}, false, true},
        NonFiniteCase{"minus_huge_right_whole_block", -3e38f, 1, wholeBlock()},
        NonFiniteCase{"just_beyond_the_bound_while_bypassed", 1000.0001f, 2, {5, 6, 7}, true},
        // At the bound nothing is changed: the bypassed output is the input bit for bit.
        NonFiniteCase{"at_the_bound_while_bypassed", -kInputBound, 0, {10, 4000}, true}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
