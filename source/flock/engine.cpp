#include "flock/engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "flock/engine_chain.h"
#include "flock/engine_chain_fma.h"
#include "flock/generic_lanes.h"

namespace tavix {

namespace {

constexpr double kLowCornerHz = 500.0;
constexpr double kHighCornerHz = 3000.0;
constexpr float kSmootherMs = 30.0f;
constexpr float kEnvFastMs = 5.0f;
constexpr float kEnvSlowMs = 120.0f;
constexpr float kTransientGainMs = 3.0f;
constexpr float kOneMinusInvE = 0.63212055f;

float clampValue(float v, float lo, float hi) {
    return v < lo ? lo : (hi < v ? hi : v);
}

// The fixed part of a cookbook shelf with shelf slope 1 at fc, designed in double, stored in single.
// 1 - cos w0 is taken as 2 sin^2(w0 / 2), which keeps its digits at low corners.
ShelfCorner designShelfCorner(double fc, double sr) {
    const double w0 = 2.0 * std::numbers::pi * fc / sr;
    const double halfSin = std::sin(0.5 * w0);
    ShelfCorner c;
    c.onePlusCos = static_cast<float>(1.0 + std::cos(w0));
    c.oneMinusCos = static_cast<float>(2.0 * halfSin * halfSin);
    c.twoAlpha = static_cast<float>(std::numbers::sqrt2 * std::sin(w0));
    return c;
}

// One-pole coefficient for a time constant in milliseconds at the rate srf, with the floor 1 - 1/e
// where the time constant is shorter than one sample.
float envelopeCoef(float ms, float srf) {
    const float tauSamples = ms * 0.001f * srf;
    if (tauSamples < 1.0f) return kOneMinusInvE;
    return 1.0f - std::exp(-1.0f / tauSamples);
}

// The largest input magnitude the chain takes (+60 dBFS), far above any real signal. Beyond it the
// filters, the detector and the gains could carry a single sample beyond the range of a float.
constexpr float kInputBound = 1000.0f;

// True when every value lies within +-kInputBound: none is larger, an infinity or a NaN. Compares the
// magnitudes' bit patterns as integers (a NaN's and an infinity's are above every finite one's), without
// an early exit, so that the compiler can vectorise it.
bool allWithinInputBound(const float* v, int n) {
    std::uint32_t boundBits;
    std::memcpy(&boundBits, &kInputBound, sizeof boundBits);
    std::uint32_t any = 0;
    for (int i = 0; i < n; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, v + i, sizeof bits);
        // Both magnitudes are below 2^31: the difference wraps (sets bit 31) only when bits exceed the bound.
        any |= boundBits - (bits & 0x7fffffffu);
    }
    return (any & 0x80000000u) == 0;
}

// An input sample as the chain takes it: within the bound, and 0 when it is not a number at all.
float boundedInput(float x, bool& nonFinite) {
    nonFinite = !std::isfinite(x);
    return nonFinite ? 0.0f : clampValue(x, -kInputBound, kInputBound);
}

bool allFinite(const float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

bool recordFinite(const PeerRecord& r) {
    const float v[] = {r.logCentroidFast,
                       r.logCentroidSlow,
                       r.cohesionWeight,
                       r.levelDeviation,
                       r.alignmentWeight,
                       r.activityWeight,
                       r.balance,
                       r.centroidHz,
                       r.rmsDb,
                       r.crestDb,
                       r.tiltDb,
                       r.gainDb,
                       r.pan,
                       r.transientDb};
    return allFinite(v, static_cast<int>(sizeof v / sizeof v[0]));
}

// The eight sound settings a frame works with, in sound-parameter order.
struct Settings {
    float intensity, separation, alignment, cohesion, panSpread, reactivity, crest, crestSpread;
};

// What a peer's record may hold. Its values come from another process: they are taken only within
// the ranges the engine itself can publish, so that no peer can push a force beyond its bounds.
constexpr float kMinCentroidHz = 20.0f;
constexpr float kMaxCentroidHz = 20000.0f;
constexpr float kMinLevelDb = -180.0f; // the extractor's floor
constexpr float kMaxLevelDb = 60.0f;
constexpr float kMaxCrestDb = 60.0f;

// A peer's published block as a member of the flock table, every value brought into its range.
AgentFeatures peerFromRecord(const PeerRecord& rec, int slot) {
    const float minLog = std::log2(kMinCentroidHz);
    const float maxLog = std::log2(kMaxCentroidHz);
    const float maxDeviation = kMaxLevelDb - kMinLevelDb;
    AgentFeatures peer;
    peer.active = true;
    peer.logCentroidFast = clampValue(rec.logCentroidFast, minLog, maxLog);
    peer.logCentroidSlow = clampValue(rec.logCentroidSlow, minLog, maxLog);
    peer.cohesionWeight = clampValue(rec.cohesionWeight, 0.0f, 1.0f);
    peer.levelDeviation = clampValue(rec.levelDeviation, -maxDeviation, maxDeviation);
    peer.alignmentWeight = clampValue(rec.alignmentWeight, 0.0f, 1.0f);
    peer.balance = clampValue(rec.balance, -1.0f, 1.0f);
    peer.crestDb = clampValue(rec.crestDb, 0.0f, kMaxCrestDb);
    peer.activityWeight = clampValue(rec.activityWeight, 0.0f, 1.0f);
    peer.panEnabled = rec.panEnabled != 0;
    peer.rank = slot;
    return peer;
}

// How far apart two members must measure on an axis before a member changes the side it keeps toward
// the other (SideMemory), at Reactivity 50 %. The difference of two smoothed features of steady,
// equally coloured material wanders by (standard deviation at Reactivity 50 %): the fast centroid
// 0.004..0.006 octaves for independent noises and 0.03 octaves (peaks 0.065) for a part and its own
// double 0.3 s later; the balance 0.001..0.003; the crest 0.05..0.12 dB (peaks 0.35 dB for decaying
// hits). The margins lie well above that: the centroid's some twenty times above the noises' and three
// times above a doubled part's, the balance's and the crest's six to twenty times. They stay well
// inside each push's radius (1.5 octaves, 0.3, 6 dB), where a real difference keeps almost the whole
// push. The wandering grows as the smoothers get faster, about as 1 / sqrt(time constant), that is
// twice per 50 % of Reactivity, and the margins grow with it. The sides are decided on the difference
// averaged once more (below), which wanders less still.
constexpr float kCentroidTieMargin = 0.1f; // octaves
constexpr float kBalanceTieMargin = 0.02f;
constexpr float kCrestTieMargin = 0.75f; // dB
// The timing of the sides, in seconds times the Reactivity scale: a member that changes side glides
// over the first from the full push one way to the full push the other way; the difference on which
// sides are decided is averaged over the second (the content of a part and its double, offset in
// time, averages out); a pair level for the third returns to the slot order.
constexpr float kSideGlideSeconds = 1.0f;
constexpr float kSideAverageSeconds = 2.0f;
constexpr float kSideSettleSeconds = 8.0f;

// Lower and upper bound of each sound setting (parameter range / 100).
constexpr float kSettingBounds[kNumSoundParams][2] = {{0.0f, 3.0f},  {0.0f, 1.0f}, {0.0f, 1.0f},
                                                      {0.0f, 1.0f},  {0.0f, 1.0f}, {0.0f, 1.0f},
                                                      {-1.0f, 1.0f}, {0.0f, 1.0f}};

} // namespace

TavixEngine::TavixEngine() {
#if TAVIX_CHAIN_HAS_FMA_PATH
    mGenericChain = !chain::processorHasFma();
#endif
}

void TavixEngine::reset() {
    extractor.firstFrameDelay = firstFrameDelay();
    extractor.clear();
    for (ShelfState* st : {&lowShelfLeft, &lowShelfRight, &highShelfLeft, &highShelfRight})
        *st = ShelfState{};
    shelfUpdateCountdown = 0;
    for (AgentFeatures& a : agents)
        a = AgentFeatures{};
    for (SideMemory& sides : mSides)
        sides.clear();
    lastReactivity = -1.0f;
    smoothersReady = false;
    longTermReady = false;
    transientAmount.current = 0.0f;
    transientAmount.target = 0.0f;
    envFast = 0.0f;
    envSlow = 0.0f;
    transientGainDb = 0.0f;
    sustainScale = 0.25f;
    transientActive = false;
}

void TavixEngine::prepare(double rate) {
    const double sr = (std::isfinite(rate) && rate > 0.0) ? rate : 48000.0;
    sampleRate = sr;
    extractor.prepare(sr);

    const double lowFc = 0.49 * sr < kLowCornerHz ? 0.49 * sr : kLowCornerHz;
    const double highFc = 0.49 * sr < kHighCornerHz ? 0.49 * sr : kHighCornerHz;
    lowCorner = designShelfCorner(lowFc, sr);
    highCorner = designShelfCorner(highFc, sr);

    const float srf = static_cast<float>(sr);
    const float smootherCoef = 1.0f - std::exp(-1.0f / (kSmootherMs * 0.001f * srf));
    for (SampleSmoother* s : {&gainLin, &tiltLowGain, &tiltHighGain, &panLeftGain, &panRightGain}) {
        s->coef = smootherCoef;
        s->current = 1.0f;
        s->target = 1.0f;
    }
    transientAmount.coef = smootherCoef;
    transientAmount.current = 0.0f;
    transientAmount.target = 0.0f;

    envFastCoef = envelopeCoef(kEnvFastMs, srf);
    envSlowCoef = envelopeCoef(kEnvSlowMs, srf);
    transientGainCoef = envelopeCoef(kTransientGainMs, srf);

    reset();
}

void TavixEngine::onNewFeatureFrame() {
    // 1. Frame period and the activity coefficients.
    const double dt = static_cast<double>(FeatureExtractor::kHopSize) / extractor.sampleRate;
    if (dt != lastFrameDt) {
        const float dtf = static_cast<float>(dt);
        activityAttackCoef = 1.0f - std::exp(-dtf / 0.05f);
        activityReleaseCoef = 1.0f - std::exp(-dtf / 1.5f);
        lastFrameDt = dt;
    }

    // A frame whose features are not finite (non-finite input) is neither used nor published: the
    // smoothers would keep the damage for good and every peer of the group would read it.
    const float rawCentroid = extractor.centroidHz;
    const float r = extractor.rmsDb;
    const float b = extractor.balance;
    const float k = extractor.crestDb;
    {
        const float features[] = {rawCentroid, r, b, k};
        if (!allFinite(features, 4)) return;
    }

    FlockRegistry* reg = shm.registry();
    const bool registryOpen = shm.isOpen() && reg != nullptr;

    // 2. Effective settings: the group's record while Link Params is on and it reads, else our own.
    Settings s{intensity, separation, alignment, cohesion, panSpread, reactivity, crest, crestSpread};
    if (linkParams && registryOpen) {
        const std::uint32_t group = shm.linkSlot.load(std::memory_order_relaxed);
        LinkParamsRecord rec;
        if (group < static_cast<std::uint32_t>(kNumLinkSlots) && seqGuardedRead(reg->groups[group], rec) &&
            allFinite(rec.params, kNumSoundParams)) {
            float* out[kNumSoundParams] = {&s.intensity, &s.separation, &s.alignment, &s.cohesion,
                                           &s.panSpread, &s.reactivity, &s.crest,     &s.crestSpread};
            for (int i = 0; i < kNumSoundParams; ++i)
                *out[i] = clampValue(rec.params[i], kSettingBounds[i][0], kSettingBounds[i][1]);
        }
    }

    // 3. Reactivity scales every frame time constant but the long-term level's.
    const float R = clampValue(s.reactivity, 0.0f, 1.0f);
    if (R != lastReactivity) {
        const float q = std::exp2(4.0f * (0.5f - R));
        auto coefFor = [dt](float tau) {
            return static_cast<float>(1.0 - std::exp(-dt / std::max(static_cast<double>(tau), 1e-6)));
        };
        fastCentroid.coef = coefFor(0.5f * q);
        slowCentroid.coef = coefFor(8.0f * q);
        smoothedRms.coef = coefFor(5.0f * q);
        slowRms.coef = coefFor(8.0f * q);
        smoothedBalance.coef = coefFor(2.0f * q);
        smoothedGainDb.coef = coefFor(1.5f * q);
        smoothedCrest.coef = coefFor(3.0f * q);
        longTermRms.coef = coefFor(20.0f);
        mTieMarginScale = std::exp2(2.0f * (R - 0.5f));
        const double scale = static_cast<double>(q);
        mSideTiming.glideStep = static_cast<float>(2.0 * dt / (kSideGlideSeconds * scale));
        mSideTiming.averageCoef = coefFor(kSideAverageSeconds * q);
        mSideTiming.settleFrames = static_cast<std::int32_t>(std::ceil(kSideSettleSeconds * scale / dt));
        lastReactivity = R;
    }

    // 4. Features.
    const float c = rawCentroid < 20.0f ? 20.0f : rawCentroid;

    // 5. The first frame after a reset loads the smoothers.
    if (!smoothersReady) {
        smoothersReady = true;
        fastCentroid.value = c;
        slowCentroid.value = c;
        smoothedRms.value = r;
        slowRms.value = r;
        smoothedBalance.value = b;
        smoothedCrest.value = k;
        smoothedGainDb.value = 0.0f;
    }

    // 6.
    fastCentroid.step(c);
    slowCentroid.step(c);
    smoothedRms.step(r);
    slowRms.step(r);
    smoothedBalance.step(b);
    smoothedCrest.step(k);

    // 7. Weights.
    auto levelWeight = [](float level) { return clampValue((level + 60.0f) / 20.0f, 0.0f, 1.0f); };
    const float alignmentWeight = levelWeight(smoothedRms.value);
    const float cohesionWeight = levelWeight(slowRms.value);
    const float activityTarget = levelWeight(r);
    const float activityCoef = activityTarget > activityWeight ? activityAttackCoef : activityReleaseCoef;
    activityWeight = activityWeight + (activityTarget - activityWeight) * activityCoef;

    // 8. Long-term level; a track quieter than about -60 dB leaves it where it is.
    if (!longTermReady) {
        longTermReady = true;
        longTermRms.value = smoothedRms.value;
    } else if (alignmentWeight > 0.01f) {
        longTermRms.step(smoothedRms.value);
    }

    // 9. Own agent.
    AgentFeatures& self = agents[0];
    self.active = true;
    self.logCentroidFast = std::log2(fastCentroid.value);
    self.logCentroidSlow = std::log2(slowCentroid.value);
    self.cohesionWeight = cohesionWeight;
    self.alignmentWeight = alignmentWeight;
    self.levelDeviation = smoothedRms.value - longTermRms.value;
    self.balance = smoothedBalance.value;
    self.crestDb = smoothedCrest.value;
    self.activityWeight = activityWeight;
    self.panEnabled = !pinCenter;
    self.rank = shm.isOpen() ? shm.slot() : -1;

    // 10. Publication (with the previous frame's corrections), link slot, Link Params and heartbeat.
    if (registryOpen) {
        PeerRecord rec;
        rec.logCentroidFast = self.logCentroidFast;
        rec.logCentroidSlow = self.logCentroidSlow;
        rec.cohesionWeight = self.cohesionWeight;
        rec.levelDeviation = self.levelDeviation;
        rec.alignmentWeight = self.alignmentWeight;
        rec.activityWeight = self.activityWeight;
        rec.balance = self.balance;
        rec.panEnabled = self.panEnabled ? 1 : 0;
        rec.centroidHz = c;
        rec.rmsDb = smoothedRms.value;
        rec.crestDb = smoothedCrest.value;
        rec.tiltDb = displayTiltDb;
        rec.gainDb = displayGainDb;
        rec.pan = displayPan;
        rec.transientDb = displayTransientDb;
        shm.publish(rec);
    }

    // 11. Peers of the link group, in slot order; a block that is not finite is left out, the values of
    // the others are brought into their ranges.
    for (int i = 1; i < kMaxAgents; ++i)
        agents[i].active = false;
    int n = 1;
    if (shm.isOpen() && reg != nullptr) {
        const std::int64_t now = registryNow();
        for (int slot = 0; slot < kNumPeerSlots && n < kMaxAgents; ++slot) {
            PeerRecord rec;
            if (!shm.isLivePeer(slot, now) || !seqGuardedRead(reg->slots[slot], rec) || !recordFinite(rec))
                continue;
            mAgentOwners[n] = shmLoad(reg->slots[slot].ownerToken);
            agents[n++] = peerFromRecord(rec, slot);
        }
    }

    // 12. Forces on the own entry, each neighbour pushing from the side this member keeps toward it.
    float directions[3][kMaxAgents];
    updateSides(n, directions);
    const float sep = tavix::separationPush(agents, n, 0, 1.5f, directions[0]);
    const float coh = tavix::cohesionPull(agents, n, 0, 1.0f, 0.8f);
    const float al = tavix::alignmentGainDb(agents, n, 0);
    const float pn = tavix::panSeparation(agents, n, 0, 0.3f, directions[1]);
    const float cr = tavix::crestSpread(agents, n, 0, 6.0f, directions[2]);

    // 13. Targets. A target that is not finite keeps the previous one.
    const float I = s.intensity;
    const float m = std::max(1.0f, I);
    float tilt = 4.0f * m * std::tanh(I * (sep * s.separation + coh * s.cohesion));
    if (!std::isfinite(tilt)) tilt = displayTiltDb;
    const float gainTarget = clampValue(al * I * s.alignment, -2.0f * m, 2.0f * m);
    if (std::isfinite(gainTarget)) smoothedGainDb.step(gainTarget);
    const float g = smoothedGainDb.value;
    float p = clampValue(pn * I * s.panSpread, -1.0f, 1.0f);
    if (!std::isfinite(p)) p = displayPan;
    auto setTarget = [](SampleSmoother& smoother, float target) {
        if (std::isfinite(target)) smoother.target = target;
    };
    setTarget(gainLin, std::pow(10.0f, g * 0.05f));
    setTarget(tiltLowGain, std::pow(10.0f, tilt * -0.05f));
    setTarget(tiltHighGain, std::pow(10.0f, tilt * 0.05f));
    setTarget(panLeftGain, std::pow(10.0f, -0.075f * m * p));
    setTarget(panRightGain, std::pow(10.0f, 0.075f * m * p));

    // 14. Transient settings.
    const float amount = clampValue(s.crest + s.crestSpread * cr, -2.0f, 2.0f);
    if (std::isfinite(amount)) transientAmount.target = amount;
    transientActive = std::fabs(s.crest) > 1e-6f || s.crestSpread > 1e-6f;
    sustainScale = clampValue((smoothedCrest.value - 6.0f) / 12.0f, 0.0f, 0.25f);

    // 15. Display values.
    displayCentroidHz = c;
    displayRmsDb = smoothedRms.value;
    displayTiltDb = tilt;
    displayGainDb = g;
    displayPan = p;
    displayCrestDb = k;
    displayTransientDb = transientGainDb;
}

void TavixEngine::updateSides(int n, float (&directions)[3][kMaxAgents]) {
    // Sides taken under another registration of our own mean nothing to the neighbours now.
    const std::uint64_t token = shm.isOpen() ? shm.token() : 0;
    if (token != mSidesToken) {
        for (SideMemory& sides : mSides)
            sides.clear();
        mSidesToken = token;
    }
    static constexpr float AgentFeatures::*kAxes[3] = {&AgentFeatures::logCentroidFast,
                                                       &AgentFeatures::balance, &AgentFeatures::crestDb};
    const float margins[3] = {kCentroidTieMargin * mTieMarginScale, kBalanceTieMargin * mTieMarginScale,
                              kCrestTieMargin * mTieMarginScale};
    const AgentFeatures& self = agents[0];
    for (int axis = 0; axis < 3; ++axis) {
        directions[axis][0] = 0.0f;
        for (int i = 1; i < n; ++i) {
            // Only a neighbour that takes part in the push is given a side: one that has published
            // nothing of its own yet (weight 0) must not decide it.
            const AgentFeatures& other = agents[i];
            const bool pan = kAxes[axis] == &AgentFeatures::balance;
            directions[axis][i] = 0.0f;
            if (!(self.activityWeight > 0.0f && other.activityWeight > 0.0f) ||
                (pan && !(self.panEnabled && other.panEnabled)))
                continue;
            const float d = self.*kAxes[axis] - other.*kAxes[axis];
            directions[axis][i] =
                mSides[axis].direction(other.rank, mAgentOwners[i], self.rank, d, margins[axis], mSideTiming);
        }
        mSides[axis].forgetUnseen();
    }
}

bool TavixEngine::publishLinkParamsIfEnabled() {
    if (!linkParams) return true;
    LinkParamsRecord rec;
    const float values[kNumSoundParams] = {intensity, separation, alignment, cohesion,
                                           panSpread, reactivity, crest,     crestSpread};
    for (int i = 0; i < kNumSoundParams; ++i)
        rec.params[i] = values[i];
    // The group's record feeds the audio of every linked instance: never share a non-finite value.
    if (!allFinite(rec.params, kNumSoundParams)) return true;

    FlockRegistry* reg = shm.registry();
    const std::uint32_t group = shm.linkSlot.load(std::memory_order_relaxed);
    if (!shm.isOpen() || reg == nullptr || group >= static_cast<std::uint32_t>(kNumLinkSlots)) return true;

    RegistryMutex mutex(&reg->mutex);
    RegistryLock lock(mutex, boost::interprocess::defer_lock);
    if (!TavixSHM::tryLockOnce(lock)) return false;
    LinkGroup& record = reg->groups[group];
    seqGuardedWrite(record, rec);
    std::atomic_ref<std::uint64_t>(record.paramsVersion).fetch_add(1);
    return true;
}

void TavixEngine::processBlock(const float* inL, const float* inR, float* outL, float* outR, int n) {
    if (n <= 0) return;
    const bool bypassed = bypass;
    if (allWithinInputBound(inL, n) && allWithinInputBound(inR, n)) {
        processFinite(bypassed, inL, inR, outL, outR, n);
    } else {
        // A non-finite input sample enters as 0, so that neither the analysis nor the detector nor the
        // filters ever see it, and its own output is 0; a finite one beyond the bound enters held to
        // the bound, so that no finite input can take the output beyond the range of a float. The block
        // goes through a cleaned copy.
        for (int start = 0; start < n; start += kCleanChunk) {
            const int len = std::min(kCleanChunk, n - start);
            for (int i = 0; i < len; ++i) {
                mCleanL[i] = boundedInput(inL[start + i], mInputBadL[i]);
                mCleanR[i] = boundedInput(inR[start + i], mInputBadR[i]);
            }
            processFinite(bypassed, mCleanL, mCleanR, outL + start, outR + start, len);
            for (int i = 0; i < len; ++i) {
                if (mInputBadL[i]) outL[start + i] = 0.0f;
                if (mInputBadR[i]) outR[start + i] = 0.0f;
            }
        }
    }
    clearNonFiniteState();
}

void TavixEngine::processFinite(bool bypassed, const float* inL, const float* inR, float* outL, float* outR,
                                int n) {
    // Samples [start, pushed) are in the extractor and wait for the chain. The sample that completes a
    // frame runs the frame update first and is then processed with the new targets.
    int start = 0;
    int pushed = 0;
    while (start < n) {
        const int room = FeatureExtractor::kHopSize - 1 - extractor.writePos;
        const int stop = n - pushed < room ? n : pushed + room;
        appendToHop(inL + pushed, inR + pushed, stop - pushed);
        pushed = stop;
        if (pushed == n) {
            runChain(bypassed, inL, inR, outL, outR, start, n);
            break;
        }
        runChain(bypassed, inL, inR, outL, outR, start, pushed);
        if (extractor.pushSample(inL[pushed], inR[pushed])) onNewFeatureFrame();
        start = pushed++;
    }
}

int TavixEngine::firstFrameDelay() const {
    // In a host that runs its tracks on one thread, instances that started together would all do their
    // analysis frame (window, transform, sums) in the same block, every hop. Each instance takes its
    // own sixteenth of the hop instead: its registry slot's, which no other live instance holds, or,
    // without a slot, its number in the process, half a step off the slots' positions.
    constexpr int kPositions = 16;
    constexpr int kStep = FeatureExtractor::kHopSize / kPositions;
    const int slot = shm.isOpen() ? shm.slot() : -1;
    if (slot >= 0) return (slot % kPositions) * kStep;
    if (instanceNumber >= 0) return (instanceNumber % kPositions) * kStep + kStep / 2;
    return 0;
}

void TavixEngine::appendToHop(const float* inL, const float* inR, int count) {
    // What pushSample does for samples that complete no frame, for a whole run at once: store them
    // after the samples of the hop already written and advance the write position.
    float* hopL = extractor.bufL + FeatureExtractor::kHopSize + extractor.writePos;
    float* hopR = extractor.bufR + FeatureExtractor::kHopSize + extractor.writePos;
    std::copy(inL, inL + count, hopL);
    std::copy(inR, inR + count, hopR);
    extractor.writePos += count;
}

void TavixEngine::runChain(bool bypassed, const float* inL, const float* inR, float* outL, float* outR,
                           int begin, int end) {
    if (begin >= end) return;
    if (bypassed) {
        for (int i = begin; i < end; ++i) {
            const float l = inL[i];
            const float r = inR[i];
            outL[i] = l;
            outR[i] = r;
        }
        return;
    }
    const bool transient = transientActive;
#if TAVIX_CHAIN_HAS_FMA_PATH
    if (!mGenericChain) {
        chain::runChainFma(*this, transient, inL, inR, outL, outR, begin, end);
        return;
    }
#endif
    if (transient)
        chain::runChain<chain::GenericLanes, true>(*this, inL, inR, outL, outR, begin, end);
    else
        chain::runChain<chain::GenericLanes, false>(*this, inL, inR, outL, outR, begin, end);
}

void TavixEngine::clearNonFiniteState() {
    for (ShelfState* st : {&lowShelfLeft, &lowShelfRight, &highShelfLeft, &highShelfRight}) {
        const float z[2] = {st->z1, st->z2};
        if (!allFinite(z, 2)) *st = ShelfState{};
    }
    const float detector[] = {envFast, envSlow, transientGainDb};
    if (!allFinite(detector, 3)) {
        envFast = 0.0f;
        envSlow = 0.0f;
        transientGainDb = 0.0f;
    }
}

} // namespace tavix
