// POSIX shared memory under /dev/shm, opened by path so that the flags can be chosen: never through a
// link, never blocking (a FIFO at the name would otherwise hold the opener until a writer comes), the
// descriptor kept from exec'd children. The object is examined with fstat before anything else, backed
// with posix_fallocate before it is mapped, and mapped with Boost.Interprocess over that descriptor.
#include "platform/os/shared_segment.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/interprocess/mapped_region.hpp>

#include "platform/os/os_services.h"

namespace bip = boost::interprocess;

namespace platform {

namespace {

constexpr const char* kShmFolder = "/dev/shm/";
constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

// The path of a segment name, or empty when the name cannot be one (empty, a path, too long).
std::string pathOf(const char* name) {
    if (name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr) return {};
    if (std::strlen(name) > NAME_MAX) return {};
    return std::string(kShmFolder) + name;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What an open failure says of the name.
SegmentStatus statusOfOpenError(int error) {
    switch (error) {
    case ENOENT:
        return SegmentStatus::kAbsent;
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case ENOSPC:
    case EINTR:
        return SegmentStatus::kFailed;
    default:
        // A link (ELOOP), a folder (EISDIR), another user's object (EACCES), a socket or device (ENXIO,
        // ENODEV), a FIFO without a writer, ...: not this user's object.
        return SegmentStatus::kForeign;
    }
}

// The descriptor as Boost.Interprocess's mapping takes it.
struct DescriptorMappable {
    int fd;
    bip::mapping_handle_t get_mapping_handle() const {
        return bip::ipcdetail::mapping_handle_from_file_handle(fd);
    }
    bip::mode_t get_mode() const { return bip::read_write; }
};

} // namespace

struct SharedSegment::Impl {
    int fd = -1;
    bip::mapped_region region;

    ~Impl() { closeAll(); }
    void closeAll() {
        bip::mapped_region().swap(region);
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

StaleRenewal staleRenewal() {
    return StaleRenewal::kRemoveAndCreate;
}

SharedSegment::SharedSegment() : mImpl(std::make_unique<Impl>()) {}
SharedSegment::~SharedSegment() = default;
SharedSegment::SharedSegment(SharedSegment&& other) noexcept : mImpl(std::move(other.mImpl)) {
    other.mImpl = std::make_unique<Impl>();
}
SharedSegment& SharedSegment::operator=(SharedSegment&& other) noexcept {
    if (this != &other) {
        mImpl.swap(other.mImpl);
        other.close();
    }
    return *this;
}

SegmentStatus SharedSegment::openExisting(const char* name) {
    close();
    const std::string path = pathOf(name);
    if (path.empty()) return SegmentStatus::kFailed;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return statusOfOpenError(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return SegmentStatus::kFailed;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return SegmentStatus::kForeign;
    }
    // Ours, but open to others (made by an older build, or by hand): nobody else may write into it.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, kOwnerOnly) != 0) {
        ::close(fd);
        return SegmentStatus::kFailed;
    }
    mImpl->fd = fd;
    return SegmentStatus::kReady;
}

SegmentStatus SharedSegment::openOrCreate(const char* name, std::size_t size, bool& created) {
    created = false;
    close();
    const std::string path = pathOf(name);
    if (path.empty()) return SegmentStatus::kFailed;
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, kOwnerOnly);
    if (fd < 0) {
        // Whatever stands at the name, a link included (O_EXCL never follows one), is examined as
        // an existing object.
        if (errno == EEXIST) return openExisting(name);
        return statusOfOpenError(errno) == SegmentStatus::kAbsent ? SegmentStatus::kFailed
                                                                  : statusOfOpenError(errno);
    }
    // Memory first: a mapping of pages that cannot be had faults at its first touch.
    struct stat st {};
    if (::fchmod(fd, kOwnerOnly) != 0 || ::fstat(fd, &st) != 0 ||
        ::posix_fallocate(fd, 0, static_cast<off_t>(size)) != 0) {
        struct stat atName {};
        if (::lstat(path.c_str(), &atName) == 0 && sameFile(atName, st)) ::unlink(path.c_str());
        ::close(fd);
        return SegmentStatus::kFailed;
    }
    mImpl->fd = fd;
    created = true;
    return SegmentStatus::kReady;
}

bool SharedSegment::isOpen() const {
    return mImpl->fd >= 0;
}

void SharedSegment::close() {
    mImpl->closeAll();
}

std::uint64_t SharedSegment::size() const {
    struct stat st {};
    if (mImpl->fd < 0 || ::fstat(mImpl->fd, &st) != 0 || st.st_size < 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

std::int64_t SharedSegment::ageSeconds() const {
    return mImpl->fd >= 0 ? fileModificationAgeSeconds(mImpl->fd) : -1;
}

std::size_t SharedSegment::read(void* out, std::size_t size) const {
    std::memset(out, 0, size);
    if (mImpl->fd < 0) return 0;
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(mImpl->fd, bytes + got, size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

bool SharedSegment::reserve(std::size_t size) {
    struct stat before {};
    if (mImpl->fd < 0 || ::fstat(mImpl->fd, &before) != 0) return false;
    const bool grows = before.st_size < static_cast<off_t>(size);
    // Every page of it backed already: nothing to do. Reserving again would date the object now (on
    // tmpfs posix_fallocate sets its modification time), so that openers who keep asking would keep
    // a damaged object young for good, and it would never be judged old enough to be laid out again.
    const off_t page = static_cast<off_t>(::sysconf(_SC_PAGESIZE));
    const off_t pagesOfSize = page > 0 ? (before.st_size + page - 1) / page * page : before.st_size;
    if (!grows && static_cast<off_t>(before.st_blocks) * 512 >= pagesOfSize) return true;
    if (::posix_fallocate(mImpl->fd, 0, static_cast<off_t>(size)) != 0) return false;
    if (!grows) {
        // Only memory was added: the object keeps the time its maker (or whoever wrote it last) gave it.
        const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
        ::futimens(mImpl->fd, times);
    }
    return true;
}

void* SharedSegment::map(std::size_t size) {
    if (mImpl->fd < 0) return nullptr;
    try {
        bip::mapped_region(DescriptorMappable{mImpl->fd}, bip::read_write, 0, size).swap(mImpl->region);
    } catch (...) {
        return nullptr;
    }
    return mImpl->region.get_address();
}

void* SharedSegment::address() const {
    return mImpl->region.get_address();
}

void SharedSegment::retireMapping() {
    void* base = mImpl->region.get_address();
    const std::size_t size = mImpl->region.get_size();
    if (base == nullptr || size == 0) return;
    // One call replaces the shared pages by private ones: there is no moment without a mapping there.
    // The region's own unmapping at the end removes these pages.
    ::mmap(base, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
}

bool SharedSegment::sameObject(const SharedSegment& other) const {
    struct stat a {
    }, b{};
    return mImpl->fd >= 0 && other.mImpl->fd >= 0 && ::fstat(mImpl->fd, &a) == 0 &&
           ::fstat(other.mImpl->fd, &b) == 0 && sameFile(a, b);
}

bool SharedSegment::nameRefersHere(const char* name) const {
    const std::string path = pathOf(name);
    struct stat atName {
    }, own{};
    return !path.empty() && mImpl->fd >= 0 && ::lstat(path.c_str(), &atName) == 0 &&
           ::fstat(mImpl->fd, &own) == 0 && sameFile(atName, own);
}

bool SharedSegment::removeName(const char* name) const {
    return nameRefersHere(name) && ::unlink(pathOf(name).c_str()) == 0;
}

bool SharedSegment::tryLockOpeners() {
    if (mImpl->fd < 0) return false;
    for (;;) {
        if (::flock(mImpl->fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EINTR) return false;
    }
}

void SharedSegment::unlockOpeners() {
    if (mImpl->fd >= 0) ::flock(mImpl->fd, LOCK_UN);
}

namespace {

// One byte at `offset`, for the open file description's own record locks: they belong to the open
// object, not to a process id, so they are seen from every pid namespace and go with the last close.
struct flock byteAt(std::size_t offset, short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = 1;
    return range;
}

} // namespace

bool SharedSegment::holdSlotMark(std::size_t offset) {
    struct flock range = byteAt(offset, F_RDLCK);
    return mImpl->fd >= 0 && ::fcntl(mImpl->fd, F_OFD_SETLK, &range) == 0;
}

void SharedSegment::dropSlotMark(std::size_t offset) {
    struct flock range = byteAt(offset, F_UNLCK);
    if (mImpl->fd >= 0) ::fcntl(mImpl->fd, F_OFD_SETLK, &range);
}

OwnerLiveness SharedSegment::ownerLiveness(std::size_t markOffset, std::uint32_t pid) const {
    if (mImpl->fd < 0) return OwnerLiveness::kUnknown;
    // Would a writer's lock on the mark conflict? Only with a mark that another open of the object
    // holds (this one's own marks never conflict with it).
    struct flock probe = byteAt(markOffset, F_WRLCK);
    if (::fcntl(mImpl->fd, F_OFD_GETLK, &probe) != 0) return OwnerLiveness::kUnknown;
    if (probe.l_type != F_UNLCK) return OwnerLiveness::kAlive;
    return processExists(pid) ? OwnerLiveness::kUnknown : OwnerLiveness::kGone;
}

} // namespace platform
