/*
 * Implements the plug-in object. The constructor declares the parameters, host programs and a
 * numbered default name, then copies every parameter into the engine before registering in the
 * registry and preparing the engine. Afterwards, parameter changes, presets and editor sends all
 * reach the engine through routeParam, which turns percentages into fractions. The instance name
 * is shared with the editor and the registry slot and is always copied under mNameMutex. Sizes,
 * meters and flags cross threads as relaxed atomics.
 */
#include "plugin/tavix_plugin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "flock/flock_registry.h"

// Starts at 0 and only grows in the shown code, so the first instance is named Tavix #1 and later
// ones count up.
std::atomic<std::int32_t> Tavix::sInstanceCounter{0};

namespace {

// The length of the longest prefix of `text` of at most `maxBytes` bytes that ends at a UTF-8
// character boundary (the whole text when it is shorter).
std::size_t utf8Prefix(const char* text, std::size_t maxBytes) {
    std::size_t n = ::strnlen(text, maxBytes);
    // n < maxBytes, or a terminator at text[n], means the whole text fits. Otherwise the byte at n
    // is read, so the text must be readable there. Example: "ab€" (61 62 E2 82 AC) with maxBytes 4
    // gives n = 4 and text[4] = 0x82, a continuation byte, so n steps back to 3, where E2 starts
    // the character, giving "ab".
    if (n < maxBytes || text[n] == '\0') return n;
    // text[n] is the first byte left out: a continuation byte there means its character would be
    // split, so the cut moves back to that character's first byte (at most three bytes back).
    for (int step = 0; step < 3 && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0u) == 0x80u; ++step)
        --n;
    // At most three steps back suffice, since a UTF-8 character is at most four bytes.
    return n;
}

} // namespace

// A fresh record on each call; "2-2" declares two inputs and two outputs, and plugDoesChunks lets
// SerializeState and UnserializeState carry the state.
iplug::Config MakeTavixConfig() {
    iplug::Config c;
    c.nParams = kNumParams;
    c.nPresets = kNumPrograms;
    c.channelIOStr = "2-2";
    c.pluginName = "Tavix";
    c.productName = "Tavix";
    c.mfrName = "VornAudio";
    c.vendorVersion = 0x00010002;
    c.uniqueID = iplug::FourCC("Vtav");
    c.mfrID = iplug::FourCC("Vorn");
    c.latency = 0;
    c.plugDoesMidiIn = false;
    c.plugDoesMidiOut = false;
    c.plugDoesMPE = false;
    c.plugDoesChunks = true;
    c.plugType = iplug::kEffect;
    c.plugHasUI = kTavixHasEditor;
    c.plugWidth = kEditorDesignWidth;
    c.plugHeight = kEditorDesignHeight;
    c.plugMinWidth = 320;
    c.plugMinHeight = 200;
    c.plugMaxWidth = 2880;
    c.plugMaxHeight = 1800;
    c.plugHostResize = true;
    c.bundleID = "";
    c.appGroupID = "";
    return c;
}

Tavix::Tavix(const iplug::InstanceInfo& info) : TavixPluginBase(info, MakeTavixConfig()) {
    // Parameters, in index order.
    for (int i = 0; i < kNumParams; ++i)
        InitTavixParam(i, *GetParam(i));

    // Host programs: parameters 0..5 named, the rest at their defaults.
    MakePresetFromNamedParams("Subtle", 6, kIntensity, 100.0, kSeparation, 100.0, kAlignment, 20.0, kCohesion,
                              50.0, kPanSpread, 30.0, kReactivity, 50.0);
    MakePresetFromNamedParams("Wild", 6, kIntensity, 220.0, kSeparation, 100.0, kAlignment, 45.0, kCohesion,
                              65.0, kPanSpread, 55.0, kReactivity, 70.0);
    MakePresetFromNamedParams("Spectral Only", 6, kIntensity, 100.0, kSeparation, 100.0, kAlignment, 0.0,
                              kCohesion, 60.0, kPanSpread, 0.0, kReactivity, 50.0);
    MakePresetFromNamedParams("Spatial Only", 6, kIntensity, 100.0, kSeparation, 0.0, kAlignment, 0.0,
                              kCohesion, 0.0, kPanSpread, 60.0, kReactivity, 50.0);

    // fetch_add returns the count before this construction, so the name gets number and the engine
    // gets number - 1, starting at 0.
    const int number = sInstanceCounter.fetch_add(1) + 1;
    {
        std::lock_guard<std::mutex> lock(mNameMutex);
        std::snprintf(mInstanceName, sizeof mInstanceName, "Tavix #%d", number);
    }

    SetTailSize(2147483647);
    // Runs after every InitTavixParam, so each engine field starts at its parameter's default
    // before registration and prepare use the engine.
    pushParamsToEngine();
    mEngine.instanceNumber = number - 1;
    registerInRegistry();
    mEngine.prepare(44100.0);

    mPresetMgr.LoadFactoryPresets();
    {
        std::lock_guard<std::recursive_mutex> lock(mPresetMgr.mutex);
        // Taken after the factory load and before the user scan, so it counts only what the
        // factory load left.
        mPresetMgr.factoryCount = static_cast<std::int32_t>(mPresetMgr.presets.size());
    }
    mPresetMgr.ScanUserPresets(tx::kTxParamNames);
    {
        std::lock_guard<std::recursive_mutex> lock(mPresetMgr.mutex);
        // Selects the first preset in the list.
        mPresetMgr.current = 0;
    }
    // Starts unmodified whatever the steps above left in the flag.
    mPresetMgr.modified.exchange(false);
}

Tavix::~Tavix() {
    // The open flag drops before the editor is released, in the same order as closeEditor.
    mEditorOpen.store(false);
    // The editor goes before any member it reads.
    mUI.reset();
}

void Tavix::closeEditor() {
    mEditorOpen.store(false);
    mUI.reset();
    // An editor closed in the middle of a drag, or cut off from the plug-in, leaves no gesture open.
    EndOpenGesturesFromUI();
}

void Tavix::OnParentWindowResize(int width, int height) {
    // A zero or negative size from the host is ignored.
    if (width > 0 && height > 0) SetEditorSize(width, height);
}

void Tavix::routeParam(int index, double v) {
    tavix::TavixEngine& e = mEngine;
    // Example: Intensity 250 becomes 2.5f; switches instead compare the plain value with 0.5.
    const float percent = static_cast<float>(v) * 0.01f;
    switch (index) {
    case kIntensity:
        e.intensity = percent;
        break;
    case kSeparation:
        e.separation = percent;
        break;
    case kAlignment:
        e.alignment = percent;
        break;
    case kCohesion:
        e.cohesion = percent;
        break;
    case kPanSpread:
        e.panSpread = percent;
        break;
    case kReactivity:
        e.reactivity = percent;
        break;
    case kPinCenter:
        e.pinCenter = v >= 0.5;
        break;
    case kLinkSlot: {
        // Truncated toward zero: 2.7 stores 2, zero and negatives store 0, and the 4e9 cap keeps
        // the cast to uint32 in range.
        const double t = std::trunc(v);
        e.shm.linkSlot.store(t > 0.0 ? static_cast<std::uint32_t>(std::min(t, 4.0e9)) : 0u,
                             std::memory_order_relaxed);
        break;
    }
    case kBypass:
        // Any nonzero integer part bypasses: 0.9 leaves it off, 1.0 turns it on.
        e.bypass = std::trunc(v) != 0.0;
        break;
    case kLinkParams: {
        const bool on = v >= 0.5;
        e.linkParams = on;
        // The flag is kept both in the engine field and in the shared-memory handle as 1 or 0.
        e.shm.linkParamsFlag.store(on ? 1u : 0u, std::memory_order_relaxed);
        break;
    }
    case kCrest:
        e.crest = percent;
        break;
    case kCrestSpread:
        e.crestSpread = percent;
        break;
    default:
        break;
    }
}

void Tavix::OnParamChange(int index) {
    const iplug::IParam* p = GetParam(index);
    // A missing parameter or an index outside 0..kNumParams - 1 changes nothing.
    if (!p || index < 0 || index >= kNumParams) return;
    routeParam(index, p->Value());
    // Pin Center, Link Slot, Bypass and Link Params never mark the preset modified.
    if (isSoundParam(index)) mPresetMgr.modified.store(true, std::memory_order_relaxed);
}

void Tavix::OnParamChange(int index, iplug::EParamSource source, int /*sampleOffset*/) {
    OnParamChange(index);
    // Only sound-parameter edits from the UI source publish; host automation does not, nor do
    // edits arriving while SendParamFromUI runs.
    if (source == iplug::kUI && isSoundParam(index) && !mEditorSendInProgress.load(std::memory_order_relaxed))
        mEngine.publishLinkParamsIfEnabled();
}

void Tavix::pushParamsToEngine() {
    for (int i = 0; i < kNumParams; ++i) {
        if (const iplug::IParam* p = GetParam(i)) routeParam(i, p->Value());
    }
}

void Tavix::SnapshotSoundParams(double* out) const {
    // out must hold kNumSoundParams doubles; out[6] is Crest and out[7] Crest Spread, following
    // kParamMap.
    for (int i = 0; i < kNumSoundParams; ++i)
        out[i] = GetParam(kParamMap[i])->Value();
}

bool Tavix::ApplyPreset(const tx::Preset& preset) {
    // A preset with fewer than eight values changes only the leading ones in sound-parameter
    // order; extra values are ignored.
    const int count = std::min<int>(static_cast<int>(preset.values.size()), kNumSoundParams);
    for (int i = 0; i < count; ++i) {
        const int index = kParamMap[i];
        iplug::IParam* p = GetParam(index);
        // Plain units: Intensity 400 would be constrained to 300 and normalised to 1.0 before it
        // is set.
        const double v = preset.values[i];
        if (!std::isfinite(v)) continue; // a damaged value leaves the parameter as it is
        // Stored the way a value given in normalised form is.
        p->SetNormalized(std::clamp(p->ToNormalized(p->Constrain(v)), 0.0, 1.0));
        // Called directly, since OnParamChange is bypassed: the engine still gets the value
        // without the modified flag being set.
        routeParam(index, p->Value());
        InformHostOfParamChange(index, p->GetNormalized());
    }
    // One publication for the whole preset, not one per value.
    const bool published = mEngine.publishLinkParamsIfEnabled();
    // Cleared after the values, so the preset just applied counts as unmodified.
    mPresetMgr.modified.store(false, std::memory_order_relaxed);
    QueueHostNotification({iplug::EHostNotification::kDirty});
    return published;
}

void Tavix::SetInstanceName(const char* name) {
    // A null name changes nothing and marks nothing dirty.
    if (!name) return;
    {
        std::lock_guard<std::mutex> lock(mNameMutex);
        // A zeroed buffer leaves every byte after the cut at zero, so the stored name is always
        // terminated; a longer name keeps at most kInstanceNameSize - 1 bytes.
        char fresh[kInstanceNameSize] = {};
        std::memcpy(fresh, name, utf8Prefix(name, kInstanceNameSize - 1));
        std::memcpy(mInstanceName, fresh, sizeof fresh);
    }
    mHasCustomName.store(true, std::memory_order_relaxed);
    writeNameToSlot();
    // The name is part of the saved state.
    QueueHostNotification({iplug::EHostNotification::kDirty});
}

void Tavix::GetInstanceName(char (&out)[kInstanceNameSize]) const {
    std::lock_guard<std::mutex> lock(mNameMutex);
    std::memcpy(out, mInstanceName, sizeof out);
    // Terminated again after the copy, so out is always a C string.
    out[kInstanceNameSize - 1] = '\0';
}

void Tavix::writeNameToSlot() {
    char name[kInstanceNameSize];
    // Copies under the lock, then cuts and writes the slot without holding it.
    GetInstanceName(name);
    // The slot keeps 39 bytes: cut where no character is split.
    name[utf8Prefix(name, tavix::kSlotNameSize - 1)] = '\0';
    mEngine.shm.writeSlotName(name);
}

bool Tavix::ConstrainEditorResize(int& width, int& height) const {
    // The height follows the width at the design ratio; the proposed height only takes part in the answer.
    const int w = std::clamp(width, kMinEditorWidth, kMaxEditorWidth);
    const int h = editorHeightForWidth(w);
    // True only when the host's proposal needed no change; e.g. a width above kMaxEditorWidth is
    // clamped and the answer is false.
    const bool unchanged = w == width && h == height;
    width = w;
    height = h;
    return unchanged;
}

// ---------------------------------------------------------------------------------------------------
// What the editor uses

double Tavix::GetParamValue(int index) const {
    // Each editor accessor answers 0 for an index that has no parameter.
    const iplug::IParam* p = GetParam(index);
    return p ? p->Value() : 0.0;
}

double Tavix::ConstrainParamValue(int index, double plain) const {
    const iplug::IParam* p = GetParam(index);
    return p ? p->Constrain(plain) : 0.0;
}

double Tavix::ParamToNormalized(int index, double plain) const {
    const iplug::IParam* p = GetParam(index);
    // Clamped so a plain value outside the range still maps into 0..1.
    return p ? std::clamp(p->ToNormalized(plain), 0.0, 1.0) : 0.0;
}

double Tavix::GetParamDefaultNormalized(int index) const {
    const iplug::IParam* p = GetParam(index);
    // GetDefault(true) gives the default in normalised form, clamped to 0..1.
    return p ? std::clamp(p->GetDefault(true), 0.0, 1.0) : 0.0;
}

bool Tavix::SendParamFromUI(int index, double normalized) {
    // Set before and cleared after the send, so only OnParamChange calls made during
    // SendParameterValueFromUI see it.
    mEditorSendInProgress.store(true, std::memory_order_relaxed);
    const bool sent = SendParameterValueFromUI(index, normalized);
    mEditorSendInProgress.store(false, std::memory_order_relaxed);
    return sent;
}

bool Tavix::PublishLinkParams() {
    return mEngine.publishLinkParamsIfEnabled();
}

EditorMeters Tavix::GetMeters() const {
    EditorMeters m;
    // Each field is a separate relaxed load, so the values may come from different audio blocks.
    m.inPeakDb = mInPeakDb.load(std::memory_order_relaxed);
    m.outPeakDb = mOutPeakDb.load(std::memory_order_relaxed);
    m.gainChangeDb = mGainChangeDb.load(std::memory_order_relaxed);
    m.lufs = mLoudness.loudness();
    return m;
}

EngineDisplay Tavix::GetEngineDisplay() const {
    EngineDisplay d;
    d.centroidHz = mEngine.displayCentroidHz;
    d.rmsDb = mEngine.displayRmsDb;
    d.tiltDb = mEngine.displayTiltDb;
    d.gainDb = mEngine.displayGainDb;
    d.pan = mEngine.displayPan;
    d.crestDb = mEngine.displayCrestDb;
    d.transientDb = mEngine.displayTransientDb;
    return d;
}

void Tavix::GetSavedEditorSize(int& width, int& height) const {
    width = mEditorWidth.load(std::memory_order_relaxed);
    height = mEditorHeight.load(std::memory_order_relaxed);
}

void Tavix::SetSavedEditorSize(int width, int height) {
    // Stored unchecked; SerializeState writes the design size instead when either value lies
    // outside 100..8000.
    mEditorWidth.store(width, std::memory_order_relaxed);
    mEditorHeight.store(height, std::memory_order_relaxed);
}

bool Tavix::EditorResizeFromUI(int width, int height, bool needsPlatformResize) {
    return TavixPluginBase::EditorResizeFromUI(width, height, needsPlatformResize);
}

void Tavix::MarkHostDirty() {
    QueueHostNotification({iplug::EHostNotification::kDirty});
}
