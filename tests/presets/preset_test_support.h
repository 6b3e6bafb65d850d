// A private data folder for preset tests: a fresh temporary directory that is the application-data
// folder of the code under test while the object lives (redirectAppData), so that no test ever
// touches the real user's presets.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/app_data.h"
#include "support/test_env.h"

namespace tavix::test {

// Remembers an environment variable and puts it back on destruction.
class EnvRestore {
public:
    explicit EnvRestore(const char* name) : mName(name), mValue(getEnv(name)) {}
    ~EnvRestore() {
        if (mValue)
            setEnv(mName, *mValue);
        else
            unsetEnv(mName);
    }
    EnvRestore(const EnvRestore&) = delete;
    EnvRestore& operator=(const EnvRestore&) = delete;

private:
    const char* mName;
    std::optional<std::string> mValue;
};

class TempDataHome {
public:
    TempDataHome() : mRoot(makeTempFolder("tavix_presets_")) { redirectAppData(mRoot); }
    ~TempDataHome() {
        redirectAppData("");
        std::error_code ec;
        std::filesystem::remove_all(u8path(mRoot), ec);
    }
    TempDataHome(const TempDataHome&) = delete;
    TempDataHome& operator=(const TempDataHome&) = delete;

    const std::string& root() const { return mRoot; }
    // As the library builds it, with the platform's separators.
    std::string presetFolder() const {
        const char sep = platform::kPathSeparator;
        return mRoot + sep + "VornAudio" + sep + "Tavix" + sep + "Presets";
    }
    std::string path(const std::string& fileName) const {
        return presetFolder() + platform::kPathSeparator + fileName;
    }

    void writeFile(const std::string& fileName, const std::string& bytes) const {
        std::filesystem::create_directories(u8path(presetFolder()));
        std::ofstream out(u8path(path(fileName)), std::ios::binary | std::ios::trunc);
        out << bytes;
        ASSERT_TRUE(out.good()) << fileName;
    }

    std::string readFile(const std::string& fileName) const {
        std::ifstream in(u8path(path(fileName)), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool exists(const std::string& fileName) const {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(u8path(path(fileName)), ec));
    }

    // Every entry of the preset folder, sorted; empty when the folder does not exist.
    std::vector<std::string> fileNames() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(u8path(presetFolder()), ec))
            names.push_back(u8string(entry.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    EnvRestore mXdg{"XDG_DATA_HOME"};
    std::string mRoot;
};

} // namespace tavix::test
