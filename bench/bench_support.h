// What the benchmark programs share: a private data folder for the plug-in and the CPU time
// of one thread.
#pragma once

#include <pthread.h>
#include <time.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "support/test_env.h"

namespace bench {

// A private data folder under the system's temporary folder, so that the plug-in never reads the real
// user's presets; removed with what it holds at the end.
class TempDataHome {
public:
    TempDataHome() : mRoot(tavix::test::makeTempFolder("tavix_bench_")) {
        tavix::test::redirectAppData(mRoot);
    }
    ~TempDataHome() {
        std::error_code ec;
        std::filesystem::remove_all(mRoot, ec);
    }
    TempDataHome(const TempDataHome&) = delete;
    TempDataHome& operator=(const TempDataHome&) = delete;

private:
    std::string mRoot;
};

// The CPU time a thread has taken so far, in seconds; 0 when it cannot be read.
inline double threadCpuSeconds(pthread_t thread) {
    clockid_t clock;
    timespec ts{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &ts) != 0) return 0.0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

} // namespace bench
