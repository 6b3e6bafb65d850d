// The plug-in object: one per host instance. It owns the regulation engine, the preset library, the
// spectrum analyser, the meters and, while it is open, the editor; the framework base of the
// module's format holds the parameters and talks to the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "editor/analyzer.h"
#include "editor/tavix_ui_fwd.h"
#include "flock/engine.h"
#include "platform/iplug/iplug.h"
#include "plugin/loudness_meter.h"
#include "presets/preset_manager.h"

#if defined(TAVIX_API_VST3)
#include "platform/iplug/iplug_vst3.h"
using TavixPluginBase = iplug::IPlugVST3;
#elif defined(TAVIX_API_CLAP)
#include "platform/iplug/iplug_clap.h"
using TavixPluginBase = iplug::IPlugCLAP;
#else
using TavixPluginBase = iplug::IPlugAPIBase;
#endif

enum ETavixParams {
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
    kNumParams
};

inline constexpr int kNumSoundParams = 8;
// Parameter indices of the sound parameters, in sound-parameter order.
inline constexpr int kParamMap[kNumSoundParams] = {0, 1, 2, 3, 4, 5, 10, 11};
inline constexpr const int (&kLinkMap)[kNumSoundParams] = kParamMap;
inline constexpr int kNumPrograms = 4;
inline constexpr int kInstanceNameSize = 64;

// The configuration record the framework base is built from.
iplug::Config MakeTavixConfig();

class Tavix final : public TavixPluginBase {
public:
    explicit Tavix(const iplug::InstanceInfo& info);
    ~Tavix() override;
    Tavix(const Tavix&) = delete;
    Tavix& operator=(const Tavix&) = delete;

    // Framework overrides.
    // Editor hosting (host's main thread): opens the editor in the host's window `parent` (an X11
    // window id) at the saved size, closing an open one first; closes it; takes the host's size of it.
    void* OpenWindow(void* parent) override;
    void SetWindowVisible(bool visible) override;
    void CloseWindow() override;
    void OnParentWindowResize(int width, int height) override;
    void OnParamChange(int index, iplug::EParamSource source, int sampleOffset) override;
    void OnParamChange(int index) override;
    bool ConstrainEditorResize(int& width, int& height) const override;
    bool SerializeState(iplug::IByteChunk& chunk) const override;
    int UnserializeState(const iplug::IByteChunk& chunk, int startPos) override;
    void ProcessBlock(double** inputs, double** outputs, int nFrames) override;
    void OnReset() override;

    // Copies all twelve parameters into the engine (no preset-modified flag, no publishing).
    void pushParamsToEngine();
    // The plain values of the eight sound parameters, in sound-parameter order.
    void SnapshotSoundParams(double* out) const;
    // Applies a preset's values without sending edits, publishes to the link group when Link Params
    // is on and clears the preset-modified flag; a value that is not finite is skipped. The host is
    // asked (on its main thread) to read every value again and to mark the project changed.
    void ApplyPreset(const tx::Preset& preset);
    // Renames the instance (at most 63 bytes, 39 in the registry slot, each cut at a UTF-8 character
    // boundary) and asks the host to mark the project changed.
    void SetInstanceName(const char* name);
    // A whole copy of the instance name, safe from any thread but the audio block path.
    void GetInstanceName(char (&out)[kInstanceNameSize]) const;
    bool HasCustomName() const { return mHasCustomName.load(std::memory_order_relaxed); }

    // Module-wide count of constructions, for the default names.
    static std::atomic<std::int32_t> sInstanceCounter;

    // Fields, in the order the rest of the plug-in relies on.
    char mInstanceName[kInstanceNameSize] = {};
    std::atomic<bool> mHasCustomName{false};
    std::atomic<std::int32_t> mEditorWidth{960};
    std::atomic<std::int32_t> mEditorHeight{600};
    tavix::TavixEngine mEngine;
    bool mPrepared = false;
    std::vector<float> mScratchInL, mScratchInR, mScratchOutL, mScratchOutR;
    std::unique_ptr<TavixUI, TavixUIDeleter> mUI; // the open editor, or null (host's main thread only)
    tx::TavixPresetMgr mPresetMgr;
    SpectralAnalyzer mAnalyzer;
    std::atomic<bool> mAnalyzerOn{false};
    std::atomic<float> mInPeakDb{0.0f};
    std::atomic<float> mOutPeakDb{0.0f};
    std::atomic<float> mGainChangeDb{0.0f};
    std::atomic<bool> mEditorOpen{false};
    bool mMeterResetPending = true;
    tavix::LoudnessMeter mLoudness;

private:
    // Main-thread work that the audio path asked for: registering in the registry again.
    void OnMainThreadWork() override;
    // Opens the registry handle when it holds no slot, and writes the name into the slot it claims.
    void registerInRegistry();
    // Writes the instance name (first 39 characters) into the own registry slot.
    void writeNameToSlot();
    // The meter stage of the audio entry.
    void updateMeters(int n);
    // Appends the block's mono input and output to the analyser rings.
    void feedAnalyzer(int n);
    // Stores one engine field from a parameter value.
    void routeParam(int index, double value);

    // Guards mInstanceName against torn copies between the main and editor threads; never taken on
    // the audio block path.
    mutable std::mutex mNameMutex;
};
