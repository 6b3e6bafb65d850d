// The name of a temporary file beside the file it stands in for, shared by the platforms' file claims
// (file_claim.cpp, file_claim_win.cpp).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform::detail {

// A name beside `path` (ending in ".tmp") that no other writer (thread, instance or process) uses at
// the same time; the writer's exclusive creation settles any remaining collision.
inline std::string temporaryPathBeside(const std::string& path, std::uint32_t processId) {
    static std::atomic<std::uint64_t> sCounter{0};
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::uint64_t mix = (static_cast<std::uint64_t>(processId) << 40) ^
                              (sCounter.fetch_add(1, std::memory_order_relaxed) << 20) ^ ticks;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(mix));
    return path + suffix;
}

} // namespace platform::detail
