// File names are UTF-8 in the host on every platform. std::filesystem reads a narrow string in the
// system's own code page on Windows, so paths are made from and turned into UTF-8 explicitly.
#pragma once

#include <filesystem>
#include <string>

namespace tavix::host {

inline std::filesystem::path pathFromUtf8(const std::string& utf8) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

inline std::string utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

} // namespace tavix::host
