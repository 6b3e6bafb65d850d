// User preset files: the preset folder, the file-name sanitiser, scanning, loading, saving and deleting.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/os/app_data.h"
#include "platform/os/file_claim.h"
#include "presets/preset_format.h"
#include "presets/preset_manager.h"

namespace tx {

namespace {

constexpr std::size_t kMaxFileNameBytes = 64;
// How many numbered file names a save tries when the name's own file holds another preset.
constexpr int kMaxFileNameNumber = 999;

// The length of the longest prefix of `text` of at most `maxBytes` bytes that does not split a UTF-8
// character: a cut before a continuation byte moves back to the first byte of its character.
std::size_t utf8PrefixLength(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    std::size_t n = maxBytes;
    for (int step = 0; step < 3 && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0u) == 0x80u; ++step)
        --n;
    return n;
}

// The file name (without extension) numbered `number`: the name itself for 1, else the name cut so
// that " (number)" fits within the byte limit, followed by that.
std::string numberedFileName(const std::string& fileName, int number) {
    if (number <= 1) return fileName;
    const std::string suffix = " (" + std::to_string(number) + ")";
    return fileName.substr(0, utf8PrefixLength(fileName, kMaxFileNameBytes - suffix.size())) + suffix;
}

bool isUnsafeInFileName(unsigned char c) {
    switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
        return true;
    default:
        return false;
    }
}

} // namespace

std::string PresetManager::GetPresetFolder() const {
    const std::string appData = platform::appDataFolder();
    if (appData.empty()) return {};
    const char sep = platform::kPathSeparator;
    return appData + sep + "VornAudio" + sep + (productName != nullptr ? productName : "") + sep + "Presets";
}

std::string PresetManager::SanitizeFileName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) continue;
        out.push_back(c);
    }
    out.resize(utf8PrefixLength(out, kMaxFileNameBytes));
    for (char& c : out)
        if (isUnsafeInFileName(static_cast<unsigned char>(c))) c = '_';
    return out;
}

Preset PresetManager::defaultUserPreset() const {
    Preset preset;
    preset.category = "User";
    const std::size_t count = static_cast<std::size_t>(paramCount > 0 ? paramCount : 0);
    if (factoryCount > 0 && !presets.empty() && presets.front().values.size() == count)
        preset.values = presets.front().values;
    else
        preset.values.assign(count, 0.0);
    return preset;
}

void PresetManager::LoadPresetFile(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    std::string text;
    if (!platform::readRegularFile(path, kMaxPresetFileBytes, text)) return;
    Preset preset = defaultUserPreset();
    if (!parsePresetFileText(text, paramNames, paramCount, preset)) return;
    if (preset.name.empty()) return;
    preset.filePath = path;
    presets.push_back(std::move(preset));
}

void PresetManager::ScanUserPresets(const char* const* names) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (names != nullptr) paramNames = names;

    std::string remembered;
    if (current >= 0 && static_cast<std::size_t>(current) < presets.size())
        remembered = presets[static_cast<std::size_t>(current)].name;

    const std::size_t keep = static_cast<std::size_t>(std::max<std::int32_t>(factoryCount, 0));
    if (presets.size() > keep) presets.resize(keep);

    const std::string folder = GetPresetFolder();
    if (folder.empty()) return;
    const std::vector<std::string> files = platform::listFilesWithExtension(folder, extension);
    if (files.empty()) return;
    for (const std::string& file : files)
        LoadPresetFile(folder + platform::kPathSeparator + file);

    if (!remembered.empty() && !presets.empty()) {
        for (std::size_t i = 0; i < presets.size(); ++i) {
            if (presets[i].name == remembered) {
                current = static_cast<std::int32_t>(i);
                return;
            }
        }
    }
    if (current < 0 || static_cast<std::size_t>(current) >= presets.size()) current = 0;
}

bool PresetManager::SaveUserPreset(const char* name, const double* values, int count,
                                   const char* const* names) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (name == nullptr || values == nullptr || names == nullptr) return false;

    const std::string folder = GetPresetFolder();
    if (folder.empty()) return false;
    platform::makeDirectories(folder);

    const std::string fileName = SanitizeFileName(name);
    if (fileName.empty()) return false;
    const std::string storedName = presetNameForFile(name);

    const std::string text = buildPresetFileText(productName, storedName, values, count, names, paramCount);
    const std::string temporary =
        platform::writeTemporaryFile(folder + platform::kPathSeparator + fileName + "." + extension, text);
    if (temporary.empty()) return false;

    // The name's file, unless it holds another preset (two names that sanitise alike): then the first
    // numbered name of the same form that is free or holds this preset. A free name is claimed in one
    // step that never replaces anything, so that another instance saving a name that sanitises alike at
    // the same moment takes the next free one instead of replacing this file; only a file that holds
    // this very preset is replaced.
    std::string path;
    bool failed = false;
    for (int number = 1; number <= kMaxFileNameNumber && path.empty() && !failed; ++number) {
        const std::string candidate =
            folder + platform::kPathSeparator + numberedFileName(fileName, number) + "." + extension;
        switch (platform::claimFileName(temporary, candidate)) {
        case platform::FileClaim::kClaimed:
            path = candidate;
            break;
        case platform::FileClaim::kTaken:
            if (fileHoldsPreset(candidate, storedName)) {
                if (platform::replaceFileWith(temporary, candidate))
                    path = candidate;
                else
                    failed = true;
            }
            break;
        case platform::FileClaim::kFailed:
            failed = true;
            break;
        }
    }
    if (path.empty()) {
        platform::removeFile(temporary);
        return false;
    }

    ScanUserPresets(names);

    // The preset read back from the file just written; failing that (another instance replaced the file
    // in the meantime), the first user preset of that name.
    int found = -1;
    for (std::size_t i = 0; i < presets.size() && found < 0; ++i)
        if (!presets[i].isFactory && presets[i].filePath == path && presets[i].name == storedName)
            found = static_cast<int>(i);
    for (std::size_t i = 0; i < presets.size() && found < 0; ++i)
        if (!presets[i].isFactory && presets[i].name == storedName) found = static_cast<int>(i);
    if (found >= 0) {
        current = found;
        modified.exchange(false);
    }
    return true;
}

bool PresetManager::fileHoldsPreset(const std::string& path, const std::string& name) const {
    std::string text;
    if (!platform::readRegularFile(path, kMaxPresetFileBytes, text)) return false;
    Preset onDisk = defaultUserPreset();
    return parsePresetFileText(text, paramNames, paramCount, onDisk) && onDisk.name == name;
}

void PresetManager::DeleteUserPreset(int index) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= presets.size()) return;
    const Preset& preset = presets[static_cast<std::size_t>(index)];
    if (preset.isFactory || preset.filePath.empty()) return;
    if (GetPresetFolder().empty()) return;

    // Remove the file only while it still holds this preset: another instance may have replaced it with
    // a preset of another name since the list was read.
    if (!fileHoldsPreset(preset.filePath, preset.name)) return;
    if (!platform::removeFile(preset.filePath)) return;

    ScanUserPresets(nullptr);
    if (current < 0 || static_cast<std::size_t>(current) >= presets.size()) current = 0;
    modified.exchange(false);
}

} // namespace tx
