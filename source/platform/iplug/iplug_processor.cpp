/*
 * Implements the processor declared alongside it. The constructor parses the channel layouts and
 * marks every configured channel connected, using one bit per channel in a 32-bit mask for each
 * direction. ResetProcessing grows the double-precision conversion buffer, calls OnReset and sets
 * the state to kReady or kFailed. ProcessBuffers records the host's channel counts as the
 * connected masks, then either runs ProcessBlock or copies inputs to outputs, depending on that
 * state. The float path converts through mConvert in slices, with input channels first and output
 * channels after them.
 */
#include "platform/iplug/iplug_processor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

namespace iplug {

namespace {

// Parses "ins-outs" layouts separated by spaces into the largest counts per direction.
void parseChannelIO(const std::string& text, int& maxIn, int& maxOut) {
    // Tokens are split on whitespace, so "1-1 2-2" yields maxIn 2 and maxOut 2, while "2-" or "-2"
    // throws at the dash checks.
    std::istringstream stream(text);
    std::string token;
    bool any = false;
    maxIn = 0;
    maxOut = 0;
    while (stream >> token) {
        const std::size_t dash = token.find('-');
        if (dash == std::string::npos || dash == 0 || dash + 1 == token.size())
            throw std::invalid_argument("channel layout: expected ins-outs");
        const std::string ins = token.substr(0, dash);
        const std::string outs = token.substr(dash + 1);
        const auto allDigits = [](const std::string& s) {
            // At most three digits per side keeps std::stoi within int range, and the dash checks
            // above already rule out an empty side.
            return s.size() <= 3 &&
                   std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        if (!allDigits(ins) || !allDigits(outs))
            throw std::invalid_argument("channel layout: expected ins-outs");
        maxIn = std::max(maxIn, std::stoi(ins));
        maxOut = std::max(maxOut, std::stoi(outs));
        any = true;
    }
    // An empty or all-space string gives no token and is refused; a layout such as "0-2" is still
    // accepted with no inputs.
    if (!any) throw std::invalid_argument("channel layout: empty");
    // The bound keeps every channel index below kMaxChannels, which sizes mInPtrs and mOutPtrs and
    // fits in the 32-bit masks.
    if (maxIn > IPlugProcessor::kMaxChannels || maxOut > IPlugProcessor::kMaxChannels)
        throw std::invalid_argument("channel layout: too many channels");
}

std::uint32_t lowBits(int n) {
    // Mask of the n lowest bits: 3 gives 0b111. A value of 32 or more yields all ones, because
    // shifting 1u by 32 is undefined.
    return n <= 0 ? 0u : (n >= 32 ? ~0u : ((1u << n) - 1u));
}

template <class Sample>
void passThrough(Sample* const* inputs, int nIn, Sample* const* outputs, int nOut, int nFrames) {
    // A null inputs array silences every output. Equal input and output pointers mean in-place
    // processing, so the channel is left alone, and memmove tolerates overlap.
    if (!outputs || nFrames < 1) return;
    if (!inputs) nIn = 0;
    for (int c = 0; c < nOut; ++c) {
        Sample* out = outputs[c];
        if (!out) continue;
        const Sample* in = c < nIn ? inputs[c] : nullptr;
        if (in == out) continue;
        if (in)
            std::memmove(out, in, sizeof(Sample) * static_cast<std::size_t>(nFrames));
        else
            std::fill(out, out + nFrames, Sample(0));
    }
}

} // namespace

// A negative latency counts as 0. The parse can throw, so a bad layout makes construction itself
// fail.
IPlugProcessor::IPlugProcessor(const Config& config) : mLatency(std::max(0, config.latency)) {
    parseChannelIO(config.channelIOStr, mMaxChannels[kInput], mMaxChannels[kOutput]);
    mConnected[kInput].store(lowBits(mMaxChannels[kInput]), std::memory_order_relaxed);
    mConnected[kOutput].store(lowBits(mMaxChannels[kOutput]), std::memory_order_relaxed);
}

IPlugProcessor::~IPlugProcessor() = default;

void IPlugProcessor::ProcessBlock(double** inputs, double** outputs, int nFrames) {
    passThrough(inputs, MaxNChannels(kInput), outputs, MaxNChannels(kOutput), nFrames);
}

void IPlugProcessor::SetSampleRate(double sampleRate) {
    if (std::isfinite(sampleRate) && sampleRate > 0.0)
        mSampleRate.store(sampleRate, std::memory_order_relaxed);
}

void IPlugProcessor::SetBlockSize(int blockSize) {
    if (blockSize > 0) mBlockSize.store(blockSize, std::memory_order_relaxed);
}

void IPlugProcessor::SetTailSize(int tailSamples) {
    mTailSize.store(std::max(0, tailSamples), std::memory_order_relaxed);
}

int IPlugProcessor::MaxNChannels(ERoute direction) const {
    return mMaxChannels[direction == kInput ? kInput : kOutput];
}

int IPlugProcessor::NChannelsConnected(ERoute direction) const {
    return std::popcount(mConnected[direction == kInput ? kInput : kOutput].load(std::memory_order_relaxed));
}

bool IPlugProcessor::IsChannelConnected(ERoute direction, int channel) const {
    if (channel < 0 || channel >= MaxNChannels(direction)) return false;
    return (mConnected[direction == kInput ? kInput : kOutput].load(std::memory_order_relaxed) >> channel) &
           1u;
}

void IPlugProcessor::SetChannelConnections(ERoute direction, int startChannel, int nChannels,
                                           bool connected) {
    const int route = direction == kInput ? kInput : kOutput;
    const int first = std::max(0, startChannel);
    // last is taken from startChannel, not from first, so startChannel -2 with nChannels 4 marks
    // only channels 0 and 1.
    const int last = std::min(mMaxChannels[route], startChannel + std::max(0, nChannels));
    std::uint32_t mask = mConnected[route].load(std::memory_order_relaxed);
    for (int c = first; c < last; ++c) {
        if (connected)
            mask |= 1u << c;
        else
            mask &= ~(1u << c);
    }
    mConnected[route].store(mask, std::memory_order_relaxed);
}

void IPlugProcessor::RecordConnections(int nIn, int nOut) {
    mConnected[kInput].store(lowBits(nIn), std::memory_order_relaxed);
    mConnected[kOutput].store(lowBits(nOut), std::memory_order_relaxed);
}

bool IPlugProcessor::ResetProcessing(bool onAudioThread) noexcept {
    struct AudioThreadFlag {
        bool& flag;
        // The guard's destructor clears the flag on every exit from the function, so the flag is
        // true only during the buffer growth and OnReset.
        ~AudioThreadFlag() { flag = false; }
    } audioThreadFlag{mResettingOnAudioThread};
    mResettingOnAudioThread = onAudioThread;
    try {
        const int frames = GetBlockSize();
        // The buffer only grows. The new vector is built before the swap, so a failed allocation
        // leaves the old buffer and mBufferFrames intact. Example: 2 inputs, 2 outputs and block
        // 512 give 2048 doubles, with channel k starting at k*512.
        if (frames > mBufferFrames) {
            const std::size_t channels =
                static_cast<std::size_t>(mMaxChannels[kInput] + mMaxChannels[kOutput]);
            std::vector<double> grown(channels * static_cast<std::size_t>(frames), 0.0);
            mConvert.swap(grown);
            mBufferFrames = frames;
        }
        OnReset();
        // kReady is stored last, with release order, so an audio thread that acquires it also sees
        // the grown buffer.
        mState.store(EProcessorState::kReady, std::memory_order_release);
        return true;
    } catch (...) {
        mState.store(EProcessorState::kFailed, std::memory_order_release);
        return false;
    }
}

void IPlugProcessor::ProcessBuffers(double* const* inputs, int nIn, double* const* outputs, int nOut,
                                    int nFrames) noexcept {
    const int maxIn = mMaxChannels[kInput];
    const int maxOut = mMaxChannels[kOutput];
    // Counts are clamped so that inputs[c] and outputs[c] are read only below both the host's
    // count and the configured maximum. A null array counts as zero channels.
    nIn = inputs ? std::clamp(nIn, 0, maxIn) : 0;
    nOut = outputs ? std::clamp(nOut, 0, maxOut) : 0;
    // Recorded before the state check, so NChannelsConnected also reflects blocks that only pass
    // through.
    RecordConnections(nIn, nOut);
    const EProcessorState state = GetProcessorState();
    if (state != EProcessorState::kReady) {
        if (state == EProcessorState::kNotReset) OnResetNeeded();
        PassThroughBuffers(inputs, nIn, outputs, nOut, nFrames);
        return;
    }
    // Every slot is rewritten, so pointers left from a wider earlier block never reach
    // ProcessBlock.
    for (int c = 0; c < kMaxChannels; ++c) {
        mInPtrs[c] = c < nIn ? inputs[c] : nullptr;
        mOutPtrs[c] = c < nOut ? outputs[c] : nullptr;
    }
    try {
        ProcessBlock(mInPtrs, mOutPtrs, nFrames);
    } catch (...) {
        mState.store(EProcessorState::kFailed, std::memory_order_release);
        PassThroughBuffers(inputs, nIn, outputs, nOut, nFrames);
    }
}

void IPlugProcessor::ProcessBuffers(float* const* inputs, int nIn, float* const* outputs, int nOut,
                                    int nFrames) noexcept {
    const int maxIn = mMaxChannels[kInput];
    const int maxOut = mMaxChannels[kOutput];
    nIn = inputs ? std::clamp(nIn, 0, maxIn) : 0;
    nOut = outputs ? std::clamp(nOut, 0, maxOut) : 0;
    RecordConnections(nIn, nOut);
    const EProcessorState state = GetProcessorState();
    if (state != EProcessorState::kReady || mBufferFrames < 1) {
        if (state == EProcessorState::kNotReset) OnResetNeeded();
        PassThroughBuffers(inputs, nIn, outputs, nOut, nFrames);
        return;
    }
    const auto channel = [this](int index) {
        return mConvert.data() + static_cast<std::size_t>(index) * static_cast<std::size_t>(mBufferFrames);
    };
    try {
        int offset = 0;
        do {
            // Slices of at most mBufferFrames: with nFrames 1500 and a 1024-sample buffer, the
            // slices are 1024 and then 476. When nFrames is 0 or less, the loop still runs once,
            // copies nothing, and ProcessBlock receives nFrames itself.
            const int n = std::clamp(nFrames - offset, 0, mBufferFrames);
            for (int c = 0; c < kMaxChannels; ++c) {
                mInPtrs[c] = nullptr;
                mOutPtrs[c] = nullptr;
            }
            for (int c = 0; c < nIn; ++c) {
                if (!inputs[c]) continue;
                double* buffer = channel(c);
                std::copy(inputs[c] + offset, inputs[c] + offset + n, buffer);
                mInPtrs[c] = buffer;
            }
            // The output buffers start with what the host's outputs hold, so that a block the
            // plug-in leaves alone reaches the host unchanged.
            for (int c = 0; c < nOut; ++c) {
                if (!outputs[c]) continue;
                // Output c lives after the maxIn input channels in mConvert.
                double* buffer = channel(maxIn + c);
                std::copy(outputs[c] + offset, outputs[c] + offset + n, buffer);
                mOutPtrs[c] = buffer;
            }
            ProcessBlock(mInPtrs, mOutPtrs, n > 0 ? n : nFrames);
            for (int c = 0; c < nOut; ++c) {
                if (!outputs[c]) continue;
                const double* buffer = channel(maxIn + c);
                // Only the n samples of this slice are narrowed back to float and written at the
                // slice's offset.
                std::transform(buffer, buffer + n, outputs[c] + offset,
                               [](double v) { return static_cast<float>(v); });
            }
            offset += n;
        } while (offset < nFrames);
    } catch (...) {
        mState.store(EProcessorState::kFailed, std::memory_order_release);
        // The pass-through covers the whole block, so slices already written by ProcessBlock are
        // replaced by the input copy.
        PassThroughBuffers(inputs, nIn, outputs, nOut, nFrames);
    }
}

void IPlugProcessor::PassThroughBuffers(double* const* inputs, int nIn, double* const* outputs, int nOut,
                                        int nFrames) noexcept {
    passThrough(inputs, nIn, outputs, nOut, nFrames);
}

void IPlugProcessor::PassThroughBuffers(float* const* inputs, int nIn, float* const* outputs, int nOut,
                                        int nFrames) noexcept {
    passThrough(inputs, nIn, outputs, nOut, nFrames);
}

} // namespace iplug
