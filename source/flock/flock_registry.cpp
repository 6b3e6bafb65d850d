#include "flock/flock_registry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/permissions.hpp>
#include <boost/interprocess/shared_memory_object.hpp>

#include "platform/os/os_services.h"

namespace bip = boost::interprocess;

namespace tavix {

namespace {

std::atomic<const char*> gRegistryName{kFlockRegistryName};
std::atomic<RegistryClock> gClock{&platform::wallClockSeconds};

// The sequence-lock skeleton shared by both record kinds. Field stores are release stores and field loads
// acquire loads (plain moves on x86-64): a reader that sees any field of a newer write also sees the odd
// counter that preceded it, so its closing counter check fails. No stand-alone fences are needed.
// A counter left odd by a writer that died inside its write (a lock taken over from a dead holder)
// stays odd while the fields are written again and becomes even after them, like any other.
template <class CopyIn>
void seqWrite(std::uint64_t& seq, CopyIn&& copyIn) {
    std::atomic_ref<std::uint64_t> counter(seq);
    const std::uint64_t writing = counter.load(std::memory_order_relaxed) | 1u;
    counter.store(writing, std::memory_order_relaxed);
    copyIn();
    counter.store(writing + 1, std::memory_order_release);
}

template <class CopyOut>
bool seqRead(const std::uint64_t& seq, CopyOut&& copyOut) {
    std::atomic_ref<std::uint64_t> counter(const_cast<std::uint64_t&>(seq));
    for (int attempt = 0; attempt < kSeqReadAttempts; ++attempt) {
        const std::uint64_t s = counter.load(std::memory_order_acquire);
        if (s == 0) return false;
        if (s & 1u) continue;
        copyOut();
        if (counter.load(std::memory_order_relaxed) == s) return true;
    }
    return false;
}

constexpr auto kRel = std::memory_order_release;
constexpr auto kAcq = std::memory_order_acquire;

void storeBlock(PeerSlot& s, const PeerRecord& v) {
    shmStore(s.logCentroidFast, v.logCentroidFast, kRel);
    shmStore(s.logCentroidSlow, v.logCentroidSlow, kRel);
    shmStore(s.cohesionWeight, v.cohesionWeight, kRel);
    shmStore(s.levelDeviation, v.levelDeviation, kRel);
    shmStore(s.alignmentWeight, v.alignmentWeight, kRel);
    shmStore(s.activityWeight, v.activityWeight, kRel);
    shmStore(s.balance, v.balance, kRel);
    shmStore(s.panEnabled, v.panEnabled, kRel);
    shmStore(s.centroidHz, v.centroidHz, kRel);
    shmStore(s.rmsDb, v.rmsDb, kRel);
    shmStore(s.crestDb, v.crestDb, kRel);
    shmStore(s.tiltDb, v.tiltDb, kRel);
    shmStore(s.gainDb, v.gainDb, kRel);
    shmStore(s.pan, v.pan, kRel);
    shmStore(s.transientDb, v.transientDb, kRel);
}

void loadBlock(const PeerSlot& s, PeerRecord& v) {
    v.logCentroidFast = shmLoad(s.logCentroidFast, kAcq);
    v.logCentroidSlow = shmLoad(s.logCentroidSlow, kAcq);
    v.cohesionWeight = shmLoad(s.cohesionWeight, kAcq);
    v.levelDeviation = shmLoad(s.levelDeviation, kAcq);
    v.alignmentWeight = shmLoad(s.alignmentWeight, kAcq);
    v.activityWeight = shmLoad(s.activityWeight, kAcq);
    v.balance = shmLoad(s.balance, kAcq);
    v.panEnabled = shmLoad(s.panEnabled, kAcq);
    v.centroidHz = shmLoad(s.centroidHz, kAcq);
    v.rmsDb = shmLoad(s.rmsDb, kAcq);
    v.crestDb = shmLoad(s.crestDb, kAcq);
    v.tiltDb = shmLoad(s.tiltDb, kAcq);
    v.gainDb = shmLoad(s.gainDb, kAcq);
    v.pan = shmLoad(s.pan, kAcq);
    v.transientDb = shmLoad(s.transientDb, kAcq);
}

} // namespace

void seqGuardedWrite(PeerSlot& slot, const PeerRecord& value) {
    seqWrite(slot.seq, [&] { storeBlock(slot, value); });
}

bool seqGuardedRead(const PeerSlot& slot, PeerRecord& out) {
    return seqRead(slot.seq, [&] { loadBlock(slot, out); });
}

void seqGuardedWrite(LinkGroup& group, const LinkParamsRecord& value) {
    seqWrite(group.paramsSeq, [&] {
        for (int i = 0; i < kNumSoundParams; ++i)
            shmStore(group.params[i], value.params[i]);
    });
}

bool seqGuardedRead(const LinkGroup& group, LinkParamsRecord& out, std::uint64_t* paramsVersion) {
    return seqRead(group.paramsSeq, [&] {
        for (int i = 0; i < kNumSoundParams; ++i)
            out.params[i] = shmLoad(group.params[i]);
        if (paramsVersion) *paramsVersion = shmLoad(group.paramsVersion);
    });
}

RegistryMutex::RegistryMutex(std::uint32_t* word) : mWord(word), mHolder(platform::processId()) {
    if (mHolder == 0) mHolder = kAnonymousLockHolder;
}

bool RegistryMutex::try_lock() {
    std::atomic_ref<std::uint32_t> word(*mWord);
    std::uint32_t holder = 0;
    if (!word.compare_exchange_strong(holder, mHolder, std::memory_order_acquire,
                                      std::memory_order_relaxed)) {
        // Held. By another thread of this process, by a holder that did not name itself, or by a
        // process that still exists: the attempt fails. A holder that died inside the lock would
        // keep it for ever: take it over.
        if (holder == mHolder || holder == kAnonymousLockHolder || platform::processExists(holder))
            return false;
        if (!word.compare_exchange_strong(holder, mHolder, std::memory_order_acquire,
                                          std::memory_order_relaxed))
            return false;
    }
    return word.load(std::memory_order_relaxed) == mHolder;
}

void RegistryMutex::unlock() {
    std::atomic_ref<std::uint32_t> word(*mWord);
    std::uint32_t expected = mHolder;
    word.compare_exchange_strong(expected, 0u, std::memory_order_release, std::memory_order_relaxed);
}

void setRegistryEnvironmentForTesting(const char* name, RegistryClock clock) {
    gRegistryName.store(name ? name : kFlockRegistryName);
    gClock.store(clock ? clock : &platform::wallClockSeconds);
}

const char* registryName() {
    return gRegistryName.load();
}

std::int64_t registryNow() {
    return gClock.load(std::memory_order_relaxed)();
}

std::int64_t heartbeatAge(std::int64_t now, std::int64_t lastSeen) {
    constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
    std::int64_t age = 0;
    if (__builtin_sub_overflow(now, lastSeen, &age)) return kNever;
    if (age < -kPeerTimeoutSec) return kNever;
    return age < 0 ? 0 : age;
}

std::string userSegmentName(const std::string& name, std::uint32_t uid) {
    return name + "_" + std::to_string(uid);
}

// One mapping of a segment object. Handles hold it by shared pointer and keep every mapping they
// ever used until they end, so an address read by another thread of the process stays mapped.
struct SegmentMapping {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bip::mapped_region region;
    FlockRegistry* registry() const { return static_cast<FlockRegistry*>(region.get_address()); }
};

namespace {

// The module's view of its own handles: the tokens of the slots they hold (never reclaimed by this
// module, whatever their heartbeat says) and the mappings of the segment objects they use (one per
// object). Not touched on the audio thread.
struct ProcessState {
    std::mutex mutex;
    std::vector<std::uint64_t> liveTokens;
    std::vector<std::weak_ptr<SegmentMapping>> mappings;
};

ProcessState& processState() {
    static ProcessState state;
    return state;
}

bool isLiveToken(std::uint64_t token) {
    if (token == 0) return false;
    ProcessState& ps = processState();
    std::lock_guard<std::mutex> lock(ps.mutex);
    return std::find(ps.liveTokens.begin(), ps.liveTokens.end(), token) != ps.liveTokens.end();
}

void addLiveToken(std::uint64_t token) {
    ProcessState& ps = processState();
    std::lock_guard<std::mutex> lock(ps.mutex);
    if (std::find(ps.liveTokens.begin(), ps.liveTokens.end(), token) == ps.liveTokens.end())
        ps.liveTokens.push_back(token);
}

void removeLiveToken(std::uint64_t token) {
    ProcessState& ps = processState();
    std::lock_guard<std::mutex> lock(ps.mutex);
    ps.liveTokens.erase(std::remove(ps.liveTokens.begin(), ps.liveTokens.end(), token), ps.liveTokens.end());
}

// A slot that its owner has not kept alive for more than `seconds` and that no live handle of this
// module holds.
bool slotSilentFor(const PeerSlot& s, std::int64_t now, std::int64_t seconds) {
    return shmLoad(s.active) == 1u && heartbeatAge(now, shmLoad(s.lastSeen)) > seconds &&
           !isLiveToken(shmLoad(s.ownerToken));
}

void freeSlot(PeerSlot& s) {
    shmStore(s.active, 0u);
    shmStore(s.ownerToken, std::uint64_t{0});
}

int handleOf(const bip::shared_memory_object& object) {
    return object.get_mapping_handle().handle;
}

// True when the segment object belongs to this user and is a plain shared-memory file.
bool isOwnSegment(const bip::shared_memory_object& object, platform::FileIdentity& id) {
    return platform::fileIdentity(handleOf(object), id) && id.regular && id.owner == platform::userId();
}

// What a look at a segment of some name finds.
enum class SegmentLook {
    kNone,       // no segment of that name (or it cannot be read)
    kForeign,    // another user's, or no plain shared-memory file
    kUnfinished, // too small or without its magic: left by a creator that died, or being made
    kFresh,      // complete, made a moment ago, no slot claimed yet: its creator is about to claim one
    kStale,      // no slot has shown life for kPeerTimeoutSec
    kAlive,      // a slot beats, or holds a live handle of this module
};

// Judges an open segment object of this user. `young` tells whether its creator may still be at work.
SegmentLook judge(const bip::shared_memory_object& object, bool& young) {
    const std::int64_t fileAge = platform::fileModificationAgeSeconds(handleOf(object));
    young = fileAge >= 0 && fileAge < kCreatorGraceSec;
    bip::offset_t size = 0;
    if (!object.get_size(size)) return SegmentLook::kNone;
    if (size < static_cast<bip::offset_t>(kFlockRegistrySize)) return SegmentLook::kUnfinished;
    bip::mapped_region view(object, bip::read_only, 0, kFlockRegistrySize);
    const auto* reg = static_cast<const FlockRegistry*>(view.get_address());
    if (shmLoad(reg->magic, std::memory_order_acquire) != kFlockMagic) return SegmentLook::kUnfinished;
    const std::int64_t now = registryNow();
    bool anyClaimed = false;
    for (const PeerSlot& s : reg->slots) {
        if (shmLoad(s.active) != 1u) continue;
        anyClaimed = true;
        if (heartbeatAge(now, shmLoad(s.lastSeen)) <= kPeerTimeoutSec || isLiveToken(shmLoad(s.ownerToken)))
            return SegmentLook::kAlive;
    }
    return !anyClaimed && young ? SegmentLook::kFresh : SegmentLook::kStale;
}

SegmentLook lookAt(const std::string& name) {
    try {
        bip::shared_memory_object object(bip::open_only, name.c_str(), bip::read_only);
        platform::FileIdentity id;
        if (!isOwnSegment(object, id)) return SegmentLook::kForeign;
        bool young = false;
        return judge(object, young);
    } catch (...) {
        return SegmentLook::kNone;
    }
}

bool sameObject(const platform::FileIdentity& a, const platform::FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode;
}

// The stale test of one segment name: removes this user's segment when its magic is wrong or no
// slot has shown life for kPeerTimeoutSec. A creator in another process may still be initialising a
// young segment, or be about to claim the first slot of one: that one is left alone. Another user's
// segment is never ours to remove.
//
// Openers of other processes run the same test at the same moment. The judge and the removal happen
// under the object's own file lock, and only while the name still refers to the object judged, so
// that nobody removes the fresh segment another opener has just made in place of a stale one.
void cleanIfStale(const std::string& name) {
    try {
        bip::shared_memory_object object(bip::open_only, name.c_str(), bip::read_only);
        platform::FileIdentity id;
        if (!isOwnSegment(object, id)) return;
        if (!platform::lockFileExclusive(handleOf(object), kStaleLockWaitMs)) return;
        bool young = false;
        const SegmentLook look = judge(object, young);
        if (look == SegmentLook::kStale || (look == SegmentLook::kUnfinished && !young)) {
            bip::shared_memory_object current(bip::open_only, name.c_str(), bip::read_only);
            platform::FileIdentity currentId;
            if (platform::fileIdentity(handleOf(current), currentId) && sameObject(currentId, id))
                bip::shared_memory_object::remove(name.c_str());
        }
        platform::unlockFile(handleOf(object));
    } catch (...) {
    }
}

// Creation values of a slot's published block.
void writeSlotCreationValues(PeerSlot& s) {
    s.logCentroidFast = 10.0f;
    s.logCentroidSlow = 10.0f;
    s.panEnabled = 1;
    s.centroidHz = 1000.0f;
    s.rmsDb = -90.0f;
    s.crestDb = 12.0f;
}

// The module's mapping of the object behind `object`: the one already made for that object, or a
// new one (initialised when this opener created the object).
std::shared_ptr<SegmentMapping> shareMapping(bip::shared_memory_object& object,
                                             const platform::FileIdentity& id, bool created) {
    ProcessState& ps = processState();
    std::lock_guard<std::mutex> lock(ps.mutex);
    ps.mappings.erase(std::remove_if(ps.mappings.begin(), ps.mappings.end(),
                                     [](const std::weak_ptr<SegmentMapping>& m) { return m.expired(); }),
                      ps.mappings.end());
    if (!created) {
        for (const std::weak_ptr<SegmentMapping>& weak : ps.mappings) {
            std::shared_ptr<SegmentMapping> m = weak.lock();
            if (m && m->device == id.device && m->inode == id.inode) return m;
        }
    }
    auto mapping = std::make_shared<SegmentMapping>();
    mapping->device = id.device;
    mapping->inode = id.inode;
    bip::mapped_region(object, bip::read_write, 0, kFlockRegistrySize).swap(mapping->region);
    if (created) {
        FlockRegistry* reg = mapping->registry();
        std::memset(static_cast<void*>(reg), 0, kFlockRegistrySize);
        reg->version = kFlockRegistryVersion;
        shmStore(reg->mutex, 0u);
        for (PeerSlot& s : reg->slots)
            writeSlotCreationValues(s);
        shmStore(reg->magic, kFlockMagic, std::memory_order_release);
    }
    ps.mappings.push_back(mapping);
    return mapping;
}

enum class SegmentOpen { kMapped, kForeign, kFailed };

// Runs the stale test on `name`, then creates this user's segment of that name (readable and
// writable by its owner only) or opens the one there. A segment that belongs to another user (or is
// no plain shared-memory file) is not mapped: the answer is then kForeign.
SegmentOpen mapSegment(const std::string& name, std::shared_ptr<SegmentMapping>& out) {
    cleanIfStale(name);
    bip::shared_memory_object object;
    bool created = false;
    try {
        bip::permissions ownerOnly;
        ownerOnly.set_permissions(0600);
        bip::shared_memory_object fresh(bip::create_only, name.c_str(), bip::read_write, ownerOnly);
        fresh.truncate(static_cast<bip::offset_t>(kFlockRegistrySize));
        object.swap(fresh);
        created = true;
    } catch (const bip::interprocess_exception&) {
    }
    if (!created) {
        try {
            bip::shared_memory_object existing(bip::open_only, name.c_str(), bip::read_write);
            object.swap(existing);
        } catch (const bip::interprocess_exception& e) {
            // There, but not ours to open: another user's.
            return e.get_error_code() == bip::security_error ? SegmentOpen::kForeign : SegmentOpen::kFailed;
        }
    }
    platform::FileIdentity id;
    if (!isOwnSegment(object, id)) return SegmentOpen::kForeign;
    // Ours, but open to others (made by an older build, or by hand): nobody else may write into it.
    if ((id.mode & 077u) != 0u && !platform::restrictToOwner(handleOf(object))) return SegmentOpen::kFailed;
    if (!created) {
        // A creator may not have sized the object yet; give it the time of the magic wait.
        bip::offset_t size = 0;
        for (int tries = 0;; ++tries) {
            if (!object.get_size(size)) return SegmentOpen::kFailed;
            if (size >= static_cast<bip::offset_t>(kFlockRegistrySize)) break;
            if (tries >= kMagicWaitTries) return SegmentOpen::kFailed;
            platform::sleepMs(10);
        }
    }
    out = shareMapping(object, id, created);
    return SegmentOpen::kMapped;
}

// The mapping of the segment this user's instances meet in: the shared one, or this user's own when
// the shared name belongs to another user (or this user's instances already meet there).
std::shared_ptr<SegmentMapping> mapUserSegment() {
    const std::string shared = registryName();
    const std::string own = userSegmentName(shared, platform::userId());
    std::shared_ptr<SegmentMapping> mapping;
    if (lookAt(own) != SegmentLook::kAlive && mapSegment(shared, mapping) != SegmentOpen::kForeign)
        return mapping;
    mapping.reset();
    mapSegment(own, mapping);
    return mapping;
}

void writeName(PeerSlot& s, const char* name) {
    char buf[kSlotNameSize] = {};
    if (name) {
        const std::size_t n = ::strnlen(name, kSlotNameSize - 1);
        std::memcpy(buf, name, n);
    }
    for (int i = 0; i < kSlotNameSize; ++i)
        shmStore(s.name[i], buf[i]);
}

} // namespace

bool TavixSHM::tryLockWithRetry(RegistryLock& lock) {
    try {
        if (lock.try_lock()) return true;
        for (int i = 0; i < kLockRetryCount; ++i) {
            platform::sleepMs(kLockRetryDelayMs);
            if (lock.try_lock()) return true;
        }
    } catch (...) {
    }
    return false;
}

bool TavixSHM::tryLockOnce(RegistryLock& lock) {
    try {
        return lock.try_lock();
    } catch (...) {
        return false;
    }
}

void TavixSHM::forceCleanIfStale() {
    const std::string shared = registryName();
    cleanIfStale(shared);
    cleanIfStale(userSegmentName(shared, platform::userId()));
}

std::uint64_t TavixSHM::makeToken() const {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this)) ^
           (static_cast<std::uint64_t>(platform::processId()) << 32);
}

void TavixSHM::adopt(const std::shared_ptr<SegmentMapping>& mapping) {
    if (mMappings.empty() || mMappings.back() != mapping) {
        // An older mapping may be current again; it moves to the end, nothing is dropped.
        mMappings.erase(std::remove(mMappings.begin(), mMappings.end(), mapping), mMappings.end());
        mMappings.push_back(mapping);
    }
    mRegistry.store(mapping->registry(), std::memory_order_release);
}

void TavixSHM::open() {
    static std::mutex sInitMutex;
    std::lock_guard<std::mutex> initLock(sInitMutex);
    if (opened.load(std::memory_order_acquire)) return;

    try {
        const std::shared_ptr<SegmentMapping> mapping = mapUserSegment();
        if (!mapping) return;
        adopt(mapping);

        FlockRegistry* reg = mapping->registry();
        int tries = 0;
        while (shmLoad(reg->magic, std::memory_order_acquire) != kFlockMagic) {
            if (tries++ >= kMagicWaitTries) return;
            platform::sleepMs(10);
        }

        RegistryMutex mutex(&reg->mutex);
        RegistryLock lock(mutex, bip::defer_lock);
        if (!tryLockWithRetry(lock)) return;

        const std::uint32_t pid = platform::processId();
        const std::int64_t now = registryNow();
        const std::uint64_t token = makeToken();
        for (PeerSlot& s : reg->slots) {
            // This process's slots of handles that are gone, silent for a while; and a slot that
            // still carries this handle's token (a handle that lived at this address before and
            // could not release it).
            const bool ownOrphan = shmLoad(s.pid) == pid && slotSilentFor(s, now, kOwnSlotReclaimSec);
            if (shmLoad(s.active) == 1u && (ownOrphan || shmLoad(s.ownerToken) == token)) freeSlot(s);
        }

        auto findFree = [reg] {
            for (int i = 0; i < kNumPeerSlots; ++i)
                if (shmLoad(reg->slots[i].active) == 0u) return i;
            return -1;
        };
        int index = findFree();
        if (index < 0) {
            // Full: free the slots of owners dead for longer than the timeout, then look again.
            for (PeerSlot& s : reg->slots)
                if (slotSilentFor(s, now, kPeerTimeoutSec)) freeSlot(s);
            index = findFree();
        }
        if (index < 0) return;

        PeerSlot& s = reg->slots[index];
        // Readers that met the previous owner's even counter must not accept a half-written claim.
        std::atomic_ref<std::uint64_t>(s.seq).store(1, std::memory_order_relaxed);
        addLiveToken(token);
        ownerToken.store(token, std::memory_order_release);
        shmStore(s.ownerToken, token);
        shmStore(s.active, 1u);
        shmStore(s.pid, pid);
        shmStore(s.lastSeen, now);
        shmStore(s.linkSlot, linkSlot.load(std::memory_order_relaxed));
        shmStore(s.linkParams, linkParamsFlag.load(std::memory_order_relaxed));
        PeerRecord fresh;
        fresh.panEnabled = shmLoad(s.panEnabled);
        storeBlock(s, fresh);
        char defaultName[kSlotNameSize];
        std::snprintf(defaultName, sizeof defaultName, "Tavix #%d", index + 1);
        writeName(s, defaultName);
        slotIndex.store(index, std::memory_order_release);
        opened.store(true, std::memory_order_release);
        mLostSlot.store(false, std::memory_order_release);
        // Restart the counter at 2: a complete record whatever the previous owner left.
        std::atomic_ref<std::uint64_t>(s.seq).store(1, std::memory_order_relaxed);
        shmStore(s.centroidHz, fresh.centroidHz, kRel);
        shmStore(s.rmsDb, fresh.rmsDb, kRel);
        shmStore(s.crestDb, fresh.crestDb, kRel);
        shmStore(s.balance, fresh.balance, kRel);
        shmStore(s.panEnabled, std::int32_t{0}, kRel);
        std::atomic_ref<std::uint64_t>(s.seq).store(2, std::memory_order_release);
    } catch (...) {
    }
}

bool TavixSHM::ownsSlot(const PeerSlot& slot) {
    if (shmLoad(slot.ownerToken) == ownerToken.load(std::memory_order_relaxed)) return true;
    // Another instance claimed the slot, or a sweep freed it, after ours aged out: stop writing into
    // it and register again.
    opened.store(false, std::memory_order_release);
    slotIndex.store(-1, std::memory_order_release);
    mLostSlot.store(true, std::memory_order_release);
    return false;
}

void TavixSHM::writeHeartbeat() {
    FlockRegistry* reg = registry();
    const int index = slot();
    if (!isOpen() || index < 0 || !reg) return;
    PeerSlot& s = reg->slots[index];
    if (!ownsSlot(s)) return;
    shmStore(s.lastSeen, registryNow());
}

void TavixSHM::writeSlotName(const char* name) {
    FlockRegistry* reg = registry();
    const int index = slot();
    if (!isOpen() || index < 0 || !reg) return;
    PeerSlot& s = reg->slots[index];
    if (!ownsSlot(s)) return;
    writeName(s, name);
}

bool TavixSHM::publish(const PeerRecord& record) {
    FlockRegistry* reg = registry();
    const int index = slot();
    if (!isOpen() || index < 0 || !reg) return false;
    PeerSlot& s = reg->slots[index];
    if (!ownsSlot(s)) return false;
    seqGuardedWrite(s, record);
    shmStore(s.linkSlot, linkSlot.load(std::memory_order_relaxed));
    shmStore(s.linkParams, linkParamsFlag.load(std::memory_order_relaxed));
    shmStore(s.lastSeen, registryNow());
    return true;
}

void TavixSHM::sweepStaleSlots() {
    FlockRegistry* reg = registry();
    if (!isOpen() || !reg) return;
    RegistryMutex mutex(&reg->mutex);
    RegistryLock lock(mutex, bip::defer_lock);
    if (!tryLockOnce(lock)) return;
    const std::int64_t now = registryNow();
    for (PeerSlot& s : reg->slots)
        if (slotSilentFor(s, now, kPeerTimeoutSec)) freeSlot(s);
}

bool TavixSHM::isLivePeer(int i, std::int64_t now) const {
    const FlockRegistry* reg = registry();
    if (!reg || i < 0 || i >= kNumPeerSlots || i == slot()) return false;
    const PeerSlot& s = reg->slots[i];
    if (shmLoad(s.active) == 0u) return false;
    const std::uint64_t token = shmLoad(s.ownerToken);
    if (token == 0 || token == ownerToken.load(std::memory_order_relaxed)) return false;
    if (shmLoad(s.linkSlot) != linkSlot.load(std::memory_order_relaxed)) return false;
    return heartbeatAge(now, shmLoad(s.lastSeen)) <= kPeerTimeoutSec;
}

void TavixSHM::release() {
    FlockRegistry* reg = registry();
    const int index = slot();
    const std::uint64_t token = ownerToken.load();
    if (isOpen() && reg && index >= 0) {
        PeerSlot& s = reg->slots[index];
        RegistryMutex mutex(&reg->mutex);
        RegistryLock lock(mutex, bip::defer_lock);
        if (tryLockWithRetry(lock) && shmLoad(s.ownerToken) == token) freeSlot(s);
    }
    if (token != 0) removeLiveToken(token);
    opened.store(false);
    slotIndex.store(-1);
    ownerToken.store(0);
    mRegistry.store(nullptr);
    mMappings.clear();
}

TavixSHM::~TavixSHM() {
    release();
}

} // namespace tavix
