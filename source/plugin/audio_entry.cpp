// Reset and the audio entry: the shell around the engine that the host's audio thread runs per block.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <xmmintrin.h>

#include "plugin/block_meters.h"
#include "plugin/tavix_plugin.h"

namespace {

constexpr std::size_t kMinScratch = 8192;
constexpr int kAnalyzerChunk = 256;

// Flush-to-zero, denormals-are-zero and all exception masks for the block; the host's word comes back
// on every exit, an exception passing through included.
class FloatModeGuard {
public:
    static constexpr unsigned kBits = 0x9FC0;
    FloatModeGuard() : mSaved(_mm_getcsr()) {
        if ((mSaved & kBits) != kBits) {
            _mm_setcsr(mSaved | kBits);
            mChanged = true;
        }
    }
    ~FloatModeGuard() {
        if (mChanged) _mm_setcsr(mSaved);
    }
    FloatModeGuard(const FloatModeGuard&) = delete;
    FloatModeGuard& operator=(const FloatModeGuard&) = delete;

private:
    unsigned mSaved;
    bool mChanged = false;
};

} // namespace

void Tavix::OnReset() {
    const double sr = GetSampleRate();
    const int blockSize = GetBlockSize();
    const std::size_t capacity =
        std::max<std::size_t>(kMinScratch, blockSize > 0 ? std::size_t(blockSize) : 0);
    for (auto* v : {&mScratchInL, &mScratchInR, &mScratchOutL, &mScratchOutR})
        v->reserve(capacity);
    mEngine.prepare(sr);
    mAnalyzer.prepare(sr);
    mLoudness.prepare(sr);
    mGainChange.prepare(sr);
    mUpkeepIntervalSamples = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(sr > 0.0 ? sr * tavix::kRegistryUpkeepMs / 1000.0 : 0.0));
    mUpkeepCountdown = mUpkeepIntervalSamples;
    // Opening the registry makes system calls and may wait a few milliseconds: never on the audio
    // thread.
    if (!IsResettingOnAudioThread()) {
        registerInRegistry();
    } else if (!mEngine.shm.isOpen()) {
        mRegisterNow.store(true, std::memory_order_release);
        RequestMainThreadWork();
    }
    pushParamsToEngine();
    mPrepared = true;
}

void Tavix::registerInRegistry() {
    if (mEngine.shm.isOpen()) return;
    mEngine.shm.open();
    if (mEngine.shm.isOpen()) {
        writeNameToSlot();
        mNextRegistryAttemptMs = 0;
    } else {
        mNextRegistryAttemptMs = tavix::registryMonotonicMs() + tavix::kRegistryRetryMs;
    }
}

void Tavix::OnMainThreadWork() {
    // The audio thread (or the editor) comes by every so often, at once when it found the slot in
    // another owner's hands, or when a reset on the audio thread left the instance without one.
    mEngine.shm.upkeep();
    const bool now = mRegisterNow.exchange(false, std::memory_order_acq_rel);
    if (!mEngine.shm.isOpen() && (now || tavix::registryMonotonicMs() >= mNextRegistryAttemptMs))
        registerInRegistry();
}

void Tavix::ProcessBlock(double** inputs, double** outputs, int n) {
    // The framework resets before the first block reaches here (a block before any reset passes
    // through while the reset runs on the main thread); an unprepared instance passes through too.
    if (!mPrepared) {
        PassThroughBuffers(inputs, MaxNChannels(iplug::kInput), outputs, MaxNChannels(iplug::kOutput), n);
        return;
    }
    if (n < 1) return;
    FloatModeGuard floatMode;
    mEngine.shm.writeHeartbeat();
    // A slot lost while the host did not process the instance: register again on the main thread.
    // And every so often the registry's upkeep there (a segment cut short, slots of processes that
    // are gone, an instance still without a slot): the audio thread counts the time, the request
    // neither waits nor allocates.
    const bool lost = mEngine.shm.takeLostSlot();
    if (lost) mRegisterNow.store(true, std::memory_order_release);
    mUpkeepCountdown -= n;
    if (lost || mUpkeepCountdown <= 0) {
        mUpkeepCountdown = mUpkeepIntervalSamples;
        RequestMainThreadWork();
    }

    int nIn = NChannelsConnected(iplug::kInput);
    int nOut = NChannelsConnected(iplug::kOutput);
    if (nIn < 1) nIn = 2;
    if (nOut < 1) nOut = 2;
    const int channels = std::max(nIn, nOut);
    const std::size_t len = static_cast<std::size_t>(n);

    double* inL = inputs ? inputs[0] : nullptr;
    double* inR = inputs && channels > 1 ? inputs[1] : nullptr;
    double* outL = outputs ? outputs[0] : nullptr;
    double* outR = outputs && channels > 1 ? outputs[1] : nullptr;

    if (len > mScratchInL.capacity()) {
        // Too long to process without allocating: pass the block through rather than leave the
        // host's output buffers holding whatever they held.
        if (outL) {
            if (inL)
                std::memmove(outL, inL, len * sizeof(double));
            else
                std::fill(outL, outL + len, 0.0);
        }
        if (outR) {
            double* src = inR ? inR : inL;
            if (src)
                std::memmove(outR, src, len * sizeof(double));
            else
                std::fill(outR, outR + len, 0.0);
        }
        return;
    }

    mScratchInL.resize(len);
    mScratchInR.resize(len);
    mScratchOutL.resize(len);
    mScratchOutR.resize(len);
    float* sL = mScratchInL.data();
    float* sR = mScratchInR.data();

    // A missing left input is silence, never the previous block's samples.
    if (inL) {
        for (std::size_t i = 0; i < len; ++i)
            sL[i] = static_cast<float>(inL[i]);
    } else {
        std::fill(sL, sL + len, 0.0f);
    }
    if (channels == 1 || !inR) {
        std::copy(sL, sL + len, sR);
    } else {
        for (std::size_t i = 0; i < len; ++i)
            sR[i] = static_cast<float>(inR[i]);
    }

    mEngine.processBlock(sL, sR, mScratchOutL.data(), mScratchOutR.data(), n);

    if (mAnalyzerOn.load(std::memory_order_relaxed)) feedAnalyzer(n);
    updateMeters(n);

    if (outL) {
        const float* o = mScratchOutL.data();
        for (std::size_t i = 0; i < len; ++i)
            outL[i] = o[i];
    }
    if (channels != 1 && outR) {
        const float* o = mScratchOutR.data();
        for (std::size_t i = 0; i < len; ++i)
            outR[i] = o[i];
    }
}

void Tavix::feedAnalyzer(int n) {
    float inMid[kAnalyzerChunk];
    float outMid[kAnalyzerChunk];
    const float* iL = mScratchInL.data();
    const float* iR = mScratchInR.data();
    const float* oL = mScratchOutL.data();
    const float* oR = mScratchOutR.data();
    for (int s = 0; s < n; s += kAnalyzerChunk) {
        const int m = std::min(kAnalyzerChunk, n - s);
        for (int j = 0; j < m; ++j) {
            inMid[j] = 0.5f * (iL[s + j] + iR[s + j]);
            outMid[j] = 0.5f * (oL[s + j] + oR[s + j]);
        }
        mAnalyzerRings.appendIn(inMid, m);
        mAnalyzerRings.appendOut(outMid, m);
    }
}

void Tavix::updateMeters(int n) {
    if (!mEditorOpen.load(std::memory_order_relaxed)) {
        if (!mMeterResetPending) {
            mInPeakDb.store(-100.0f, std::memory_order_relaxed);
            mOutPeakDb.store(-100.0f, std::memory_order_relaxed);
            mGainChangeDb.store(0.0f, std::memory_order_relaxed);
            mMeterResetPending = true;
        }
        return;
    }
    const float* oL = mScratchOutL.data();
    const float* oR = mScratchOutR.data();
    // The gain change's window starts afresh with the editor, as the loudness does.
    if (mMeterResetPending) mGainChange.reset();
    const tavix::BlockMeters m =
        tavix::measureBlock(mScratchInL.data(), mScratchInR.data(), oL, oR, n, mGainChange);
    mInPeakDb.store(m.inPeakDb, std::memory_order_relaxed);
    mOutPeakDb.store(m.outPeakDb, std::memory_order_relaxed);
    mGainChangeDb.store(m.gainChangeDb, std::memory_order_relaxed);
    if (mMeterResetPending) {
        mLoudness.reset();
        mMeterResetPending = false;
    }
    if (mLoudness.prepared) mLoudness.process(oL, oR, n);
}
