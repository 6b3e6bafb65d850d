// What the tests need of the platform around them: environment variables, private folders, UTF-8
// file names, and the application-data folder the code under test sees (test_env_posix.cpp,
// test_env_win.cpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavix::test {

void setEnv(const char* name, const std::string& value);
void unsetEnv(const char* name);
std::optional<std::string> getEnv(const char* name);

// A new, empty folder under the system's temporary folder whose name starts with `prefix`; its UTF-8
// path. Throws std::runtime_error when none can be made.
std::string makeTempFolder(const std::string& prefix);

// File names are UTF-8 in the code under test; std::filesystem reads narrow strings in the system's
// code page on Windows.
inline std::filesystem::path u8path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}
inline std::string u8string(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

// Makes `folder` the application-data folder of the code under test (XDG_DATA_HOME on Linux, which a
// plug-in module loaded into the test sees too; the platform layer's test seam on Windows, which
// reaches only the code linked into the test). An empty folder restores the user's own.
void redirectAppData(const std::string& folder);

} // namespace tavix::test
