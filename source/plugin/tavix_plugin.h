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
#include "editor/editor_geometry.h"
#include "editor/editor_plugin.h"
#include "editor/tavix_ui_fwd.h"
#include "flock/engine.h"
#include "platform/iplug/iplug.h"
#include "plugin/analyzer_rings.h"
#include "plugin/block_meters.h"
#include "plugin/loudness_meter.h"
#include "plugin/tavix_params.h"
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

inline constexpr int kNumPrograms = 4;

// Whether this build has the editor (editor_hosting.cpp) or offers none (editor_hosting_none.cpp).
extern const bool kTavixHasEditor;

// The configuration record the framework base is built from.
iplug::Config MakeTavixConfig();

class Tavix final : public TavixPluginBase, public EditorPlugin {
public:
    explicit Tavix(const iplug::InstanceInfo& info);
    ~Tavix() override;
    Tavix(const Tavix&) = delete;
    Tavix& operator=(const Tavix&) = delete;

    // Framework overrides.
    // Editor hosting (host's main thread): opens the editor in the host's window `parent` (an X11
    // window id) at the saved size, closing an open one first, and answers `parent`; answers null when
    // the editor could not be opened there. Closes it; takes the host's size of it.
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
    void SnapshotSoundParams(double* out) const override;
    // Applies a preset's values without passing them through OnParamChange, publishes to the link
    // group when Link Params is on and clears the preset-modified flag; a value that is not finite is
    // skipped. Each applied value is told to the host (inside the editor's gesture on it when one is
    // open), and the host is asked to mark the project changed. False when the publication was due
    // and lost its attempt at the registry lock.
    bool ApplyPreset(const tx::Preset& preset) override;
    // Renames the instance (at most 63 bytes, 39 in the registry slot, each cut at a UTF-8 character
    // boundary) and asks the host to mark the project changed.
    void SetInstanceName(const char* name) override;
    // A whole copy of the instance name, safe from any thread but the audio block path.
    void GetInstanceName(char (&out)[kInstanceNameSize]) const override;
    bool HasCustomName() const { return mHasCustomName.load(std::memory_order_relaxed); }

    // The rest of what the editor uses (editor thread).
    double GetParamValue(int index) const override;
    double ConstrainParamValue(int index, double plain) const override;
    double ParamToNormalized(int index, double plain) const override;
    double GetParamDefaultNormalized(int index) const override;
    bool SendParamFromUI(int index, double normalized) override;
    void BeginParamGesture(int index) override { BeginInformHostOfParamChangeFromUI(index); }
    void EndParamGesture(int index) override { EndInformHostOfParamChangeFromUI(index); }
    bool PublishLinkParams() override;
    EditorMeters GetMeters() const override;
    EngineDisplay GetEngineDisplay() const override;
    SpectralAnalyzer& GetAnalyzer() override { return mAnalyzer; }
    bool IsAnalyzerOn() const override { return mAnalyzerOn.load(std::memory_order_relaxed); }
    void SetAnalyzerOn(bool on) override { mAnalyzerOn.store(on, std::memory_order_relaxed); }
    tx::PresetManager& GetPresetManager() override { return mPresetMgr; }
    tavix::TavixSHM& GetRegistry() override { return mEngine.shm; }
    void RequestRegistryUpkeep() override { RequestMainThreadWork(); }
    void GetSavedEditorSize(int& width, int& height) const override;
    void SetSavedEditorSize(int width, int height) override;
    bool EditorResizeFromUI(int width, int height, bool needsPlatformResize) override;
    void MarkHostDirty() override;

    // Module-wide count of constructions, for the default names.
    static std::atomic<std::int32_t> sInstanceCounter;

    // Fields, in the order the rest of the plug-in relies on.
    char mInstanceName[kInstanceNameSize] = {};
    std::atomic<bool> mHasCustomName{false};
    std::atomic<std::int32_t> mEditorWidth{kEditorDesignWidth};
    std::atomic<std::int32_t> mEditorHeight{kEditorDesignHeight};
    tavix::TavixEngine mEngine;
    bool mPrepared = false;
    // The registry's periodic work on the main thread: when an instance without a slot may try again
    // (registry milliseconds; main thread), and the audio thread's count of samples until it asks for
    // that work again.
    std::int64_t mNextRegistryAttemptMs = 0;
    std::int64_t mUpkeepIntervalSamples = 0;
    std::int64_t mUpkeepCountdown = 0;
    // Set by the audio thread (a reset there, a slot found lost): the next main-thread visit tries at
    // once, whenever the last attempt was.
    std::atomic<bool> mRegisterNow{false};
    std::vector<float> mScratchInL, mScratchInR, mScratchOutL, mScratchOutR;
    std::unique_ptr<TavixUI, TavixUIDeleter> mUI; // the open editor, or null (host's main thread only)
    tx::TavixPresetMgr mPresetMgr;
    AnalyzerRings mAnalyzerRings;               // fed by the audio path while mAnalyzerOn is set
    SpectralAnalyzer mAnalyzer{mAnalyzerRings}; // reads them on the editor thread
    std::atomic<bool> mAnalyzerOn{false};
    std::atomic<float> mInPeakDb{0.0f};
    std::atomic<float> mOutPeakDb{0.0f};
    std::atomic<float> mGainChangeDb{0.0f};
    std::atomic<bool> mEditorOpen{false};
    bool mMeterResetPending = true;
    tavix::LoudnessMeter mLoudness;
    tavix::GainChangeMeter mGainChange; // the window behind mGainChangeDb

private:
    // Main-thread work that the audio path (or the editor) asked for: the registry's upkeep, and
    // registering again when the instance holds no slot and its next attempt is due.
    void OnMainThreadWork() override;
    // Closes the open editor and ends the gestures it left open.
    void closeEditor();
    // Opens the registry handle when it holds no slot, and writes the name into the slot it claims;
    // without a slot, the next attempt is due kRegistryRetryMs later.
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
    // Set on the editor thread while SendParamFromUI runs: the edit path then publishes nothing, since
    // the editor decides when the link group gets the values.
    std::atomic<bool> mEditorSendInProgress{false};
};
