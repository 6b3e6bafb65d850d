// A stand-in host format and a small plug-in for the framework tests.
//
// TestHostFormat plays the part of a format base: it activates the processor the way a host does,
// drains the host-notification queue on "the main thread" and records what it would have told the
// host. TestPlug is a twelve-parameter effect with four host programs that records every change
// announced to it and processes by halving the signal.
#pragma once

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/iplug/iplug.h"

namespace iplug::test {

// Overrides three IPlugAPIBase hooks so tests can see how often notifications were queued and
// main-thread work requested, and what the drain delivered.
class TestHostFormat : public IPlugAPIBase {
public:
    TestHostFormat(const InstanceInfo& info, const Config& config) : IPlugAPIBase(info, config) {
        // Room for 1024 notifications up front, so early push_backs in ProcessHostNotification do
        // not reallocate.
        received.reserve(1024);
    }

    // What a host's activation does: rate and maximum block size, every value re-announced, reset.
    bool Activate(double sampleRate, int maxFrames) {
        SetSampleRate(sampleRate);
        SetBlockSize(maxFrames);
        // Announces every parameter with source kReset before resetting. The result is
        // ResetProcessing's, which is false when OnReset throws.
        OnParamReset(kReset);
        return ResetProcessing();
    }

    // Tests call this to play the main thread: it runs whatever was queued, including the reset a
    // first unprepared block requests.
    int PumpMainThread() { return DrainHostNotifications(); }

    std::vector<HostNotification> received; // main thread only
    // Atomic because these hooks fire from ProcessBuffers as well as the main thread. Relaxed
    // increments suffice since only the counts are read.
    std::atomic<int> queuedSignals{0};
    std::atomic<int> workSignals{0};

protected:
    void OnHostNotificationQueued() override { queuedSignals.fetch_add(1, std::memory_order_relaxed); }
    void OnMainThreadWorkRequested() override { workSignals.fetch_add(1, std::memory_order_relaxed); }
    void ProcessHostNotification(const HostNotification& n) override { received.push_back(n); }
};

// The enumerator order is the parameter index and hence the serialisation order; kNumTestParams is
// the count, 12.
enum ETestParams {
    kIntensity = 0,
    kSeparation,
    kAlignment,
    kCohesion,
    kPanSpread,
    kReactivity,
    kPinCenter,
    kLinkSlot,
    kBypass,
    kLinkParams,
    kCrest,
    kCrestSpread,
    kNumTestParams
};

// Four program slots, so the constructor's four programs fill the table. The size bounds here are
// the ones ConstrainEditorResize clamps to. Tests copy this and change single fields.
inline Config MakeTestConfig() {
    Config config;
    config.nParams = kNumTestParams;
    config.nPresets = 4;
    config.channelIOStr = "2-2";
    config.pluginName = "TestPlug";
    config.productName = "TestPlug";
    config.mfrName = "TestMaker";
    config.vendorVersion = 0x00010002;
    config.uniqueID = FourCC("Tplg");
    config.mfrID = FourCC("Tmkr");
    config.plugHasUI = true;
    config.plugWidth = 960;
    config.plugHeight = 600;
    config.plugMinWidth = 320;
    config.plugMinHeight = 200;
    config.plugMaxWidth = 2880;
    config.plugMaxHeight = 1800;
    config.plugHostResize = true;
    return config;
}

struct ParamChange {
    int index;
    EParamSource source;
    // -1 in the preset-recall announcements the tests check.
    int offset;
    // The thread that made the announcement.
    std::thread::id thread;
};

class TestPlug : public TestHostFormat {
public:
    explicit TestPlug(const InstanceInfo& info, const Config& config = MakeTestConfig())
        : TestHostFormat(info, config) {
        // OnParamChange logs only while size is below capacity, so the log never reallocates and
        // stops at 4096 entries.
        changes.reserve(4096);
        // The ranges matter to the reader tests: Intensity's maximum 300 is where an incoming 500
        // is clamped, and Crest's -100 is where -101 lands.
        GetParam(kIntensity)->InitDouble("Intensity", 100., 0., 300., 0.1, "%");
        GetParam(kSeparation)->InitDouble("Separation", 100., 0., 100., 0.1, "%");
        GetParam(kAlignment)->InitDouble("Alignment", 20., 0., 100., 0.1, "%");
        GetParam(kCohesion)->InitDouble("Cohesion", 50., 0., 100., 0.1, "%");
        GetParam(kPanSpread)->InitDouble("Pan Spread", 30., 0., 100., 0.1, "%");
        GetParam(kReactivity)->InitDouble("Reactivity", 50., 0., 100., 0.1, "%");
        // As bool and int parameters, these round what they receive: 0.5 becomes 1 and 2.6 becomes
        // 3 in the reader test.
        GetParam(kPinCenter)->InitBool("Pin Center", false);
        GetParam(kLinkSlot)->InitInt("Link Slot", 0, 0, 4);
        GetParam(kBypass)->InitInt("Bypass", 0, 0, 1);
        GetParam(kLinkParams)->InitBool("Link Params", false);
        GetParam(kCrest)->InitDouble("Crest", 0., -100., 100., 0.1, "%");
        GetParam(kCrestSpread)->InitDouble("Crest Spread", 0., 0., 100., 0.1, "%");

        // Each program names six values. The six switches and crest values are stored at what they
        // hold now, all 0, and restoring a program resets them to that.
        MakePresetFromNamedParams("Subtle", 6, kIntensity, 100., kSeparation, 100., kAlignment, 20.,
                                  kCohesion, 50., kPanSpread, 30., kReactivity, 50.);
        MakePresetFromNamedParams("Wild", 6, kIntensity, 220., kSeparation, 100., kAlignment, 45., kCohesion,
                                  65., kPanSpread, 55., kReactivity, 70.);
        MakePresetFromNamedParams("Spectral Only", 6, kIntensity, 100., kSeparation, 100., kAlignment, 0.,
                                  kCohesion, 60., kPanSpread, 0., kReactivity, 50.);
        MakePresetFromNamedParams("Spatial Only", 6, kIntensity, 100., kSeparation, 0., kAlignment, 0.,
                                  kCohesion, 0., kPanSpread, 60., kReactivity, 50.);
    }

    using IPluginBase::OnParamChange;
    void OnParamChange(int index, EParamSource source, int offset) override {
        // changeCount below counts every call, including those dropped once the log is full or
        // logging is off.
        if (logChanges && changes.size() < changes.capacity())
            changes.push_back({index, source, offset, std::this_thread::get_id()});
        // Snapshot of the queued-notification count at the latest change from the UI.
        if (source == kUI) queuedAtUIChange = queuedSignals.load(std::memory_order_relaxed);
        changeCount.fetch_add(1, std::memory_order_relaxed);
    }

    int UnserializeState(const IByteChunk& chunk, int pos) override {
        // Counts before delegating, so stateReads shows whether RestorePreset went through the
        // state path.
        ++stateReads;
        return IPluginBase::UnserializeState(chunk, pos);
    }

    void OnReset() override {
        // Counted before throwing, so failed resets are included in resets.
        ++resets;
        if (throwInReset) throw std::runtime_error("reset failed");
    }

    // Halves every channel it is given; records what it saw.
    void ProcessBlock(double** inputs, double** outputs, int nFrames) override {
        // Counted before any throw, so a failing block is included. Only the first eight sizes are
        // kept.
        ++blocks;
        if (blocks <= 8) blockSizes[blocks - 1] = nFrames;
        lastInConnected = NChannelsConnected(kInput);
        lastOutConnected = NChannelsConnected(kOutput);
        // Reads inputs[1] unconditionally, relying on the layer always passing a second input
        // entry, null when absent.
        lastRightInNull = inputs[1] == nullptr;
        if (throwInProcess) throw std::runtime_error("block failed");
        if (leaveOutputs) return;
        // Only channels 0 and 1 are written. A null output is skipped and a null input yields
        // silence.
        for (int c = 0; c < 2; ++c) {
            if (!outputs[c]) continue;
            for (int i = 0; i < nFrames; ++i)
                outputs[c][i] = inputs[c] ? 0.5 * inputs[c][i] : 0.0;
        }
    }

    // Announced changes of one source, in order.
    std::vector<int> ChangesFrom(EParamSource source) const {
        // Indices of the logged changes from one source, in the order they were announced.
        std::vector<int> indices;
        for (const auto& change : changes) {
            if (change.source == source) indices.push_back(change.index);
        }
        return indices;
    }

    std::vector<ParamChange> changes;
    bool logChanges = true;
    std::atomic<int> changeCount{0};
    int queuedAtUIChange = -1;
    int stateReads = 0;
    int resets = 0;
    bool throwInReset = false;
    int blocks = 0;
    int blockSizes[8] = {};
    int lastInConnected = -1;
    int lastOutConnected = -1;
    bool lastRightInNull = false;
    bool throwInProcess = false;
    bool leaveOutputs = false;
};

} // namespace iplug::test
