// Regulation end to end: real engines analysing real audio meet in a private registry, in one process
// (blocks interleaved as a host would run its tracks) and across two processes.
#include "flock/engine.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "support/test_registry.h"

using tavix::TavixEngine;
using tavix::test::TestRegistry;

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kThirdOctave = 1.2599210498948732;

// A sine tone with a stereo balance b: left amplitude (1 - b), right (1 + b), times the level; with
// more than one partial, the level is shared by octaves of the frequency.
struct Tone {
    double freq;
    float level;
    float balance = 0.0f;
    int partials = 1;
    double phase = 0.0;

    void fill(float* l, float* r, int n) {
        const double step = 2.0 * 3.14159265358979323846 * freq / kRate;
        for (int i = 0; i < n; ++i) {
            double v = 0.0;
            for (int p = 0; p < partials; ++p)
                v += std::sin(phase * double(1 << p));
            const float s = level / float(partials) * static_cast<float>(v);
            l[i] = s * (1.0f - balance);
            r[i] = s * (1.0f + balance);
            phase += step;
            if (phase > 6.283185307179586) phase -= 6.283185307179586;
        }
    }
};

struct Track {
    std::unique_ptr<TavixEngine> engine = std::make_unique<TavixEngine>();
    Tone tone;
    std::vector<float> l = std::vector<float>(kBlock), r = std::vector<float>(kBlock);
    // When recording, every block's input and output.
    bool recording = false;
    std::vector<float> inL, inR, outL, outR;

    explicit Track(Tone t, std::uint32_t linkSlot = 0) : tone(t) {
        engine->shm.linkSlot = linkSlot;
        engine->prepare(kRate);
        engine->shm.open();
    }
    void block() {
        tone.fill(l.data(), r.data(), kBlock);
        if (recording) {
            inL.insert(inL.end(), l.begin(), l.end());
            inR.insert(inR.end(), r.begin(), r.end());
        }
        engine->processBlock(l.data(), r.data(), l.data(), r.data(), kBlock);
        if (recording) {
            outL.insert(outL.end(), l.begin(), l.end());
            outR.insert(outR.end(), r.begin(), r.end());
        }
    }
};

// Power of the component at freq in a recording, through a Hann window.
double powerAt(const std::vector<float>& x, double freq) {
    const double w = 2.0 * 3.14159265358979323846 * freq / kRate;
    const std::size_t n = x.size();
    double re = 0.0, im = 0.0, sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double win = 0.5 - 0.5 * std::cos(2.0 * 3.14159265358979323846 * double(i) / double(n));
        re += win * x[i] * std::cos(w * double(i));
        im -= win * x[i] * std::sin(w * double(i));
        sum += win;
    }
    return (re * re + im * im) / (sum * sum);
}

// What a track's chain did to each of its partials, in dB, left and right powers summed so that the
// pan does not count.
std::vector<double> partialGainsDb(const Track& t) {
    std::vector<double> gains;
    for (int p = 0; p < t.tone.partials; ++p) {
        const double f = t.tone.freq * double(1 << p);
        gains.push_back(10.0 * std::log10((powerAt(t.outL, f) + powerAt(t.outR, f)) /
                                          (powerAt(t.inL, f) + powerAt(t.inR, f))));
    }
    return gains;
}

// Runs the tracks block by block, one block of each track in turn.
void play(std::vector<Track*> tracks, double seconds) {
    const int blocks = static_cast<int>(seconds * kRate / kBlock);
    for (int b = 0; b < blocks; ++b)
        for (Track* t : tracks)
            t->block();
}

int peersOf(const TavixEngine& e) {
    int n = 0;
    for (int i = 1; i < TavixEngine::kMaxAgents; ++i)
        n += e.agents[i].active ? 1 : 0;
    return n;
}

TEST(EngineRegulation, TracksAThirdOfAnOctaveApartDriftApartInTheirGroup) {
    TestRegistry registry;
    // Five octaves of partials each, from 250 Hz and from a third of an octave higher.
    Track bright(Tone{250.0 * kThirdOctave, 0.3f, 0.0f, 5});
    Track dark(Tone{250.0, 0.3f, 0.0f, 5});
    ASSERT_TRUE(bright.engine->shm.isOpen() && dark.engine->shm.isOpen());
    play({&bright, &dark}, 20.0);
    EXPECT_EQ(peersOf(*bright.engine), 1);
    EXPECT_GT(bright.engine->displayTiltDb.load(), 0.5f);
    EXPECT_LT(dark.engine->displayTiltDb.load(), -0.5f);
    EXPECT_GT(bright.engine->tiltHighGain.current, 1.0f);
    EXPECT_LT(dark.engine->tiltHighGain.current, 1.0f);

    // The audio: over its whole band the dark track comes out darker than it went in, each partial
    // lower than the one below it, and the bright track brighter.
    bright.recording = dark.recording = true;
    play({&bright, &dark}, 0.25);
    for (Track* t : {&dark, &bright}) {
        const float tilt = t->engine->displayTiltDb;
        SCOPED_TRACE(t == &dark ? "dark" : "bright");
        const std::vector<double> gains = partialGainsDb(*t);
        const double sign = tilt > 0.0f ? 1.0 : -1.0;
        for (std::size_t p = 1; p < gains.size(); ++p)
            EXPECT_GT(sign * (gains[p] - gains[p - 1]), 0.0) << "partial " << p;
        // The partials span the two corners: most of the tilt shows between the outer ones.
        EXPECT_GT(sign * (gains.back() - gains.front()), 0.8 * std::fabs(tilt));
        EXPECT_LT(sign * (gains.back() - gains.front()), 2.0 * std::fabs(tilt));
    }
}

TEST(EngineRegulation, TracksInDifferentLinkSlotsDoNotSeeEachOther) {
    TestRegistry registry;
    Track bright(Tone{1000.0 * kThirdOctave, 0.3f}, 0);
    Track dark(Tone{1000.0, 0.3f}, 1);
    play({&bright, &dark}, 20.0);
    for (Track* t : {&bright, &dark}) {
        EXPECT_EQ(peersOf(*t->engine), 0);
        EXPECT_EQ(t->engine->displayTiltDb.load(), 0.0f);
        EXPECT_EQ(t->engine->displayPan.load(), 0.0f);
        EXPECT_EQ(t->engine->tiltHighGain.current, 1.0f);
    }
}

TEST(EngineRegulation, ATrackRisingAboveItsLongTermLevelIsTurnedDown) {
    TestRegistry registry;
    Track rising(Tone{700.0, 0.03f});
    Track steady(Tone{2000.0, 0.1f});
    play({&rising, &steady}, 25.0);
    EXPECT_NEAR(rising.engine->displayGainDb.load(), 0.0f, 0.1f);
    rising.tone.level = 0.3f; // +20 dB
    play({&rising, &steady}, 5.0);
    EXPECT_GT(rising.engine->agents[0].levelDeviation, 5.0f);
    EXPECT_LT(rising.engine->displayGainDb.load(), -0.3f);
    EXPECT_LT(rising.engine->gainLin.current, 1.0f);
    EXPECT_GT(steady.engine->displayGainDb.load(), 0.3f);
}

TEST(EngineRegulation, PinCenterTakesATrackOutOfPanSeparation) {
    for (bool pinned : {false, true}) {
        SCOPED_TRACE(pinned);
        TestRegistry registry;
        Track left(Tone{900.0, 0.3f, -0.05f});
        Track right(Tone{1100.0, 0.3f, 0.05f});
        left.engine->pinCenter = pinned;
        play({&left, &right}, 10.0);
        if (pinned) {
            EXPECT_EQ(left.engine->displayPan.load(), 0.0f);
            EXPECT_EQ(right.engine->displayPan.load(), 0.0f);
            EXPECT_EQ(left.engine->panLeftGain.target, 1.0f);
        } else {
            EXPECT_LT(left.engine->displayPan.load(), -0.05f);
            EXPECT_GT(right.engine->displayPan.load(), 0.05f);
        }
    }
}

TEST(EngineRegulation, TwoCentredTracksArePannedApartNotTogether) {
    TestRegistry registry;
    Track a(Tone{300.0, 0.3f});
    Track b(Tone{2000.0, 0.3f});
    play({&a, &b}, 8.0);
    const float panA = a.engine->displayPan;
    const float panB = b.engine->displayPan;
    EXPECT_GT(std::fabs(panA), 0.05f);
    EXPECT_GT(std::fabs(panB), 0.05f);
    EXPECT_LT(panA * panB, 0.0f) << "one goes left, the other right: " << panA << " / " << panB;
}

TEST(EngineRegulation, LinkParamsMakesATrackFollowTheGroupRecord) {
    TestRegistry registry;
    Track leader(Tone{1000.0, 0.3f});
    Track follower(Tone{1500.0, 0.3f});
    Track loner(Tone{2500.0, 0.3f});
    for (Track* t : {&leader, &follower}) {
        t->engine->linkParams = true;
        t->engine->shm.linkParamsFlag = 1;
    }
    // An edit of the leader's Crest is shared with the group.
    leader.engine->crest = 0.8f;
    leader.engine->reactivity = 0.9f;
    leader.engine->publishLinkParamsIfEnabled();
    play({&leader, &follower, &loner}, 3.0);
    EXPECT_TRUE(follower.engine->transientActive);
    EXPECT_EQ(follower.engine->transientAmount.target, 0.8f); // Crest Spread 0: no crest force
    EXPECT_EQ(follower.engine->lastReactivity, 0.9f);
    EXPECT_FALSE(loner.engine->transientActive);
    EXPECT_EQ(loner.engine->lastReactivity, 0.5f);
    EXPECT_NE(follower.engine->transientGainDb, 0.0f);
}

// Two processes through fork(), which Windows does not have; there, two offline-host processes meet
// in tests/windows.
#if !defined(_WIN32)
// Child side of the two-process test: reports its final tilt (in millidecibels), its peer count and
// its transient amount target (in thousandths) through the pipe, then leaves with _exit.
[[noreturn]] void runChild(int up, int down) {
    Track dark(Tone{1000.0, 0.3f});
    dark.engine->linkParams = true;
    dark.engine->shm.linkParamsFlag = 1;
    dark.engine->crest = 0.6f;
    dark.engine->publishLinkParamsIfEnabled();
    int ok = dark.engine->shm.isOpen() ? 1 : 0;
    (void)!::write(up, &ok, sizeof ok);
    for (int second = 0; second < 20; ++second) {
        play({&dark}, 1.0);
        (void)!::write(up, &second, sizeof second);
        int go = 0;
        if (::read(down, &go, sizeof go) != sizeof go) ::_exit(2);
    }
    const int report[3] = {static_cast<int>(std::lround(dark.engine->displayTiltDb.load() * 1000.0f)),
                           peersOf(*dark.engine),
                           static_cast<int>(std::lround(dark.engine->transientAmount.target * 1000.0f))};
    (void)!::write(up, report, sizeof report);
    ::_exit(0);
}

TEST(EngineRegulation, TwoProcessesRegulateEachOther) {
    TestRegistry registry;
    int up[2], down[2];
    ASSERT_EQ(::pipe(up), 0);
    ASSERT_EQ(::pipe(down), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(up[0]);
        ::close(down[1]);
        runChild(up[1], down[0]);
    }
    ::close(up[1]);
    ::close(down[0]);

    int childOpen = 0;
    ASSERT_EQ(::read(up[0], &childOpen, sizeof childOpen), static_cast<ssize_t>(sizeof childOpen));
    EXPECT_EQ(childOpen, 1);
    Track bright(Tone{1000.0 * kThirdOctave, 0.3f});
    bright.engine->linkParams = true;
    bright.engine->shm.linkParamsFlag = 1;
    ASSERT_TRUE(bright.engine->shm.isOpen());
    bool inStep = true;
    for (int second = 0; second < 20 && inStep; ++second) {
        play({&bright}, 1.0);
        int childSecond = -1;
        inStep =
            ::read(up[0], &childSecond, sizeof childSecond) == sizeof childSecond && childSecond == second;
        (void)!::write(down[1], &second, sizeof second);
    }
    int report[3] = {0, -1, 0};
    const bool reported = inStep && ::read(up[0], report, sizeof report) == sizeof report;
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(up[0]);
    ::close(down[1]);
    ASSERT_TRUE(reported);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(peersOf(*bright.engine), 1);
    EXPECT_EQ(report[1], 1);
    EXPECT_GT(bright.engine->displayTiltDb.load(), 0.5f);
    EXPECT_LT(report[0], -500);
    // Both follow the group's settings that the child published: Crest 60 %.
    EXPECT_EQ(bright.engine->transientAmount.target, 0.6f);
    EXPECT_EQ(report[2], 600);
}

#endif

} // namespace
