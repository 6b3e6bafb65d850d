/*
 * Keeps the in-memory preset list, the cursor and the modified flag. Every method takes the
 * recursive mutex, so methods that call one another (TavixPresetMgr::LoadFactoryPresets into
 * AddFactory, SaveUserPreset into ScanUserPresets) can lock it again. Factory presets come first
 * and factoryCount marks where they end; ScanUserPresets cuts the list back to that count and
 * appends user presets after it. Choosing a preset by index, Prev or Next clears modified.
 */
#include "presets/preset_manager.h"

#include <cstdint>

namespace tx {

void PresetManager::LoadFactoryPresets() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // This drops the user presets as well and leaves current unchanged, so ScanUserPresets has to
    // run afterwards to restore them and repair the cursor.
    presets.clear();
}

void PresetManager::AddFactory(const char* name, const char* category, std::initializer_list<double> values) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    Preset preset;
    preset.name = name != nullptr ? name : "";
    preset.category = category != nullptr ? category : "";
    preset.values.assign(values.begin(), values.end());
    // Shorter lists are padded with 0.0 to paramCount; longer ones keep every value.
    if (preset.values.size() < static_cast<std::size_t>(paramCount > 0 ? paramCount : 0))
        preset.values.resize(static_cast<std::size_t>(paramCount), 0.0);
    preset.isFactory = true;
    presets.push_back(std::move(preset));
}

int PresetManager::GetCurrentIndex() const {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return current;
}

const char* PresetManager::GetCurrentName() const {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // The literal stays valid forever; a name from the list is valid only until the list next
    // changes.
    if (current < 0 || static_cast<std::size_t>(current) >= presets.size()) return "Init";
    return presets[static_cast<std::size_t>(current)].name.c_str();
}

Preset PresetManager::GetPreset(int index) const {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= presets.size()) return Preset{};
    // A copy, so the caller may keep it after the lock is released.
    return presets[static_cast<std::size_t>(index)];
}

std::vector<PresetManager::CategoryInfo> PresetManager::BuildCategoryList() const {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    std::vector<CategoryInfo> categories;
    // Categories are found by linear search, which keeps the order of first appearance: the Tavix
    // factory list gives Init [0], Flock [1,2], Tonal [3], Spatial [4], then User with the scanned
    // presets.
    for (std::size_t i = 0; i < presets.size(); ++i) {
        CategoryInfo* found = nullptr;
        for (CategoryInfo& info : categories) {
            if (info.name == presets[i].category) {
                found = &info;
                break;
            }
        }
        if (found == nullptr) {
            categories.push_back(CategoryInfo{presets[i].category, {static_cast<int>(i)}});
        } else {
            found->presetIndices.push_back(static_cast<int>(i));
        }
    }
    return categories;
}

namespace {

// (current + step) modulo n, taken in 64 bits so that a cursor far beyond the end cannot overflow,
// and brought into 0..n-1.
std::int32_t wrapIndex(std::int32_t current, std::int64_t step, std::int64_t n) {
    // C++ % truncates toward zero, so a negative sum leaves a negative remainder: current -3, step
    // 1, n 5 gives -2, brought up to 3.
    const std::int64_t r = (static_cast<std::int64_t>(current) + step) % n;
    return static_cast<std::int32_t>(r < 0 ? r + n : r);
}

} // namespace

void PresetManager::PrevPreset() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const std::int64_t n = static_cast<std::int64_t>(presets.size());
    if (n == 0) return;
    // A step of n-1 is one step back without a negative step: current 0, n 5 gives 4, and a stale
    // cursor of 7 gives (7+4)%5 = 1.
    current = wrapIndex(current, n - 1, n);
    modified.exchange(false);
}

void PresetManager::NextPreset() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    const std::int64_t n = static_cast<std::int64_t>(presets.size());
    if (n == 0) return;
    current = wrapIndex(current, 1, n);
    modified.exchange(false);
}

void PresetManager::SetCurrentIndex(int index) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    // An index outside the list changes neither the cursor nor the modified flag.
    if (index < 0 || static_cast<std::size_t>(index) >= presets.size()) return;
    current = index;
    modified.exchange(false);
}

void TavixPresetMgr::LoadFactoryPresets() {
    // The base method and each AddFactory lock this recursive mutex again on the same thread.
    std::lock_guard<std::recursive_mutex> lock(mutex);
    PresetManager::LoadFactoryPresets();
    // Each list carries eight values in the order of kTxParamNames; the first preset's values also
    // serve as defaults for keys a user preset file lacks.
    AddFactory("Init", "Init", {100, 100, 20, 50, 30, 50, 0, 0});
    AddFactory("Subtle", "Flock", {100, 100, 20, 50, 30, 50, 0, 0});
    AddFactory("Wild", "Flock", {220, 100, 45, 65, 55, 70, 0, 0});
    AddFactory("Spectral Only", "Tonal", {100, 100, 0, 60, 0, 50, 0, 0});
    AddFactory("Spatial Only", "Spatial", {100, 0, 0, 0, 60, 50, 0, 0});
    // The count ScanUserPresets keeps when it drops the user presets before rescanning.
    factoryCount = static_cast<std::int32_t>(presets.size());
}

} // namespace tx
