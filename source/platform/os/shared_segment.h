// A named shared-memory object of the calling user, as the flock registry uses it: what stands at a
// name is examined before anything else is done with it, nothing here ever blocks on another process,
// and the memory behind an object is reserved before it is mapped, so that touching the mapping
// cannot fault for want of memory. Nothing here knows the registry's layout or rules.
//
// Every call reports failure by its result and never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// What an attempt to open (or create) the object of a name found there.
enum class SegmentStatus {
    kReady,   // this user's object, open for reading and writing
    kAbsent,  // nothing stands at the name
    kForeign, // something stands at the name that is not this user's object: another user's object, a
              // link, a folder, a FIFO, a socket, a device
    kFailed,  // this user's object (or the room for one), but it cannot be used now: no memory to back it,
              // too many open files, or another error
};

// How a segment that nobody uses any more is renewed on this system.
enum class StaleRenewal {
    // The name is removed (those who map the old object keep it) and the next opener creates a fresh one.
    kRemoveAndCreate,
    // The object lives for as long as any process has it open, so it is never stale on disk; it is
    // initialised again in place, under the registry's own lock word.
    kReinitialiseInPlace,
};
StaleRenewal staleRenewal();

// What the system can tell about the process that holds a slot of a segment.
enum class OwnerLiveness {
    kAlive,   // it still has the object open and keeps the slot's mark
    kGone,    // it no longer exists
    kUnknown, // it cannot be told (a process this one cannot see, or one that sets no mark)
};

class SharedSegment {
public:
    SharedSegment();
    ~SharedSegment();
    SharedSegment(SharedSegment&& other) noexcept;
    SharedSegment& operator=(SharedSegment&& other) noexcept;
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;

    // Opens this user's existing object of that name. What stands at the name is examined before
    // anything else: anything but this user's plain shared-memory object is kForeign. An object of this
    // user that others may read or write is closed to them first (kFailed when that cannot be done).
    SegmentStatus openExisting(const char* name);
    // Creates the object exclusively, readable and writable by its owner only, `size` zero bytes backed
    // by memory; `created` tells whether this call made it. When an object stands at the name already
    // it is opened as openExisting does. kFailed, with nothing left at the name, when there is no
    // memory to back a new object.
    SegmentStatus openOrCreate(const char* name, std::size_t size, bool& created);
    bool isOpen() const;
    // Closes the object; a mapping of it ends with it.
    void close();

    // The object's size in bytes now; 0 when it cannot be told.
    std::uint64_t size() const;
    // Whole seconds since the object was last modified, by the wall clock; -1 when unknown (then the
    // object counts as old).
    std::int64_t ageSeconds() const;
    // Copies the first `size` bytes of the object into `out` without mapping it, so that a damaged or
    // shrunk object cannot fault the caller; answers how many bytes it got (the rest of `out` is zero).
    std::size_t read(void* out, std::size_t size) const;
    // Backs the first `size` bytes with memory, growing the object back to `size` when it was cut
    // short (the bytes added read as zero). False when the memory cannot be had. An object that does
    // not grow keeps its age: backing it is no change of what it holds.
    bool reserve(std::size_t size);

    // Maps the first `size` bytes for reading and writing; the address, or nullptr on failure. The
    // mapping lasts until the object is closed.
    void* map(std::size_t size);
    void* address() const;
    // Replaces the pages of the mapping, at the same address, by private pages of zeros: every thread
    // that still holds the address keeps working without fault, and writes there reach nobody. For a
    // mapping whose object was cut short under it (on systems where that cannot happen, nothing to do).
    void retireMapping();

    // True when both are open on the same object.
    bool sameObject(const SharedSegment& other) const;
    // True while `name` still refers to this object (not removed, not replaced by another).
    bool nameRefersHere(const char* name) const;
    // Removes `name` when it still refers to this object; false when it does not or cannot be removed.
    // Only where staleRenewal() is kRemoveAndCreate.
    bool removeName(const char* name) const;

    // The turn of the openers that judge this object (is it stale, is it damaged): at most one process
    // at a time holds it. Never waits: false when another opener holds it. Ends with unlockOpeners() or
    // the object's close.
    bool tryLockOpeners();
    void unlockOpeners();

    // The mark of a slot at byte `offset` of the object: held by this process while it holds that slot,
    // gone with the process (whatever pid namespace it runs in). holdSlotMark is false when the system
    // offers no such mark.
    bool holdSlotMark(std::size_t offset);
    void dropSlotMark(std::size_t offset);
    // The process that wrote `pid` into the slot whose mark is at `offset`: alive while someone else
    // keeps the mark; gone when no one keeps it and no process of that id exists.
    OwnerLiveness ownerLiveness(std::size_t markOffset, std::uint32_t pid) const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace platform
