/*
 * Parameter lookup shared by every plug-in format, plus the format's short name.
 */
#include "host/plugin_instance.h"

#include <cctype>
#include <charconv>

namespace tavix::host {

const char* formatName(PluginFormat format) {
    // Every format other than kClap is named "vst3".
    return format == PluginFormat::kClap ? "clap" : "vst3";
}

namespace {

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

// Names are tried first, so a parameter named "2" wins over index 2.
int PluginInstance::findParam(const std::string& nameOrIndex) const {
    const std::vector<ParamInfo>& list = params();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (equalIgnoringCase(list[i].name, nameOrIndex)) return static_cast<int>(i);
    }
    int index = -1;
    const char* first = nameOrIndex.data();
    const char* last = first + nameOrIndex.size();
    // from_chars must consume the whole string: "3x", " 3" and "+3" are rejected, and "-1" parses
    // but fails the range check.
    const auto [end, error] = std::from_chars(first, last, index);
    if (error == std::errc() && end == last && index >= 0 && index < static_cast<int>(list.size()))
        return index;
    return -1;
}

} // namespace tavix::host
