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
    return wallClockSeconds() - static_cast<std::int64_t>(st.st_mtim.tv_sec);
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

bool fileIdentity(int fd, FileIdentity& out) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
    out.device = static_cast<std::uint64_t>(st.st_dev);
    out.inode = static_cast<std::uint64_t>(st.st_ino);
    out.owner = static_cast<std::uint32_t>(st.st_uid);
    out.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    out.regular = S_ISREG(st.st_mode);
    return true;
}

bool restrictToOwner(int fd) {
    return fd >= 0 && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
}

} // namespace platform
