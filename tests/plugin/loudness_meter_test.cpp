// Loudness meter: known levels of sines, window lengths, filter corners, and an independent reference.
#include "plugin/loudness_meter.h"

#include <cmath>
#include <complex>
#include <deque>
#include <limits>
#include <random>
#include <vector>

#include <ebur128.h>
#include <gtest/gtest.h>

#include "support/alloc_guard.h"

using tavix::LoudnessMeter;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Fills n samples with amplitude·sin(2π·freq·i/rate), starting at phase 0, so every call with the
// same arguments gives the same samples.
std::vector<float> sine(double freq, double rate, int n, float amplitude = 1.0f) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[i] = amplitude * static_cast<float>(std::sin(2.0 * kPi * freq * i / rate));
    return v;
}

// Feeds the signal in host-sized blocks.
void feed(LoudnessMeter& m, const std::vector<float>& l, const std::vector<float>& r, int block = 512) {
    // The last call takes the remainder. For example, 3.5 s at 48 kHz is 168000 samples, which is
    // 328 blocks of 512 and a final one of 64.
    for (std::size_t i = 0; i < l.size(); i += block) {
        const int n = static_cast<int>(std::min<std::size_t>(block, l.size() - i));
        m.process(l.data() + i, r.data() + i, n);
    }
}

// Evaluates the biquad's transfer function at z⁻¹ = e^(−jω), with a0 taken as 1. This matches the
// difference equation in SampleWindowMeter::run, where only a1 and a2 appear.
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
    // Dropping the right channel halves the summed power, which is 3.01 dB less: −0.26 − 3.01 =
    // −3.27.
    for (const Row row : {Row{true, -0.26f}, Row{false, -3.27f}}) {
        LoudnessMeter m;
        m.prepare(rate);
        feed(m, s, row.rightToo ? s : silence);
        EXPECT_NEAR(m.loudness(), row.lufs, 0.01f) << (row.rightToo ? "both channels" : "left only");
    }
}

TEST(LoudnessMeter, BlocksOfATenthOfASecondCoverThreeSeconds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double rate;
        int blockLength;
    };
    // For ordinary rates the block is a tenth of a second, and 1.5 Hz still gets a block of at
    // least one sample. Zero, negative, NaN, sub-hertz and very large rates are all expected to
    // fall back to the 48 kHz block of 4800, and the meter is still marked prepared.
    for (const Row row :
         {Row{44100, 4410}, Row{96000, 9600}, Row{48000, 4800}, Row{3000, 300}, Row{1.5, 1}, Row{0, 4800},
          Row{-44100, 4800}, Row{nan, 4800}, Row{0.5, 4800}, Row{4.0e6, 4800}, Row{1.0e300, 4800}}) {
        LoudnessMeter m;
        m.prepare(row.rate);
        EXPECT_EQ(m.blockLength, row.blockLength) << row.rate;
        EXPECT_TRUE(m.prepared);
    }
    // kBlocks·4800 = 144000 samples = 3 s at 48 kHz, so the window holds 30 blocks of 100 ms.
    EXPECT_EQ(LoudnessMeter::kBlocks * 4800, 3 * 48000);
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
        // A rate of 0 is expected to be treated as 48 kHz, so its filters are measured against
        // that rate.
        const double fs = row.rate > 0 ? row.rate : 48000;
        // The 3 kHz row puts the shelf corner at 1470 Hz, below its 1500 Hz Nyquist, instead of
        // 1681 Hz.
        EXPECT_NEAR(magnitudeDb(m.shelf[0], row.shelfCorner, fs), 2.0, 0.01) << row.rate;
        // Well below the corner, the shelf must pass unity (0 dB) within 0.05 dB.
        EXPECT_NEAR(magnitudeDb(m.shelf[0], 10.0, fs), 0.0, 0.05) << row.rate;
        EXPECT_NEAR(magnitudeDb(m.highPass[1], row.highPassCorner, fs), 20.0 * std::log10(0.5), 0.01)
            << row.rate;
        // 0.45·fs is near Nyquist, where the high-pass must be flat.
        EXPECT_NEAR(magnitudeDb(m.highPass[1], 0.45 * fs, fs), 0.0, 0.05) << row.rate;
    }
}

TEST(LoudnessMeter, SilenceAndTheUnpreparedMeter) {
    LoudnessMeter unprepared;
    const auto s = sine(1000, 48000, 4800);
    unprepared.process(s.data(), s.data(), 4800);
    // −70 is the floor reading. A meter that was never prepared is expected to ignore process
    // calls rather than measure.
    EXPECT_EQ(unprepared.loudness(), -70.0f) << "never prepared: skipped";

    LoudnessMeter m;
    m.prepare(48000);
    const std::vector<float> zero(4800, 0.0f);
    m.process(zero.data(), zero.data(), 4800);
    EXPECT_EQ(m.loudness(), -70.0f);
    // A zero-length block must leave the reading where it was.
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
    // reset clears the block counters but keeps the prepared rate and filters, as the prepared
    // check further down shows.
    EXPECT_EQ(m.completed, 0);
    EXPECT_EQ(m.filled, 0);
    const auto quiet = sine(997, rate, static_cast<int>(rate), 0.1f);
    feed(m, quiet, quiet);
    // An amplitude of 0.1 is 20 dB down, so −0.26 − 20 = −20.26. Only one second has been filled,
    // so the reading averages just the blocks filled since the reset.
    EXPECT_NEAR(m.loudness(), -20.26f, 0.05f);
    EXPECT_TRUE(m.prepared);
}

TEST(LoudnessMeter, AgreesWithAnIndependentShortTermMeter) {
    const double rate = 48000;
    // Four seconds is longer than the 3 s short-term window, so both meters read a full window of
    // the same last 3 s.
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

        // libebur128 in short-term mode is given the same stereo signal. It is created and
        // destroyed once per signal, so no state carries between rows.
        ebur128_state* ref = ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_S);
        ASSERT_NE(ref, nullptr);
        // libebur128 takes frames as interleaved L,R pairs.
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
        // A tolerance of 0.3 LU allows for the two implementations' different filter designs and
        // block handling.
        EXPECT_NEAR(m.loudness(), shortTerm, 0.3) << sig.name;
    }
}

// The window is kept inside the object, so the meter takes no memory of its own whether the editor ever
// opens or not, and a reset on the audio thread allocates nothing either.
TEST(LoudnessMeter, PreparingAndProcessingAllocateNothing) {
    const auto s = sine(440, 48000, 8192);
    LoudnessMeter m;
    tavix::test::AllocGuard guard;
    for (double rate : {48000.0, 44100.0, 192000.0}) {
        m.prepare(rate);
        // At 48 kHz, 40 calls of 8192 samples are about 6.8 s, more than twice the 3 s window, so
        // the window wraps while the guard is alive.
        for (int i = 0; i < 40; ++i)
            m.process(s.data(), s.data(), 8192);
        m.reset();
    }
}

// The meter as it was: the K-weighted squares of the last 3 s of samples, one by one, with sums in
// double precision, through the same filters.
class SampleWindowMeter {
public:
    // Copies the prepared meter's biquads, coefficients and state, so both meters filter with the
    // same coefficients. mLength is ceil(3·rate), which is 144000 at 48 kHz.
    explicit SampleWindowMeter(const LoudnessMeter& prepared, double rate)
        : mShelf{prepared.shelf[0], prepared.shelf[1]}, mHighPass{prepared.highPass[0], prepared.highPass[1]},
          mLength(static_cast<std::size_t>(std::ceil(3.0 * rate))) {}

    void process(const float* left, const float* right, int n) {
        for (int i = 0; i < n; ++i) {
            // Each channel runs through its shelf and then its high-pass. The two channels keep
            // separate filter state.
            const float yl = run(mHighPass[0], run(mShelf[0], left[i]));
            const float yr = run(mHighPass[1], run(mShelf[1], right[i]));
            // The squares are formed in float, but summing them in double keeps rounding drift out
            // of the running sum over 144000 samples.
            mSquares.push_back(static_cast<double>(yl * yl) + static_cast<double>(yr * yr));
            mSum += mSquares.back();
            // Once more than mLength samples are held, the oldest is dropped and subtracted, so
            // the sum always covers at most the last 3 s.
            if (mSquares.size() > mLength) {
                mSum -= mSquares.front();
                mSquares.pop_front();
            }
        }
    }
    double loudness() const {
        const double mean = mSum / static_cast<double>(mSquares.size());
        // 1e-12 is −120 dB, far below the −70 floor, so treating it as silence changes nothing
        // beyond avoiding log10 of 0.
        return mean < 1e-12 ? -70.0 : std::max(-70.0, 10.0 * std::log10(mean) - 0.691);
    }

private:
    // Transposed direct form II: the output uses z1, then both state terms are updated from x and
    // y. The sign convention matches magnitudeDb's denominator 1 + a1·z⁻¹ + a2·z⁻².
    static float run(LoudnessMeter::Biquad& f, float x) {
        const float y = f.b0 * x + f.z1;
        f.z1 = f.b1 * x - f.a1 * y + f.z2;
        f.z2 = f.b2 * x - f.a2 * y;
        return y;
    }
    LoudnessMeter::Biquad mShelf[2], mHighPass[2];
    std::size_t mLength;
    std::deque<double> mSquares;
    double mSum = 0.0;
};

// Against the 3 s of samples it replaces, after every host block over 8 s: on steady signals within
// 0.1 LU at every block; on any signal, bursts and level steps too, within 0.01 LU whenever a 100 ms block
// has just been completed (the host's 480-sample blocks end on one every tenth time), where both windows
// are the same 3 s.
TEST(LoudnessMeter, ReadsAsTheSampleWindowItReplaces) {
    const double rate = 48000;
    const int n = static_cast<int>(8 * rate);
    std::mt19937 rng(9);
    std::normal_distribution<float> gauss(0.0f, 0.1f);
    std::vector<float> noiseL(n), noiseR(n), bursts(n), steps(n);
    const auto tone = sine(1000, rate, n, 0.5f);
    for (int i = 0; i < n; ++i) {
        noiseL[i] = gauss(rng);
        noiseR[i] = gauss(rng);
        bursts[i] = (i / 7000) % 5 == 0 ? tone[i] : 0.01f * tone[i]; // 146 ms on, 583 ms at -40 dB
        // The steps signal sits 40 dB down for 2 s, at 0.5 amplitude until 5.5 s, and 20 dB down
        // after that.
        steps[i] = i < 2 * rate ? 0.01f * tone[i] : (i < 5.5 * rate ? tone[i] : 0.1f * tone[i]);
    }
    struct Signal {
        const char* name;
        std::vector<float> l, r;
        bool steady;
    };
    const std::vector<Signal> signals = {
        {"997 Hz", sine(997, rate, n), sine(997, rate, n), true},
        {"997 Hz left", sine(997, rate, n), std::vector<float>(n, 0.0f), true},
        {"100 Hz", sine(100, rate, n, 0.5f), sine(100, rate, n, 0.5f), true},
        {"5 kHz", sine(5000, rate, n, 0.25f), sine(5000, rate, n, 0.25f), true},
        {"noise", noiseL, noiseR, true},
        {"bursts", bursts, bursts, false},
        {"level steps", steps, steps, false},
    };
    constexpr int kHostBlock = 480;
    for (const Signal& sig : signals) {
        SCOPED_TRACE(sig.name);
        LoudnessMeter m;
        m.prepare(rate);
        SampleWindowMeter ref(m, rate);
        double worst = 0.0, worstAtBlockEnds = 0.0;
        // 8 s in 480-sample calls is 800 calls. call starts at 1, so every tenth call ends exactly
        // on a 4800-sample block.
        for (int i = 0, call = 1; i + kHostBlock <= n; i += kHostBlock, ++call) {
            m.process(sig.l.data() + i, sig.r.data() + i, kHostBlock);
            ref.process(sig.l.data() + i, sig.r.data() + i, kHostBlock);
            // Between block ends the meter's window lags or leads the sample window by a partial
            // block. That is why only steady signals are held to the looser 0.1 LU at every call.
            const double d = std::fabs(m.loudness() - ref.loudness());
            worst = std::max(worst, d);
            // At block ends both windows cover the same 3 s, so bursts and steps must agree within
            // 0.01 LU there too.
            if (call % 10 == 0) worstAtBlockEnds = std::max(worstAtBlockEnds, d);
        }
        EXPECT_LT(worstAtBlockEnds, 0.01);
        if (sig.steady) {
            EXPECT_LT(worst, 0.1);
        }
    }
}

} // namespace
