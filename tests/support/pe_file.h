// What a Windows module file (PE32+) declares: the names it exports and the DLLs it imports from, read
// from its bytes as a loader reads them.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tavix::test {

struct PeModule {
    bool valid = false;
    bool dll = false;
    std::vector<std::string> exports; // exported names, in the export table's (sorted) order
    std::vector<std::string> imports; // DLL names, in the import table's order
};

inline PeModule readPeModule(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(file)),
                                       std::istreambuf_iterator<char>());
    PeModule m;
    const auto u16 = [&](std::size_t at) -> std::uint32_t {
        return at + 2 <= b.size() ? b[at] | b[at + 1] << 8 : 0;
    };
    const auto u32 = [&](std::size_t at) -> std::uint32_t {
        return at + 4 <= b.size() ? static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) |
                                        static_cast<std::uint32_t>(b[at + 3]) << 24
                                  : 0;
    };
    if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z') return m;
    const std::size_t pe = u32(0x3C);
    if (pe + 24 > b.size() || std::memcmp(&b[pe], "PE\0\0", 4) != 0) return m;
    const std::size_t coff = pe + 4;
    const std::uint32_t sections = u16(coff + 2);
    const std::uint32_t optionalSize = u16(coff + 16);
    m.dll = (u16(coff + 18) & 0x2000u) != 0;
    const std::size_t optional = coff + 20;
    if (u16(optional) != 0x20B) return m; // PE32+
    const std::size_t sectionTable = optional + optionalSize;
    // A relative virtual address as an offset into the file; 0 when no section holds it.
    const auto offsetOf = [&](std::uint32_t rva) -> std::size_t {
        for (std::uint32_t i = 0; i < sections; ++i) {
            const std::size_t s = sectionTable + 40u * i;
            const std::uint32_t va = u32(s + 12), size = u32(s + 8) ? u32(s + 8) : u32(s + 16),
                                raw = u32(s + 20);
            if (rva >= va && rva < va + size) return raw + (rva - va);
        }
        return 0;
    };
    const auto stringAt = [&](std::size_t at) {
        std::string text;
        while (at < b.size() && b[at] != 0)
            text.push_back(static_cast<char>(b[at++]));
        return text;
    };
    const std::size_t directories = optional + 112;
    if (const std::size_t exportDir = offsetOf(u32(directories));
        exportDir != 0 && u32(directories + 4) != 0) {
        const std::uint32_t count = u32(exportDir + 24);
        const std::size_t names = offsetOf(u32(exportDir + 32));
        for (std::uint32_t i = 0; i < count && names != 0; ++i)
            m.exports.push_back(stringAt(offsetOf(u32(names + 4u * i))));
    }
    if (std::size_t importDir = offsetOf(u32(directories + 8)); importDir != 0) {
        for (; u32(importDir + 12) != 0; importDir += 20)
            m.imports.push_back(stringAt(offsetOf(u32(importDir + 12))));
    }
    m.valid = true;
    return m;
}

} // namespace tavix::test
