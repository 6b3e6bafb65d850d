// The configuration record a plug-in hands to its framework base, and what a format hands to the
// plug-in's constructor about the instance being made.
#pragma once

#include <cstdint>
#include <string>

namespace iplug {

// A four-character code such as a maker or plug-in id: the first character is the highest byte.
constexpr std::int32_t FourCC(const char (&code)[5]) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])));
}

enum EIPlugPluginType { kEffect = 0, kInstrument = 1 };

struct Config {
    int nParams = 0;
    int nPresets = 0;
    // Channel layouts the plug-in accepts: "ins-outs", several separated by spaces ("1-1 2-2").
    std::string channelIOStr = "2-2";
    std::string pluginName;
    std::string productName;
    std::string mfrName;
    // 0xMMMMmmbb: major in the high 16 bits, then minor and bug-fix bytes.
    int vendorVersion = 0x00010000;
    std::int32_t uniqueID = 0;
    std::int32_t mfrID = 0;
    int latency = 0;
    bool plugDoesMidiIn = false;
    bool plugDoesMidiOut = false;
    bool plugDoesMPE = false;
    // The state is the plug-in's own chunk (SerializeState) rather than the bare parameter values.
    bool plugDoesChunks = true;
    EIPlugPluginType plugType = kEffect;
    bool plugHasUI = false;
    int plugWidth = 0;
    int plugHeight = 0;
    int plugMinWidth = 0;
    int plugMinHeight = 0;
    int plugMaxWidth = 0;
    int plugMaxHeight = 0;
    bool plugHostResize = false;
    std::string bundleID;
    std::string appGroupID;
};

// What the format knows about the instance it creates. Empty for VST3; for CLAP the plug-in
// descriptor and the host record (CLAP types, kept opaque here: the CLAP base interprets them).
struct InstanceInfo {
    const void* pluginDescriptor = nullptr;
    const void* host = nullptr;
};

} // namespace iplug
