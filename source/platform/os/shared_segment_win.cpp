#include "platform/os/shared_segment.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/windows_shared_memory.hpp>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/os/os_services.h"
#include "platform/os/utf16.h"

// On Windows the segment is a named section in the session's local namespace ("Local\" + name),
// backed by the paging file, made with the creator's default security (only the creating user, the
// system and administrators may open it). A section lives for as long as anyone has it open: it is
// never stale on disk, cannot be cut short, and its name cannot be removed or given to another object
// while it lives. The openers' turn and the slot marks are named kernel objects beside it.

namespace platform {

namespace bip = boost::interprocess;

namespace {

std::string sectionName(const char* name) {
    return std::string("Local\\") + (name != nullptr ? name : "");
}

// The name of a kernel object that goes with the section of `section` ("Local\...").
std::wstring companionName(const std::string& section, const std::string& suffix) {
    std::wstring wide;
    utf8ToUtf16(section + suffix, wide);
    return wide;
}

SegmentStatus statusOfError(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        return SegmentStatus::kAbsent;
    case ERROR_ACCESS_DENIED:  // another user's section
    case ERROR_INVALID_HANDLE: // another kind of object (a mutex, an event) of that name
        return SegmentStatus::kForeign;
    default:
        return SegmentStatus::kFailed;
    }
}

} // namespace

StaleRenewal staleRenewal() {
    return StaleRenewal::kReinitialiseInPlace;
}

struct SharedSegment::Impl {
    std::unique_ptr<bip::windows_shared_memory> section;
    bip::mapped_region region;
    std::string name; // "Local\" + the segment's name
    HANDLE openers = nullptr;
    bool openersHeld = false;
    std::map<std::size_t, HANDLE> marks; // the events this object holds, by slot offset

    ~Impl() { closeAll(); }
    void closeAll() {
        for (const auto& [offset, event] : marks)
            ::CloseHandle(event);
        marks.clear();
        if (openers != nullptr) {
            if (openersHeld) ::ReleaseMutex(openers);
            ::CloseHandle(openers);
            openers = nullptr;
            openersHeld = false;
        }
        bip::mapped_region().swap(region);
        section.reset();
        name.clear();
    }
    SegmentStatus open(const char* segmentName, bool create, std::size_t size, bool& created) {
        closeAll();
        created = false;
        const std::string full = sectionName(segmentName);
        try {
            if (create)
                section = std::make_unique<bip::windows_shared_memory>(bip::create_only, full.c_str(),
                                                                       bip::read_write, size);
            else
                section = std::make_unique<bip::windows_shared_memory>(bip::open_only, full.c_str(),
                                                                       bip::read_write);
            created = create;
        } catch (const bip::interprocess_exception& e) {
            const DWORD error = static_cast<DWORD>(e.get_native_error());
            if (create && error == ERROR_ALREADY_EXISTS) return open(segmentName, false, 0, created);
            return statusOfError(error);
        } catch (...) {
            return SegmentStatus::kFailed;
        }
        name = full;
        return SegmentStatus::kReady;
    }
};

SharedSegment::SharedSegment() : mImpl(std::make_unique<Impl>()) {}

SharedSegment::~SharedSegment() = default;

SharedSegment::SharedSegment(SharedSegment&& other) noexcept : mImpl(std::move(other.mImpl)) {
    other.mImpl = std::make_unique<Impl>();
}

SharedSegment& SharedSegment::operator=(SharedSegment&& other) noexcept {
    if (this != &other) {
        mImpl.swap(other.mImpl);
        other.mImpl->closeAll();
    }
    return *this;
}

SegmentStatus SharedSegment::openExisting(const char* name) {
    bool created = false;
    return mImpl->open(name, false, 0, created);
}

SegmentStatus SharedSegment::openOrCreate(const char* name, std::size_t size, bool& created) {
    // A section is backed by the paging file when it is made: its memory is reserved then, or the
    // creation fails.
    return mImpl->open(name, true, size, created);
}

bool SharedSegment::isOpen() const {
    return mImpl->section != nullptr;
}

void SharedSegment::close() {
    mImpl->closeAll();
}

std::uint64_t SharedSegment::size() const {
    if (!mImpl->section) return 0;
    const bip::offset_t size = mImpl->section->get_size();
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

std::int64_t SharedSegment::ageSeconds() const {
    // A section has no time of its own.
    return -1;
}

std::size_t SharedSegment::read(void* out, std::size_t size) const {
    std::memset(out, 0, size);
    const std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(this->size(), size));
    if (available == 0) return 0;
    try {
        // A section cannot shrink: a view of what it has never faults. The section is opened for
        // writing only (which implies reading through a writable view): a read-only view of it is
        // refused, so the view is a writable one that is only read.
        const bip::mapped_region view(*mImpl->section, bip::read_write, 0, available);
        std::memcpy(out, view.get_address(), available);
        return available;
    } catch (...) {
        return 0;
    }
}

bool SharedSegment::reserve(std::size_t size) {
    // Backed since its creation; a section cannot grow.
    return this->size() >= size;
}

void* SharedSegment::map(std::size_t size) {
    if (!mImpl->section || this->size() < size) return nullptr;
    try {
        bip::mapped_region(*mImpl->section, bip::read_write, 0, size).swap(mImpl->region);
    } catch (...) {
        return nullptr;
    }
    return mImpl->region.get_address();
}

void* SharedSegment::address() const {
    return mImpl->region.get_address();
}

void SharedSegment::retireMapping() {
    // A section is never cut short under its mappings.
}

bool SharedSegment::sameObject(const SharedSegment& other) const {
    // While a section is open, its name refers to it and to nothing else.
    return isOpen() && other.isOpen() && mImpl->name == other.mImpl->name;
}

bool SharedSegment::nameRefersHere(const char* name) const {
    return isOpen() && mImpl->name == sectionName(name);
}

bool SharedSegment::removeName(const char* /*name*/) const {
    return false;
}

bool SharedSegment::tryLockOpeners() {
    if (!isOpen()) return false;
    if (mImpl->openers == nullptr) {
        mImpl->openers = ::CreateMutexW(nullptr, FALSE, companionName(mImpl->name, ".openers").c_str());
        if (mImpl->openers == nullptr) return false;
    }
    if (mImpl->openersHeld) return false;
    // A holder that ended without letting go has abandoned it: the turn is this one's then.
    const DWORD result = ::WaitForSingleObject(mImpl->openers, 0);
    mImpl->openersHeld = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    return mImpl->openersHeld;
}

void SharedSegment::unlockOpeners() {
    if (mImpl->openers != nullptr && mImpl->openersHeld) {
        ::ReleaseMutex(mImpl->openers);
        mImpl->openersHeld = false;
    }
}

namespace {

// The event that marks the slot at `offset` as held by process `pid`: it exists while that process
// keeps it open, and goes with the process.
std::wstring markName(const std::string& section, std::size_t offset, std::uint32_t pid) {
    return companionName(section, ".slot" + std::to_string(offset) + "." + std::to_string(pid));
}

} // namespace

bool SharedSegment::holdSlotMark(std::size_t offset) {
    if (!isOpen()) return false;
    if (mImpl->marks.count(offset) != 0) return true;
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, markName(mImpl->name, offset, processId()).c_str());
    if (event == nullptr) return false;
    mImpl->marks[offset] = event;
    return true;
}

void SharedSegment::dropSlotMark(std::size_t offset) {
    const auto found = mImpl->marks.find(offset);
    if (found == mImpl->marks.end()) return;
    ::CloseHandle(found->second);
    mImpl->marks.erase(found);
}

OwnerLiveness SharedSegment::ownerLiveness(std::size_t markOffset, std::uint32_t pid) const {
    if (!isOpen()) return OwnerLiveness::kUnknown;
    if (HANDLE event = ::OpenEventW(SYNCHRONIZE, FALSE, markName(mImpl->name, markOffset, pid).c_str())) {
        ::CloseHandle(event);
        return OwnerLiveness::kAlive;
    }
    return processExists(pid) ? OwnerLiveness::kUnknown : OwnerLiveness::kGone;
}

} // namespace platform
