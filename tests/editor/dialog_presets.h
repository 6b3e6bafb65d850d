// Preset libraries for the overlays' tests: the five factory presets, and user presets held in the
// list only (without a file).
#pragma once

#include <string>

#include "presets/preset_manager.h"

namespace editor_test {

inline void addFactoryPresets(tx::PresetManager& presets) {
    presets.AddFactory("Init", "Init", {100, 100, 20, 50, 30, 50, 0, 0});
    presets.AddFactory("Subtle", "Flock", {100, 100, 20, 50, 30, 50, 0, 0});
    presets.AddFactory("Wild", "Flock", {220, 100, 45, 65, 55, 70, 0, 0});
    presets.AddFactory("Spectral Only", "Tonal", {100, 100, 0, 60, 0, 50, 0, 0});
    presets.AddFactory("Spatial Only", "Spatial", {100, 0, 0, 0, 60, 50, 0, 0});
    presets.factoryCount = 5;
}

inline void addUserPreset(tx::PresetManager& presets, const std::string& name, double intensity = 150.0) {
    tx::Preset preset;
    preset.name = name;
    preset.category = "User";
    preset.values = {intensity, 50, 50, 50, 50, 50, 0, 0};
    presets.presets.push_back(preset);
}

} // namespace editor_test
