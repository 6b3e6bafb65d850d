// What the platforms' application-data files share (app_data.cpp, app_data_win.cpp): the test seam's
// folder.
#pragma once

#include <mutex>
#include <string>

namespace platform::detail {

struct AppDataOverride {
    std::mutex mutex;
    std::string folder;
};

inline AppDataOverride& appDataOverride() {
    static AppDataOverride sOverride;
    return sOverride;
}

// The test seam's folder; empty while it is not set.
inline std::string appDataOverrideFolder() {
    AppDataOverride& o = appDataOverride();
    std::lock_guard<std::mutex> lock(o.mutex);
    return o.folder;
}

inline void setAppDataOverrideFolder(const std::string& folder) {
    AppDataOverride& o = appDataOverride();
    std::lock_guard<std::mutex> lock(o.mutex);
    o.folder = folder;
}

} // namespace platform::detail
