#include "editor/analyzer.h"

#include "analyzer_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "support/alloc_guard.h"

namespace {

using analyzer_test::append;
using analyzer_test::appendIn;
using analyzer_test::appendOut;
using analyzer_test::FedAnalyzer;
using analyzer_test::kChunk;
using analyzer_test::makeAnalyzer;
using analyzer_test::Sample;

// Two calls from a decimator at 0: the first returns, the second analyses.
void analyse(SpectralAnalyzer& a) {
    ASSERT_EQ(a.callCounter, 0);
    a.process();
    a.process();
}

// A sine of the given amplitude whose period divides the 4096-sample frame exactly: it sits
// centred on `bin`, and every frame holds whole periods of it.
Sample sineOnBin(int bin, double amplitude) {
    return [bin, amplitude](std::uint32_t n) {
        const double phase = 2.0 * std::numbers::pi * bin * static_cast<double>(n % 4096) / 4096.0;
        return static_cast<float>(amplitude * std::sin(phase));
    };
}

float zero(std::uint32_t) {
    return 0.0f;
}

double db(double amplitude) {
    return 20.0 * std::log10(amplitude);
}

// --- band table ---

struct BandCase {
    double rate;
    int band;
    int lo;
    int hi;
};

TEST(SpectralAnalyzerBands, TableEntriesAtCommonRates) {
    const BandCase cases[] = {
        // 48 kHz: bins are 11.72 Hz wide, so bin 2 starts at 23.44 Hz. Bands 0..4 (20 .. 22.89 Hz)
        // end inside bin 1; band 5 (22.89 .. 23.52 Hz) reaches into bin 2; band 6 starts in bin 2.
        {48000, 0, 1, 2},
        {48000, 1, 1, 2},
        {48000, 2, 1, 2},
        {48000, 3, 1, 2},
        {48000, 4, 1, 2},
        {48000, 5, 1, 3},
        {48000, 6, 2, 3},
        {48000, 255, 1661, 1707},
        {44100, 255, 1808, 1858},
        // 32 kHz: the top band ends at the Nyquist frequency of 16 kHz; bins are 7.8 Hz wide.
        {32000, 0, 2, 3},
        {32000, 255, 1995, 2048},
    };
    auto a = makeAnalyzer();
    for (const BandCase& c : cases) {
        a->prepare(c.rate);
        EXPECT_EQ(a->bandLo[c.band].load(), c.lo) << c.rate << " Hz, band " << c.band;
        EXPECT_EQ(a->bandHi[c.band].load(), c.hi) << c.rate << " Hz, band " << c.band;
    }
}

TEST(SpectralAnalyzerBands, InvariantsAndCoverageOverRates) {
    const double rates[] = {8000,  11025, 16000, 22050,  32000,  44100,
                            48000, 88200, 96000, 176400, 192000, 384000};
    auto a = makeAnalyzer();
    for (double rate : rates) {
        a->prepare(rate);
        EXPECT_EQ(a->sampleRate.load(), static_cast<float>(rate));
        const double binHz = rate / 4096.0;
        const double top = std::min(rate / 2.0, 20000.0);
        for (int k = 0; k < SpectralAnalyzer::kBands; ++k) {
            const int lo = a->bandLo[k].load();
            const int hi = a->bandHi[k].load();
            ASSERT_GE(lo, 1) << rate << " Hz, band " << k;
            ASSERT_LE(lo, 2047) << rate << " Hz, band " << k;
            ASSERT_LT(lo, hi) << rate << " Hz, band " << k;
            ASSERT_LE(hi, 2048) << rate << " Hz, band " << k;
            if (k > 0) {
                EXPECT_GE(lo, a->bandLo[k - 1].load()) << rate << " Hz, band " << k;
                EXPECT_GE(hi, a->bandHi[k - 1].load()) << rate << " Hz, band " << k;
            }
        }
        // The bands start at 20 Hz (or in bin 1 when that bin lies above 20 Hz) and reach the top.
        EXPECT_LE(a->bandLo[0].load() * binHz, std::max(20.0, binHz) + 1e-9) << rate;
        EXPECT_GE(a->bandHi[255].load() * binHz, std::min(top, 2047 * binHz) - 1e-6) << rate;
    }
}

TEST(SpectralAnalyzerBands, ConstructedForFortyFourPointOneKilohertz) {
    auto a = makeAnalyzer();
    EXPECT_EQ(a->sampleRate.load(), 44100.0f);
    EXPECT_EQ(a->bandLo[255].load(), 1808);
    EXPECT_EQ(a->bandHi[255].load(), 1858);
    EXPECT_EQ(a->smoothingMs, 300.0f);
    for (int k = 0; k < SpectralAnalyzer::kBands; ++k) {
        EXPECT_EQ(a->bandIn[k], -100.0f);
        EXPECT_EQ(a->bandOut[k], -100.0f);
    }
    // Periodic Hann window over 4096 samples, divided by 8192.
    EXPECT_EQ(a->window[0], 0.0f);
    for (int i : {1, 512, 1024, 2048, 3072, 4095}) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / 4096.0);
        EXPECT_NEAR(a->window[i], hann / 8192.0, 1e-10) << i;
    }
}

TEST(SpectralAnalyzerBands, InvalidRateKeepsTable) {
    auto a = makeAnalyzer();
    a->prepare(48000);
    for (double rate : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(), 1e300, 1e-300}) {
        a->prepare(rate);
        EXPECT_EQ(a->sampleRate.load(), 48000.0f) << rate;
        EXPECT_EQ(a->bandLo[255].load(), 1661) << rate;
        EXPECT_EQ(a->bandHi[255].load(), 1707) << rate;
    }
}

// --- ring hand-off ---

TEST(SpectralAnalyzerRing, AppendWrapsAtRingEndAndCounterWrapsAtTwoToThe32) {
    auto a = makeAnalyzer();
    // 2^32 - 1000 lies 1000 samples before the end of the ring as well.
    const std::uint32_t start = 0xFFFFFFFFu - 999u;
    a->writeIn.store(start);
    a->readIn = start;
    std::vector<float> stream(2048);
    for (int j = 0; j < 2048; ++j)
        stream[j] = static_cast<float>(j + 1);
    appendIn(*a, 2048, [&](std::uint32_t n) { return stream[n - start]; });

    EXPECT_EQ(a->writeIn.load(), 1048u);
    for (int j = 0; j < 1000; ++j)
        ASSERT_EQ(a->ringIn[7192 + j], stream[j]) << j;
    for (int j = 1000; j < 2048; ++j)
        ASSERT_EQ(a->ringIn[j - 1000], stream[j]) << j;

    analyse(*a);
    EXPECT_EQ(a->readIn, 1048u);
    for (int j = 0; j < 2048; ++j)
        ASSERT_EQ(a->frameIn[2048 + j], stream[j]) << j;
}

TEST(SpectralAnalyzerRing, EmptyOrNegativeAppendChangesNothing) {
    auto a = makeAnalyzer();
    const float sample = 1.0f;
    AnalyzerRings::append(a->ringOut, a->writeOut, &sample, 0);
    AnalyzerRings::append(a->ringOut, a->writeOut, &sample, -5);
    EXPECT_EQ(a->writeOut.load(), 0u);
    EXPECT_EQ(a->ringOut[0], 0.0f);
}

// --- process ---

TEST(SpectralAnalyzerProcess, AnalysesOnEverySecondCallOnlyWithAFullHop) {
    auto a = makeAnalyzer();
    appendIn(*a, 2047, sineOnBin(50, 1.0));
    appendOut(*a, 2047, sineOnBin(50, 1.0));

    a->process(); // first call: returns at once
    EXPECT_EQ(a->callCounter, 1);
    a->process(); // analysing call, but neither ring holds 2048 new samples
    EXPECT_EQ(a->callCounter, 0);
    EXPECT_EQ(a->readIn, 0u);
    EXPECT_EQ(a->readOut, 0u);
    EXPECT_EQ(a->historyRow, 0);
    EXPECT_EQ(a->levelIndex, 0);
    EXPECT_EQ(a->levelCount, 0);
    EXPECT_TRUE(std::all_of(std::begin(a->frameIn), std::end(a->frameIn), [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::all_of(std::begin(a->specIn), std::end(a->specIn), [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(
        std::all_of(std::begin(a->bandIn), std::end(a->bandIn), [](float v) { return v == -100.0f; }));
    EXPECT_TRUE(std::all_of(std::begin(a->levelIn), std::end(a->levelIn), [](float v) { return v == 0.0f; }));

    appendIn(*a, 1, sineOnBin(50, 1.0));
    a->process(); // the decimator skips this one although a hop is waiting
    EXPECT_EQ(a->readIn, 0u);
    a->process();
    EXPECT_EQ(a->readIn, 2048u);
    EXPECT_EQ(a->readOut, 0u);
    EXPECT_EQ(a->historyRow, 1);
    EXPECT_EQ(a->levelIndex, 1);
}

TEST(SpectralAnalyzerProcess, BacklogKeepsLastThreeHopsAndUpdatesOnce) {
    auto a = makeAnalyzer();
    const Sample index = [](std::uint32_t n) { return static_cast<float>(n); };
    const Sample negIndex = [](std::uint32_t n) { return -static_cast<float>(n); };
    appendIn(*a, 10000, index);
    appendOut(*a, 10000, negIndex);
    analyse(*a);

    // 10000 - 6144 = 3856; three hops from there end at 10000 (without the cut, four hops from 0
    // would end at 8192).
    EXPECT_EQ(a->readIn, 10000u);
    EXPECT_EQ(a->readOut, 10000u);
    for (int i = 0; i < 4096; ++i) {
        ASSERT_EQ(a->frameIn[i], static_cast<float>(5904 + i)) << i;
        ASSERT_EQ(a->frameOut[i], -static_cast<float>(5904 + i)) << i;
    }
    EXPECT_EQ(a->historyRow, 1);
    EXPECT_EQ(a->levelIndex, 1);
    EXPECT_EQ(std::memcmp(a->bandHistory[0], a->bandOut, sizeof(a->bandOut)), 0);
    EXPECT_EQ(a->bandHistory[1][0], 0.0f);
    EXPECT_NE(a->levelIn[0], 0.0f);
    EXPECT_EQ(a->levelIn[1], 0.0f);
}

TEST(SpectralAnalyzerProcess, BacklogsBeyondTwoToThe31StillGiveTheLastThreeHops) {
    // The audio thread keeps feeding while nothing analyses (the flag stays set while the editor is
    // closed): after 2^31 samples the backlog no longer fits a signed 32-bit distance. Each ring
    // index holds its own number; the counts are placed as such a run would leave them, across the
    // counters' wrap too.
    struct Case {
        std::uint32_t read;
        std::uint32_t backlog;
    };
    const Case cases[] = {
        {0u, 0x80000000u + 4096u},
        {123456789u, 0x80000000u + 4096u},
        {0xFFFFF000u, 0x80000000u + 4096u}, // the write count wraps past 2^32
        {5000u, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        auto a = makeAnalyzer();
        for (int i = 0; i < AnalyzerRings::kRingSize; ++i) {
            a->ringIn[i] = static_cast<float>(i);
            a->ringOut[i] = -static_cast<float>(i);
        }
        const std::uint32_t written = c.read + c.backlog;
        a->readIn = a->readOut = c.read;
        a->writeIn.store(written);
        a->writeOut.store(written);
        analyse(*a);
        // Three hops: the read positions reach the counts, the frames hold the last 4096 samples.
        EXPECT_EQ(a->readIn, written) << c.read;
        EXPECT_EQ(a->readOut, written) << c.read;
        for (int i = 0; i < SpectralAnalyzer::kFftSize; ++i) {
            const auto at = static_cast<float>((written - 4096u + static_cast<std::uint32_t>(i)) &
                                               AnalyzerRings::kRingMask);
            ASSERT_EQ(a->frameIn[i], at) << c.read << ", " << i;
            ASSERT_EQ(a->frameOut[i], -at) << c.read << ", " << i;
        }
        EXPECT_EQ(a->historyRow, 1) << c.read;
        EXPECT_EQ(a->levelIndex, 1) << c.read;
        EXPECT_EQ(SpectralAnalyzer::backlog(written, c.read), c.backlog);
    }
}

TEST(SpectralAnalyzerProcess, RingWithoutHopKeepsBandsButStillEntersHistories) {
    auto a = makeAnalyzer();
    appendIn(*a, 2048, sineOnBin(200, 1.0));
    analyse(*a);
    EXPECT_EQ(a->readOut, 0u);
    EXPECT_EQ(a->historyRow, 1);
    EXPECT_EQ(a->levelIndex, 1);
    for (int k = 0; k < SpectralAnalyzer::kBands; ++k) {
        ASSERT_EQ(a->bandOut[k], -100.0f) << k;
        ASSERT_EQ(a->bandHistory[0][k], -100.0f) << k;
        ASSERT_FLOAT_EQ(a->bandDiff[k], a->bandIn[k] + 100.0f) << k;
    }
    // The output ring has made no frame yet: against a silent output the input is reduced all the way.
    EXPECT_EQ(a->frameEnergyOut, 0.0);
    EXPECT_GT(a->frameEnergyIn, 0.0);
    EXPECT_EQ(a->reduction[0], 200.0f);
    // First shape update from zero: 33 / 300 of the mean-removed bands.
    double meanIn = 0.0;
    for (int k = 0; k < SpectralAnalyzer::kBands; ++k)
        meanIn += a->bandIn[k] / 256.0;
    for (int k = 0; k < SpectralAnalyzer::kBands; ++k) {
        ASSERT_NEAR(a->shapeIn[k], 0.11 * (a->bandIn[k] - meanIn), 1e-3) << k;
        ASSERT_EQ(a->shapeOut[k], 0.0f) << k;
        ASSERT_NEAR(a->shapeDiff[k], -a->shapeIn[k], 1e-6) << k;
    }
}

TEST(SpectralAnalyzerProcess, FullScaleSineOnABinReadsMinus12Db) {
    struct Case {
        int bin;
        double amplitude;
    };
    const Case inCase{100, 1.0};
    const Case outCase{731, 0.5};
    auto a = makeAnalyzer();
    for (int hop = 0; hop < 30; ++hop) {
        appendIn(*a, 2048, sineOnBin(inCase.bin, inCase.amplitude));
        appendOut(*a, 2048, sineOnBin(outCase.bin, outCase.amplitude));
        analyse(*a);
    }
    // The Hann window puts a quarter of the amplitude into the centre bin and an eighth into each
    // neighbour; the smoothing converges to 20 log10 of the magnitude.
    const struct {
        const float* spectrum;
        Case c;
    } rings[] = {{a->specIn, inCase}, {a->specOut, outCase}};
    for (const auto& r : rings) {
        EXPECT_NEAR(r.spectrum[r.c.bin], db(0.25 * r.c.amplitude), 0.01) << r.c.bin;
        EXPECT_NEAR(r.spectrum[r.c.bin - 1], db(0.125 * r.c.amplitude), 0.01) << r.c.bin;
        EXPECT_NEAR(r.spectrum[r.c.bin + 1], db(0.125 * r.c.amplitude), 0.01) << r.c.bin;
        EXPECT_LT(r.spectrum[r.c.bin + 3], -90.0f) << r.c.bin;
        EXPECT_LT(r.spectrum[r.c.bin - 40], -90.0f) << r.c.bin;
    }
}

TEST(SpectralAnalyzerProcess, SilentUpdatesRiseByAttackThenFallByRelease) {
    // From construction every bin holds 0 dB; silence moves it by s' = 0.3 s - 70, so every bin of
    // every band holds the same value and a band's target is t = 7 (s / 20) + 0.3 s.
    double spectrum = 0.0;
    double band = -100.0;
    const struct {
        double spectrum;
        bool rises;
    } expected[] = {{-70.0, true}, {-91.0, true}, {-97.3, false}};
    auto a = makeAnalyzer();
    for (const auto& step : expected) {
        spectrum = 0.3 * spectrum - 70.0;
        ASSERT_NEAR(spectrum, step.spectrum, 1e-9);
        const double t = 7.0 * std::log10(std::pow(10.0, spectrum / 20.0) + 1e-10) + 0.3 * spectrum;
        ASSERT_EQ(t > band, step.rises);
        band = t > band ? 0.7 * t + 0.3 * band : 0.9 * band + 0.1 * t;

        appendIn(*a, 2048, zero);
        analyse(*a);
        const int newest = (a->levelIndex + 255) % 256;
        for (int k = 0; k < SpectralAnalyzer::kBands; ++k)
            ASSERT_NEAR(a->bandIn[k], band, 1e-3) << step.spectrum << " dB, band " << k;
        // A silent frame's level is the floor.
        EXPECT_EQ(a->levelIn[newest], -100.0f) << step.spectrum;
        EXPECT_EQ(a->reduction[newest], 0.0f) << "no reduction of a silent input";
    }
    EXPECT_NEAR(band, -60.2885, 1e-3);
}

TEST(SpectralAnalyzerProcess, SilenceDrivesBandsTowardMinus65) {
    auto a = makeAnalyzer();
    for (int hop = 0; hop < 300; ++hop) {
        appendIn(*a, 2048, zero);
        appendOut(*a, 2048, zero);
        analyse(*a);
    }
    // Every bin decays to the -100 dB floor (amplitude 1e-5): 7 log10(1e-5) + 0.3 * (-100).
    const double band = 7.0 * std::log10(1e-5 + 1e-10) - 30.0;
    for (int k = 0; k < SpectralAnalyzer::kBands; ++k) {
        ASSERT_NEAR(a->bandIn[k], band, 1e-3) << k;
        ASSERT_NEAR(a->bandOut[k], band, 1e-3) << k;
        ASSERT_NEAR(a->shapeIn[k], 0.0, 1e-3) << k;
        ASSERT_NEAR(a->shapeDiff[k], 0.0, 1e-3) << k;
    }
    const int newest = (a->levelIndex + 255) % 256;
    EXPECT_EQ(a->levelIn[newest], -100.0f);
    EXPECT_EQ(a->levelOut[newest], -100.0f);
    EXPECT_EQ(a->reduction[newest], 0.0f);
}

TEST(SpectralAnalyzerReduction, TheFramesEnergiesDecide) {
    struct Row {
        const char* what;
        double in, out;
        float db;
    };
    const Row rows[] = {
        {"half the power", 1e-4, 0.5e-4, 3.0103f}, {"a tenth of the amplitude", 1e-4, 1e-6, 20.0f},
        {"louder output", 1e-4, 2e-4, 0.0f},       {"equal", 1e-4, 1e-4, 0.0f},
        {"silent input", 0.0, 1e-4, 0.0f},         {"silent output", 1e-4, 0.0, 200.0f},
        {"not finite", std::nan(""), 1e-4, 0.0f},  {"infinite output", 1e-4, HUGE_VAL, 0.0f},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(frameReductionDb(row.in, row.out), row.db, 1e-3f) << row.what;
}

TEST(SpectralAnalyzerLevels, AFramesLevelIsItsMeanPower) {
    const double windowEnergy = makeAnalyzer()->windowEnergy;
    EXPECT_NEAR(windowEnergy, 1536.0 / (8192.0 * 8192.0), 1e-12) << "3/8 of the frame, over 8192^2";
    struct Row {
        const char* what;
        double energy;
        float db;
    };
    const Row rows[] = {
        {"a full-scale sine's frame", 0.5 * windowEnergy, -3.0103f},
        {"a tenth of the power", 0.05 * windowEnergy, -13.0103f},
        {"silence", 0.0, -100.0f},
        {"below the floor", 1e-12 * windowEnergy, -100.0f},
        {"not finite", std::nan(""), -100.0f},
        {"infinite", HUGE_VAL, -100.0f},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(frameLevelDb(row.energy, windowEnergy), row.db, 1e-3f) << row.what;
}

// Real signals with a known gain change, through the analysis as the editor runs it: a sine and white
// noise, each turned down by 5.3 dB and by 12 dB and turned up by 3 dB. The input and output levels
// are the signals' mean power in dB (the sine's 20 log10(A / sqrt 2)), they lie the gain change apart,
// and where the output is the quieter the reduction reads the same distance: the Graph's curves agree
// with each other. (Levels taken from the bands' amplitudes were half the dB scale and weighed the
// highs: a sine turned down 5.3 dB read 1.8 dB apart, noise turned down read louder at the output.)
TEST(SpectralAnalyzerLevels, InputAndOutputLieTheGainChangeApartAsTheReductionReads) {
    struct Signal {
        const char* what;
        double power; // mean power of the input
        std::function<float(std::uint32_t)> sample;
    };
    std::mt19937 rng(11);
    std::vector<float> noise(1 << 16);
    std::normal_distribution<float> gauss(0.0f, 0.1f);
    double noisePower = 0.0;
    for (float& v : noise) {
        v = gauss(rng);
        noisePower += static_cast<double>(v) * v;
    }
    noisePower /= static_cast<double>(noise.size());
    const Signal signals[] = {
        {"sine", 0.3 * 0.3 / 2.0,
         [](std::uint32_t n) { return 0.3f * static_cast<float>(std::sin(0.0917 * n)); }},
        {"noise", noisePower, [&noise](std::uint32_t n) { return noise[n % noise.size()]; }},
    };
    for (const Signal& signal : signals) {
        for (const double gainDb : {-5.3, -12.0, 3.0}) {
            SCOPED_TRACE(::testing::Message() << signal.what << ", " << gainDb << " dB");
            auto a = makeAnalyzer();
            const auto gain = static_cast<float>(std::pow(10.0, gainDb / 20.0));
            const Sample out = [&signal, gain](std::uint32_t n) { return gain * signal.sample(n); };
            for (int hop = 0; hop < 8; ++hop) {
                appendIn(*a, 2048, signal.sample);
                appendOut(*a, 2048, out);
                analyse(*a);
                if (hop < 2) continue; // the first frames are half empty
                const int newest = (a->levelIndex + 255) % 256;
                const float in = a->levelIn[newest], level = a->levelOut[newest];
                // Noise over one frame is its power only within a fraction of a dB.
                EXPECT_NEAR(in, 10.0 * std::log10(signal.power), signal.what[0] == 's' ? 0.05 : 0.5) << hop;
                EXPECT_NEAR(level - in, gainDb, 0.01) << hop;
                EXPECT_NEAR(a->reduction[newest], gainDb < 0.0 ? -gainDb : 0.0, 0.01) << hop;
                if (gainDb < 0.0) {
                    EXPECT_NEAR(level - in, -a->reduction[newest], 1e-3) << hop;
                }
            }
        }
    }
}

// A sine through a filter that shifts it by 60 degrees and takes 3 dB off: the reduction reads the
// 3 dB, whatever the phase; the same sine 3 dB louder reads no reduction. (A comparison band by band
// does not: there the bands that hold only leakage and the noise floor count as much as the sine's.)
TEST(SpectralAnalyzerReduction, ASteadySineReadsTheLevelChangeItGets) {
    for (const double gain : {std::pow(10.0, -3.0 / 20.0), std::pow(10.0, 3.0 / 20.0)}) {
        auto a = makeAnalyzer();
        const Sample in = [](std::uint32_t n) { return 0.3f * static_cast<float>(std::sin(0.0917 * n)); };
        const Sample out = [gain](std::uint32_t n) {
            return static_cast<float>(gain * 0.3 * std::sin(0.0917 * n - 1.0472));
        };
        for (int hop = 0; hop < 8; ++hop) {
            appendIn(*a, 2048, in);
            appendOut(*a, 2048, out);
            analyse(*a);
        }
        const int newest = (a->levelIndex + 255) % 256;
        EXPECT_NEAR(a->reduction[newest], gain < 1.0 ? 3.0f : 0.0f, 0.05f) << gain;
    }
}

TEST(SpectralAnalyzerProcess, HistoryRowAndLevelIndexWrap) {
    auto a = makeAnalyzer();
    for (int update = 1; update <= 257; ++update) {
        // Silence moves the output bands on every update, so successive rows differ.
        appendOut(*a, 2048, zero);
        analyse(*a);
        if (update == 63) {
            EXPECT_EQ(a->historyRow, 63);
            EXPECT_EQ(a->historyCount, 63);
            EXPECT_EQ(a->bandHistory[63][10], 0.0f); // not written yet
        }
        if (update == 64) {
            EXPECT_EQ(a->historyRow, 0);
            EXPECT_EQ(a->historyCount, 64);
            EXPECT_EQ(std::memcmp(a->bandHistory[63], a->bandOut, sizeof(a->bandOut)), 0);
        }
        if (update == 65) {
            EXPECT_EQ(a->historyRow, 1);
            EXPECT_EQ(std::memcmp(a->bandHistory[0], a->bandOut, sizeof(a->bandOut)), 0);
            EXPECT_NE(a->bandHistory[0][10], a->bandHistory[63][10]);
        }
        if (update == 255) {
            EXPECT_EQ(a->levelIndex, 255);
            EXPECT_EQ(a->levelCount, 255);
            EXPECT_EQ(a->levelOut[255], 0.0f); // not written yet
        }
        if (update == 256) {
            EXPECT_EQ(a->levelIndex, 0);
            EXPECT_EQ(a->levelCount, 256);
            EXPECT_NE(a->levelOut[255], 0.0f);
        }
        if (update == 257) {
            EXPECT_EQ(a->levelIndex, 1);
            EXPECT_EQ(a->levelCount, 256) << "the rings are full";
            EXPECT_EQ(a->historyRow, 257 % 64);
            EXPECT_EQ(a->historyCount, 64);
        }
    }
}

TEST(SpectralAnalyzerProcess, ResetToNewRateChangesOnlyTheBandTable) {
    auto a = makeAnalyzer();
    for (int hop = 0; hop < 5; ++hop) {
        appendIn(*a, 2048, sineOnBin(300, 1.0));
        appendOut(*a, 2048, sineOnBin(300, 0.3));
        analyse(*a);
    }
    appendIn(*a, 1000, sineOnBin(300, 1.0));
    a->process(); // leaves the decimator at 1

    // A byte image of everything outside the band table and the rate, taken field by field.
    auto image = [](const FedAnalyzer& s) {
        std::vector<unsigned char> bytes;
        auto add = [&](const void* p, std::size_t n) {
            const auto* b = static_cast<const unsigned char*>(p);
            bytes.insert(bytes.end(), b, b + n);
        };
        const std::uint32_t counts[] = {s.writeIn.load(), s.readIn, s.writeOut.load(), s.readOut};
        add(counts, sizeof(counts));
        const std::int32_t ints[] = {s.callCounter, s.historyRow, s.historyCount, s.levelIndex, s.levelCount};
        add(ints, sizeof(ints));
        add(s.ringIn, sizeof(s.ringIn));
        add(s.ringOut, sizeof(s.ringOut));
        add(s.window, sizeof(s.window));
        add(s.frameIn, sizeof(s.frameIn));
        add(s.frameOut, sizeof(s.frameOut));
        add(s.specIn, sizeof(s.specIn));
        add(s.specOut, sizeof(s.specOut));
        add(s.bandIn, sizeof(s.bandIn));
        add(s.bandOut, sizeof(s.bandOut));
        add(s.bandDiff, sizeof(s.bandDiff));
        add(s.bandHistory, sizeof(s.bandHistory));
        add(s.levelIn, sizeof(s.levelIn));
        add(s.levelOut, sizeof(s.levelOut));
        add(s.reduction, sizeof(s.reduction));
        add(s.shapeIn, sizeof(s.shapeIn));
        add(s.shapeOut, sizeof(s.shapeOut));
        add(s.shapeDiff, sizeof(s.shapeDiff));
        add(&s.smoothingMs, sizeof(s.smoothingMs));
        return bytes;
    };
    const std::vector<unsigned char> before = image(*a);
    a->prepare(48000);
    EXPECT_EQ(a->sampleRate.load(), 48000.0f);
    EXPECT_EQ(a->bandLo[255].load(), 1661);
    EXPECT_EQ(a->bandHi[255].load(), 1707);
    EXPECT_TRUE(image(*a) == before);
}

TEST(SpectralAnalyzerProcess, NonFiniteInputLeavesEverythingFiniteAndRecovers) {
    auto a = makeAnalyzer();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Sample bad = [&](std::uint32_t n) {
        if (n % 512 == 7) return inf;
        if (n % 512 == 300) return nan;
        return n % 2 ? 1e30f : -1e30f;
    };
    auto allFinite = [](const float* v, int n) {
        return std::all_of(v, v + n, [](float x) { return std::isfinite(x); });
    };
    for (int hop = 0; hop < 3; ++hop) {
        appendIn(*a, 2048, bad);
        appendOut(*a, 2048, [](std::uint32_t n) { return n % 2 ? 1e30f : -1e30f; });
        analyse(*a);
        ASSERT_TRUE(allFinite(a->specIn, SpectralAnalyzer::kBins));
        ASSERT_TRUE(allFinite(a->specOut, SpectralAnalyzer::kBins));
        ASSERT_TRUE(allFinite(a->bandIn, SpectralAnalyzer::kBands));
        ASSERT_TRUE(allFinite(a->bandOut, SpectralAnalyzer::kBands));
        ASSERT_TRUE(allFinite(a->bandDiff, SpectralAnalyzer::kBands));
        ASSERT_TRUE(allFinite(a->levelIn, SpectralAnalyzer::kLevelEntries));
        ASSERT_TRUE(allFinite(a->levelOut, SpectralAnalyzer::kLevelEntries));
        ASSERT_TRUE(allFinite(a->reduction, SpectralAnalyzer::kLevelEntries));
        ASSERT_TRUE(allFinite(a->shapeIn, SpectralAnalyzer::kBands));
        ASSERT_TRUE(allFinite(a->shapeOut, SpectralAnalyzer::kBands));
        ASSERT_TRUE(allFinite(a->shapeDiff, SpectralAnalyzer::kBands));
    }
    for (int hop = 0; hop < 40; ++hop) {
        appendIn(*a, 2048, sineOnBin(100, 1.0));
        appendOut(*a, 2048, sineOnBin(100, 1.0));
        analyse(*a);
    }
    EXPECT_NEAR(a->specIn[100], db(0.25), 0.01);
    EXPECT_NEAR(a->specOut[100], db(0.25), 0.01);
    EXPECT_LT(a->specIn[1000], -90.0f);
}

TEST(SpectralAnalyzerProcess, AudioAndEditorPathsAllocateNothing) {
    auto a = makeAnalyzer();
    float chunk[kChunk];
    for (int j = 0; j < kChunk; ++j)
        chunk[j] = std::sin(0.05f * static_cast<float>(j));
    a->process(); // the next call analyses
    {
        tavix::test::AllocGuard guard;
        for (int c = 0; c < 30; ++c) { // 7680 samples: three hops after the backlog cut
            AnalyzerRings::append(a->ringIn, a->writeIn, chunk, kChunk);
            AnalyzerRings::append(a->ringOut, a->writeOut, chunk, kChunk);
        }
        a->process();
        a->prepare(96000);
    }
    EXPECT_EQ(a->readIn, 7680u);
    EXPECT_EQ(a->historyRow, 1);
}

} // namespace
