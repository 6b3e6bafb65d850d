// The preset library of one plug-in instance: the factory presets, the user presets read from the
// shared preset folder, the current-preset cursor and the modified flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace tx {

// Number of values a preset carries: the eight sound parameters.
inline constexpr int kTxParamCount = 8;

// Keys of the value lines of a preset file; entry i names Preset::values[i].
inline constexpr const char* kTxParamNames[kTxParamCount] = {
    "Intensity", "Separation", "Alignment",  "Cohesion",
    "PanSpread", "Reactivity", "CrestDrive", "CrestSpread",
};

struct Preset {
    std::string name;
    std::string category;
    // Sound parameters in the order of kTxParamNames, in parameter units.
    std::vector<double> values;
    bool isFactory = false;
    // The file this preset was read from (user presets only; never written to any file). A delete
    // removes exactly this file.
    std::string filePath;
};

class PresetManager {
public:
    struct CategoryInfo {
        std::string name;
        std::vector<int> presetIndices;
    };

    PresetManager() = default;
    PresetManager(const PresetManager&) = delete;
    PresetManager& operator=(const PresetManager&) = delete;

    // Empties the list; a product's library appends its factory presets and sets factoryCount.
    virtual void LoadFactoryPresets();

    // Appends a factory preset; the values are padded with 0.0 up to paramCount (never shortened).
    void AddFactory(const char* name, const char* category, std::initializer_list<double> values);

    int GetCurrentIndex() const;
    // Name of the current preset, or "Init" when the cursor lies outside the list. The text belongs to
    // the list and stays valid until the list next changes.
    const char* GetCurrentName() const;
    // Copy of the preset at `index`; the empty preset when the index lies outside the list.
    Preset GetPreset(int index) const;
    // Categories in the order of their first preset, each with its indices in ascending order.
    std::vector<CategoryInfo> BuildCategoryList() const;

    void PrevPreset();
    void NextPreset();
    void SetCurrentIndex(int index);

    // Rebuilds the user part of the list from the preset folder and re-selects the current preset by
    // name. A non-null key table is stored for this and later scans.
    void ScanUserPresets(const char* const* paramNames);
    // Reads one preset file and appends its preset when it names one.
    void LoadPresetFile(const std::string& path);
    // Writes a user preset file for `name`, rescans and makes the new preset current. False when nothing
    // was saved: no name, values or keys, no preset folder, a name without a file name, a write that
    // failed, or every one of the name's numbered file names holding another preset.
    bool SaveUserPreset(const char* name, const double* values, int count, const char* const* paramNames);
    // Removes the file of the user preset at `index` and rescans.
    void DeleteUserPreset(int index);

    // The preset folder, empty when no per-user data folder can be found. Looked up at every call.
    std::string GetPresetFolder() const;
    // The file name (without extension) under which a preset name is saved; empty when it has none.
    static std::string SanitizeFileName(const std::string& name);

    std::vector<Preset> presets;
    std::int32_t current = 0;
    std::int32_t factoryCount = 0;
    std::atomic<bool> modified{false};
    mutable std::recursive_mutex mutex;
    const char* productName = "Tavix";
    const char* extension = "txpreset";
    std::int32_t paramCount = kTxParamCount;
    const char* const* paramNames = nullptr;

private:
    // A user preset before its file is read: empty name, category "User", the first factory preset's
    // values when it carries exactly paramCount of them, else zeros.
    Preset defaultUserPreset() const;
    // True when the file at `path` is a preset file whose name line gives `name`.
    bool fileHoldsPreset(const std::string& path, const std::string& name) const;
};

class TavixPresetMgr final : public PresetManager {
public:
    void LoadFactoryPresets() override;
};

} // namespace tx
