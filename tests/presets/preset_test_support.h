// A private data folder for preset tests: a fresh temporary directory that XDG_DATA_HOME points at
// while the object lives, so that no test ever touches the real user's presets.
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
#include <unistd.h>

namespace tavix::test {

// Remembers an environment variable and puts it back on destruction.
class EnvRestore {
public:
    explicit EnvRestore(const char* name) : mName(name) {
        if (const char* value = std::getenv(name)) mValue = value;
    }
    ~EnvRestore() {
        if (mValue)
            ::setenv(mName, mValue->c_str(), 1);
        else
            ::unsetenv(mName);
    }
    EnvRestore(const EnvRestore&) = delete;
    EnvRestore& operator=(const EnvRestore&) = delete;

private:
    const char* mName;
    std::optional<std::string> mValue;
};

class TempDataHome {
public:
    TempDataHome() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/tavix_presets_XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        mRoot = buffer.data();
        ::setenv("XDG_DATA_HOME", mRoot.c_str(), 1);
    }
    ~TempDataHome() {
        std::error_code ec;
        std::filesystem::remove_all(mRoot, ec);
    }
    TempDataHome(const TempDataHome&) = delete;
    TempDataHome& operator=(const TempDataHome&) = delete;

    const std::string& root() const { return mRoot; }
    std::string presetFolder() const { return mRoot + "/VornAudio/Tavix/Presets"; }
    std::string path(const std::string& fileName) const { return presetFolder() + "/" + fileName; }

    void writeFile(const std::string& fileName, const std::string& bytes) const {
        std::filesystem::create_directories(presetFolder());
        std::ofstream out(path(fileName), std::ios::binary | std::ios::trunc);
        out << bytes;
        ASSERT_TRUE(out.good()) << fileName;
    }

    std::string readFile(const std::string& fileName) const {
        std::ifstream in(path(fileName), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool exists(const std::string& fileName) const {
        std::error_code ec;
        return std::filesystem::exists(std::filesystem::symlink_status(path(fileName), ec));
    }

    // Every entry of the preset folder, sorted; empty when the folder does not exist.
    std::vector<std::string> fileNames() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(presetFolder(), ec))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    EnvRestore mXdg{"XDG_DATA_HOME"};
    std::string mRoot;
};

} // namespace tavix::test
