// What the editor's benchmark programs share: a private data folder for the plug-in and the CPU time
// of one thread.
#pragma once

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace bench {

// A private data folder, so that the plug-in never reads the real user's presets.
class TempDataHome {
public:
    TempDataHome() {
        char pattern[] = "/tmp/tavix_bench_XXXXXX";
        if (::mkdtemp(pattern) != nullptr) {
            mRoot = pattern;
            ::setenv("XDG_DATA_HOME", mRoot.c_str(), 1);
        }
    }
    ~TempDataHome() {
        if (!mRoot.empty()) std::system(("rm -rf '" + mRoot + "'").c_str());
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
