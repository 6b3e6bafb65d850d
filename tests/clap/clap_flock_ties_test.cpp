// Linked instances of the CLAP module on steady material, heard as a listener would: each track's
// output measured against its input in 250 ms windows once the flock has settled. Members that are
// level on an axis must take opposite sides and keep them; members that really differ keep the
// corrections they always had.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "clap/clap_test_support.h"
#include "host/stems.h"

namespace tavix::test {
namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kSeconds = 30.0;
constexpr double kSettleSeconds = 5.0;
constexpr double kWindowSeconds = 0.25;
constexpr int kLinkSlot = 2;

// ---- Generated material (seeded, the same on every platform) ----

// A small deterministic generator: xorshift64*, and a near-Gaussian value as the sum of four uniforms.
class Noise {
public:
    explicit Noise(std::uint64_t seed) : mState(seed * 0x9E3779B97F4A7C15ull + 1) {}
    double uniform() {
        mState ^= mState >> 12;
        mState ^= mState << 25;
        mState ^= mState >> 27;
        return static_cast<double>((mState * 0x2545F4914F6CDD1Dull) >> 11) * (1.0 / 9007199254740992.0) *
                   2.0 -
               1.0;
    }
    double gauss() { return (uniform() + uniform() + uniform() + uniform()) * 0.8660254; }

private:
    std::uint64_t mState;
};

struct Stereo {
    std::vector<float> l, r;
};

std::size_t totalFrames() {
    return static_cast<std::size_t>(kSeconds * kRate);
}

// Independent noise in each channel; `pole` > 0 darkens it with a one-pole low-pass.
Stereo noise(std::uint64_t seed, double level, double pole = 0.0) {
    Noise gen(seed);
    Stereo s;
    s.l.resize(totalFrames());
    s.r.resize(totalFrames());
    double yl = 0.0, yr = 0.0;
    for (std::size_t i = 0; i < totalFrames(); ++i) {
        yl = (1.0 - pole) * gen.gauss() + pole * yl;
        yr = (1.0 - pole) * gen.gauss() + pole * yr;
        s.l[i] = static_cast<float>(level * yl);
        s.r[i] = static_cast<float>(level * yr);
    }
    return s;
}

// A part: a phrase of plucked harmonic notes in the centre over a faint stereo noise bed.
Stereo phrase(std::uint64_t seed) {
    static const double kPitches[] = {220.0, 277.2, 329.6, 440.0, 370.0, 293.7, 246.9, 392.0};
    constexpr double kNoteSeconds = 0.2;
    Noise gen(seed);
    Stereo s;
    s.l.resize(totalFrames());
    s.r.resize(totalFrames());
    for (std::size_t i = 0; i < totalFrames(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const int note = static_cast<int>(t / kNoteSeconds);
        const double f0 = kPitches[note % 8];
        const double age = t - note * kNoteSeconds;
        double v = 0.0;
        for (int k = 1; k <= 8; ++k)
            v += std::sin(2.0 * M_PI * f0 * k * t) / k;
        v *= 0.12 * std::exp(-age * 6.0);
        s.l[i] = static_cast<float>(v + 0.01 * gen.gauss());
        s.r[i] = static_cast<float>(v + 0.01 * gen.gauss());
    }
    return s;
}

// The same part played again `delay` seconds later, `gainDb` quieter.
Stereo doubled(const Stereo& part, double delay, double gainDb) {
    const auto shift = static_cast<std::size_t>(delay * kRate);
    const double g = std::pow(10.0, gainDb / 20.0);
    Stereo s;
    s.l.assign(part.l.size(), 0.0f);
    s.r.assign(part.r.size(), 0.0f);
    for (std::size_t i = shift; i < part.l.size(); ++i) {
        s.l[i] = static_cast<float>(g * part.l[i - shift]);
        s.r[i] = static_cast<float>(g * part.r[i - shift]);
    }
    return s;
}

// Hits: short decaying noise bursts every 125 ms in both channels.
Stereo hits(std::uint64_t seed) {
    Noise gen(seed);
    Stereo s;
    s.l.resize(totalFrames());
    s.r.resize(totalFrames());
    const auto period = static_cast<std::size_t>(0.125 * kRate);
    for (std::size_t i = 0; i < totalFrames(); ++i) {
        const double age = static_cast<double>(i % period) / kRate;
        const double env = 0.4 * std::exp(-age / 0.012) + 0.02;
        s.l[i] = static_cast<float>(env * gen.gauss());
        s.r[i] = static_cast<float>(env * gen.gauss());
    }
    return s;
}

// The six stems of the demo arrangement.
std::vector<Stereo> demoStems() {
    std::vector<Stereo> tracks;
    for (host::Stem stem : {host::Stem::kKick, host::Stem::kBass, host::Stem::kPad, host::Stem::kGuitar,
                            host::Stem::kKeys, host::Stem::kHihat}) {
        tracks.emplace_back();
        host::renderStem(stem, kRate, totalFrames(), tracks.back().l, tracks.back().r);
    }
    return tracks;
}

// ---- Measurement ----

// One biquad section in double precision (RBJ cookbook, Butterworth sections).
struct Section {
    double b0, b1, b2, a1, a2;
    double z1 = 0.0, z2 = 0.0;
    double run(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

Section section(bool highPass, double fc, double q) {
    const double w0 = 2.0 * M_PI * fc / kRate;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double c = std::cos(w0);
    const double a0 = 1.0 + alpha;
    Section s{};
    if (highPass) {
        s.b0 = (1.0 + c) / 2.0 / a0;
        s.b1 = -(1.0 + c) / a0;
    } else {
        s.b0 = (1.0 - c) / 2.0 / a0;
        s.b1 = (1.0 - c) / a0;
    }
    s.b2 = s.b0;
    s.a1 = -2.0 * c / a0;
    s.a2 = (1.0 - alpha) / a0;
    return s;
}

// Energy per window of the mono mix above 3 kHz and in 60 Hz..1 kHz, and of each channel; the mono
// mix's crest factor (peak to RMS) as a power ratio.
struct WindowEnergies {
    std::vector<double> high, low, left, right, crest;
};

WindowEnergies windowEnergies(const Stereo& s) {
    constexpr double kQ1 = 0.5411961, kQ2 = 1.3065630; // fourth-order Butterworth
    std::vector<Section> high = {section(true, 3000.0, kQ1), section(true, 3000.0, kQ2)};
    std::vector<Section> low = {section(true, 60.0, kQ1), section(true, 60.0, kQ2),
                                section(false, 1000.0, kQ1), section(false, 1000.0, kQ2)};
    const auto window = static_cast<std::size_t>(kWindowSeconds * kRate);
    WindowEnergies e;
    double eh = 0.0, el = 0.0, eL = 0.0, eR = 0.0, eM = 0.0, peak = 0.0;
    for (std::size_t i = 0; i < s.l.size(); ++i) {
        const double m = 0.5 * (static_cast<double>(s.l[i]) + s.r[i]);
        double h = m, lo = m;
        for (Section& sec : high)
            h = sec.run(h);
        for (Section& sec : low)
            lo = sec.run(lo);
        eh += h * h;
        el += lo * lo;
        eL += static_cast<double>(s.l[i]) * s.l[i];
        eR += static_cast<double>(s.r[i]) * s.r[i];
        eM += m * m;
        peak = std::max(peak, std::fabs(m));
        if ((i + 1) % window == 0) {
            e.high.push_back(eh);
            e.low.push_back(el);
            e.left.push_back(eL);
            e.right.push_back(eR);
            e.crest.push_back(peak * peak * static_cast<double>(window) / std::max(eM, 1e-30));
            eh = el = eL = eR = eM = peak = 0.0;
        }
    }
    return e;
}

double db(double ratio) {
    return 10.0 * std::log10(std::max(ratio, 1e-30));
}

// How often a series changes side: a value beyond +threshold is on the upper side, one beyond
// -threshold on the lower side, one in between leaves the side as it was.
int sideChanges(const std::vector<double>& v, double threshold) {
    int side = 0, changes = 0;
    for (double x : v) {
        const int s = x > threshold ? 1 : (x < -threshold ? -1 : 0);
        if (s == 0) continue;
        if (side != 0 && s != side) ++changes;
        side = s;
    }
    return changes;
}

double mean(const std::vector<double>& v) {
    double sum = 0.0;
    for (double x : v)
        sum += x;
    return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
}

double stddev(const std::vector<double>& v) {
    const double m = mean(v);
    double sum = 0.0;
    for (double x : v)
        sum += (x - m) * (x - m);
    return v.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(v.size()));
}

// What one track's instance did, window by window from the settling time on: the change of its
// tilt (energy above 3 kHz against 60 Hz..1 kHz), of its left/right balance and of its crest factor, in
// dB.
struct TrackMeasure {
    std::vector<double> tilt, balance, crest;
    double overallTilt = 0.0; // the same change over all the windows' energy together
    // Over the last 5 s (of the windows measured).
    static double late(const std::vector<double>& v) {
        return mean(std::vector<double>(v.end() - std::min<std::ptrdiff_t>(20, std::ssize(v)), v.end()));
    }
};

TrackMeasure measure(const Stereo& in, const Stereo& out) {
    const WindowEnergies a = windowEnergies(in);
    const WindowEnergies b = windowEnergies(out);
    const auto first = static_cast<std::size_t>(kSettleSeconds / kWindowSeconds);
    TrackMeasure m;
    double inHigh = 0.0, inLow = 0.0, outHigh = 0.0, outLow = 0.0;
    for (std::size_t w = first; w < a.high.size(); ++w) {
        // A band more than 40 dB below the other carries no tilt worth measuring (a kick's highs).
        if (std::min(a.high[w], a.low[w]) >= 1e-4 * std::max(a.high[w], a.low[w]))
            m.tilt.push_back(db(b.high[w] / b.low[w]) - db(a.high[w] / a.low[w]));
        m.balance.push_back(db(b.right[w] / b.left[w]) - db(a.right[w] / a.left[w]));
        m.crest.push_back(db(b.crest[w]) - db(a.crest[w]));
        inHigh += a.high[w];
        inLow += a.low[w];
        outHigh += b.high[w];
        outLow += b.low[w];
    }
    m.overallTilt = db(outHigh / outLow) - db(inHigh / inLow);
    return m;
}

// ---- The cases ----

struct TiesCase {
    const char* name;
    std::vector<Stereo> (*material)();
    std::vector<std::pair<int, double>> params = {}; // parameter index, plain value, for every instance
    bool steady = true;                              // steady material: the tilt must stay steady too
    bool level = false;                              // the tracks are level: they must end apart
    bool crestLevel = false;                         // and so are their crest factors (with Crest Spread)
    // Distinct tracks: each track's tilt as it always was (dB), kept within 0.5 dB; a track whose
    // fast centroid crosses another's on every beat (a kick's and a bass's) keeps its direction only.
    std::vector<double> tiltBefore = {};
    std::vector<bool> crossing = {};
};

void PrintTo(const TiesCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<Stereo> equalNoises() {
    return {noise(11, 0.1), noise(12, 0.1)};
}
std::vector<Stereo> doubledPart() {
    const Stereo part = phrase(21);
    return {part, doubled(part, 0.3, -2.0)};
}
std::vector<Stereo> centredTracks() {
    return {phrase(31), noise(32, 0.05, 0.6)};
}
std::vector<Stereo> crestPair() {
    return {hits(41), hits(42)};
}
std::vector<Stereo> fourNoises() {
    return {noise(51, 0.1), noise(52, 0.1), noise(53, 0.1), noise(54, 0.1)};
}
std::vector<Stereo> distinctNoises() {
    return {noise(61, 0.1), noise(62, 0.1, 0.3)};
}

// The tilts before are those the flock gave before level members kept their sides.
std::vector<TiesCase> cases() {
    return {
        {.name = "EqualNoises", .material = equalNoises, .level = true},
        // The margins follow the Reactivity: the fastest and the slowest smoothing.
        {.name = "EqualNoisesReactivity100", .material = equalNoises, .params = {{5, 100.0}}, .level = true},
        {.name = "EqualNoisesReactivity0", .material = equalNoises, .params = {{5, 0.0}}, .level = true},
        {.name = "DoubledPart", .material = doubledPart, .level = true},
        {.name = "DoubledPartReactivity100", .material = doubledPart, .params = {{5, 100.0}}, .level = true},
        {.name = "TwoCentredTracks", .material = centredTracks},
        {.name = "CrestPair",
         .material = crestPair,
         .params = {{11, 100.0}},
         .level = true,
         .crestLevel = true},
        // Intensity 300 %, Alignment 100 %.
        {.name = "FourNoisesIntensity300",
         .material = fourNoises,
         .params = {{0, 300.0}, {2, 100.0}},
         .level = true},
        {.name = "DistinctNoises", .material = distinctNoises, .tiltBefore = {+3.82, -3.95}},
        {.name = "DemoStems",
         .material = demoStems,
         .steady = false,
         .tiltBefore = {+0.77, -0.61, +0.10, +0.54, +0.67, +0.01},
         .crossing = {true, true, false, false, false, false}},
    };
}

class ClapFlockTies : public ::testing::TestWithParam<TiesCase> {};

// Each track through its own linked instance, all processed block by block in turn, as a host does.
std::vector<Stereo> renderLinked(host::ClapModule& module, const std::vector<Stereo>& tracks,
                                 const std::vector<std::pair<int, double>>& params) {
    std::vector<std::unique_ptr<host::ClapInstance>> plugs;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        plugs.push_back(module.create());
        EXPECT_TRUE(plugs.back()->setParam(7, kLinkSlot));
        for (const auto& [index, value] : params)
            EXPECT_TRUE(plugs.back()->setParam(index, value));
    }
    for (auto& p : plugs) {
        p->activate(kRate, kBlock);
        p->startProcessing();
    }
    std::vector<Stereo> outs(tracks.size());
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        outs[t].l.assign(totalFrames(), 0.0f);
        outs[t].r.assign(totalFrames(), 0.0f);
    }
    for (std::size_t pos = 0; pos < totalFrames(); pos += kBlock) {
        const int n = static_cast<int>(std::min<std::size_t>(kBlock, totalFrames() - pos));
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            float* in[2] = {const_cast<float*>(tracks[t].l.data()) + pos,
                            const_cast<float*>(tracks[t].r.data()) + pos};
            float* out[2] = {outs[t].l.data() + pos, outs[t].r.data() + pos};
            plugs[t]->process(in, out, n);
        }
    }
    for (auto& p : plugs) {
        p->stopProcessing();
        p->deactivate();
    }
    return outs;
}

TEST_P(ClapFlockTies, SteadyInputKeepsSteadyCorrections) {
    const TiesCase& c = GetParam();
    host::ClapModule module{clapModulePath()};
    const std::vector<Stereo> tracks = c.material();
    const std::vector<Stereo> outs = renderLinked(module, tracks, c.params);

    std::vector<TrackMeasure> m;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        m.push_back(measure(tracks[t], outs[t]));
        const TrackMeasure& x = m.back();
        const double tmin = x.tilt.empty() ? 0.0 : *std::min_element(x.tilt.begin(), x.tilt.end());
        const double tmax = x.tilt.empty() ? 0.0 : *std::max_element(x.tilt.begin(), x.tilt.end());
        std::printf("%-26s track %zu  tilt %+6.2f std %5.2f range %+6.2f..%+6.2f changes %3d  |  "
                    "balance mean %+5.2f std %4.2f changes %3d  |  crest mean %+5.2f std %4.2f changes %3d\n",
                    c.name, t, x.overallTilt, stddev(x.tilt), tmin, tmax, sideChanges(x.tilt, 1.0),
                    mean(x.balance), stddev(x.balance), sideChanges(x.balance, 0.3), mean(x.crest),
                    stddev(x.crest), sideChanges(x.crest, 0.3));
    }

    for (std::size_t t = 0; t < m.size(); ++t) {
        SCOPED_TRACE("track " + std::to_string(t));
        // After settling, a track changes side at most twice in 25 s.
        EXPECT_LE(sideChanges(m[t].tilt, 1.0), 2);
        EXPECT_LE(sideChanges(m[t].balance, 0.3), 2);
        // Steady input: the tilt stays steady too.
        if (c.steady) {
            EXPECT_LT(stddev(m[t].tilt), 1.0);
        }
        if (t < c.crossing.size() && c.crossing[t]) {
            EXPECT_GT(m[t].overallTilt * c.tiltBefore[t], 0.0) << m[t].overallTilt;
        } else if (t < c.tiltBefore.size()) {
            EXPECT_NEAR(m[t].overallTilt, c.tiltBefore[t], 0.5);
        }
    }
    if (c.level) {
        // Level tracks spread apart: some on either side, every two at least 0.5 dB apart.
        std::vector<double> late;
        for (const TrackMeasure& x : m)
            late.push_back(TrackMeasure::late(x.tilt));
        std::sort(late.begin(), late.end());
        EXPECT_LT(late.front(), 0.0);
        EXPECT_GT(late.back(), 0.0);
        for (std::size_t t = 1; t < late.size(); ++t)
            EXPECT_GE(late[t] - late[t - 1], 0.5) << late[t - 1] << " / " << late[t];
    }
    if (c.crestLevel) {
        // The transient shaper spreads the crest factors apart as well, and keeps them there. (The
        // windowed crest factor of noise bursts is a rough measure by itself: a wider bound.)
        const double a = TrackMeasure::late(m[0].crest), b = TrackMeasure::late(m[1].crest);
        EXPECT_LT(a * b, 0.0) << a << " / " << b;
        EXPECT_GE(std::fabs(a - b), 0.5) << a << " / " << b;
        for (const TrackMeasure& x : m)
            EXPECT_LT(stddev(x.crest), 1.5);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClapFlockTies, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<TiesCase>& param) { return param.param.name; });

} // namespace
} // namespace tavix::test
