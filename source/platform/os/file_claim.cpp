#include "platform/os/file_claim.h"
#include "platform/os/temporary_name.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string writeTemporaryFile(const std::string& path, const std::string& bytes) {
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = detail::temporaryPathBeside(path, static_cast<std::uint32_t>(::getpid()));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST) return {};
    }
    if (fd < 0) return {};
    bool ok = writeAll(fd, bytes);
    ok = (::fsync(fd) == 0) && ok;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(temporary.c_str());
        return {};
    }
    return temporary;
}

FileClaim claimFileName(const std::string& temporary, const std::string& path) {
    // A hard link is made only while nothing holds the name; the temporary name is then dropped.
    if (::link(temporary.c_str(), path.c_str()) == 0) {
        ::unlink(temporary.c_str());
        return FileClaim::kClaimed;
    }
    if (errno == EEXIST) return FileClaim::kTaken;
    // A file system without hard links: the name is claimed with an empty file created exclusively,
    // which the temporary file then replaces. Meanwhile the name holds no preset, so that no other
    // writer takes it for its own.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return errno == EEXIST ? FileClaim::kTaken : FileClaim::kFailed;
    ::close(fd);
    if (::rename(temporary.c_str(), path.c_str()) == 0) return FileClaim::kClaimed;
    ::unlink(path.c_str());
    return FileClaim::kFailed;
}

bool replaceFileWith(const std::string& temporary, const std::string& path) {
    return ::rename(temporary.c_str(), path.c_str()) == 0;
}

} // namespace platform
