/*
 * Implements the per-user data folder and its file operations with POSIX calls. appDataFolder asks
 * the test override first, then the environment, then the passwd entry. The file helpers report
 * failure by their result, and writeFileReplacing leans on the temporary-file writer and the
 * rename of file_claim.
 */
#include "platform/os/app_data.h"
#include "platform/os/app_data_shared.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/file_claim.h"

namespace platform {

namespace {

bool isAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Starts from the system's size hint, or 16384 bytes, and doubles the buffer on ERANGE for at most
// 8 tries; any other error, a missing entry or a relative home gives an empty string.
std::string passwdHome() {
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::size_t size = hint > 0 ? static_cast<std::size_t>(hint) : 16384;
    for (int attempt = 0; attempt < 8; ++attempt, size *= 2) {
        std::vector<char> buffer(size);
        passwd entry{};
        passwd* found = nullptr;
        const int err = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (err == ERANGE) continue;
        if (err != 0 || found == nullptr || !isAbsolute(found->pw_dir)) return {};
        return withoutTrailingSlashes(found->pw_dir);
    }
    return {};
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A dot must come right before the extension: "a.PNG" matches "png", "apng" does not.
bool endsWithExtension(const std::string& name, const std::string& extension) {
    if (name.size() < extension.size() + 1) return false;
    const std::size_t dot = name.size() - extension.size() - 1;
    if (name[dot] != '.') return false;
    for (std::size_t i = 0; i < extension.size(); ++i)
        if (asciiLower(name[dot + 1 + i]) != asciiLower(extension[i])) return false;
    return true;
}

} // namespace

void setAppDataFolderForTesting(const std::string& folder) {
    detail::setAppDataOverrideFolder(folder);
}

std::string appDataFolder() {
    if (std::string folder = detail::appDataOverrideFolder(); !folder.empty()) return folder;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (isAbsolute(xdg)) return withoutTrailingSlashes(xdg);
    const char* home = std::getenv("HOME");
    std::string base = isAbsolute(home) ? withoutTrailingSlashes(home) : passwdHome();
    if (base.empty()) return {};
    // A home of "/" would otherwise give "//.local/share".
    if (base == "/") base.clear();
    return base + "/.local/share";
}

std::vector<std::string> listFilesWithExtension(const std::string& folder, const std::string& extension) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (endsWithExtension(name, extension)) names.push_back(std::move(name));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool readRegularFile(const std::string& path, std::size_t maxBytes, std::string& out) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    // Type and size are checked on the opened descriptor, so the file cannot be swapped between
    // check and read; O_NONBLOCK keeps the open itself from waiting on a FIFO.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
              static_cast<std::uint64_t>(st.st_size) <= maxBytes;
    if (ok) {
        // The file may grow while it is read: never take more than one byte past the bound.
        std::string data(maxBytes + 1, '\0');
        std::size_t got = 0;
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
            if (n < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        // With maxBytes 100, a file grown to 150 bytes fills all 101 bytes of the buffer and is
        // refused.
        if (ok && got <= maxBytes) {
            data.resize(got);
            out = std::move(data);
        } else {
            ok = false;
        }
    }
    ::close(fd);
    return ok;
}

bool makeDirectories(const std::string& folder) {
    if (folder.empty()) return false;
    // Each prefix ending just before a separator is created in turn, a run of separators once:
    // "/a//b" creates "/a" and then "/a//b". Starting at 1 skips the root. Errors such as an
    // existing folder are ignored; only the final stat decides.
    for (std::size_t i = 1; i < folder.size(); ++i)
        if (folder[i] == '/' && folder[i - 1] != '/') ::mkdir(folder.substr(0, i).c_str(), 0777);
    ::mkdir(folder.c_str(), 0777);
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool writeFileReplacing(const std::string& path, const std::string& bytes) {
    const std::string temporary = writeTemporaryFile(path, bytes);
    if (temporary.empty()) return false;
    if (replaceFileWith(temporary, path)) return true;
    ::unlink(temporary.c_str());
    return false;
}

bool pathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool removeFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

} // namespace platform
