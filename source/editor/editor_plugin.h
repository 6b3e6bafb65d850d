// The plug-in as the editor sees it: everything the editor reads from and sends to its instance, and
// nothing of the plug-in object's layout or of its format's framework base. The plug-in class
// implements it; the editor is compiled once against it, and tests hand the editor a fake of it.
//
// Threads: the editor calls these on its own thread, while the host's audio and main threads use the
// plug-in. Values, meters and display values are read without locks (each is written whole by the
// audio thread); the calls that change something say so.
#pragma once

#include <cstdint>

#include "plugin/tavix_params.h"

class SpectralAnalyzer;
namespace tavix {
class TavixSHM;
}
namespace tx {
class PresetManager;
struct Preset;
} // namespace tx

// The instance name's buffer: at most 63 bytes and a NUL.
inline constexpr int kInstanceNameSize = 64;

// The meters the audio thread computes while the editor is open.
struct EditorMeters {
    float inPeakDb = 0.0f;
    float outPeakDb = 0.0f;
    float gainChangeDb = 0.0f;
    float lufs = -70.0f;
};

// The engine's display values, updated once per analysis frame.
struct EngineDisplay {
    float centroidHz = 1000.0f;
    float rmsDb = -90.0f;
    float tiltDb = 0.0f;
    float gainDb = 0.0f;
    float pan = 0.0f;
    float crestDb = 12.0f;
    float transientDb = 0.0f;
};

class EditorPlugin {
public:
    // Parameters (index 0 .. kNumParams - 1; any other index reads 0 and sends nothing).
    // The current plain value.
    virtual double GetParamValue(int index) const = 0;
    // A plain value rounded to the parameter's step (when stepped) and clamped to its range.
    virtual double ConstrainParamValue(int index, double plain) const = 0;
    // The parameter's own normalisation of a plain value (stepped, clamped, shaped), clamped to 0..1.
    virtual double ParamToNormalized(int index, double plain) const = 0;
    // The normalised default, clamped to 0..1.
    virtual double GetParamDefaultNormalized(int index) const = 0;
    // One edit through the framework's edit path (SendParameterValueFromUI): the value is stored from
    // its normalised form, the host is told and the engine takes it. Nothing is published to the
    // link group: the editor publishes with PublishLinkParams. False when the framework refused it.
    virtual bool SendParamFromUI(int index, double normalized) = 0;
    // The user takes hold of a parameter, and lets go: the edits sent in between reach the host as one
    // gesture (the framework's BeginInformHostOfParamChangeFromUI / EndInformHostOfParamChangeFromUI).
    // A gesture opens once; a begin on an open one and an end on a closed one do nothing.
    virtual void BeginParamGesture(int index) = 0;
    virtual void EndParamGesture(int index) = 0;
    // Publishes the eight sound parameters to the link group when Link Params is on, with a single
    // attempt at the registry lock. False only when a publication was due and that attempt failed.
    virtual bool PublishLinkParams() = 0;

    // Meters, the engine's display values and the spectrum analyser with the flag that feeds it.
    virtual EditorMeters GetMeters() const = 0;
    virtual EngineDisplay GetEngineDisplay() const = 0;
    virtual SpectralAnalyzer& GetAnalyzer() = 0;
    virtual bool IsAnalyzerOn() const = 0;
    virtual void SetAnalyzerOn(bool on) = 0;

    // The instance name: a whole copy (never a half-renamed one), and renaming.
    virtual void GetInstanceName(char (&out)[kInstanceNameSize]) const = 0;
    virtual void SetInstanceName(const char* name) = 0;

    // Presets: the library, applying one (false when its link publication lost the lock attempt; each
    // applied value is told to the host, inside the editor's gesture on it when one is open) and the
    // eight sound parameters' plain values in sound-parameter order.
    virtual tx::PresetManager& GetPresetManager() = 0;
    virtual bool ApplyPreset(const tx::Preset& preset) = 0;
    virtual void SnapshotSoundParams(double* out) const = 0;

    // The instance's registry handle (owned by its engine).
    virtual tavix::TavixSHM& GetRegistry() = 0;
    // Asks for the registry's periodic work on the host's main thread (registering again, looking at
    // the segment); the editor's poll asks while it runs, for hosts whose main thread nothing else
    // wakes. Never waits.
    virtual void RequestRegistryUpkeep() = 0;

    // The saved editor size (what the next opening and the state chunk use), the framework's request
    // to the host for a new size, and asking the host to mark the project as changed.
    virtual void GetSavedEditorSize(int& width, int& height) const = 0;
    virtual void SetSavedEditorSize(int width, int height) = 0;
    virtual bool EditorResizeFromUI(int width, int height, bool needsPlatformResize) = 0;
    virtual void MarkHostDirty() = 0;

protected:
    ~EditorPlugin() = default;
};
