// Reset and the audio entry: first-block reset, block lengths, channel layouts, the floating-point
// mode, the analyser feed and the meters.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include <xmmintrin.h>

#include "plugin/block_meters.h"
#include "plugin/plugin_fixture.h"
#include "support/alloc_guard.h"

using tavix::test::PluginTest;

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<double> sine(int n, double freq = 440.0, double amp = 0.5, double rate = 48000.0) {
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[i] = amp * std::sin(2.0 * kPi * freq * i / rate);
    return v;
}

std::int64_t heartbeatOf(const Tavix& plug) {
    const tavix::TavixSHM& shm = plug.mEngine.shm;
    return shm.registry()->slots[shm.slot()].lastSeen;
}

using AudioEntry = PluginTest;

TEST_F(AudioEntry, FirstBlockWithoutResetPassesThroughWhileTheMainThreadResets) {
    auto plug = makePlug();
    ASSERT_FALSE(plug->mPrepared);
    const std::int64_t claimed = heartbeatOf(*plug);
    tavix::test::TestRegistry::advance(2);
    auto l = sine(512), r = sine(512, 660.0);
    std::vector<double> ol(512, 9.0), orr(512, 9.0);
    {
        // The audio thread does none of the reset's work: no allocation, no registry.
        tavix::test::AllocGuard guard;
        run(*plug, l, r, ol, orr);
    }
    EXPECT_EQ(ol, l) << "passed through unchanged";
    EXPECT_EQ(orr, r);
    EXPECT_FALSE(plug->mPrepared);
    EXPECT_EQ(plug->mScratchInL.capacity(), 0u);
    EXPECT_EQ(heartbeatOf(*plug), claimed) << "the engine did not run";
    EXPECT_TRUE(plug->MainThreadWorkPending());

    // The host's main thread comes by: the reset runs there, and the next block is processed.
    plug->DrainHostNotifications();
    EXPECT_TRUE(plug->mPrepared);
    EXPECT_GE(plug->mScratchInL.capacity(), 8192u);
    run(*plug, l, r, ol, orr);
    EXPECT_EQ(heartbeatOf(*plug), tavix::test::TestRegistry::now());
    // Uncorrected at first: the output follows the input within the filters' rounding.
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR(ol[i], l[i], 1e-5) << i;
}

TEST_F(AudioEntry, AnIdleInstanceWhoseSlotWasTakenRegistersAgainOnTheMainThread) {
    auto idle = makePlug();
    auto other = makePlug();
    reset(*idle, 48000, 512);
    reset(*other, 48000, 512);
    idle->SetInstanceName("Idle Bus");
    tavix::TavixSHM& shm = idle->mEngine.shm;
    const int slot = shm.slot();
    auto l = sine(512), r = sine(512);
    std::vector<double> ol(512), orr(512);

    // The host does not process `idle` for longer than the reclaim age: instances created meanwhile
    // in this process leave its slot alone.
    tavix::test::TestRegistry::advance(12);
    run(*other, l, r, ol, orr);
    auto newcomer = makePlug();
    EXPECT_NE(newcomer->mEngine.shm.slot(), slot);
    EXPECT_EQ(shm.registry()->slots[slot].ownerToken, shm.token());

    // Another process's editor sweeps it, and an instance of that process claims it.
    tavix::PeerSlot& s = shm.registry()->slots[slot];
    tavix::shmStore(s.active, 0u);
    tavix::shmStore(s.ownerToken, std::uint64_t{0});
    tavix::TavixSHM thief;
    thief.open();
    ASSERT_EQ(thief.slot(), slot);

    // At its next block the idle instance notices; it registers again on the host's main thread.
    {
        tavix::test::AllocGuard guard;
        run(*idle, l, r, ol, orr);
    }
    EXPECT_FALSE(shm.isOpen());
    EXPECT_TRUE(idle->MainThreadWorkPending());
    EXPECT_EQ(s.ownerToken, thief.token()) << "nothing written into the new owner's slot";
    idle->DrainHostNotifications();
    ASSERT_TRUE(shm.isOpen());
    EXPECT_NE(shm.slot(), slot);
    EXPECT_STREQ(shm.registry()->slots[shm.slot()].name, "Idle Bus");
    run(*idle, l, r, ol, orr);
    EXPECT_EQ(heartbeatOf(*idle), tavix::test::TestRegistry::now());
    EXPECT_TRUE(other->mEngine.shm.isLivePeer(shm.slot(), tavix::test::TestRegistry::now()));
}

TEST_F(AudioEntry, EmptyBlockDoesNothingAtAll) {
    auto plug = makePlug();
    reset(*plug, 48000, 512);
    tavix::test::TestRegistry::advance(3);
    double* none[2] = {nullptr, nullptr};
    plug->ProcessBlock(none, none, 0);
    EXPECT_EQ(heartbeatOf(*plug), tavix::test::TestRegistry::now() - 3) << "no heartbeat for n = 0";
    auto l = sine(64), r = sine(64);
    std::vector<double> ol(64), orr(64);
    run(*plug, l, r, ol, orr);
    EXPECT_EQ(heartbeatOf(*plug), tavix::test::TestRegistry::now());
}

TEST_F(AudioEntry, BlocksBeyondTheReservedCapacityPassThrough) {
    auto plug = makePlug();
    struct Step {
        int resetBlockSize; // 0: no reset before this block
        int n;
        bool processed;
    };
    const Step steps[] = {
        {512, 8193, false}, {0, 8192, true},   {0, 8193, false}, {16384, 16384, true},
        {512, 16384, true}, {0, 16385, false}, {0, 100, true},
    };
    plug->GetParam(kIntensity)->Set(300.0);
    for (const Step& s : steps) {
        if (s.resetBlockSize > 0) reset(*plug, 48000, s.resetBlockSize);
        auto l = sine(s.n, 1000.0, 0.4), r = sine(s.n, 1500.0, 0.3);
        std::vector<double> ol(s.n, 7.0), orr(s.n, 7.0);
        tavix::test::TestRegistry::advance(1);
        run(*plug, l, r, ol, orr);
        EXPECT_EQ(heartbeatOf(*plug), tavix::test::TestRegistry::now()) << "every block beats, n = " << s.n;
        if (s.processed) {
            EXPECT_EQ(plug->mScratchOutL.size(), static_cast<std::size_t>(s.n));
            EXPECT_NE(ol[s.n - 1], 7.0);
        } else {
            // Refused: the host gets its input back, not stale buffer contents.
            EXPECT_EQ(ol, l) << "n = " << s.n;
            EXPECT_EQ(orr, r) << "n = " << s.n;
        }
    }
}

TEST_F(AudioEntry, ChannelLayouts) {
    struct Row {
        const char* what;
        int nIn, nOut; // connected channels as the format reports them
        bool nullLeft, nullRight;
        bool rightWritten;
    };
    const Row rows[] = {
        {"stereo", 2, 2, false, false, true},
        {"mono", 1, 1, false, false, false},
        {"mono in, stereo out", 1, 2, false, false, true},
        {"null right input", 2, 2, false, true, true},
        {"null left input", 2, 2, true, false, true},
        {"no count reported", 0, 0, false, false, true},
    };
    for (const Row& row : rows) {
        auto plug = makePlug();
        reset(*plug, 48000, 256);
        plug->SetChannelConnections(iplug::kInput, 0, 2, false);
        plug->SetChannelConnections(iplug::kOutput, 0, 2, false);
        plug->SetChannelConnections(iplug::kInput, 0, row.nIn, true);
        plug->SetChannelConnections(iplug::kOutput, 0, row.nOut, true);
        auto l = sine(256, 300, 0.5), r = sine(256, 900, 0.25);
        std::vector<double> ol(256, 5.0), orr(256, 5.0);
        double* in[2] = {row.nullLeft ? nullptr : l.data(), row.nullRight ? nullptr : r.data()};
        double* out[2] = {ol.data(), orr.data()};
        plug->ProcessBlock(in, out, 256);
        const int channels = std::max(row.nIn < 1 ? 2 : row.nIn, row.nOut < 1 ? 2 : row.nOut);
        const auto& sL = plug->mScratchInL;
        const auto& sR = plug->mScratchInR;
        for (int i = 0; i < 256; ++i) {
            const float left = row.nullLeft ? 0.0f : static_cast<float>(l[i]);
            const float right = (channels == 1 || row.nullRight) ? left : static_cast<float>(r[i]);
            ASSERT_EQ(sL[i], left) << row.what << " " << i;
            ASSERT_EQ(sR[i], right) << row.what << " " << i;
            ASSERT_EQ(ol[i], static_cast<double>(plug->mScratchOutL[i])) << row.what;
            if (row.rightWritten)
                ASSERT_EQ(orr[i], static_cast<double>(plug->mScratchOutR[i])) << row.what;
            else
                ASSERT_EQ(orr[i], 5.0) << row.what << ": only the left output is written";
        }
    }
}

TEST_F(AudioEntry, FloatingPointModeIsSetForTheBlockAndRestored) {
    auto plug = makePlug();
    reset(*plug, 48000, 128);
    auto l = sine(128), r = sine(128);
    std::vector<double> ol(128), orr(128);
    const unsigned original = _mm_getcsr();
    for (unsigned word : {original & ~0x9FC0u, original | 0x9FC0u, (original & ~0x8040u) | 0x1F80u}) {
        _mm_setcsr(word);
        run(*plug, l, r, ol, orr);
        EXPECT_EQ(_mm_getcsr() & ~0x3Fu, word & ~0x3Fu) << std::hex << word;
    }
    _mm_setcsr(original);
}

TEST_F(AudioEntry, AnalyserRingsTakeTheMonoMixInChunksAcrossTheirEnd) {
    auto plug = makePlug();
    reset(*plug, 48000, 1024);
    const AnalyzerRings& a = plug->mAnalyzerRings;
    plug->mAnalyzerOn = true;
    // Bring the count near the end of the ring: 11 blocks of 700 = 7700, so the 12th wraps.
    for (int b = 0; b < 11; ++b) {
        auto l = sine(700), r = sine(700, 660);
        std::vector<double> ol(700), orr(700);
        run(*plug, l, r, ol, orr);
    }
    ASSERT_EQ(a.writeIn.load(), 7700u);
    auto l = sine(700, 100, 0.9), r = sine(700, 200, 0.1);
    std::vector<double> ol(700), orr(700);
    run(*plug, l, r, ol, orr);
    EXPECT_EQ(a.writeIn.load(), 8400u);
    EXPECT_EQ(a.writeOut.load(), 8400u);
    for (int j = 0; j < 700; ++j) {
        const int at = (7700 + j) % 8192;
        ASSERT_EQ(a.ringIn[at], 0.5f * (plug->mScratchInL[j] + plug->mScratchInR[j])) << j;
        ASSERT_EQ(a.ringOut[at], 0.5f * (plug->mScratchOutL[j] + plug->mScratchOutR[j])) << j;
    }
    // Off: the rings stay as they are.
    plug->mAnalyzerOn = false;
    run(*plug, l, r, ol, orr);
    EXPECT_EQ(a.writeIn.load(), 8400u);
}

TEST_F(AudioEntry, MetersParkWhileTheEditorIsClosed) {
    auto plug = makePlug();
    reset(*plug, 48000, 256);
    auto l = sine(256), r = sine(256);
    std::vector<double> ol(256), orr(256);
    // Constructed with a loudness reset pending: closed blocks leave the constructed values.
    run(*plug, l, r, ol, orr);
    EXPECT_EQ(plug->mInPeakDb.load(), 0.0f);
    EXPECT_TRUE(plug->mMeterResetPending);

    // Open: the meters run and the loudness restarts from an empty history.
    plug->mEditorOpen = true;
    plug->mLoudness.blocks[0].left = 1e9;
    run(*plug, l, r, ol, orr);
    EXPECT_FALSE(plug->mMeterResetPending);
    EXPECT_NEAR(plug->mInPeakDb.load(), 20.0f * std::log10(0.5f), 0.05f);
    EXPECT_LT(plug->mLoudness.blocks[0].left, 1e3);
    const float lufs = plug->mLoudness.loudness();

    // Closed again: the first block parks the values once, later blocks touch nothing.
    plug->mEditorOpen = false;
    run(*plug, l, r, ol, orr);
    EXPECT_EQ(plug->mInPeakDb.load(), -100.0f);
    EXPECT_EQ(plug->mOutPeakDb.load(), -100.0f);
    EXPECT_EQ(plug->mGainChangeDb.load(), 0.0f);
    EXPECT_TRUE(plug->mMeterResetPending);
    EXPECT_EQ(plug->mLoudness.loudness(), lufs) << "the loudness keeps its last value";
    plug->mInPeakDb = 3.0f;
    run(*plug, l, r, ol, orr);
    EXPECT_EQ(plug->mInPeakDb.load(), 3.0f);
}

TEST(BlockMeters, PeaksAndGainChangeOfKnownBlocks) {
    struct Row {
        const char* what;
        std::vector<float> in, out;
        float inPeakDb, outPeakDb, gainChangeDb;
    };
    const float lin80 = 20.0f * std::log10(0.8f), lin40 = 20.0f * std::log10(0.4f);
    const std::vector<Row> rows = {
        {"silence", {0, 0, 0}, {0, 0, 0}, -200.0f, -200.0f, 0.0f},
        {"half the input on every sample", {0.8f, -0.4f, 0.2f}, {0.4f, -0.2f, 0.1f}, lin80, lin40, -6.0206f},
        {"louder output",
         {0.2f, 0.1f},
         {0.5f, 0.3f},
         20.0f * std::log10(0.2f),
         20.0f * std::log10(0.5f),
         0.0f},
        {"silent input", {0, 0}, {0.5f, 0.25f}, -200.0f, 20.0f * std::log10(0.5f), 0.0f},
        // The block's energy decides, not its quietest sample: 0.315 of the input's energy.
        {"one sample cut deep",
         {0.5f, 0.5f, 0.5f},
         {0.5f, 0.05f, 0.25f},
         20.0f * std::log10(0.5f),
         20.0f * std::log10(0.5f),
         10.0f * std::log10(0.315f / 0.75f)},
        // The output's zero crossing falls where the input is at its largest: no reduction for that.
        {"crossings moved", {0.5f, 0.0f, -0.5f, 0.0f}, {0.0f, 0.5f, 0.0f, -0.5f}, -6.0206f, -6.0206f, 0.0f},
    };
    for (const Row& row : rows) {
        const int n = static_cast<int>(row.in.size());
        // Right channel quieter: the peaks take the louder channel of each sample, the energy both.
        std::vector<float> inR(n), outR(n);
        for (int i = 0; i < n; ++i) {
            inR[i] = row.in[i] * 0.5f;
            outR[i] = row.out[i] * 0.5f;
        }
        tavix::GainChangeMeter gainChange;
        gainChange.prepare(48000.0);
        const tavix::BlockMeters m =
            tavix::measureBlock(row.in.data(), inR.data(), row.out.data(), outR.data(), n, gainChange);
        EXPECT_NEAR(m.inPeakDb, row.inPeakDb, 1e-3f) << row.what;
        EXPECT_NEAR(m.outPeakDb, row.outPeakDb, 1e-3f) << row.what;
        EXPECT_NEAR(m.gainChangeDb, row.gainChangeDb, 1e-3f) << row.what;
    }
}

// A steady sine and a copy of it shifted by 60 degrees and 1.94 dB quieter, as a filter leaves it:
// sample by sample the copy's zero crossings lie beside the input's, yet every block length reads
// the 1.94 dB; and a window that follows a change within its time constant.
TEST(GainChangeMeter, SteadySignalsReadTheirEnergyRatioAtAnyBlockLength) {
    constexpr double kRate = 48000.0, kHz = 100.0, kShift = kPi / 3.0, kGain = 0.8;
    const float expected = static_cast<float>(20.0 * std::log10(kGain));
    for (const int block : {16, 64, 333, 4096}) {
        tavix::GainChangeMeter meter;
        meter.prepare(kRate);
        double worst = 0.0;
        for (int start = 0; start < static_cast<int>(kRate); start += block) {
            double in = 0.0, out = 0.0;
            for (int i = start; i < start + block; ++i) {
                const double phase = 2.0 * kPi * kHz * i / kRate;
                const double x = 0.3 * std::sin(phase), y = kGain * 0.3 * std::sin(phase - kShift);
                in += 2.0 * x * x;
                out += 2.0 * y * y;
            }
            const float db = meter.add(in, out, block);
            if (start >= static_cast<int>(kRate / 4))
                worst = std::max(worst, std::fabs(double(db - expected)));
        }
        EXPECT_LT(worst, 0.25) << "blocks of " << block;
    }

    // A change of the gain reaches 1 - 1/e of the way (in power) after one window, its length in
    // seconds whatever the rate.
    for (const double rate : {44100.0, 96000.0, 32000.0}) {
        tavix::GainChangeMeter other;
        other.prepare(rate);
        for (int b = 0; b < 400; ++b)
            other.add(100.0, 100.0, 100);
        const int samples = static_cast<int>(tavix::GainChangeMeter::kWindowSeconds * rate);
        float change = 0.0f;
        for (int done = 0; done < samples; done += 49)
            change = other.add(49.0, 12.25, 49);
        // The blocks of 49 overshoot the window by up to 48 samples.
        const double reached = 1.0 - std::exp(-static_cast<double>((samples + 48) / 49 * 49) / samples);
        EXPECT_NEAR(change, 10.0 * std::log10(1.0 - 0.75 * reached), 0.02) << rate << " Hz";
    }
    tavix::GainChangeMeter meter;
    meter.prepare(kRate);
    for (int b = 0; b < 200; ++b)
        meter.add(100.0, 100.0, 100);
    EXPECT_EQ(meter.add(100.0, 100.0, 100), 0.0f);
    const int window = static_cast<int>(tavix::GainChangeMeter::kWindowSeconds * kRate);
    float db = 0.0f;
    for (int done = 0; done < window; done += 100)
        db = meter.add(100.0, 25.0, 100);
    EXPECT_NEAR(db, 10.0f * std::log10(1.0f - 0.75f * (1.0f - std::exp(-1.0f))), 0.05f);
    for (int b = 0; b < 200; ++b)
        db = meter.add(100.0, 25.0, 100);
    EXPECT_NEAR(db, -6.0206f, 0.01f);

    // A silent block reads 0 and clears the window: the next block is measured on its own.
    EXPECT_EQ(meter.add(0.0, 0.0, 100), 0.0f);
    EXPECT_NEAR(meter.add(100.0, 50.0, 100), -3.0103f, 1e-3f);
    // So does a block that is not a finite signal.
    EXPECT_EQ(meter.add(std::nan(""), 1.0, 100), 0.0f);
    EXPECT_EQ(meter.add(100.0, std::numeric_limits<double>::infinity(), 100), 0.0f);
    EXPECT_NEAR(meter.add(100.0, 100.0, 100), 0.0f, 1e-6f);
    EXPECT_EQ(meter.add(100.0, 0.0, 0), 0.0f) << "an empty block";
    EXPECT_LE(meter.add(100.0, 0.0, 100000), -100.0f) << "a silent output after a sounding input";
}

// Another instance of the link group as the engine reads it: centred `octaves` above `ownHz`, its
// level `levelDeviation` dB off its long-term level, fully weighted, out of pan separation.
void writeLeaningPeer(tavix::FlockRegistry& reg, int index, float ownHz, float octaves,
                      float levelDeviation) {
    tavix::PeerSlot& slot = reg.slots[index];
    slot.seq = 0;
    slot.ownerToken = 0xC0FFEE00u;
    slot.active = 1;
    slot.lastSeen = tavix::test::TestRegistry::now();
    slot.linkSlot = 0;
    tavix::PeerRecord record;
    record.logCentroidFast = record.logCentroidSlow = std::log2(ownHz) + octaves;
    record.cohesionWeight = record.alignmentWeight = record.activityWeight = 1.0f;
    record.levelDeviation = levelDeviation;
    record.panEnabled = 0;
    record.centroidHz = ownHz * std::exp2(octaves);
    record.rmsDb = -12.0f;
    tavix::seqGuardedWrite(slot, record);
}

// The meter through the real chain: a steady sine into an instance whose group pulls its brightness
// up (an EQ tilt of about +2 dB) and its level down (a gain of about -0.7 dB). Over the last quarter
// second the output's energy against the input's is the level change the sine really gets; the GR
// meter reads it (or 0 where the sine comes out louder) within 0.5 dB, and so does the Graph view's
// reduction. Sample by sample, the tilt's phase shift would read many dB of reduction near every zero
// crossing; band by band, the bands that hold only leakage and noise would.
TEST_F(AudioEntry, TheGainChangeMeterReadsTheLevelChangeTheChainApplies) {
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 256, kSeconds = 8;
    struct Row {
        double hz;
        bool reduced; // the sine comes out quieter
    };
    for (const Row row : {Row{200.0, true}, Row{1000.0, true}, Row{6000.0, false}}) {
        SCOPED_TRACE(::testing::Message() << row.hz << " Hz");
        auto plug = makePlug();
        reset(*plug, kRate, kBlock);
        for (const auto& [index, value] :
             {std::pair{kIntensity, 100.0}, std::pair{kSeparation, 0.0}, std::pair{kAlignment, 100.0},
              std::pair{kCohesion, 100.0}, std::pair{kPanSpread, 0.0}, std::pair{kReactivity, 100.0}}) {
            plug->GetParam(index)->Set(value);
            plug->OnParamChange(index);
        }
        plug->mEditorOpen = true;
        plug->mAnalyzerOn = true;
        const tavix::TavixSHM& shm = plug->mEngine.shm;
        ASSERT_TRUE(shm.isOpen());

        auto l = sine(kBlock, row.hz, 0.25, kRate), r = l;
        std::vector<double> ol(kBlock), orr(kBlock);
        const int blocks = kSeconds * static_cast<int>(kRate) / kBlock;
        const int measured = static_cast<int>(kRate) / 4 / kBlock;
        double inEnergy = 0.0, outEnergy = 0.0;
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < kBlock; ++i)
                l[i] = r[i] = 0.25 * std::sin(2.0 * kPi * row.hz * (b * kBlock + i) / kRate);
            run(*plug, l, r, ol, orr);
            // After a second the instance knows its own centroid: the peer joins above it.
            if (b == static_cast<int>(kRate) / kBlock)
                writeLeaningPeer(*shm.registry(), shm.slot() == 0 ? 1 : 0, plug->mEngine.displayCentroidHz,
                                 1.1f, 0.8f);
            // The editor's analysis, on every second call, at about the rate of its frames.
            if (b % 4 == 0) plug->mAnalyzer.process();
            if (b < blocks - measured) continue;
            for (int i = 0; i < kBlock; ++i) {
                inEnergy += l[i] * l[i] + r[i] * r[i];
                outEnergy += ol[i] * ol[i] + orr[i] * orr[i];
            }
        }
        // The corrections are the ones asked for, and they hold still.
        EXPECT_NEAR(plug->mEngine.displayTiltDb.load(), 2.0f, 0.5f);
        EXPECT_NEAR(plug->mEngine.displayGainDb.load(), -0.7f, 0.2f);

        const double change = 10.0 * std::log10(outEnergy / inEnergy);
        EXPECT_EQ(change < -0.1, row.reduced) << change << " dB";
        const float meter = plug->mGainChangeDb.load();
        EXPECT_NEAR(meter, std::min(0.0, change), 0.5) << "the level change is " << change << " dB";
        // The Graph view's reduction, from the analyser's last frames, reads the same.
        const SpectralAnalyzer& analyzer = plug->mAnalyzer;
        const float reduction = analyzer.reduction[(analyzer.levelIndex + 255) % 256];
        EXPECT_NEAR(reduction, std::max(0.0, -change), 0.5) << "the level change is " << change << " dB";
        // Its input and output levels are the sine's (amplitude 0.25: -15.05 dB) and lie the change
        // apart; where the sine comes out quieter, the reduction's distance exactly.
        const float levelIn = analyzer.levelIn[(analyzer.levelIndex + 255) % 256];
        const float levelOut = analyzer.levelOut[(analyzer.levelIndex + 255) % 256];
        EXPECT_NEAR(levelIn, 20.0 * std::log10(0.25 / std::sqrt(2.0)), 0.1);
        EXPECT_NEAR(levelOut - levelIn, change, 0.5) << "the level change is " << change << " dB";
        if (row.reduced) {
            EXPECT_NEAR(levelOut - levelIn, -reduction, 1e-3);
        }
    }
}

// The instance sizes its GR meter's window for the rate the host runs it at: its length in seconds
// is the same at every rate.
TEST_F(AudioEntry, TheGainChangeWindowFollowsTheRate) {
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        auto plug = makePlug();
        reset(*plug, rate, 256);
        EXPECT_NEAR(plug->mGainChange.windowSamples(), tavix::GainChangeMeter::kWindowSeconds * rate, 1e-6)
            << rate << " Hz";
    }
}

TEST_F(AudioEntry, OpenEditorMetersTheProcessedBlock) {
    auto plug = makePlug();
    reset(*plug, 48000, 256);
    plug->mEditorOpen = true;
    plug->GetParam(kBypass)->Set(1.0);
    plug->OnParamChange(kBypass);
    std::vector<double> l(256, 0.8), r(256, -0.4), ol(256), orr(256);
    run(*plug, l, r, ol, orr);
    EXPECT_NEAR(plug->mInPeakDb.load(), 20.0f * std::log10(0.8f), 1e-3f);
    EXPECT_NEAR(plug->mOutPeakDb.load(), 20.0f * std::log10(0.8f), 1e-3f);
    EXPECT_EQ(plug->mGainChangeDb.load(), 0.0f);
    EXPECT_GT(plug->mLoudness.loudness(), -70.0f);
}

TEST_F(AudioEntry, InstancesOfOneHostReachTheirAnalysisFramesInDifferentBlocks) {
    // Twenty instances on one thread in blocks of 64 samples: sixteen hold registry slots, four find
    // none. Each one's first frame (and so every later one, a hop apart) comes in a block of its own.
    constexpr int kInstances = 20, kBlock = 64, kBlocks = 64;
    std::vector<std::unique_ptr<Tavix>> plugs;
    for (int i = 0; i < kInstances; ++i) {
        plugs.push_back(makePlug());
        reset(*plugs.back(), 48000, kBlock);
    }
    int slotted = 0;
    for (const auto& p : plugs)
        slotted += p->mEngine.shm.isOpen() ? 1 : 0;
    EXPECT_EQ(slotted, tavix::kNumPeerSlots);

    auto l = sine(kBlock, 300.0, 0.4), r = sine(kBlock, 700.0, 0.4);
    std::vector<double> ol(kBlock), orr(kBlock);
    std::vector<int> framesInBlock(kBlocks, 0), firstFrameBlock(kInstances, -1);
    for (int b = 0; b < kBlocks; ++b) {
        for (int i = 0; i < kInstances; ++i) {
            run(*plugs[i], l, r, ol, orr);
            // The first frame replaces the initial level of -90 dB.
            if (firstFrameBlock[i] < 0 && plugs[i]->mEngine.extractor.rmsDb != -90.0f) {
                firstFrameBlock[i] = b;
                ++framesInBlock[b];
            }
        }
    }
    for (int i = 0; i < kInstances; ++i) {
        // No later than one hop after the first hop.
        EXPECT_GE(firstFrameBlock[i], 2048 / kBlock - 1) << i;
        EXPECT_LT(firstFrameBlock[i], 2 * 2048 / kBlock) << i;
    }
    EXPECT_EQ(*std::max_element(framesInBlock.begin(), framesInBlock.end()), 1);
}

TEST_F(AudioEntry, NoFiniteInputSampleMakesTheOutputNonFiniteOrRunAway) {
    // Two linked instances at Intensity 300 % (the largest corrections), no transient stage (so no soft
    // clip), different signals; after three seconds one input sample of one of them is replaced.
    struct Row {
        const char* what;
        double value;
        bool left, right;
    };
    const Row rows[] = {
        {"1e37 on the left", 1e37, true, false},
        {"3e38 on the right", 3e38, false, true},
        {"-3e38 on both", -3e38, true, true},
        {"the largest float on both", 3.4028234663852886e38, true, true},
    };
    constexpr int kRate = 48000, kBlock = 480, kBlocksBefore = 300, kBlocksAfter = 50;
    constexpr int kSpikeAt = 123;          // within its block
    constexpr double kInputBound = 1000.0; // +60 dBFS
    // What the corrections can add to a sample (tilt, gain and pan together) stays well below 40 dB.
    constexpr double kOutputBound = kInputBound * 100.0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto plug = makePlug();
        auto peer = makePlug();
        for (auto* p : {plug.get(), peer.get()}) {
            reset(*p, kRate, kBlock);
            p->GetParam(kIntensity)->Set(300.0);
            p->pushParamsToEngine();
        }
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> u(-0.5, 0.5);
        std::vector<double> l(kBlock), r(kBlock), ol(kBlock), orr(kBlock), pl(kBlock), pr(kBlock),
            pol(kBlock), por(kBlock);
        double peakBefore = 0.0;
        for (int b = 0; b < kBlocksBefore + kBlocksAfter; ++b) {
            for (int i = 0; i < kBlock; ++i) {
                const double t = double(b * kBlock + i) / kRate;
                l[i] = u(rng);
                r[i] = 0.7 * u(rng) + 0.2 * std::sin(2.0 * kPi * 3000.0 * t);
                pl[i] = pr[i] = 0.5 * std::sin(2.0 * kPi * 120.0 * t);
            }
            if (b == kBlocksBefore) {
                if (row.left) l[kSpikeAt] = row.value;
                if (row.right) r[kSpikeAt] = row.value;
            }
            run(*plug, l, r, ol, orr);
            run(*peer, pl, pr, pol, por);
            for (int i = 0; i < kBlock; ++i) {
                ASSERT_TRUE(std::isfinite(ol[i]) && std::isfinite(orr[i]))
                    << "block " << b << " sample " << i;
                const double peak = std::max(std::fabs(ol[i]), std::fabs(orr[i]));
                ASSERT_LE(peak, kOutputBound) << "block " << b << " sample " << i;
                if (b < kBlocksBefore) peakBefore = std::max(peakBefore, peak);
                // From 20 ms after the sample on, the output is back at the signal's own level.
                const int sinceSpike = (b - kBlocksBefore) * kBlock + i - kSpikeAt;
                if (sinceSpike >= kRate / 50) {
                    ASSERT_LE(peak, 4.0 * peakBefore) << "block " << b << " sample " << i;
                }
            }
        }
        // The instances did correct their sound: the test ran through a chain that changes it.
        EXPECT_GT(std::fabs(plug->mEngine.displayPan.load()), 0.1f);
        EXPECT_NE(plug->mEngine.displayGainDb.load(), 0.0f);
        EXPECT_GT(peakBefore, 0.0);
    }
}

TEST_F(AudioEntry, TheWholeBlockPathAllocatesNothing) {
    auto plug = makePlug();
    auto peer = makePlug();
    reset(*plug, 48000, 1024);
    reset(*peer, 48000, 1024);
    for (auto* p : {plug.get(), peer.get()}) {
        p->GetParam(kLinkParams)->Set(1.0);
        p->GetParam(kCrest)->Set(50.0);
        p->pushParamsToEngine();
        p->mEditorOpen = true;
        p->mAnalyzerOn = true;
    }
    auto l = sine(1024, 200, 0.7), r = sine(1024, 5000, 0.3);
    std::vector<double> ol(1024), orr(1024);
    run(*plug, l, r, ol, orr); // meter reset and first frames outside the guard
    run(*peer, r, l, ol, orr);
    tavix::test::AllocGuard guard;
    for (int b = 0; b < 40; ++b) { // frames complete inside blocks, peers present, Link Params on
        run(*plug, l, r, ol, orr);
        run(*peer, r, l, ol, orr);
    }
}

} // namespace
