// Loudness meter: known levels of sines, window lengths, filter corners, and an independent reference.
#include "plugin/loudness_meter.h"

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

#include <ebur128.h>
#include <gtest/gtest.h>

#include "support/alloc_guard.h"

using tavix::LoudnessMeter;

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<float> sine(double freq, double rate, int n, float amplitude = 1.0f) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[i] = amplitude * static_cast<float>(std::sin(2.0 * kPi * freq * i / rate));
    return v;
}

// Feeds the signal in host-sized blocks.
void feed(LoudnessMeter& m, const std::vector<float>& l, const std::vector<float>& r, int block = 512) {
    for (std::size_t i = 0; i < l.size(); i += block) {
        const int n = static_cast<int>(std::min<std::size_t>(block, l.size() - i));
        m.process(l.data() + i, r.data() + i, n);
    }
}

double magnitudeDb(const LoudnessMeter::Biquad& f, double freq, double rate) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * freq / rate);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> h = (double(f.b0) + double(f.b1) * z1 + double(f.b2) * z2) /
                                   (1.0 + double(f.a1) * z1 + double(f.a2) * z2);
    return 20.0 * std::log10(std::abs(h));
}

TEST(LoudnessMeter, FullScale997HzSineReadsItsKnownLoudness) {
    const double rate = 48000;
    const auto s = sine(997, rate, static_cast<int>(3.5 * rate));
    const std::vector<float> silence(s.size(), 0.0f);
    struct Row {
        bool rightToo;
        float lufs;
    };
    for (const Row row : {Row{true, -0.26f}, Row{false, -3.27f}}) {
        LoudnessMeter m;
        m.prepare(rate);
        feed(m, s, row.rightToo ? s : silence);
        EXPECT_NEAR(m.loudness(), row.lufs, 0.01f) << (row.rightToo ? "both channels" : "left only");
    }
}

TEST(LoudnessMeter, HistoryCoversThreeSecondsOfTheRate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double rate;
        int length;
    };
    for (const Row row : {Row{44100, 132300}, Row{96000, 288000}, Row{48000, 144000}, Row{3000, 9000},
                          Row{1.5, 5}, Row{0, 144000}, Row{-44100, 144000}, Row{nan, 144000},
                          Row{0.5, 144000}, Row{4.0e6, 144000}, Row{1.0e300, 144000}}) {
        LoudnessMeter m;
        m.prepare(row.rate);
        EXPECT_EQ(m.historyLength, row.length) << row.rate;
        EXPECT_EQ(m.history.size(), static_cast<std::size_t>(row.length)) << row.rate;
        EXPECT_TRUE(m.prepared);
    }
}

TEST(LoudnessMeter, FilterCornersFollowTheRate) {
    // A cookbook shelf of slope 1 passes sqrt(A) (+2 dB) at its corner; a Q 0.5 high-pass passes Q (-6.02
    // dB).
    struct Row {
        double rate, shelfCorner, highPassCorner;
    };
    for (const Row row :
         {Row{48000, 1681, 38}, Row{44100, 1681, 38}, Row{3000, 1470, 38}, Row{0, 1681, 38}}) {
        LoudnessMeter m;
        m.prepare(row.rate);
        const double fs = row.rate > 0 ? row.rate : 48000;
        EXPECT_NEAR(magnitudeDb(m.shelf[0], row.shelfCorner, fs), 2.0, 0.01) << row.rate;
        EXPECT_NEAR(magnitudeDb(m.shelf[0], 10.0, fs), 0.0, 0.05) << row.rate;
        EXPECT_NEAR(magnitudeDb(m.highPass[1], row.highPassCorner, fs), 20.0 * std::log10(0.5), 0.01)
            << row.rate;
        EXPECT_NEAR(magnitudeDb(m.highPass[1], 0.45 * fs, fs), 0.0, 0.05) << row.rate;
    }
}

TEST(LoudnessMeter, SilenceAndTheUnpreparedMeter) {
    LoudnessMeter unprepared;
    const auto s = sine(1000, 48000, 4800);
    unprepared.process(s.data(), s.data(), 4800);
    EXPECT_EQ(unprepared.loudness(), -70.0f) << "never prepared: skipped";

    LoudnessMeter m;
    m.prepare(48000);
    const std::vector<float> zero(4800, 0.0f);
    m.process(zero.data(), zero.data(), 4800);
    EXPECT_EQ(m.loudness(), -70.0f);
    m.process(zero.data(), zero.data(), 0);
    EXPECT_EQ(m.loudness(), -70.0f);
}

TEST(LoudnessMeter, ResetStartsTheWindowAfresh) {
    const double rate = 48000;
    LoudnessMeter m;
    m.prepare(rate);
    const auto loud = sine(997, rate, static_cast<int>(3 * rate));
    feed(m, loud, loud);
    EXPECT_NEAR(m.loudness(), -0.26f, 0.02f);

    // After a reset, one second of a sine 20 dB down reads as that sine alone, not as the mix with the past.
    m.reset();
    EXPECT_EQ(m.writeIndex, 0);
    EXPECT_FALSE(m.full);
    const auto quiet = sine(997, rate, static_cast<int>(rate), 0.1f);
    feed(m, quiet, quiet);
    EXPECT_NEAR(m.loudness(), -20.26f, 0.05f);
    EXPECT_TRUE(m.prepared);
}

TEST(LoudnessMeter, AgreesWithAnIndependentShortTermMeter) {
    const double rate = 48000;
    const int n = static_cast<int>(4 * rate);
    std::mt19937 rng(7);
    std::normal_distribution<float> gauss(0.0f, 0.1f);
    std::vector<float> noiseL(n), noiseR(n);
    for (int i = 0; i < n; ++i) {
        noiseL[i] = gauss(rng);
        noiseR[i] = gauss(rng);
    }
    struct Signal {
        const char* name;
        std::vector<float> l, r;
    };
    const std::vector<Signal> signals = {
        {"100 Hz", sine(100, rate, n, 0.5f), sine(100, rate, n, 0.5f)},
        {"1 kHz left", sine(1000, rate, n, 0.7f), std::vector<float>(n, 0.0f)},
        {"5 kHz", sine(5000, rate, n, 0.25f), sine(5000, rate, n, 0.25f)},
        {"noise", noiseL, noiseR},
    };
    for (const Signal& sig : signals) {
        LoudnessMeter m;
        m.prepare(rate);
        feed(m, sig.l, sig.r);

        ebur128_state* ref = ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_S);
        ASSERT_NE(ref, nullptr);
        std::vector<float> interleaved(2 * static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            interleaved[2 * i] = sig.l[i];
            interleaved[2 * i + 1] = sig.r[i];
        }
        ASSERT_EQ(ebur128_add_frames_float(ref, interleaved.data(), static_cast<std::size_t>(n)),
                  EBUR128_SUCCESS);
        double shortTerm = 0;
        ASSERT_EQ(ebur128_loudness_shortterm(ref, &shortTerm), EBUR128_SUCCESS);
        ebur128_destroy(&ref);
        EXPECT_NEAR(m.loudness(), shortTerm, 0.3) << sig.name;
    }
}

TEST(LoudnessMeter, ProcessingAllocatesNothing) {
    LoudnessMeter m;
    m.prepare(48000);
    const auto s = sine(440, 48000, 8192);
    tavix::test::AllocGuard guard;
    for (int i = 0; i < 40; ++i)
        m.process(s.data(), s.data(), 8192);
    m.reset();
}

} // namespace
