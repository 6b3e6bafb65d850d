// A stand-in for the plug-in behind the editor's interface: the real parameter declarations, its own
// registry handle (on the test's private registry), and a record of every edit and publication. Its
// publication does what the engine's does: the eight sound parameters / 100 into the own group's
// record, with a single attempt at the registry lock, while Link Params is on.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <boost/interprocess/sync/scoped_lock.hpp>

#include "editor/analyzer.h"
#include "editor/editor_plugin.h"
#include "flock/flock_registry.h"
#include "platform/iplug/iparam.h"
#include "plugin/analyzer_rings.h"
#include "presets/preset_manager.h"

namespace editor_test {

// Implements EditorPlugin over a local IParam array: UI edits are stored in `sends` and `edits`,
// then applied. route() copies Link Slot and Link Params into the registry handle, and
// PublishLinkParams reads that handle to decide whether and where to write.
class FakePlugin final : public EditorPlugin {
public:
    // One accepted SendParamFromUI call: the parameter index and the normalized value exactly as
    // passed.
    struct Send {
        int index;
        double normalized;
    };
    // The capacity of both `sends` and `edits`. The counters go on counting past it, but entries
    // beyond it are not stored. After 300 sends, sendCount is 300 while only sends[0..255] hold
    // data.
    static constexpr int kMaxSends = 256;

    // Opens its registry handle unless told not to.
    explicit FakePlugin(bool openRegistry = true) {
        // Every parameter gets its declaration, range and default before any getter or setter can
        // read it.
        for (int i = 0; i < kNumParams; ++i)
            InitTavixParam(i, params[i]);
        // With openRegistry false the handle stays closed. PublishLinkParams then returns true
        // without writing, so the test runs without a registry.
        if (openRegistry) shm.open();
    }

    // Each getter answers 0.0 for an index outside 0..kNumParams-1 instead of reading past
    // `params`.
    double GetParamValue(int index) const override { return valid(index) ? params[index].Value() : 0.0; }
    double ConstrainParamValue(int index, double plain) const override {
        return valid(index) ? params[index].Constrain(plain) : 0.0;
    }
    double ParamToNormalized(int index, double plain) const override {
        return valid(index) ? params[index].ToNormalized(plain) : 0.0;
    }
    double GetParamDefaultNormalized(int index) const override {
        return valid(index) ? params[index].GetDefault(true) : 0.0;
    }
    bool SendParamFromUI(int index, double normalized) override {
        // A rejected call returns before anything is recorded. A NaN value or an index of -1
        // leaves sendCount, the edit log and the parameter untouched.
        if (!valid(index) || !std::isfinite(normalized)) return false;
        // The send is counted even when the array is full; only its storage is skipped.
        if (sendCount < kMaxSends) sends[static_cast<std::size_t>(sendCount)] = {index, normalized};
        ++sendCount;
        logEdit('V', index);
        params[index].SetNormalized(normalized);
        // Runs after SetNormalized, so the handle mirrors the value just set rather than the
        // previous one.
        route(index);
        return true;
    }
    void BeginParamGesture(int index) override { logEdit('B', index); }
    void EndParamGesture(int index) override { logEdit('E', index); }
    // Returns true whenever there is nothing to write: Link Params is off, the handle is closed,
    // there is no registry, or the group is out of range. It returns false only when the single
    // lock attempt fails. publishAttempts counts every call; publications counts only calls that
    // wrote.
    bool PublishLinkParams() override {
        ++publishAttempts;
        // Link Params counts as on from 0.5 upward, the same threshold route() uses for the
        // handle's flag.
        if (params[kLinkParams].Value() < 0.5) return true;
        tavix::FlockRegistry* reg = shm.registry();
        const std::uint32_t group = linkGroup();
        // A group at or beyond kNumLinkSlots would index past reg->groups, so it is treated as
        // nothing to publish.
        if (!shm.isOpen() || reg == nullptr || group >= static_cast<std::uint32_t>(tavix::kNumLinkSlots))
            return true;
        tavix::RegistryMutex mutex(&reg->mutex);
        tavix::RegistryLock lock(mutex, boost::interprocess::defer_lock);
        // One attempt without waiting. On failure the record and paramsVersion stay as they were,
        // and publications does not change.
        if (!tavix::TavixSHM::tryLockOnce(lock)) return false;
        tavix::LinkParamsRecord record;
        for (int i = 0; i < kNumSoundParams; ++i)
            record.params[i] = static_cast<float>(params[kLinkMap[i]].Value()) * 0.01f;
        tavix::seqGuardedWrite(reg->groups[group], record);
        // The version is raised by one only after the guarded write, so each successful
        // publication adds exactly one. atomic_ref makes the increment atomic on a plain field of
        // the shared registry.
        std::atomic_ref<std::uint64_t>(reg->groups[group].paramsVersion).fetch_add(1);
        ++publications;
        return true;
    }

    EditorMeters GetMeters() const override { return meters; }
    EngineDisplay GetEngineDisplay() const override { return display; }
    // `analyzer` is built from `rings` by its member initializer, so the dereference always finds
    // an object.
    SpectralAnalyzer& GetAnalyzer() override { return *analyzer; }
    bool IsAnalyzerOn() const override { return analyzerOn; }
    void SetAnalyzerOn(bool on) override { analyzerOn = on; }

    void GetInstanceName(char (&out)[kInstanceNameSize]) const override {
        // Copies the whole buffer including its terminator. SetInstanceName keeps the last byte
        // zero, so the copy is always terminated.
        std::memcpy(out, name, sizeof out);
    }
    void SetInstanceName(const char* text) override {
        std::memset(name, 0, sizeof name);
        // At most size - 1 bytes are copied after zeroing. Longer text is cut, and the final byte
        // stays 0.
        std::strncpy(name, text, sizeof name - 1);
    }

    tx::PresetManager& GetPresetManager() override { return presets; }
    // Sets as many sound parameters as the preset has values, up to kNumSoundParams, in kLinkMap
    // order. Missing values leave their parameters unchanged and extra values are ignored. The
    // result is the publication's result.
    bool ApplyPreset(const tx::Preset& preset) override {
        for (std::size_t i = 0; i < preset.values.size() && i < kNumSoundParams; ++i)
            params[kLinkMap[i]].Set(preset.values[i]);
        return PublishLinkParams();
    }
    void SnapshotSoundParams(double* out) const override {
        // `out` must have room for kNumSoundParams doubles. It receives plain values in kLinkMap
        // order.
        for (int i = 0; i < kNumSoundParams; ++i)
            out[i] = params[kLinkMap[i]].Value();
    }

    tavix::TavixSHM& GetRegistry() override { return shm; }
    // Only counted; tests read upkeepRequests.
    void RequestRegistryUpkeep() override { ++upkeepRequests; }

    void GetSavedEditorSize(int& width, int& height) const override {
        width = savedWidth;
        height = savedHeight;
    }
    void SetSavedEditorSize(int width, int height) override {
        savedWidth = width;
        savedHeight = height;
    }
    // Accepts any size and leaves savedWidth and savedHeight unchanged.
    bool EditorResizeFromUI(int, int, bool) override { return true; }
    void MarkHostDirty() override {}

    // What the tests set and read.
    void set(int index, double plain) {
        // Sets a plain value and routes it without recording a send or an edit, so test setup
        // never appears in editLog().
        params[index].Set(plain);
        route(index);
    }
    // Reads the handle's slot, which route() sets from Link Slot. set(kLinkSlot, 3.0) makes this
    // 3.
    std::uint32_t linkGroup() const { return shm.linkSlot.load(); }
    void clearRecord() {
        // Resets only the counters. Stored entries stay but are no longer read, because readers
        // stop at the counts. upkeepRequests is not reset.
        sendCount = 0;
        publishAttempts = 0;
        publications = 0;
        editCount = 0;
    }
    // The edit calls in order, each as "B<index>" (gesture begins), "V<index>" (a value) or
    // "E<index>" (gesture ends), joined by spaces.
    std::string editLog() const {
        // For a begun, changed and ended drag on parameter 4, the result is "B4 V4 E4". Entries
        // beyond kMaxSends are not in the log.
        std::string out;
        for (int i = 0; i < editCount && i < kMaxSends; ++i) {
            if (!out.empty()) out += ' ';
            out += edits[static_cast<std::size_t>(i)].kind;
            out += std::to_string(edits[static_cast<std::size_t>(i)].index);
        }
        return out;
    }

    // Public so tests can read and set parameters directly, bypassing the record.
    iplug::IParam params[kNumParams];
    tavix::TavixSHM shm;
    std::array<Send, kMaxSends> sends{};
    int sendCount = 0;
    struct Edit {
        char kind;
        int index;
    };
    std::array<Edit, kMaxSends> edits{};
    int editCount = 0;
    int publishAttempts = 0;
    int publications = 0;
    int upkeepRequests = 0;
    EditorMeters meters;
    EngineDisplay display;
    std::unique_ptr<AnalyzerRings> rings = std::make_unique<AnalyzerRings>();
    std::unique_ptr<SpectralAnalyzer> analyzer = std::make_unique<SpectralAnalyzer>(*rings);
    bool analyzerOn = false;
    // The instance name begins as "Fake", NUL-padded to kInstanceNameSize.
    char name[kInstanceNameSize] = "Fake";
    tx::PresetManager presets;
    // Start at 960 x 600 until SetSavedEditorSize changes them.
    int savedWidth = 960;
    int savedHeight = 600;

private:
    static bool valid(int index) { return index >= 0 && index < kNumParams; }
    void logEdit(char kind, int index) {
        // Like the send record: counted always, stored only within kMaxSends.
        if (editCount < kMaxSends) edits[static_cast<std::size_t>(editCount)] = {kind, index};
        ++editCount;
    }
    // The registry handle follows Link Slot and Link Params as the plug-in's routing keeps it.
    void route(int index) {
        const double v = params[index].Value();
        // The cast truncates, so a Link Slot value of 3.0 selects group 3.
        if (index == kLinkSlot) shm.linkSlot.store(static_cast<std::uint32_t>(v));
        // The flag is 1 for values of 0.5 and above and 0 otherwise.
        if (index == kLinkParams) shm.linkParamsFlag.store(v >= 0.5 ? 1u : 0u);
    }
};

} // namespace editor_test
