// The engine's frame update: smoothing, weights, publication, peers, forces turned into targets, the
// link group's settings, Link Params publication and non-finite data. Frames are driven directly with
// chosen features; the expected values come from a reference model of the formulas.
#include "flock/engine.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_reference.h"
#include "support/alloc_guard.h"
#include "support/test_registry.h"

using tavix::PeerRecord;
using tavix::RelaxedAtomic;
using tavix::TavixEngine;
using tavix::TavixSHM;
using tavix::test::RefFrame;
using tavix::test::RefPeer;
using tavix::test::RefSettings;
using tavix::test::TestRegistry;

namespace {

// Quiet NaN compares unequal to everything, itself included. So the tests that inject these values
// never compare against them. They check that state stays as it was, or that a finiteness test
// passes.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The four extractor outputs that one frame is driven with: centroid in Hz, RMS in dB, balance and
// crest in dB. runFrame copies them onto the engine in that order.
struct Features {
    float centroid, rms, balance, crest;
};

// The engine is held by unique_ptr so that fixtures and vectors can own it. The rate passed to
// prepare matters to exact comparisons, since the frame time constants derive from 2048 samples at
// this rate. At 48000 that is about 0.04267 s per frame.
std::unique_ptr<TavixEngine> makeEngine(double rate = 48000) {
    auto e = std::make_unique<TavixEngine>();
    e->prepare(rate);
    return e;
}

// Copies every RefSettings field onto the engine's parameter of the same name. This lets the
// engine and the reference model run with the same settings.
void applySettings(TavixEngine& e, const RefSettings& s) {
    e.intensity = s.intensity;
    e.separation = s.separation;
    e.alignment = s.alignment;
    e.cohesion = s.cohesion;
    e.panSpread = s.panSpread;
    e.reactivity = s.reactivity;
    e.crest = s.crest;
    e.crestSpread = s.crestSpread;
    e.pinCenter = s.pinCenter;
}

// Writes the features straight into the extractor's outputs and then runs the frame update. Audio
// analysis is bypassed, so each frame sees exactly the chosen values.
void runFrame(TavixEngine& e, const Features& f) {
    e.extractor.centroidHz = f.centroid;
    e.extractor.rmsDb = f.rms;
    e.extractor.balance = f.balance;
    e.extractor.crestDb = f.crest;
    e.onNewFeatureFrame();
}

// Features of frame i of a scene: a loud stretch with moving values, then silence.
Features sceneFeatures(int i) {
    // From frame 20 on, the features are silence at -180 dB with crest 0. The loud stretch repeats
    // with periods 7, 5, 3 and 4. For example, frame 6 gives centroid 1340 Hz, RMS -19.5 dB,
    // balance -0.04 and crest 9.4 dB.
    if (i >= 20) return {1234.0f, -180.0f, 0.0f, 0.0f};
    return {800.0f + 90.0f * float(i % 7), -18.0f - 1.5f * float(i % 5), 0.05f * float(i % 3) - 0.04f,
            8.0f + 0.7f * float(i % 4)};
}

// Compares the engine after a frame with the reference, bit for bit.
void expectMatches(const TavixEngine& e, const RefFrame& ref, int frame) {
    // Every check is EXPECT_EQ on floats. So the engine and the reference must perform the same
    // float operations in the same order. Only agent 0, the instance itself, is compared, together
    // with the engine-wide displays and smoother targets.
    SCOPED_TRACE("frame " + std::to_string(frame));
    const tavix::AgentFeatures& a = e.agents[0];
    EXPECT_TRUE(a.active);
    EXPECT_EQ(a.logCentroidFast, ref.logFast);
    EXPECT_EQ(a.logCentroidSlow, ref.logSlow);
    EXPECT_EQ(a.cohesionWeight, ref.cohesionW);
    EXPECT_EQ(a.alignmentWeight, ref.alignmentW);
    EXPECT_EQ(a.levelDeviation, ref.deviation);
    EXPECT_EQ(a.balance, ref.bal);
    EXPECT_EQ(a.crestDb, ref.crest);
    EXPECT_EQ(a.activityWeight, ref.activity);
    EXPECT_EQ(e.longTermRms.value, ref.longTerm);
    EXPECT_EQ(e.displayTiltDb.load(), ref.tilt);
    EXPECT_EQ(e.displayGainDb.load(), ref.gain);
    EXPECT_EQ(e.displayPan.load(), ref.pan);
    EXPECT_EQ(e.displayRmsDb.load(), ref.rms);
    EXPECT_EQ(e.gainLin.target, ref.gainLinTarget);
    EXPECT_EQ(e.tiltLowGain.target, ref.lowTarget);
    EXPECT_EQ(e.tiltHighGain.target, ref.highTarget);
    EXPECT_EQ(e.panLeftGain.target, ref.panLTarget);
    EXPECT_EQ(e.panRightGain.target, ref.panRTarget);
    EXPECT_EQ(e.transientAmount.target, ref.amountTarget);
    EXPECT_EQ(e.transientActive, ref.transient);
    EXPECT_EQ(e.sustainScale, ref.sustain);
}

// Each case runs 60 frames, 20 loud and 40 silent, on a fresh engine and reference model. The
// engine must equal the model after every frame.
TEST(EngineFrameAlone, FollowsTheFormulasAndRestsAtTheAloneTargets) {
    struct Case {
        const char* name;
        RefSettings s;
    };
    // The last case sets Reactivity to 1.7, beyond its range. The model must bring it back exactly
    // as the engine does for the frames to keep matching.
    const Case cases[] = {
        {"defaults", {}},
        {"reactivity0_crest", {1.0f, 1.0f, 0.2f, 0.5f, 0.3f, 0.0f, 0.5f, 0.0f}},
        {"reactivity1_negative_crest", {2.0f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, -1.0f, 0.4f}},
        {"reactivity_out_of_range", {0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.7f, 0.0f, 0.3f}},
    };
    // A new engine and model are built per case, so no smoothing state leaks between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = makeEngine(48000);
        applySettings(*e, c.s);
        // The model's rate must equal the engine's, or the time-constant coefficients differ in
        // their last bits.
        RefFrame ref(48000);
        for (int i = 0; i < 60; ++i) {
            const Features f = sceneFeatures(i);
            runFrame(*e, f);
            // The model receives a default-constructed RefPeer, which is how the alone case is fed
            // to it.
            ref.frame(f.centroid, f.rms, f.balance, f.crest, c.s, RefPeer{});
            expectMatches(*e, ref, i);
            // Displayed centroid and crest are the raw frame values, with no smoothing. Above 20
            // Hz they must equal the input of the same frame.
            EXPECT_EQ(e->displayCentroidHz.load(), f.centroid);
            EXPECT_EQ(e->displayCrestDb.load(), f.crest);
        }
        // Alone: no correction but the transient amount, which is Crest itself.
        EXPECT_EQ(e->displayTiltDb.load(), 0.0f);
        // With no peer, all five gain smoothers rest at a linear target of 1, that is 0 dB. The
        // transient path is on only when Crest or Crest Spread is non-zero.
        EXPECT_EQ(e->displayPan.load(), 0.0f);
        for (const tavix::SampleSmoother* s :
             {&e->gainLin, &e->tiltLowGain, &e->tiltHighGain, &e->panLeftGain, &e->panRightGain})
            EXPECT_EQ(s->target, 1.0f);
        EXPECT_EQ(e->transientAmount.target, c.s.crest);
        EXPECT_EQ(e->transientActive, c.s.crest != 0.0f || c.s.crestSpread != 0.0f);
    }
}

// Reactivity scales every per-frame time constant except the long-term level's. The one-pole
// coefficient is 1 - exp(-dt/tau). With dt = 2048/44100 ≈ 0.04644 s and Reactivity 0, the fast
// centroid's tau is 0.5·4 = 2 s, giving a coefficient of about 0.02295.
TEST(EngineFrameAlone, ReactivityScalesTheFrameTimeConstants) {
    const double dt = 2048.0 / 44100.0;
    // The coefficient is computed in double and cast to float. The engine must round the same way
    // for EXPECT_EQ to hold.
    auto coef = [dt](double tau) { return static_cast<float>(1.0 - std::exp(-dt / tau)); };
    struct Case {
        float reactivity;
        double scale; // 4 at 0 %, 1 at 50 %, 0.25 at 100 %
    };
    for (const Case& c : {Case{0.0f, 4.0}, Case{0.5f, 1.0}, Case{1.0f, 0.25}}) {
        SCOPED_TRACE(c.reactivity);
        auto e = makeEngine(44100);
        e->reactivity = c.reactivity;
        // A single frame is enough, because the coefficients are set during the frame update.
        runFrame(*e, {1000.0f, -20.0f, 0.0f, 10.0f});
        EXPECT_EQ(e->fastCentroid.coef, coef(0.5 * c.scale));
        EXPECT_EQ(e->slowCentroid.coef, coef(8.0 * c.scale));
        EXPECT_EQ(e->smoothedRms.coef, coef(5.0 * c.scale));
        EXPECT_EQ(e->slowRms.coef, coef(8.0 * c.scale));
        EXPECT_EQ(e->smoothedBalance.coef, coef(2.0 * c.scale));
        EXPECT_EQ(e->smoothedGainDb.coef, coef(1.5 * c.scale));
        EXPECT_EQ(e->smoothedCrest.coef, coef(3.0 * c.scale));
        // The long-term RMS keeps its 20 s constant whatever Reactivity is.
        EXPECT_EQ(e->longTermRms.coef, coef(20.0));
        const float dtf = static_cast<float>(dt);
        // The activity attack and release coefficients are unscaled too. They are computed in
        // float from a float dt, unlike the double-precision constants above.
        EXPECT_EQ(e->activityAttackCoef, 1.0f - std::exp(-dtf / 0.05f));
        EXPECT_EQ(e->activityReleaseCoef, 1.0f - std::exp(-dtf / 1.5f));
    }
}

// Thirty loud frames raise the activity weight above 0.99. Each of 400 silent frames must then
// lower it strictly. Once the alignment weight falls to 0.01 or below, the long-term level must
// stay at the value it had at that frame.
TEST(EngineFrameAlone, SilenceFadesActivityAndFreezesTheLongTermLevel) {
    auto e = makeEngine(48000);
    for (int i = 0; i < 30; ++i)
        runFrame(*e, {1500.0f, -12.0f, 0.0f, 10.0f});
    EXPECT_GT(e->activityWeight, 0.99f);
    float previousActivity = e->activityWeight;
    float frozenAt = 0.0f;
    bool frozen = false;
    for (int i = 0; i < 400; ++i) {
        runFrame(*e, {1500.0f, -180.0f, 0.0f, 0.0f});
        EXPECT_LT(e->activityWeight, previousActivity);
        previousActivity = e->activityWeight;
        if (e->agents[0].alignmentWeight <= 0.01f) {
            // The first frame at or below the threshold records the level. Every later frame must
            // repeat it exactly.
            if (!frozen) frozenAt = e->longTermRms.value;
            frozen = true;
            EXPECT_EQ(e->longTermRms.value, frozenAt);
        }
        // The displayed centroid keeps the frame's value even in silence, so silence does not hide
        // the spectral readout.
        EXPECT_EQ(e->displayCentroidHz.load(), 1500.0f);
    }
    EXPECT_TRUE(frozen);
    EXPECT_EQ(e->agents[0].alignmentWeight, 0.0f);
    EXPECT_LT(e->activityWeight, 0.01f);
}

// A 3 Hz centroid is raised to 20 Hz before display and before the log is taken. So the fast log
// centroid is log2(20) ≈ 4.32, not log2(3).
TEST(EngineFrameAlone, ACentroidBelow20HzCountsAs20) {
    auto e = makeEngine(48000);
    runFrame(*e, {3.0f, -20.0f, 0.0f, 10.0f});
    EXPECT_EQ(e->displayCentroidHz.load(), 20.0f);
    EXPECT_EQ(e->agents[0].logCentroidFast, std::log2(20.0f));
}

// A registry with the engine and one hand-made peer in link group 0.
struct WithPeer {
    // Members are built in declaration order and destroyed in reverse. So the test registry exists
    // before either handle opens and outlives both.
    TestRegistry registry;
    std::unique_ptr<TavixEngine> engine = makeEngine(48000);
    TavixSHM peer;

    // Handles receive slots in the order they open, as the slot test shows. The engine opens first
    // and the peer second.
    WithPeer() {
        engine->shm.open();
        peer.open();
    }
    void publishPeer(const RefPeer& p, std::uint32_t linkSlot = 0) {
        // The link slot is set before publishing so the record lands in the chosen link group.
        // ASSERT_TRUE inside this void helper only returns from the helper; the calling test goes
        // on.
        peer.linkSlot = linkSlot;
        PeerRecord r;
        r.logCentroidFast = p.logFast;
        r.logCentroidSlow = p.logSlow;
        r.cohesionWeight = p.cohesionWeight;
        r.levelDeviation = p.levelDeviation;
        r.alignmentWeight = p.alignmentWeight;
        r.activityWeight = p.activityWeight;
        r.balance = p.balance;
        r.panEnabled = p.panEnabled ? 1 : 0;
        r.crestDb = p.crestDb;
        ASSERT_TRUE(peer.publish(r));
    }
};

TEST(EngineFramePeers, ForcesTurnIntoBoundedTargets) {
    // Every peer here sits at 1000 Hz or 0.4 octave below it, against an engine fed 1000 Hz. This
    // puts the tie and near-neighbour cases of the forces to work.
    const float logC = std::log2(1000.0f);
    // A peer level with us (ties push us up and right), its level far above its long-term level.
    const RefPeer tie{true, logC, logC, 1.0f, 30.0f, 1.0f, 0.0f, 10.0f, 1.0f, true};
    // A peer 0.4 octave below and a little left, quieter than its long-term level.
    const RefPeer below{true, logC - 0.4f, logC - 0.4f, 0.8f, -4.0f, 0.9f, -0.1f, 16.0f, 0.7f, true};
    struct Case {
        const char* name;
        RefSettings s;
        RefPeer peer;
        bool saturates; // Intensity 300 %: tilt near its bound, gain and pan at theirs
    };
    // Only the 300 % Intensity case is expected to drive gain and pan to their limits. The other
    // cases must only stay within them.
    const Case cases[] = {
        {"intensity300", {3.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f}, tie, true},
        {"intensity50", {0.5f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f}, tie, false},
        {"intensity100", {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f}, tie, false},
        {"neighbour_below", {1.5f, 0.8f, 0.6f, 0.7f, 0.9f, 0.7f, 0.3f, 0.6f}, below, false},
        {"pin_center", {1.0f, 1.0f, 0.2f, 0.5f, 1.0f, 0.5f, 0.0f, 0.8f, true}, below, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WithPeer w;
        ASSERT_TRUE(w.engine->shm.isOpen());
        applySettings(*w.engine, c.s);
        w.publishPeer(c.peer);
        // The bounds scale with Intensity but never fall below those of 100 %. At 0.5 Intensity, m
        // is 1 and tilt is still bounded by 4 dB. At 3, m is 3, giving 12 dB of tilt, 6 dB of gain
        // and a pan gain within 10^±0.225, about 1.679 and 0.596.
        const float m = std::max(1.0f, c.s.intensity);
        RefFrame ref(48000);
        // The features stay constant for 120 frames, so any drift comes from the smoothers and
        // forces. The engine must match the model bit for bit at every frame.
        for (int i = 0; i < 120; ++i) {
            const Features f{1000.0f, -15.0f, 0.0f, 10.0f};
            runFrame(*w.engine, f);
            ref.frame(f.centroid, f.rms, f.balance, f.crest, c.s, c.peer);
            expectMatches(*w.engine, ref, i);
            EXPECT_LE(std::fabs(w.engine->displayTiltDb.load()), 4.0f * m);
            EXPECT_LE(std::fabs(w.engine->displayGainDb.load()), 2.0f * m);
            EXPECT_LE(w.engine->panRightGain.target, std::pow(10.0f, 0.075f * m));
            EXPECT_GE(w.engine->panRightGain.target, std::pow(10.0f, -0.075f * m));
        }
        // Tied with the peer we are pushed brighter; its level above its long-term level pulls ours up.
        if (c.peer.logFast == tie.logFast) {
            EXPECT_GT(w.engine->displayTiltDb.load(), 0.0f);
            EXPECT_GT(w.engine->displayGainDb.load(), 0.0f);
        }
        if (c.saturates) {
            // Saturated tilt must exceed 90 % of its 12 dB bound, that is 10.8 dB. Gain must come
            // within 0.06 dB of 6 dB.
            EXPECT_GT(w.engine->displayTiltDb.load(), 0.9f * 4.0f * m);
            EXPECT_NEAR(w.engine->displayGainDb.load(), 2.0f * m, 0.02f * m);
            EXPECT_EQ(w.engine->displayPan.load(), 1.0f);
            // The pan gains are compared exactly against the same power-of-ten expression at
            // Intensity 3 and full pan.
            EXPECT_EQ(w.engine->panRightGain.target, std::pow(10.0f, 0.075f * 3.0f * 1.0f));
            EXPECT_EQ(w.engine->panLeftGain.target, std::pow(10.0f, -0.075f * 3.0f * 1.0f));
        }
        // With Pin Center the displayed pan is exactly 0, whatever the peer's balance.
        if (c.s.pinCenter) {
            EXPECT_EQ(w.engine->displayPan.load(), 0.0f);
        }
    }
}

TEST(EngineFramePeers, PeersThatMustNotCountAreLeftOut) {
    // A loud peer tied with the engine. If it were counted it would move tilt and pan, so the
    // absence of any correction shows it was dropped.
    const RefPeer loudTie{true, 10.0f, 10.0f, 1.0f, 20.0f, 1.0f, 0.0f, 10.0f, 1.0f, true};
    struct Case {
        const char* name;
        int kind;
    };
    const Case cases[] = {{"other_link_group", 0},
                          {"stale_heartbeat", 1},
                          {"non_finite_block", 2},
                          {"inf_balance", 3},
                          {"pan_disabled", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WithPeer w;
        RefPeer p = loudTie;
        std::uint32_t group = 0;
        // Kind codes: 0 moves the peer to link group 3, 1 lets its heartbeat age, 2 and 3 put a
        // non-finite value in one field, and 4 turns its pan off.
        if (c.kind == 0) group = 3;
        if (c.kind == 2) p.levelDeviation = kNaN;
        if (c.kind == 3) p.balance = kInf;
        if (c.kind == 4) p.panEnabled = false;
        w.publishPeer(p, group);
        // The registry clock advances by 11 after the peer's last publication and before any
        // frame. The engine then sees the peer's record as stale for the whole run.
        if (c.kind == 1) TestRegistry::advance(11);
        for (int i = 0; i < 10; ++i)
            runFrame(*w.engine, {1024.0f, -15.0f, 0.0f, 10.0f});
        // A peer with pan disabled still counts toward tilt, so tilt becomes positive. It takes no
        // part in pan separation, so the pan stays 0.
        if (c.kind == 4) {
            // Still a peer, but out of pan separation.
            EXPECT_TRUE(w.engine->agents[1].active);
            EXPECT_GT(w.engine->displayTiltDb.load(), 0.0f);
            EXPECT_EQ(w.engine->displayPan.load(), 0.0f);
            continue;
        }
        // Every other kind must leave the first peer slot empty and the engine at its alone
        // values.
        EXPECT_FALSE(w.engine->agents[1].active);
        EXPECT_EQ(w.engine->displayTiltDb.load(), 0.0f);
        EXPECT_EQ(w.engine->displayPan.load(), 0.0f);
        EXPECT_EQ(w.engine->gainLin.target, 1.0f);
    }
}

TEST(EngineFramePeers, AllSlotsAreExaminedInOrderAndTheOwnSlotIsSkipped) {
    // This test uses its own registry, with no fixture. That keeps the opening order, and
    // therefore the slot numbers, under its control.
    TestRegistry registry;
    std::vector<std::unique_ptr<TavixSHM>> handles;
    // Seven handles open first and take slots 0 to 6. The engine then takes slot 7, and eight more
    // handles take slots 8 to 15.
    for (int i = 0; i < 7; ++i) {
        handles.push_back(std::make_unique<TavixSHM>());
        handles.back()->open();
    }
    auto e = makeEngine(48000); // takes slot 7
    e->shm.open();
    ASSERT_EQ(e->shm.slot(), 7);
    for (int i = 0; i < 8; ++i) {
        handles.push_back(std::make_unique<TavixSHM>());
        handles.back()->open();
    }
    for (auto& h : handles) {
        PeerRecord r;
        // Each record's fast log centroid encodes its slot as 10 + 0.01·slot. This lets each agent
        // entry be traced back to the slot it was read from.
        r.logCentroidFast = 10.0f + 0.01f * float(h->slot());
        r.activityWeight = 0.5f;
        ASSERT_TRUE(h->publish(r));
    }
    runFrame(*e, {1000.0f, -20.0f, 0.0f, 10.0f});
    // Agents 1 and up must follow slot order with slot 7, the engine's own, skipped. For example,
    // agents[7] holds slot 6 (10.06) and agents[8] holds slot 8 (10.08). Agents after slot 15 stay
    // inactive.
    int expectedSlot = 0;
    for (int i = 1; i < TavixEngine::kMaxAgents; ++i) {
        if (expectedSlot == 7) ++expectedSlot;
        if (expectedSlot >= 16) {
            EXPECT_FALSE(e->agents[i].active) << i;
            continue;
        }
        EXPECT_TRUE(e->agents[i].active) << i;
        EXPECT_EQ(e->agents[i].logCentroidFast, 10.0f + 0.01f * float(expectedSlot)) << i;
        ++expectedSlot;
    }
}

TEST(EngineFramePublication, TheSlotCarriesTheAgentAndThePreviousCorrections) {
    WithPeer w;
    TavixEngine& e = *w.engine;
    // Setting the flag on the engine's handle must show up as 1 in the slot's linkParams field on
    // every publication.
    e.shm.linkParamsFlag = 1;
    e.crest = 0.5f;
    w.publishPeer({true, 9.8f, 9.8f, 1.0f, 5.0f, 1.0f, -0.05f, 9.0f, 1.0f, true});
    // This is the engine's own slot in the shared registry. seqGuardedRead must succeed on it,
    // since no other writer runs during the read.
    const tavix::PeerSlot& slot = e.shm.registry()->slots[e.shm.slot()];
    for (int i = 0; i < 5; ++i) {
        // These displays are captured before the frame because the record carries the corrections
        // of the previous frame. The frame publishes first and only then updates them.
        const float tilt = e.displayTiltDb, gain = e.displayGainDb, pan = e.displayPan;
        // The shaper's gain is set before the frame. The published transient must be the display
        // value from before the frame, and afterwards the display must equal this gain.
        e.transientGainDb = 0.25f * float(i); // the shaper's current gain
        const float transient = e.displayTransientDb;
        // Advancing the clock once per frame makes lastSeen distinguish every publication from the
        // one before it.
        TestRegistry::advance(1);
        // Frame 0 feeds 7 Hz, so the published centroid must be the 20 Hz floor. Later frames feed
        // 1100 Hz.
        runFrame(e, {i == 0 ? 7.0f : 1100.0f, -20.0f - float(i), 0.1f, 11.0f});
        PeerRecord rec;
        ASSERT_TRUE(tavix::seqGuardedRead(slot, rec));
        const tavix::AgentFeatures& a = e.agents[0];
        EXPECT_EQ(rec.logCentroidFast, a.logCentroidFast);
        EXPECT_EQ(rec.logCentroidSlow, a.logCentroidSlow);
        EXPECT_EQ(rec.cohesionWeight, a.cohesionWeight);
        EXPECT_EQ(rec.levelDeviation, a.levelDeviation);
        EXPECT_EQ(rec.alignmentWeight, a.alignmentWeight);
        EXPECT_EQ(rec.activityWeight, a.activityWeight);
        EXPECT_EQ(rec.balance, a.balance);
        EXPECT_EQ(rec.panEnabled, 1);
        EXPECT_EQ(rec.centroidHz, i == 0 ? 20.0f : 1100.0f);
        // The published level and crest are the smoothed values, not the raw frame features.
        EXPECT_EQ(rec.rmsDb, e.smoothedRms.value);
        EXPECT_EQ(rec.crestDb, e.smoothedCrest.value);
        EXPECT_EQ(rec.tiltDb, tilt);
        EXPECT_EQ(rec.gainDb, gain);
        EXPECT_EQ(rec.pan, pan);
        EXPECT_EQ(rec.transientDb, transient);
        EXPECT_EQ(e.displayTransientDb.load(), e.transientGainDb);
        EXPECT_EQ(tavix::shmLoad(slot.lastSeen), TestRegistry::now());
        EXPECT_EQ(tavix::shmLoad(slot.linkParams), 1u);
    }
    EXPECT_NE(e.displayTiltDb.load(), 0.0f);
    e.pinCenter = true;
    // Changing Pin Center and the link slot between frames must show up in the very next
    // publication. Pin Center clears panEnabled, and the new link slot is written to the slot.
    e.shm.linkSlot = 2;
    runFrame(e, {1100.0f, -20.0f, 0.1f, 11.0f});
    EXPECT_EQ(tavix::shmLoad(slot.linkSlot), 2u);
    PeerRecord rec;
    ASSERT_TRUE(tavix::seqGuardedRead(slot, rec));
    EXPECT_EQ(rec.panEnabled, 0);
}

// Writes a link group's record as a locked publisher would.
void writeGroup(TavixSHM& shm, int group, const float (&values)[8]) {
    // Writes the link group's record the way a publisher does: one lock attempt, then a
    // sequence-guarded write. The ASSERT stops the helper if the mutex is taken. The lock is
    // dropped when the helper returns.
    tavix::FlockRegistry* reg = shm.registry();
    tavix::RegistryMutex mutex(&reg->mutex);
    tavix::RegistryLock lock(mutex, boost::interprocess::defer_lock);
    ASSERT_TRUE(TavixSHM::tryLockOnce(lock));
    tavix::LinkParamsRecord rec;
    // The eight params are, in order: Intensity, Separation, Alignment, Cohesion, Pan Spread,
    // Reactivity, Crest and Crest Spread. The publication test maps them the same way.
    for (int i = 0; i < 8; ++i)
        rec.params[i] = values[i];
    tavix::seqGuardedWrite(reg->groups[group], rec);
}

TEST(EngineFrameLink, TheGroupRecordReplacesTheOwnSettingsOnlyWhenItReads) {
    const double dt = 2048.0 / 48000.0;
    // This is the fast-centroid coefficient at 48000 for a given time scale. A scale of 1 means
    // Reactivity 0.5, 0.25 means 1, and 4 means 0.
    auto fastCoef = [dt](double scale) { return static_cast<float>(1.0 - std::exp(-dt / (0.5 * scale))); };
    WithPeer w;
    TavixEngine& a = *w.engine;
    a.crest = 0.2f;
    a.reactivity = 0.5f;
    a.linkParams = true;
    a.shm.linkParamsFlag = 1;

    // Never published: own settings.
    runFrame(a, {1000.0f, -20.0f, 0.0f, 10.0f});
    // No group record exists yet, so the engine's own Crest of 0.2 and Reactivity of 0.5 apply.
    EXPECT_EQ(a.transientAmount.target, 0.2f);
    EXPECT_EQ(a.fastCentroid.coef, fastCoef(1.0));

    // Another instance of the group publishes its settings: from the next frame they apply.
    auto b = makeEngine(48000);
    b->shm.open();
    b->linkParams = true;
    b->crest = 0.7f;
    b->reactivity = 1.0f;
    // A second engine in the same registry publishes its own settings, Crest 0.7 and Reactivity 1.
    // They take effect in the first engine's next frame.
    b->publishLinkParamsIfEnabled();
    runFrame(a, {1000.0f, -20.0f, 0.0f, 10.0f});
    EXPECT_EQ(a.transientAmount.target, 0.7f);
    EXPECT_EQ(a.fastCentroid.coef, fastCoef(0.25));

    // Link Params off: own settings again, whatever the group says.
    a.linkParams = false;
    runFrame(a, {1000.0f, -20.0f, 0.0f, 10.0f});
    EXPECT_EQ(a.transientAmount.target, 0.2f);
    EXPECT_EQ(a.fastCentroid.coef, fastCoef(1.0));
    a.linkParams = true;

    // Values beyond the parameters' ranges are brought back into them.
    const float wild[8] = {10.0f, 2.0f, 2.0f, 2.0f, 2.0f, -2.0f, 5.0f, 3.0f};
    writeGroup(a.shm, 0, wild);
    // A tied peer is published so that the clamped Intensity has forces to scale. Forty frames let
    // tilt and pan settle.
    w.publishPeer({true, std::log2(1000.0f), std::log2(1000.0f), 1.0f, 0.0f, 1.0f, 0.0f, 10.0f, 1.0f, true});
    for (int i = 0; i < 40; ++i)
        runFrame(a, {1000.0f, -20.0f, 0.0f, 10.0f});
    // Reactivity -2 is raised to 0, which gives four times the base time constants.
    EXPECT_EQ(a.fastCentroid.coef, fastCoef(4.0)); // Reactivity 0
    EXPECT_EQ(a.transientActive, true);
    EXPECT_LE(a.transientAmount.target, 2.0f);
    EXPECT_EQ(a.displayPan.load(), 1.0f);
    // Saturated pan must equal the 300 % value, proving that Intensity was clamped to 3 rather
    // than used as 10.
    EXPECT_EQ(a.panRightGain.target, std::pow(10.0f, 0.075f * 3.0f * 1.0f)); // Intensity 300 %, not 1000 %
    EXPECT_LE(std::fabs(a.displayTiltDb.load()), 12.0f);

    // A record with a non-finite value is not used.
    const float broken[8] = {1.0f, 1.0f, 0.2f, 0.5f, 0.3f, kNaN, 0.9f, 0.0f};
    writeGroup(a.shm, 0, broken);
    runFrame(a, {1000.0f, -20.0f, 0.0f, 10.0f});
    EXPECT_EQ(a.transientAmount.target, 0.2f);
    EXPECT_EQ(a.fastCentroid.coef, fastCoef(1.0));

    // The record of the instance's own link slot is the one read.
    const float group2[8] = {1.0f, 1.0f, 0.2f, 0.5f, 0.3f, 0.5f, -0.6f, 0.0f};
    // Group 2's record carries Crest -0.6. It is only used once the engine's link slot is 2,
    // showing that each instance reads its own group.
    writeGroup(a.shm, 2, group2);
    a.shm.linkSlot = 2;
    runFrame(a, {1000.0f, -20.0f, 0.0f, 10.0f});
    EXPECT_EQ(a.transientAmount.target, -0.6f);
}

TEST(EngineFrameLink, PublishingTheSettingsTakesOneLockTry) {
    TestRegistry registry;
    auto e = makeEngine(48000);
    // Not open: nothing happens.
    e->linkParams = true;
    e->publishLinkParamsIfEnabled();
    e->shm.open();
    ASSERT_TRUE(e->shm.isOpen());
    tavix::FlockRegistry* reg = e->shm.registry();
    const tavix::LinkGroup& g = reg->groups[1];
    e->shm.linkSlot = 1;
    const float values[8] = {2.5f, 0.9f, 0.3f, 0.4f, 0.6f, 0.7f, -0.2f, 0.1f};
    e->intensity = values[0];
    e->separation = values[1];
    e->alignment = values[2];
    e->cohesion = values[3];
    e->panSpread = values[4];
    e->reactivity = values[5];
    e->crest = values[6];
    e->crestSpread = values[7];

    // With Link Params off, publishing writes nothing, and the group's sequence counter stays 0.
    e->linkParams = false;
    e->publishLinkParamsIfEnabled();
    EXPECT_EQ(tavix::shmLoad(g.paramsSeq), 0u);

    e->linkParams = true;
    e->publishLinkParamsIfEnabled();
    tavix::LinkParamsRecord rec;
    std::uint64_t version = 0;
    // One publication leaves version 1 and a sequence counter of 2. The counter steps twice per
    // write, so it is even again once the write is done. The mutex word returning to 0 shows the
    // lock was released.
    ASSERT_TRUE(tavix::seqGuardedRead(g, rec, &version));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(rec.params[i], values[i]) << i;
    EXPECT_EQ(version, 1u);
    EXPECT_EQ(tavix::shmLoad(g.paramsSeq), 2u);
    EXPECT_EQ(tavix::shmLoad(reg->mutex), 0u);

    {
        // Someone holds the registry mutex: the publication is dropped, nothing waits.
        tavix::RegistryMutex mutex(&reg->mutex);
        tavix::RegistryLock lock(mutex, boost::interprocess::defer_lock);
        ASSERT_TRUE(TavixSHM::tryLockOnce(lock));
        e->crest = 0.9f;
        e->publishLinkParamsIfEnabled();
        // The dropped publication leaves version 1. The next call, made after the lock's scope
        // ends, takes it to version 2 and the counter to 4.
        EXPECT_EQ(tavix::shmLoad(g.paramsVersion), 1u);
    }
    e->publishLinkParamsIfEnabled();
    EXPECT_EQ(tavix::shmLoad(g.paramsVersion), 2u);
    EXPECT_EQ(tavix::shmLoad(g.paramsSeq), 4u);

    // A non-finite setting is never shared.
    e->cohesion = kNaN;
    e->publishLinkParamsIfEnabled();
    EXPECT_EQ(tavix::shmLoad(g.paramsVersion), 2u);
    e->cohesion = 0.4f;

    // A link slot beyond the groups writes nothing.
    e->shm.linkSlot = 7;
    e->publishLinkParamsIfEnabled();
    for (const tavix::LinkGroup& other : reg->groups)
        if (&other != &g) {
            EXPECT_EQ(tavix::shmLoad(other.paramsSeq), 0u);
        }
}

TEST(EngineFrameRobustness, ANonFiniteFrameIsNeitherUsedNorPublished) {
    // Each entry spoils one feature with NaN or an infinity, among them the centroid, level,
    // balance and crest.
    const Features bad[] = {{kNaN, -20.0f, 0.0f, 10.0f},
                            {1000.0f, kInf, 0.0f, 10.0f},
                            {1000.0f, -20.0f, kNaN, 10.0f},
                            {1000.0f, -20.0f, 0.0f, -kInf},
                            {kInf, -20.0f, 0.0f, 10.0f}};
    for (const Features& f : bad) {
        WithPeer w;
        TavixEngine& e = *w.engine;
        e.crest = 0.3f;
        w.publishPeer({true, 9.9f, 9.9f, 1.0f, 3.0f, 1.0f, 0.1f, 12.0f, 1.0f, true});
        // Five good frames against a peer leave the engine with smoothed state and non-zero
        // corrections. A frozen state then shows up as a difference.
        for (int i = 0; i < 5; ++i)
            runFrame(e, {1000.0f, -20.0f, 0.0f, 10.0f});
        const tavix::PeerSlot& slot = e.shm.registry()->slots[e.shm.slot()];
        // The slot's sequence counter steps by 2 per publication. It is captured so the test can
        // tell whether the bad frame published.
        const std::uint64_t seq = tavix::shmLoad(slot.seq);
        const tavix::AgentFeatures before = e.agents[0];
        const float tilt = e.displayTiltDb, gainTarget = e.gainLin.target, rms = e.smoothedRms.value;
        const float centroid = e.displayCentroidHz;
        runFrame(e, f);
        // After the bad frame, the counter, agent features, smoothed level, tilt, gain target and
        // displayed centroid must all be unchanged. The frame is dropped whole.
        EXPECT_EQ(tavix::shmLoad(slot.seq), seq);
        EXPECT_EQ(e.agents[0].logCentroidFast, before.logCentroidFast);
        EXPECT_EQ(e.agents[0].balance, before.balance);
        EXPECT_EQ(e.smoothedRms.value, rms);
        EXPECT_EQ(e.displayTiltDb.load(), tilt);
        EXPECT_EQ(e.gainLin.target, gainTarget);
        EXPECT_EQ(e.displayCentroidHz.load(), centroid);
        // The next good frame carries on.
        runFrame(e, {1000.0f, -20.0f, 0.0f, 10.0f});
        // The next good frame publishes exactly once, adding 2 to the counter.
        EXPECT_EQ(tavix::shmLoad(slot.seq), seq + 2);
    }
}

TEST(EngineFrameRobustness, ProcessingWithPeersAndLinkParamsAllocatesNothing) {
    TestRegistry registry;
    std::vector<std::unique_ptr<TavixEngine>> engines;
    // Four engines share one registry with Link Params on and a non-zero transient setting. Engine
    // 0 therefore has peers and a group record to read.
    for (int i = 0; i < 4; ++i) {
        engines.push_back(makeEngine(48000));
        engines.back()->shm.open();
        engines.back()->linkParams = true;
        engines.back()->crest = 0.3f;
        engines.back()->crestSpread = 0.5f;
    }
    engines[1]->publishLinkParamsIfEnabled();
    // That is 6844 samples: three whole frames of 2048 and then 700 more. Fed in chunks of 1000,
    // the frame boundaries fall inside chunks.
    const int n = 3 * 2048 + 700;
    std::vector<float> l(n), r(n), outL(n), outR(n);
    for (int i = 0; i < n; ++i) {
        // The left input is a sine plus an offset from 0 to 0.12 that changes with the sample
        // index. The right input is a slower sine.
        l[i] = 0.3f * std::sin(0.05f * float(i)) + ((i * 7919) % 13) * 0.01f;
        r[i] = 0.25f * std::sin(0.031f * float(i));
    }
    for (std::size_t k = 1; k < engines.size(); ++k)
        engines[k]->processBlock(l.data(), r.data(), outL.data(), outR.data(), 4096);

    TavixEngine& e = *engines[0];
    {
        // Every allocation while the guard lives fails the test. The loop covers frame updates
        // that read peers and the group record.
        tavix::test::AllocGuard guard;
        for (int start = 0; start < n; start += 1000)
            e.processBlock(&l[start], &r[start], &outL[start], &outR[start], std::min(1000, n - start));
    }
    int peers = 0;
    for (int i = 1; i < TavixEngine::kMaxAgents; ++i)
        peers += e.agents[i].active ? 1 : 0;
    // Each of the other three engines must appear as an active peer. The transient path must be
    // on, following the Crest setting.
    EXPECT_EQ(peers, 3);
    EXPECT_TRUE(e.transientActive);
}

// What a frame leaves for the audio: the targets of the corrections and the displayed values.
struct Targets {
    // The defaulted equality compares every field with float ==. Two results match only if they
    // are bit-identical, and a NaN never matches. That is why the tests check finiteness
    // separately.
    float tilt, gain, pan, gainLin, low, high, panL, panR, amount;
    bool transient;
    bool operator==(const Targets&) const = default;
};

Targets targetsOf(const TavixEngine& e) {
    // The display fields are atomics, read here through their implicit conversion.
    return {e.displayTiltDb,          e.displayGainDb,       e.displayPan,         e.gainLin.target,
            e.tiltLowGain.target,     e.tiltHighGain.target, e.panLeftGain.target, e.panRightGain.target,
            e.transientAmount.target, e.transientActive};
}

bool finite(const Targets& t) {
    // The transient flag is a bool and is left out of the check. The other nine values must all be
    // finite.
    for (float v : {t.tilt, t.gain, t.pan, t.gainLin, t.low, t.high, t.panL, t.panR, t.amount})
        if (!std::isfinite(v)) return false;
    return true;
}

std::ostream& operator<<(std::ostream& os, const Targets& t) {
    // Only four fields are printed, enough to tell two results apart in a failure message.
    return os << "tilt " << t.tilt << " gain " << t.gain << " pan " << t.pan << " amount " << t.amount;
}

// The engine and two peers of its group whose records the test writes as it likes.
struct WithPeers {
    // The registry comes first so both peers and the engine open within it. The engine gets the
    // first slot and the peers the next two.
    TestRegistry registry;
    std::unique_ptr<TavixEngine> engine = makeEngine(48000);
    TavixSHM first, second;

    WithPeers() {
        engine->shm.open();
        first.open();
        second.open();
        // Every test using this fixture starts from these same eight settings.
        applySettings(*engine, {1.5f, 1.0f, 0.6f, 0.8f, 1.0f, 0.5f, 0.2f, 0.7f});
    }
    // Runs frames with the engine's own features against the two records; answers what they left.
    Targets run(const PeerRecord& a, const PeerRecord& b, const Features& own, int frames = 20) {
        // Both records are published again before every frame. Their heartbeat then stays fresh
        // however many frames run. The result is the state the last frame leaves.
        for (int i = 0; i < frames; ++i) {
            EXPECT_TRUE(first.publish(a));
            EXPECT_TRUE(second.publish(b));
            runFrame(*engine, own);
        }
        return targetsOf(*engine);
    }
};

// A peer close to an engine with the features `own` in every axis, so that every force acts on it.
PeerRecord peerNear(const Features& own, float offset) {
    // The offset moves every field away from the engine's own values. Against 1000 Hz, an offset
    // of 0.2 gives a fast log centroid of about 9.766, a level deviation of 4 and an activity of
    // 0.8. An offset of -0.3 gives a deviation of -1 and an activity of 0.3.
    PeerRecord r;
    r.logCentroidFast = std::log2(own.centroid) - offset;
    r.logCentroidSlow = std::log2(own.centroid) + 0.5f * offset;
    r.cohesionWeight = 0.8f;
    r.levelDeviation = 2.0f + 10.0f * offset;
    r.alignmentWeight = 0.004f;
    r.activityWeight = 0.6f + offset;
    r.balance = own.balance - 0.5f * offset;
    r.crestDb = own.crest + 4.0f * offset;
    r.panEnabled = 1;
    return r;
}

using PeerField = float PeerRecord::*;

TEST(EngineFrameHostilePeers, ValuesBeyondTheirRangesCountAsTheirBounds) {
    // This is close to the largest float, so any unbounded product or sum of it overflows to
    // infinity.
    constexpr float kHuge = 3e38f;
    // These are about 4.32 and 14.29: the log range of 20 Hz to 20 kHz that peer centroids are
    // held to.
    const float minLog = std::log2(20.0f), maxLog = std::log2(20000.0f);
    struct Row {
        const char* name;
        PeerField field;
        float value, bound;
        Features own;
    };
    // Rows that test a bound near an edge move the engine's own features there too. The peer from
    // peerNear then sits beside that edge.
    const Features mid{1000.0f, -15.0f, 0.1f, 10.0f};
    const Row rows[] = {
        {"centroid_fast_above",
         &PeerRecord::logCentroidFast,
         std::log2(23000.0f),
         maxLog,
         {19000.0f, -15.0f, 0.1f, 10.0f}},
        {"centroid_fast_below",
         &PeerRecord::logCentroidFast,
         std::log2(16.0f),
         minLog,
         {24.0f, -15.0f, 0.1f, 10.0f}},
        {"centroid_fast_huge", &PeerRecord::logCentroidFast, kHuge, maxLog, mid},
        {"centroid_slow_above",
         &PeerRecord::logCentroidSlow,
         std::log2(23000.0f),
         maxLog,
         {19000.0f, -15.0f, 0.1f, 10.0f}},
        {"centroid_slow_huge", &PeerRecord::logCentroidSlow, -kHuge, minLog, mid},
        {"cohesion_weight_above", &PeerRecord::cohesionWeight, 1.7f, 1.0f, mid},
        {"cohesion_weight_below", &PeerRecord::cohesionWeight, -0.5f, 0.0f, mid},
        {"cohesion_weight_huge", &PeerRecord::cohesionWeight, kHuge, 1.0f, mid},
        {"level_deviation_above", &PeerRecord::levelDeviation, 300.0f, 240.0f, mid},
        {"level_deviation_huge", &PeerRecord::levelDeviation, -kHuge, -240.0f, mid},
        {"alignment_weight_above", &PeerRecord::alignmentWeight, 1.6f, 1.0f, mid},
        {"alignment_weight_huge", &PeerRecord::alignmentWeight, kHuge, 1.0f, mid},
        {"activity_weight_above", &PeerRecord::activityWeight, 1.8f, 1.0f, mid},
        {"activity_weight_huge", &PeerRecord::activityWeight, kHuge, 1.0f, mid},
        {"balance_above", &PeerRecord::balance, 1.2f, 1.0f, {1000.0f, -15.0f, 0.9f, 10.0f}},
        {"balance_huge", &PeerRecord::balance, -kHuge, -1.0f, mid},
        {"crest_above", &PeerRecord::crestDb, 70.0f, 60.0f, {1000.0f, -15.0f, 0.1f, 57.0f}},
        {"crest_below", &PeerRecord::crestDb, -5.0f, 0.0f, {1000.0f, -15.0f, 0.1f, 2.0f}},
        {"crest_huge", &PeerRecord::crestDb, kHuge, 60.0f, mid},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both runs use identical records except for the one field, set either beyond its range or
        // at its bound.
        PeerRecord beyond = peerNear(row.own, 0.2f);
        PeerRecord atBound = beyond;
        beyond.*row.field = row.value;
        atBound.*row.field = row.bound;
        const PeerRecord other = peerNear(row.own, -0.3f);
        Targets hostile, expected;
        {
            WithPeers w;
            hostile = w.run(beyond, other, row.own);
            // Both peers must still count, proving that an out-of-range value is clamped rather
            // than treated as a reason to drop the peer.
            EXPECT_TRUE(w.engine->agents[1].active && w.engine->agents[2].active);
        }
        {
            WithPeers w;
            expected = w.run(atBound, other, row.own);
        }
        EXPECT_TRUE(finite(hostile)) << hostile;
        EXPECT_EQ(hostile, expected) << hostile << " | " << expected;
    }
}

TEST(EngineFrameHostilePeers, HugeActivityInThreeSlotsCannotMakeTheAudioNonFinite) {
    TestRegistry registry;
    auto victim = makeEngine(48000);
    victim->shm.open();
    victim->intensity = 2.0f;
    victim->crestSpread = 0.5f;
    const int n = 2048 * 24;
    std::vector<float> l(n), r(n), outL(n), outR(n);
    for (int i = 0; i < n; ++i) {
        l[i] = 0.3f * std::sin(2.0f * 3.14159265f * 1000.0f * float(i) / 48000.0f);
        r[i] = 0.25f * std::sin(2.0f * 3.14159265f * 1100.0f * float(i) / 48000.0f);
    }
    auto allFinite = [](const std::vector<float>& v, int from, int to) {
        for (int i = from; i < to; ++i)
            if (!std::isfinite(v[i])) return false;
        return true;
    };
    // Four frames alone give the victim a centroid for the hostile records to sit beside.
    victim->processBlock(l.data(), r.data(), outL.data(), outR.data(), 2048 * 4);
    const float logC = victim->agents[0].logCentroidFast;
    {
        // Three slots of hostile processes, right beside the victim, with absurd but finite weights.
        std::vector<std::unique_ptr<TavixSHM>> hostile;
        for (int k = 0; k < 3; ++k) {
            hostile.push_back(std::make_unique<TavixSHM>());
            hostile.back()->open();
            PeerRecord rec;
            // Each hostile record sits 0.01 to 0.03 octave from the victim. Its crest and balance
            // are copied from the victim, so every force acts on it.
            rec.logCentroidFast = logC + 0.01f * float(k + 1);
            rec.logCentroidSlow = logC;
            // These values are finite, so the non-finite filter lets them through. Only clamping
            // keeps the sums finite.
            rec.activityWeight = 3e38f;
            rec.cohesionWeight = 3e38f;
            rec.alignmentWeight = 3e38f;
            rec.levelDeviation = 3e38f;
            rec.crestDb = victim->agents[0].crestDb;
            rec.balance = victim->agents[0].balance;
            ASSERT_TRUE(hostile.back()->publish(rec));
        }
        // Ten frames with the hostile slots present. The third of them must be read as agents[3],
        // and the targets and output audio must stay finite.
        victim->processBlock(l.data() + 2048 * 4, r.data() + 2048 * 4, outL.data() + 2048 * 4,
                             outR.data() + 2048 * 4, 2048 * 10);
        EXPECT_EQ(victim->agents[3].active, true);
        EXPECT_TRUE(finite(targetsOf(*victim))) << targetsOf(*victim);
        EXPECT_TRUE(allFinite(outL, 2048 * 4, 2048 * 14));
        EXPECT_TRUE(allFinite(outR, 2048 * 4, 2048 * 14));
    }
    // The slots are gone: the victim regulates alone again, its audio intact.
    victim->processBlock(l.data() + 2048 * 14, r.data() + 2048 * 14, outL.data() + 2048 * 14,
                         outR.data() + 2048 * 14, 2048 * 10);
    EXPECT_FALSE(victim->agents[1].active);
    EXPECT_EQ(victim->displayTiltDb.load(), 0.0f);
    EXPECT_TRUE(allFinite(outL, 0, n));
    EXPECT_TRUE(allFinite(outR, 0, n));
    float peak = 0.0f;
    // The last frame's left peak must exceed 0.1. The output must therefore still carry the signal
    // rather than silence.
    for (int i = n - 2048; i < n; ++i)
        peak = std::max(peak, std::fabs(outL[i]));
    EXPECT_GT(peak, 0.1f);
}

TEST(EngineFrameHostilePeers, ANonFiniteValueInAnyFieldLeavesThePeerOut) {
    const PeerField fields[] = {&PeerRecord::logCentroidFast,
                                &PeerRecord::logCentroidSlow,
                                &PeerRecord::cohesionWeight,
                                &PeerRecord::levelDeviation,
                                &PeerRecord::alignmentWeight,
                                &PeerRecord::activityWeight,
                                &PeerRecord::balance,
                                &PeerRecord::centroidHz,
                                &PeerRecord::rmsDb,
                                &PeerRecord::crestDb,
                                &PeerRecord::tiltDb,
                                &PeerRecord::gainDb,
                                &PeerRecord::pan,
                                &PeerRecord::transientDb};
    // The count of 14 is fixed here, so the loop below covers every float field of the record.
    static_assert(sizeof fields / sizeof fields[0] == 14, "every float of the published block");
    const Features own{1000.0f, -15.0f, 0.1f, 10.0f};
    for (std::size_t f = 0; f < 14; ++f) {
        for (const float bad : {kNaN, kInf, -kInf}) {
            SCOPED_TRACE("field " + std::to_string(f) + " value " + std::to_string(bad));
            WithPeers w;
            // The broken record is published through the first peer handle. So the sound peer,
            // published through the second, must be the only one counted.
            PeerRecord broken = peerNear(own, 0.2f);
            broken.*fields[f] = bad;
            // Two frames suffice, since peers are read afresh each frame.
            w.run(broken, peerNear(own, -0.3f), own, 2);
            EXPECT_TRUE(w.engine->agents[1].active) << "the sound peer counts";
            EXPECT_FALSE(w.engine->agents[2].active) << "the broken one does not";
            // The agent's rank must be the second handle's slot. This shows the counted peer is
            // the sound one and not the broken one in another place.
            EXPECT_EQ(w.engine->agents[1].rank, w.second.slot());
        }
    }
}

TEST(EngineFrameHostilePeers, ATargetThatIsNotFiniteKeepsThePreviousOne) {
    const Features own{1000.0f, -15.0f, 0.1f, 10.0f};
    // Each of these settings multiplies a force or a spread. Setting it to infinity drives the
    // targets it feeds out of the finite range.
    for (RelaxedAtomic<float> TavixEngine::*setting : {&TavixEngine::intensity, &TavixEngine::separation,
                                                       &TavixEngine::panSpread, &TavixEngine::crestSpread}) {
        WithPeers w;
        TavixEngine& e = *w.engine;
        // Twenty frames first give finite targets, which then serve as the state to fall back on.
        const Targets before = w.run(peerNear(own, 0.2f), peerNear(own, -0.3f), own);
        ASSERT_TRUE(finite(before));
        const float kept = (e.*setting).load();
        (e.*setting) = kInf; // whatever made a force or a setting overflow
        w.run(peerNear(own, 0.2f), peerNear(own, -0.3f), own, 1);
        const Targets during = targetsOf(e);
        EXPECT_TRUE(finite(during)) << during;
        EXPECT_TRUE(std::isfinite(e.smoothedGainDb.value));
        (e.*setting) = kept;
        // Once the setting is restored, three more frames must still give finite targets.
        EXPECT_TRUE(finite(w.run(peerNear(own, 0.2f), peerNear(own, -0.3f), own, 3)));
    }
}

TEST(EngineFrameLink, EachSettingOfTheGroupRecordIsBroughtIntoItsRange) {
    const Features own{1000.0f, -15.0f, 0.1f, 10.0f};
    // These are the group record values in Intensity to Crest Spread order, all within their
    // ranges.
    const float nominal[8] = {1.5f, 0.8f, 0.6f, 0.7f, 0.3f, 0.5f, 0.2f, 0.5f};
    struct Row {
        int setting;
        float value, bound;
    };
    // Each row names a setting, a value outside its range and the bound it must become. Intensity
    // is bounded by 0 and 3, Crest by -1 and 1, and every other setting by 0 and 1.
    const Row rows[] = {{0, 4.0f, 3.0f}, {0, -1.0f, 0.0f},  {1, 1.5f, 1.0f}, {1, -0.5f, 0.0f},
                        {2, 1.7f, 1.0f}, {2, -0.4f, 0.0f},  {3, 1.3f, 1.0f}, {3, -0.2f, 0.0f},
                        {4, 2.0f, 1.0f}, {4, -1.0f, 0.0f},  {5, 1.5f, 1.0f}, {5, -0.5f, 0.0f},
                        {6, 1.8f, 1.0f}, {6, -1.6f, -1.0f}, {7, 1.5f, 1.0f}, {7, -0.5f, 0.0f}};
    auto settingsFrom = [](const float(&v)[8]) {
        return RefSettings{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
    };
    // The engine's result with the given own settings, or linked to a group record holding them.
    auto resultWith = [&](const float(&values)[8], bool linked) {
        WithPeers w;
        TavixEngine& e = *w.engine;
        if (linked) {
            // The fixture's own settings stay in place. With Link Params on, the group record
            // written here must replace them.
            e.linkParams = true;
            writeGroup(e.shm, 0, values);
        } else {
            applySettings(e, settingsFrom(values));
        }
        const Targets t = w.run(peerNear(own, 0.2f), peerNear(own, -0.3f), own);
        // The fast centroid coefficient is returned too, so that Reactivity, which only acts
        // through time constants, is compared as well.
        return std::make_pair(t, e.fastCentroid.coef);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("setting " + std::to_string(row.setting) + " value " + std::to_string(row.value));
        float wild[8], clamped[8];
        std::copy(std::begin(nominal), std::end(nominal), wild);
        std::copy(std::begin(nominal), std::end(nominal), clamped);
        wild[row.setting] = row.value;
        clamped[row.setting] = row.bound;
        const auto linked = resultWith(wild, true);
        const auto expected = resultWith(clamped, false);
        EXPECT_EQ(linked.first, expected.first) << linked.first << " | " << expected.first;
        // A linked record with a wild value must give the same targets and coefficient as own
        // settings at the bound.
        EXPECT_EQ(linked.second, expected.second);
        // The value out of range would have made a difference (Reactivity is bounded once more where
        // it sets the time constants).
        if (row.setting != 5) {
            // The same wild value used as an own setting must give a different result. Otherwise
            // the row would pass without testing any clamping.
            const auto unbounded = resultWith(wild, false);
            EXPECT_NE(unbounded.first, expected.first) << "this case cannot tell";
        }
    }
}

} // namespace
