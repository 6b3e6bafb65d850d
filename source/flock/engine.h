// The regulation engine of one instance: analysis, the flock frame update against the peers of its
// link group, and the per-sample chain (transient shaper, gain, EQ tilt, pan, soft clip).
#pragma once

#include <atomic>
#include <cstdint>

#include "flock/biquad.h"
#include "flock/feature_extractor.h"
#include "flock/flock_registry.h"
#include "flock/forces.h"
#include "flock/side_memory.h"
#include "flock/smoothers.h"

namespace tavix {

// A value shared between threads without ordering: relaxed atomic loads and stores of one aligned
// 32-bit word. Reads and writes look like those of the plain value.
template <class T>
class RelaxedAtomic {
public:
    static_assert(std::atomic<T>::is_always_lock_free);

    constexpr RelaxedAtomic(T value = T{}) noexcept : mValue(value) {}
    RelaxedAtomic(const RelaxedAtomic&) = delete;
    RelaxedAtomic& operator=(const RelaxedAtomic&) = delete;

    T load() const noexcept { return mValue.load(std::memory_order_relaxed); }
    void store(T value) noexcept { mValue.store(value, std::memory_order_relaxed); }
    operator T() const noexcept { return load(); }
    RelaxedAtomic& operator=(T value) noexcept {
        store(value);
        return *this;
    }

private:
    std::atomic<T> mValue;
};

class TavixEngine {
public:
    static constexpr int kMaxAgents = 32;

    TavixEngine();
    TavixEngine(const TavixEngine&) = delete;
    TavixEngine& operator=(const TavixEngine&) = delete;

    // Clears the analysis and the processing state; keeps the gain smoothers, the frame smoothers'
    // values, the activity and the display values. The first analysis frame after it comes up to one
    // hop late, by an amount of the instance's own (see firstFrameDelay).
    void reset();
    // Sets the engine up for a rate (non-positive or non-finite: 48000) and resets it.
    void prepare(double sampleRate);
    // The frame update, run on the sample at which the extractor completes a frame.
    void onNewFeatureFrame();
    // Shares the eight sound parameters with the link group while Link Params is on (one lock try).
    // False only when a publication was due and the lock try failed.
    bool publishLinkParamsIfEnabled();
    // Processes n stereo samples; the outputs may be the input arrays. An input sample that is not finite
    // enters as 0 and its output is 0; one beyond +-1000 (+60 dBFS) enters held to that bound.
    void processBlock(const float* inL, const float* inR, float* outL, float* outR, int n);

    // The instance's number among those of its process (from 0), which the plug-in sets when it is
    // made; -1 when there is none. It spreads the analysis frames of instances that hold no registry
    // slot (see reset).
    std::int32_t instanceNumber = -1;

    // Runs the per-sample chain on the portable code path even where the processor offers fused
    // multiply-add instructions. Both paths give the same results; tests compare them.
    void useGenericChainForTesting(bool generic) { mGenericChain = generic; }

    double sampleRate = 48000.0;
    FeatureExtractor extractor;
    TavixSHM shm;
    FrameSmoother fastCentroid;
    FrameSmoother slowCentroid;
    FrameSmoother smoothedRms;
    FrameSmoother slowRms;
    FrameSmoother longTermRms;
    FrameSmoother smoothedBalance;
    FrameSmoother smoothedGainDb;
    FrameSmoother smoothedCrest;
    bool smoothersReady = false;
    bool longTermReady = false;
    AgentFeatures agents[kMaxAgents];
    SampleSmoother gainLin;
    SampleSmoother tiltLowGain;
    SampleSmoother tiltHighGain;
    SampleSmoother panLeftGain;
    SampleSmoother panRightGain;
    // The EQ tilt: per channel a low shelf at lowCorner, then a high shelf at highCorner, whose gains
    // are tiltLowGain and tiltHighGain. Their coefficients are worked out from the smoothed gains every
    // kShelfUpdateInterval samples that go through the chain; shelfUpdateCountdown samples are left
    // before the next time (0: at the next sample).
    static constexpr int kShelfUpdateInterval = 16;
    ShelfCorner lowCorner, highCorner;
    ShelfState lowShelfLeft, lowShelfRight;
    ShelfState highShelfLeft, highShelfRight;
    ShelfCoefs lowShelfCoefs, highShelfCoefs;
    std::int32_t shelfUpdateCountdown = 0;
    SampleSmoother transientAmount;
    float envFast = 0.0f, envSlow = 0.0f;
    float envFastCoef = 0.0f, envSlowCoef = 0.0f;
    float transientGainDb = 0.0f;
    float transientGainCoef = 0.0f;
    float sustainScale = 0.25f;
    bool transientActive = false;

    // Parameter copies (percentages / 100), written by the plug-in from any thread.
    RelaxedAtomic<float> intensity{1.0f};
    RelaxedAtomic<float> separation{1.0f};
    RelaxedAtomic<float> alignment{0.2f};
    RelaxedAtomic<float> cohesion{0.5f};
    RelaxedAtomic<float> panSpread{0.3f};
    RelaxedAtomic<float> reactivity{0.5f};
    RelaxedAtomic<bool> pinCenter{false};
    RelaxedAtomic<bool> bypass{false};
    RelaxedAtomic<bool> linkParams{false};
    RelaxedAtomic<float> crest{0.0f};
    RelaxedAtomic<float> crestSpread{0.0f};

    // Display values, written once per frame, read by the editor.
    RelaxedAtomic<float> displayCentroidHz{1000.0f};
    RelaxedAtomic<float> displayRmsDb{-90.0f};
    RelaxedAtomic<float> displayTiltDb{0.0f};
    RelaxedAtomic<float> displayGainDb{0.0f};
    RelaxedAtomic<float> displayPan{0.0f};

    float activityWeight = 0.0f;
    float activityAttackCoef = 1.0f, activityReleaseCoef = 1.0f;
    double lastFrameDt = -1.0;

    RelaxedAtomic<float> displayCrestDb{12.0f};
    RelaxedAtomic<float> displayTransientDb{0.0f};

    float lastReactivity = -1.0f;

private:
    static constexpr int kCleanChunk = 256;

    // How much later than one hop the first analysis frame after a reset comes.
    int firstFrameDelay() const;
    // processBlock for input that is all finite and within the input bound.
    void processFinite(bool bypassed, const float* inL, const float* inR, float* outL, float* outR, int n);
    // Feeds the extractor samples of which none completes a frame.
    void appendToHop(const float* inL, const float* inR, int count);
    void runChain(bool bypassed, const float* inL, const float* inR, float* outL, float* outR, int begin,
                  int end);
    // The direction in which each of the first n table entries pushes the own entry along the centroid,
    // balance and crest axes, from the sides kept toward them.
    void updateSides(int n, float (&directions)[3][kMaxAgents]);
    // Nothing non-finite may stay in the filters or the detector.
    void clearNonFiniteState();

    // The sides kept toward each neighbour along the centroid, balance and crest axes, the owner token
    // of each table entry's slot, and the own token the sides were taken for.
    SideMemory mSides[3];
    std::uint64_t mAgentOwners[kMaxAgents] = {};
    std::uint64_t mSidesToken = 0;
    // The margins' scale and the sides' timing, for the current Reactivity.
    float mTieMarginScale = 1.0f;
    SideTiming mSideTiming;

    bool mGenericChain = true;
    // A block with samples that are not finite or lie beyond the input bound goes through these, a chunk
    // at a time.
    float mCleanL[kCleanChunk] = {};
    float mCleanR[kCleanChunk] = {};
    bool mInputBadL[kCleanChunk] = {};
    bool mInputBadR[kCleanChunk] = {};
};

} // namespace tavix
