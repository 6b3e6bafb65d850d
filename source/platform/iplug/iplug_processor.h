// The processing half of a plug-in: sample rate, block size, tail, latency, channel counts and the
// path from the host's buffers to the plug-in's ProcessBlock in double precision.
//
// Threads: the format calls the setters and ResetProcessing from the host's thread for set-up (never
// while a block is processed on another thread), and ProcessBuffers on the audio thread. The block
// path allocates nothing and takes no lock.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <vector>

#include "platform/iplug/iplug_config.h"
#include "platform/iplug/iplug_constants.h"

namespace iplug {

class IPlugProcessor {
public:
    static constexpr int kMaxChannels = 8;
    // A tail of this many samples is reported to hosts as infinite.
    static constexpr int kTailInfinite = INT_MAX;
    static constexpr double kDefaultSampleRate = 44100.0;
    static constexpr int kDefaultBlockSize = 1024;

    enum class EProcessorState {
        kNotReset, // never reset: blocks pass through unchanged, and a reset is asked for (OnResetNeeded)
        kReady,    // the last reset succeeded
        kFailed,   // the last reset, or a block since, threw: audio passes through unchanged
    };

    // Takes the channel layouts of config.channelIOStr; every configured channel starts connected.
    // Throws std::invalid_argument for a malformed layout or more than kMaxChannels channels.
    explicit IPlugProcessor(const Config& config);
    virtual ~IPlugProcessor();
    IPlugProcessor(const IPlugProcessor&) = delete;
    IPlugProcessor& operator=(const IPlugProcessor&) = delete;

    // One block: MaxNChannels(kInput) input and MaxNChannels(kOutput) output channel pointers, each
    // of which may be null (a channel the host did not give). The default copies inputs to outputs.
    virtual void ProcessBlock(double** inputs, double** outputs, int nFrames);
    // The sample rate or block size changed, or the host reset the processing state.
    virtual void OnReset() {}
    // True while OnReset runs for a reset the host makes on its audio thread (where the plug-in must
    // not wait, allocate or call the system).
    bool IsResettingOnAudioThread() const { return mResettingOnAudioThread; }

    double GetSampleRate() const { return mSampleRate.load(std::memory_order_relaxed); }
    // Ignored unless finite and positive.
    void SetSampleRate(double sampleRate);
    // The host's maximum block size.
    int GetBlockSize() const { return mBlockSize.load(std::memory_order_relaxed); }
    // Ignored unless positive.
    void SetBlockSize(int blockSize);

    int GetTailSize() const { return mTailSize.load(std::memory_order_relaxed); }
    bool GetTailIsInfinite() const { return GetTailSize() == kTailInfinite; }
    // Negative sizes count as 0. A format may override it to tell the host.
    virtual void SetTailSize(int tailSamples);
    int GetLatency() const { return mLatency; }

    // The most channels any configured layout has in that direction.
    int MaxNChannels(ERoute direction) const;
    // Connected channels in that direction: as the format last set them, or as the host gave them to
    // the last ProcessBuffers.
    int NChannelsConnected(ERoute direction) const;
    bool IsChannelConnected(ERoute direction, int channel) const;
    int NInChansConnected() const { return NChannelsConnected(kInput); }
    int NOutChansConnected() const { return NChannelsConnected(kOutput); }
    // Marks nChannels channels from startChannel connected or not (within MaxNChannels).
    void SetChannelConnections(ERoute direction, int startChannel, int nChannels, bool connected);

    EProcessorState GetProcessorState() const { return mState.load(std::memory_order_acquire); }

    // For the format: prepares the single-precision conversion buffers for the current block size
    // (growing only) and calls OnReset. An exception is caught: the answer is then false and the
    // processor is kFailed, so that audio passes through unchanged until a reset succeeds.
    // onAudioThread: the host makes this reset on its audio thread (CLAP reset).
    bool ResetProcessing(bool onAudioThread = false) noexcept;

    // For the format, once per host block on the audio thread. Channel pointers beyond nIn / nOut
    // are taken as missing; the counts become the connected counts. When the processor is kReady,
    // ProcessBlock runs (double buffers are handed through as they are; single precision is converted
    // through the buffers ResetProcessing prepared, in slices of at most the block size). Before any
    // reset the inputs are copied to the outputs and OnResetNeeded asks for the reset, which is no
    // work for the audio thread; when the processor is kFailed, or when ProcessBlock throws (it then
    // becomes kFailed), the inputs are copied to the outputs as well.
    void ProcessBuffers(double* const* inputs, int nIn, double* const* outputs, int nOut,
                        int nFrames) noexcept;
    void ProcessBuffers(float* const* inputs, int nIn, float* const* outputs, int nOut, int nFrames) noexcept;

    // Copies input c to output c; an output without an input is silenced; null outputs are skipped.
    // In-place buffers are allowed.
    static void PassThroughBuffers(double* const* inputs, int nIn, double* const* outputs, int nOut,
                                   int nFrames) noexcept;
    static void PassThroughBuffers(float* const* inputs, int nIn, float* const* outputs, int nOut,
                                   int nFrames) noexcept;

protected:
    // A block arrived before any reset (audio thread): the format arranges for a reset elsewhere.
    // Must not wait, allocate or call the system.
    virtual void OnResetNeeded() {}

private:
    void RecordConnections(int nIn, int nOut);
    void RunBlock(double** inputs, double** outputs, int nFrames);

    std::atomic<double> mSampleRate{kDefaultSampleRate};
    std::atomic<int> mBlockSize{kDefaultBlockSize};
    std::atomic<int> mTailSize{0};
    int mLatency = 0;
    int mMaxChannels[2] = {0, 0};
    std::atomic<std::uint32_t> mConnected[2];
    std::atomic<EProcessorState> mState{EProcessorState::kNotReset};
    bool mResettingOnAudioThread = false;

    // Conversion buffers for single-precision hosts: MaxNChannels(kInput) + MaxNChannels(kOutput)
    // channels of mBufferFrames samples each.
    std::vector<double> mConvert;
    int mBufferFrames = 0;
    double* mInPtrs[kMaxChannels] = {};
    double* mOutPtrs[kMaxChannels] = {};
};

} // namespace iplug
