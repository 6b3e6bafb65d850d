#include "platform/os/os_services.h"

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
    return wallClockSeconds() - static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

} // namespace platform
