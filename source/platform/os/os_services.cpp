#include "platform/os/os_services.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::uint32_t processId() {
    return static_cast<std::uint32_t>(::getpid());
}

std::int64_t wallClockSeconds() {
    return static_cast<std::int64_t>(::time(nullptr));
}

void sleepMs(int ms) {
    if (ms <= 0) return;
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0) {
    }
}

std::int64_t fileModificationAgeSeconds(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
    // Whole seconds of the exact difference, so that an age of 2 s is not read as 3 s at a second's turn.
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return -1;
    const std::int64_t ns =
        (static_cast<std::int64_t>(now.tv_sec) - static_cast<std::int64_t>(st.st_mtim.tv_sec)) *
            1000000000LL +
        (static_cast<std::int64_t>(now.tv_nsec) - static_cast<std::int64_t>(st.st_mtim.tv_nsec));
    return ns >= 0 ? ns / 1000000000LL : -((-ns + 999999999LL) / 1000000000LL);
}

std::uint32_t userId() {
    return static_cast<std::uint32_t>(::geteuid());
}

bool processExists(std::uint32_t pid) {
    // Above the kernel's largest process id the value names no process (and kill() would read a
    // negative one as a process group).
    constexpr std::uint32_t kMaxPid = 1u << 22;
    if (pid == 0 || pid > kMaxPid) return false;
    if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
    return errno == EPERM;
}

} // namespace platform
