#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "feature_reference.h"
#include "flock/feature_extractor.h"
#include "platform/fft/real_fft.h"
#include "support/alloc_guard.h"

using tavix::FeatureExtractor;

namespace {

constexpr int kFrame = FeatureExtractor::kFrameSize;
constexpr int kHop = FeatureExtractor::kHopSize;
constexpr double kPi = 3.14159265358979323846;

// The extractor is large (several 16 KB arrays): keep it off the stack.
std::unique_ptr<FeatureExtractor> makeExtractor(double rate) {
    auto fx = std::make_unique<FeatureExtractor>();
    fx->prepare(rate);
    return fx;
}

// A stereo test signal: the samples fed so far, kept so that the expected features of the last frame
// can be worked out independently.
struct Signal {
    std::vector<float> left;
    std::vector<float> right;

    // Feeds `count` sample pairs made by gen(n) to the extractor; returns how many frames completed and
    // checks that they completed exactly at the ends of hops.
    int feed(FeatureExtractor& fx, int count,
             const std::function<std::pair<float, float>(std::size_t)>& gen) {
        int frames = 0;
        for (int i = 0; i < count; ++i) {
            const auto [l, r] = gen(left.size());
            left.push_back(l);
            right.push_back(r);
            if (fx.pushSample(l, r)) ++frames;
        }
        return frames;
    }
};

using Expected = tavix::test::ExpectedFeatures;

// Features of the last kFrame samples of a signal, computed in double precision from their definitions.
Expected expectedFeatures(const Signal& s, double rate) {
    const std::size_t start = s.left.size() - kFrame;
    return tavix::test::featuresByDefinition(s.left.data() + start, s.right.data() + start, kFrame, rate);
}

// Reproducible stereo noise, low-passed on the left so that the spectrum is not flat.
struct Noise {
    std::mt19937 rng{42};
    std::uniform_real_distribution<float> dist{-0.5f, 0.5f};
    float lowpass = 0.0f;
    std::pair<float, float> operator()(std::size_t) {
        lowpass += 0.2f * (dist(rng) - lowpass);
        return {2.0f * lowpass, 0.6f * dist(rng)};
    }
};

std::pair<float, float> silence(std::size_t) {
    return {0.0f, 0.0f};
}

void expectFeaturesMatch(const FeatureExtractor& fx, const Expected& want) {
    EXPECT_NEAR(fx.centroidHz, want.centroidHz, 1e-4 * want.centroidHz);
    EXPECT_NEAR(fx.rmsDb, want.rmsDb, 1e-4);
    EXPECT_NEAR(fx.balance, want.balance, 1e-5);
    EXPECT_NEAR(fx.crestDb, want.crestDb, 1e-4);
}

void expectInitialOutputs(const FeatureExtractor& fx) {
    EXPECT_EQ(fx.centroidHz, 1000.0f);
    EXPECT_EQ(fx.rmsDb, -90.0f);
    EXPECT_EQ(fx.balance, 0.0f);
    EXPECT_EQ(fx.crestDb, 12.0f);
}

// Pushes until a frame completes; returns the number of calls it took.
int callsToNextFrame(FeatureExtractor& fx, float value) {
    for (int n = 1; n <= 2 * kHop; ++n) {
        if (fx.pushSample(value, value)) return n;
    }
    return -1;
}

TEST(FeatureExtractor, StartsWithItsInitialOutputsAndWindow) {
    auto fx = std::make_unique<FeatureExtractor>();
    EXPECT_EQ(fx->sampleRate, 48000.0);
    EXPECT_EQ(fx->writePos, 0);
    expectInitialOutputs(*fx);
    ASSERT_EQ(fx->window, FeatureExtractor::hannWindow());
    // Periodic Hann: zero at the start, one at the middle, and w[i] == w[N - i].
    EXPECT_EQ(fx->window[0], 0.0f);
    EXPECT_EQ(fx->window[kFrame / 2], 1.0f);
    EXPECT_FLOAT_EQ(fx->window[kFrame / 4], 0.5f);
    for (int i = 1; i < kFrame; ++i) {
        ASSERT_NEAR(fx->window[i], 0.5 - 0.5 * std::cos(2.0 * kPi * i / kFrame), 1e-7) << i;
        ASSERT_EQ(fx->window[i], fx->window[kFrame - i]) << i;
    }
}

TEST(FeatureExtractor, FramesCompleteEveryHopFromPrepareOrClear) {
    auto fx = makeExtractor(44100.0);
    // After prepare: false 2047 times, true on the 2048th, then every 2048 calls.
    EXPECT_EQ(callsToNextFrame(*fx, 0.25f), kHop);
    EXPECT_EQ(fx->writePos, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(callsToNextFrame(*fx, 0.25f), kHop);

    // Clearing part-way through a hop starts a fresh hop; so does prepare.
    for (int i = 0; i < 1000; ++i)
        ASSERT_FALSE(fx->pushSample(0.25f, 0.25f));
    fx->clear();
    EXPECT_EQ(fx->sampleRate, 44100.0);
    EXPECT_EQ(callsToNextFrame(*fx, 0.25f), kHop);
    for (int i = 0; i < 7; ++i)
        ASSERT_FALSE(fx->pushSample(0.25f, 0.25f));
    fx->prepare(96000.0);
    EXPECT_EQ(callsToNextFrame(*fx, 0.25f), kHop);
}

TEST(FeatureExtractor, AFirstFrameDelayShiftsTheFramesAndNothingElse) {
    // An extractor whose first frame comes d samples late, fed the same signal d samples late, makes
    // the same frames bit for bit, each d samples later; the hop stays.
    for (int delay : {1, 384, kHop - 1}) {
        SCOPED_TRACE(delay);
        auto plain = makeExtractor(48000.0);
        auto late = std::make_unique<FeatureExtractor>();
        late->firstFrameDelay = delay;
        late->prepare(48000.0);
        EXPECT_EQ(late->writePos, -delay);
        Noise noise;
        std::vector<std::pair<float, float>> input(5 * kHop);
        for (std::size_t n = 0; n < input.size(); ++n)
            input[n] = noise(n);
        std::vector<int> plainFrames, lateFrames;
        std::vector<float> plainCentroids;
        std::vector<std::vector<float>> plainHops; // the hop each frame ended with
        for (int n = 0; n < 5 * kHop; ++n) {
            if (plain->pushSample(input[n].first, input[n].second)) {
                plainFrames.push_back(n);
                plainCentroids.push_back(plain->centroidHz);
                plainHops.emplace_back(plain->bufL, plain->bufL + kHop);
            }
            const auto [l, r] = n < delay ? std::pair<float, float>{0.0f, 0.0f} : input[n - delay];
            if (late->pushSample(l, r)) {
                lateFrames.push_back(n);
                const std::size_t k = lateFrames.size() - 1;
                ASSERT_LT(k, plainFrames.size());
                EXPECT_EQ(late->centroidHz, plainCentroids[k]);
                EXPECT_EQ(std::memcmp(late->bufL, plainHops[k].data(), kHop * sizeof(float)), 0);
            }
        }
        ASSERT_GE(lateFrames.size(), 4u);
        for (std::size_t k = 0; k < lateFrames.size(); ++k)
            EXPECT_EQ(lateFrames[k], plainFrames[k] + delay);
        EXPECT_EQ(plainFrames[0], kHop - 1);

        // clear starts the delay over; an out-of-range delay is held to the hop.
        late->clear();
        EXPECT_EQ(callsToNextFrame(*late, 0.5f), kHop + delay);
    }
    auto fx = std::make_unique<FeatureExtractor>();
    fx->firstFrameDelay = 5000;
    fx->clear();
    EXPECT_EQ(fx->writePos, -(kHop - 1));
    fx->firstFrameDelay = -3;
    fx->clear();
    EXPECT_EQ(fx->writePos, 0);
}

TEST(FeatureExtractor, EachFrameHoldsThePreviousHopThenTheNewOne) {
    auto fx = makeExtractor(48000.0);
    // A constant 1 in both channels. The first frame after a reset has zeros in its first half, so its
    // mean square is 1/2; from the second frame on the frame is full.
    ASSERT_EQ(callsToNextFrame(*fx, 1.0f), kHop);
    EXPECT_NEAR(fx->rmsDb, 20.0 * std::log10(std::sqrt(0.5)), 1e-4);
    EXPECT_NEAR(fx->crestDb, 20.0 * std::log10(1.0 / std::sqrt(0.5)), 1e-4);
    ASSERT_EQ(callsToNextFrame(*fx, 1.0f), kHop);
    EXPECT_NEAR(fx->rmsDb, 0.0, 1e-4);
    EXPECT_NEAR(fx->crestDb, 0.0, 1e-4);

    // One hop of silence: half of the frame is still the constant.
    ASSERT_EQ(callsToNextFrame(*fx, 0.0f), kHop);
    EXPECT_NEAR(fx->rmsDb, 20.0 * std::log10(std::sqrt(0.5)), 1e-4);

    // clear() empties the frame as well as the outputs.
    fx->clear();
    expectInitialOutputs(*fx);
    ASSERT_EQ(callsToNextFrame(*fx, 1.0f), kHop);
    EXPECT_NEAR(fx->rmsDb, 20.0 * std::log10(std::sqrt(0.5)), 1e-4);
}

TEST(FeatureExtractor, FeaturesMatchAnIndependentComputation) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        auto fx = makeExtractor(rate);
        Signal s;
        Noise noise;
        // The third frame spans samples 2048..6143: no zeros from the reset are left in it.
        ASSERT_EQ(s.feed(*fx, 3 * kHop, std::ref(noise)), 3);
        expectFeaturesMatch(*fx, expectedFeatures(s, rate));
        // Half a hop more changes nothing; the next completed hop does.
        const float centroid = fx->centroidHz;
        ASSERT_EQ(s.feed(*fx, kHop / 2, std::ref(noise)), 0);
        EXPECT_EQ(fx->centroidHz, centroid);
        ASSERT_EQ(s.feed(*fx, kHop / 2, std::ref(noise)), 1);
        expectFeaturesMatch(*fx, expectedFeatures(s, rate));
    }
}

// The features of the last frame as the formulas give them with every sum taken in double precision,
// from the same single-precision frame and the same transform as the extractor's.
Expected featuresWithDoubleSums(const Signal& s, double rate) {
    const std::size_t start = s.left.size() - kFrame;
    const float* w = FeatureExtractor::hannWindow();
    std::vector<float> windowed(kFrame);
    double sumL = 0.0, sumR = 0.0, sumM = 0.0;
    float peak = 0.0f;
    for (int i = 0; i < kFrame; ++i) {
        const float l = s.left[start + i], r = s.right[start + i];
        const float m = (l + r) * 0.5f;
        windowed[i] = m * w[i];
        sumL += double(l) * double(l);
        sumR += double(r) * double(r);
        sumM += double(m) * double(m);
        peak = std::max(peak, std::fabs(m));
    }
    platform::RealFft fft;
    std::vector<float> re(kFrame / 2 + 1), im(kFrame / 2 + 1);
    fft.forward(windowed.data(), re.data(), im.data());
    double sumMag = 0.0, sumKMag = 0.0;
    for (int k = 1; k < kFrame / 2; ++k) {
        const float mag = std::sqrt(re[k] * re[k] + im[k] * im[k]);
        sumMag += mag;
        sumKMag += double(k) * double(mag);
    }
    const float binHz = static_cast<float>(rate / kFrame);
    const float rms = static_cast<float>(std::sqrt(sumM / kFrame)) + 1e-9f;
    const float lRms = static_cast<float>(std::sqrt(sumL / kFrame));
    const float rRms = static_cast<float>(std::sqrt(sumR / kFrame));
    return {double(binHz) * sumKMag / sumMag, 20.0f * std::log10(rms), (rRms - lRms) / (lRms + rRms + 1e-6f),
            20.0f * std::log10((peak + 1e-9f) / rms)};
}

TEST(FeatureExtractor, VectorSumsAgreeWithSumsInDoublePrecision) {
    struct Case {
        const char* name;
        std::function<std::pair<float, float>(std::size_t)> gen;
    };
    auto noise = std::make_shared<Noise>();
    const Case cases[] = {
        {"noise", [noise](std::size_t n) { return (*noise)(n); }},
        {"full-scale sine",
         [](std::size_t n) {
             const float x = static_cast<float>(std::sin(2.0 * kPi * 1000.0 * double(n) / 48000.0));
             return std::pair<float, float>{x, x};
         }},
        {"left only, -20 dB",
         [noise](std::size_t n) {
             return std::pair<float, float>{0.1f * (*noise)(n).first, 0.0f};
         }},
        {"offset and a faint tone",
         [](std::size_t n) {
             const float x =
                 0.5f + 1e-3f * static_cast<float>(std::sin(2.0 * kPi * 5000.0 * double(n) / 48000.0));
             return std::pair<float, float>{x, 0.9f * x};
         }},
        {"-100 dB noise",
         [noise](std::size_t n) {
             const auto [l, r] = (*noise)(n);
             return std::pair<float, float>{1e-5f * l, 1e-5f * r};
         }},
        {"one click a frame",
         [](std::size_t n) {
             return std::pair<float, float>{n % 4096 == 1000 ? 0.9f : 0.0f, 0.0f};
         }},
        {"square wave, slightly right",
         [](std::size_t n) {
             const float x = (n / 37) % 2 == 0 ? 0.3f : -0.3f;
             return std::pair<float, float>{x, 1.01f * x};
         }},
    };
    double worst = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fx = makeExtractor(48000.0);
        Signal s;
        ASSERT_EQ(s.feed(*fx, 3 * kHop, c.gen), 3);
        const Expected want = featuresWithDoubleSums(s, 48000.0);
        // Relative to the value, or to 1 where the value itself is about 0 (a level of 0 dB, a
        // balance of 0); a balance is a ratio of levels and gets the same 1e-5.
        const double got[4] = {fx->centroidHz, fx->rmsDb, fx->balance, fx->crestDb};
        const double exp[4] = {want.centroidHz, want.rmsDb, want.balance, want.crestDb};
        for (int f = 0; f < 4; ++f) {
            const double scale = std::max(std::fabs(exp[f]), 1.0);
            EXPECT_LE(std::fabs(got[f] - exp[f]), 1e-5 * scale)
                << "feature " << f << ": " << got[f] << " vs " << exp[f];
            worst = std::max(worst, std::fabs(got[f] - exp[f]) / scale);
        }
    }
    RecordProperty("worst_relative_difference", std::to_string(worst));
}

TEST(FeatureExtractor, SilenceGivesTheFloorAndKeepsTheCentroid) {
    auto fx = makeExtractor(48000.0);
    Signal s;
    ASSERT_EQ(s.feed(*fx, kHop, silence), 1);
    EXPECT_NEAR(fx->rmsDb, -180.0, 1e-3);
    EXPECT_EQ(fx->crestDb, 0.0f);
    EXPECT_EQ(fx->balance, 0.0f);
    EXPECT_EQ(fx->centroidHz, 1000.0f);

    // After a signal, a frame of silence leaves the centroid where the signal put it.
    Noise noise;
    ASSERT_EQ(s.feed(*fx, 2 * kHop, std::ref(noise)), 2);
    // This frame still holds the last hop of the noise.
    ASSERT_EQ(s.feed(*fx, kHop, silence), 1);
    const float centroid = fx->centroidHz;
    ASSERT_GT(std::abs(centroid - 1000.0f), 50.0f);
    ASSERT_EQ(s.feed(*fx, 2 * kHop, silence), 2);
    EXPECT_EQ(fx->centroidHz, centroid);
    EXPECT_NEAR(fx->rmsDb, -180.0, 1e-3);
    EXPECT_EQ(fx->crestDb, 0.0f);
    EXPECT_EQ(fx->balance, 0.0f);
}

TEST(FeatureExtractor, BalanceFollowsTheChannelLevels) {
    struct Case {
        const char* name;
        float leftGain;
        float rightGain;
    };
    for (const Case& c :
         {Case{"left only", 1.0f, 0.0f}, Case{"right only", 0.0f, 1.0f}, Case{"identical", 0.7f, 0.7f},
          Case{"right at half level", 1.0f, 0.5f}, Case{"opposite polarity", 0.5f, -0.5f}}) {
        SCOPED_TRACE(c.name);
        auto fx = makeExtractor(48000.0);
        Signal s;
        Noise noise;
        ASSERT_EQ(s.feed(*fx, 2 * kHop,
                         [&](std::size_t n) {
                             const float x = noise(n).first;
                             return std::pair<float, float>{c.leftGain * x, c.rightGain * x};
                         }),
                  2);
        double sumL = 0.0, sumR = 0.0;
        for (int i = 0; i < kFrame; ++i) {
            sumL += double(s.left[static_cast<std::size_t>(i)]) * s.left[static_cast<std::size_t>(i)];
            sumR += double(s.right[static_cast<std::size_t>(i)]) * s.right[static_cast<std::size_t>(i)];
        }
        const double lRms = std::sqrt(sumL / kFrame);
        const double rRms = std::sqrt(sumR / kFrame);
        EXPECT_NEAR(fx->balance, (rRms - lRms) / (lRms + rRms + 1e-6), 1e-6);
        if (c.leftGain == c.rightGain) {
            EXPECT_EQ(fx->balance, 0.0f);
        }
        if (c.rightGain == 0.0f) {
            EXPECT_GT(fx->balance, -1.0f);
            EXPECT_LT(fx->balance, -0.99999f);
        }
    }
}

TEST(FeatureExtractor, FullScaleSine) {
    constexpr double rate = 48000.0;
    struct Case {
        double freq;
        double levelTolDb;
        double centroidTolHz;
    };
    // 750 Hz: exactly 64 periods a frame with the peaks on samples, so the levels are exact and the
    // windowed tone fills bins 63..65 symmetrically; only the single-precision noise floor of the
    // other bins moves the centroid. 1000 Hz: 85.3 periods a frame, so the tone leaks into
    // neighbouring bins and the levels deviate slightly.
    for (const Case& c : {Case{750.0, 1e-3, 0.1}, Case{1000.0, 0.01, 10.0}}) {
        SCOPED_TRACE(c.freq);
        auto fx = makeExtractor(rate);
        Signal s;
        const auto sine = [&](std::size_t n) {
            const float x = static_cast<float>(std::sin(2.0 * kPi * c.freq * static_cast<double>(n) / rate));
            return std::pair<float, float>{x, x};
        };
        ASSERT_EQ(s.feed(*fx, 4 * kHop, sine), 4);
        EXPECT_NEAR(fx->rmsDb, -3.0103, c.levelTolDb);
        EXPECT_NEAR(fx->crestDb, 3.0103, c.levelTolDb);
        EXPECT_EQ(fx->balance, 0.0f);
        EXPECT_NEAR(fx->centroidHz, c.freq, c.centroidTolHz);
        expectFeaturesMatch(*fx, expectedFeatures(s, rate));
    }
}

TEST(FeatureExtractor, UnusableRatesFallBackTo48000) {
    // The centroid of the same signal at the fallback rate, for comparison.
    auto reference = makeExtractor(48000.0);
    Signal refSignal;
    Noise refNoise;
    ASSERT_EQ(refSignal.feed(*reference, 3 * kHop, std::ref(refNoise)), 3);
    // 48000 / 4096 = 11.71875 Hz a bin.
    EXPECT_NEAR(reference->centroidHz, expectedFeatures(refSignal, 11.71875 * kFrame).centroidHz,
                1e-4 * reference->centroidHz);

    for (double rate : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(rate);
        auto fx = makeExtractor(44100.0);
        fx->prepare(rate);
        EXPECT_EQ(fx->sampleRate, 48000.0);
        Signal s;
        Noise noise;
        ASSERT_EQ(s.feed(*fx, 3 * kHop, std::ref(noise)), 3);
        EXPECT_EQ(fx->centroidHz, reference->centroidHz);
    }

    // The centroid scales with the rate: bin widths of 11.71875 and 23.4375 Hz.
    auto doubled = makeExtractor(96000.0);
    Signal s;
    Noise noise;
    ASSERT_EQ(s.feed(*doubled, 3 * kHop, std::ref(noise)), 3);
    EXPECT_EQ(doubled->centroidHz, 2.0f * reference->centroidHz);
}

TEST(FeatureExtractor, PushSampleAllocatesNothing) {
    auto fx = makeExtractor(44100.0);
    Noise noise;
    std::vector<std::pair<float, float>> input(20 * kHop + 123);
    for (std::size_t n = 0; n < input.size(); ++n)
        input[n] = noise(n);
    int frames = 0;
    {
        tavix::test::AllocGuard guard;
        for (const auto& [l, r] : input)
            frames += fx->pushSample(l, r) ? 1 : 0;
    }
    EXPECT_EQ(frames, 20);
}

} // namespace
