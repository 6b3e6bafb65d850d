#include "flock/flock_registry.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/os/os_services.h"
#include "platform/os/shared_segment.h"

namespace bip = boost::interprocess;

namespace tavix {

namespace {

std::atomic<const char*> gRegistryName{kFlockRegistryName};
std::atomic<RegistryClock> gClock{&platform::wallClockSeconds};
std::atomic<bool> gTestClock{false};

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

void setRegistryEnvironmentForTesting(const char* name, RegistryClock clock) {
    gRegistryName.store(name ? name : kFlockRegistryName);
    gClock.store(clock ? clock : &platform::wallClockSeconds);
    gTestClock.store(clock != nullptr);
}

const char* registryName() {
    return gRegistryName.load();
}

std::int64_t registryNow() {
    return gClock.load(std::memory_order_relaxed)();
}

std::int64_t registryMonotonicMs() {
    if (gTestClock.load(std::memory_order_relaxed)) return registryNow() * 1000;
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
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

// One mapping of a segment object, with the object kept open. Handles hold it by shared pointer and
// keep every mapping they ever used until they end, so an address read by another thread of the
// process stays mapped.
struct SegmentMapping {
    platform::SharedSegment segment;
    std::string name; // the name it was opened by
    // Set once the object was found cut short: the mapping reaches private memory only from then on.
    std::atomic<bool> retired{false};
    // The owner token for which this module holds the mark of each slot; 0 for none (the process
    // state's mutex).
    std::uint64_t markToken[kNumPeerSlots] = {};
    // When the slots of processes that are gone were last looked for.
    std::atomic<std::int64_t> lastOwnerSweepMs{0};

    FlockRegistry* registry() const { return static_cast<FlockRegistry*>(segment.address()); }
    ~SegmentMapping();
};

namespace {

// How long one holder has been seen holding a registry mutex word, by the attempts of this module.
struct LockSighting {
    const std::uint32_t* word = nullptr;
    std::uint32_t holder = 0;
    std::int64_t sinceMs = 0;
    std::int64_t lastMs = 0;
    int heldHere = 0; // holds by threads of this module
};

// The module's view of its own handles: the tokens of the slots they hold (never reclaimed by this
// module, whatever their heartbeat says), the mappings of the segment objects they use (one per
// object) and what its lock attempts have seen. Not touched on the audio thread. A child forked from
// the process starts afresh: the handles, descriptors and holds it inherited are its parent's.
struct ProcessState {
    std::mutex mutex;
    std::uint32_t pid = 0;
    std::vector<std::uint64_t> liveTokens;
    std::vector<std::weak_ptr<SegmentMapping>> mappings;
    std::vector<LockSighting> sightings;
};

// The state, under its mutex (the caller holds `lock` on it).
ProcessState& lockedProcessState(std::unique_lock<std::mutex>& lock) {
    static ProcessState state;
    lock = std::unique_lock<std::mutex>(state.mutex);
    const std::uint32_t pid = platform::processId();
    if (state.pid != pid) {
        state.pid = pid;
        state.liveTokens.clear();
        state.mappings.clear();
        state.sightings.clear();
    }
    return state;
}

bool isLiveToken(std::uint64_t token) {
    if (token == 0) return false;
    std::unique_lock<std::mutex> lock;
    ProcessState& ps = lockedProcessState(lock);
    return std::find(ps.liveTokens.begin(), ps.liveTokens.end(), token) != ps.liveTokens.end();
}

void addLiveToken(std::uint64_t token) {
    std::unique_lock<std::mutex> lock;
    ProcessState& ps = lockedProcessState(lock);
    if (std::find(ps.liveTokens.begin(), ps.liveTokens.end(), token) == ps.liveTokens.end())
        ps.liveTokens.push_back(token);
}

void removeLiveToken(std::uint64_t token) {
    std::unique_lock<std::mutex> lock;
    ProcessState& ps = lockedProcessState(lock);
    ps.liveTokens.erase(std::remove(ps.liveTokens.begin(), ps.liveTokens.end(), token), ps.liveTokens.end());
}

LockSighting& sightingOf(ProcessState& ps, const std::uint32_t* word) {
    for (LockSighting& s : ps.sightings)
        if (s.word == word) return s;
    ps.sightings.push_back(LockSighting{word});
    return ps.sightings.back();
}

// A lock attempt found `word` held by `holder`: true when that holder has now been seen holding it for
// kLockBrokenMs or longer, sightings never further apart than kLockSightingGapMs. A hold of a thread of
// this module is never broken.
bool heldTooLong(const std::uint32_t* word, std::uint32_t holder, std::uint32_t self) {
    std::unique_lock<std::mutex> lock;
    ProcessState& ps = lockedProcessState(lock);
    LockSighting& s = sightingOf(ps, word);
    if (holder == self && s.heldHere > 0) return false;
    const std::int64_t now = registryMonotonicMs();
    if (s.holder != holder || s.sinceMs == 0 || now - s.lastMs > kLockSightingGapMs || now < s.lastMs) {
        s.holder = holder;
        s.sinceMs = now == 0 ? 1 : now;
        s.lastMs = now;
        return false;
    }
    s.lastMs = now;
    return now - s.sinceMs >= kLockBrokenMs;
}

// A thread of this module took (+1) or gave up (-1) the mutex of `word`: whatever was seen of other
// holders before is over.
void noteOwnHold(const std::uint32_t* word, int change) {
    std::unique_lock<std::mutex> lock;
    ProcessState& ps = lockedProcessState(lock);
    LockSighting& s = sightingOf(ps, word);
    s.heldHere = std::max(0, s.heldHere + change);
    s.holder = 0;
    s.sinceMs = 0;
    if (s.heldHere == 0) ps.sightings.erase(ps.sightings.begin() + (&s - ps.sightings.data()));
}

void forgetSightings(const std::uint32_t* word) {
    std::unique_lock<std::mutex> lock;
    ProcessState& ps = lockedProcessState(lock);
    ps.sightings.erase(std::remove_if(ps.sightings.begin(), ps.sightings.end(),
                                      [word](const LockSighting& s) { return s.word == word; }),
                       ps.sightings.end());
}

} // namespace

SegmentMapping::~SegmentMapping() {
    if (FlockRegistry* reg = registry()) forgetSightings(&reg->mutex);
}

RegistryMutex::RegistryMutex(std::uint32_t* word) : mWord(word), mHolder(platform::processId()) {
    if (mHolder == 0) mHolder = kAnonymousLockHolder;
}

bool RegistryMutex::try_lock() {
    std::atomic_ref<std::uint32_t> word(*mWord);
    std::uint32_t holder = 0;
    if (!word.compare_exchange_strong(holder, mHolder, std::memory_order_acquire,
                                      std::memory_order_relaxed)) {
        // Held. A real critical section lasts microseconds: a holder seen holding it for a second has
        // stopped (a debugger, a frozen host, a dead process) or names no process at all. Its word is
        // taken over; a holder that wakes up finds it no longer its own and its release changes nothing.
        if (!heldTooLong(mWord, holder, mHolder)) return false;
        if (!word.compare_exchange_strong(holder, mHolder, std::memory_order_acquire,
                                          std::memory_order_relaxed))
            return false;
    }
    if (word.load(std::memory_order_relaxed) != mHolder) return false;
    noteOwnHold(mWord, +1);
    return true;
}

void RegistryMutex::unlock() {
    std::atomic_ref<std::uint32_t> word(*mWord);
    std::uint32_t expected = mHolder;
    word.compare_exchange_strong(expected, 0u, std::memory_order_release, std::memory_order_relaxed);
    noteOwnHold(mWord, -1);
}

namespace {

constexpr std::size_t slotOffset(int index) {
    return offsetof(FlockRegistry, slots) + static_cast<std::size_t>(index) * sizeof(PeerSlot);
}

// A slot that its owner has not kept alive for more than `seconds` and that no live handle of this
// module holds.
bool slotSilentFor(const PeerSlot& s, std::int64_t now, std::int64_t seconds) {
    return shmLoad(s.active) == 1u && heartbeatAge(now, shmLoad(s.lastSeen)) > seconds &&
           !isLiveToken(shmLoad(s.ownerToken));
}

// A slot held for a process that no longer exists (and keeps no mark), and that no live handle of
// this module holds.
bool slotOwnerGone(const platform::SharedSegment& segment, const PeerSlot& s, int index) {
    return shmLoad(s.active) == 1u && !isLiveToken(shmLoad(s.ownerToken)) &&
           segment.ownerLiveness(slotOffset(index), shmLoad(s.pid)) == platform::OwnerLiveness::kGone;
}

// A slot whose active word is neither 1 (held) nor 0 (free): no instance writes any other value, so
// whatever else it says, nobody holds it.
bool slotGarbled(const PeerSlot& s) {
    const std::uint32_t active = shmLoad(s.active);
    return active != 0u && active != 1u;
}

void freeSlot(PeerSlot& s) {
    shmStore(s.active, 0u);
    shmStore(s.ownerToken, std::uint64_t{0});
}

// Frees the slots silent for more than kPeerTimeoutSec, those whose process is gone and the garbled
// ones; the caller holds the registry mutex.
void freeDeadSlots(const SegmentMapping& mapping, FlockRegistry& reg, std::int64_t now) {
    for (int i = 0; i < kNumPeerSlots; ++i) {
        PeerSlot& s = reg.slots[i];
        if (slotGarbled(s) || slotSilentFor(s, now, kPeerTimeoutSec) || slotOwnerGone(mapping.segment, s, i))
            freeSlot(s);
    }
}

// What a look at a segment of some name finds.
enum class SegmentLook {
    kNone,       // no segment of that name (or it cannot be read)
    kForeign,    // another user's, or no plain shared-memory object
    kUnfinished, // too small or without its magic: left by a creator that died, cut short, or being made
    kFresh,      // complete, made a moment ago, no slot claimed yet: its creator is about to claim one
    kStale,      // no slot has shown life for kPeerTimeoutSec, or every owner is gone
    kAlive,      // a slot beats, holds a live handle of this module, or a live process keeps its mark
};

// Judges an open segment object of this user from a copy of its bytes (read, never mapped: a damaged
// or cut-short object cannot fault the judge). `young` tells whether its creator may still be at work.
SegmentLook judge(const platform::SharedSegment& segment, bool& young) {
    const std::int64_t fileAge = segment.ageSeconds();
    young = fileAge >= 0 && fileAge < kCreatorGraceSec;
    auto copy = std::make_unique<FlockRegistry>();
    if (segment.size() < kFlockRegistrySize ||
        segment.read(copy.get(), kFlockRegistrySize) < kFlockRegistrySize)
        return SegmentLook::kUnfinished;
    if (copy->magic != kFlockMagic) return SegmentLook::kUnfinished;
    const std::int64_t now = registryNow();
    bool anyClaimed = false;
    for (int i = 0; i < kNumPeerSlots; ++i) {
        const PeerSlot& s = copy->slots[i];
        if (s.active != 1u) continue;
        anyClaimed = true;
        if (isLiveToken(s.ownerToken)) return SegmentLook::kAlive;
        const platform::OwnerLiveness owner = segment.ownerLiveness(slotOffset(i), s.pid);
        if (owner == platform::OwnerLiveness::kAlive) return SegmentLook::kAlive;
        if (owner != platform::OwnerLiveness::kGone && heartbeatAge(now, s.lastSeen) <= kPeerTimeoutSec)
            return SegmentLook::kAlive;
    }
    return !anyClaimed && young ? SegmentLook::kFresh : SegmentLook::kStale;
}

SegmentLook lookAt(const std::string& name) {
    platform::SharedSegment segment;
    switch (segment.openExisting(name.c_str())) {
    case platform::SegmentStatus::kReady: {
        bool young = false;
        return judge(segment, young);
    }
    case platform::SegmentStatus::kForeign:
        return SegmentLook::kForeign;
    default:
        return SegmentLook::kNone;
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

// Lays a segment out as its creator does: everything zero but the version and the slots' creation
// values, the magic last. The mutex word is left as the caller holds it.
void layOut(FlockRegistry& reg) {
    const std::uint32_t word = shmLoad(reg.mutex);
    shmStore(reg.magic, 0u, std::memory_order_release);
    std::memset(static_cast<void*>(&reg.slots), 0, sizeof reg.slots);
    std::memset(static_cast<void*>(&reg.groups), 0, sizeof reg.groups);
    std::memset(reg.reserved, 0, sizeof reg.reserved);
    reg.version = kFlockRegistryVersion;
    for (PeerSlot& s : reg.slots)
        writeSlotCreationValues(s);
    shmStore(reg.mutex, word);
    shmStore(reg.magic, kFlockMagic, std::memory_order_release);
}

// Where the system keeps a segment for as long as anyone has it open, a stale one is laid out again
// in place, under the registry mutex; those who still map it find their slots gone and claim new ones.
void reinitialiseInPlace(platform::SharedSegment& segment) {
    if (!segment.reserve(kFlockRegistrySize)) return;
    void* base = segment.address() ? segment.address() : segment.map(kFlockRegistrySize);
    auto* reg = static_cast<FlockRegistry*>(base);
    if (reg == nullptr) return;
    // Without its magic the header is nobody's: its word guards nothing.
    if (shmLoad(reg->magic, std::memory_order_acquire) != kFlockMagic) shmStore(reg->mutex, 0u);
    RegistryMutex mutex(&reg->mutex);
    RegistryLock lock(mutex, bip::defer_lock);
    if (!TavixSHM::tryLockWithRetry(lock)) return;
    layOut(*reg);
}

} // namespace

namespace {

// Set by the test seam: stale segments are renewed in place as on systems that keep them while open.
std::atomic<bool> gInPlaceForTesting{false};

platform::StaleRenewal staleRenewal() {
    return gInPlaceForTesting.load(std::memory_order_relaxed) ? platform::StaleRenewal::kReinitialiseInPlace
                                                              : platform::staleRenewal();
}

// Renews a segment judged stale or damaged, while the caller holds the openers' turn on it.
void renew(platform::SharedSegment& segment, const std::string& name) {
    if (staleRenewal() == platform::StaleRenewal::kRemoveAndCreate)
        segment.removeName(name.c_str());
    else
        reinitialiseInPlace(segment);
}

// The stale test of one segment name: renews this user's segment when its magic is wrong or no slot
// has shown life for kPeerTimeoutSec. A creator in another process may still be initialising a young
// segment, or be about to claim the first slot of one: that one is left alone. Another user's segment,
// or anything else at the name, is never ours to remove.
//
// Openers of other processes run the same test at the same moment. The judge and the renewal happen in
// the openers' turn on the object, and a removal only while the name still refers to the object judged,
// so that nobody removes the fresh segment another opener has just made in place of a stale one. An
// opener that finds the turn taken leaves the test to its holder.
void cleanIfStale(const std::string& name) {
    platform::SharedSegment segment;
    if (segment.openExisting(name.c_str()) != platform::SegmentStatus::kReady) return;
    if (!segment.tryLockOpeners()) return;
    bool young = false;
    const SegmentLook look = judge(segment, young);
    if (look == SegmentLook::kStale || (look == SegmentLook::kUnfinished && !young)) renew(segment, name);
    segment.unlockOpeners();
}

// The module's mapping of the object behind `segment`: the one already made for that object, or a
// new one (laid out when this opener created the object). Null when it cannot be mapped.
std::shared_ptr<SegmentMapping> shareMapping(platform::SharedSegment&& segment, const std::string& name,
                                             bool created) {
    std::unique_lock<std::mutex> lock;
    ProcessState& ps = lockedProcessState(lock);
    ps.mappings.erase(std::remove_if(ps.mappings.begin(), ps.mappings.end(),
                                     [](const std::weak_ptr<SegmentMapping>& m) { return m.expired(); }),
                      ps.mappings.end());
    if (!created) {
        for (const std::weak_ptr<SegmentMapping>& weak : ps.mappings) {
            std::shared_ptr<SegmentMapping> m = weak.lock();
            if (m && !m->retired.load() && m->segment.sameObject(segment)) return m;
        }
    }
    auto mapping = std::make_shared<SegmentMapping>();
    mapping->segment = std::move(segment);
    mapping->name = name;
    if (mapping->segment.map(kFlockRegistrySize) == nullptr) return nullptr;
    if (created) layOut(*mapping->registry());
    ps.mappings.push_back(mapping);
    return mapping;
}

using Deadline = std::chrono::steady_clock::time_point;

// Waits one step for something that should come within moments; false once `deadline` has passed.
bool waitStep(Deadline deadline) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(kWaitStepUs));
    return true;
}

enum class SegmentOpen { kMapped, kForeign, kFailed };

// Runs the stale test on `name`, then creates this user's segment of that name (readable and
// writable by its owner only, its memory reserved) or opens the one there. Whatever stands at the name
// that is not this user's segment is not mapped: the answer is then kForeign.
SegmentOpen mapSegment(const std::string& name, std::shared_ptr<SegmentMapping>& out, Deadline deadline) {
    cleanIfStale(name);
    platform::SharedSegment segment;
    bool created = false;
    switch (segment.openOrCreate(name.c_str(), kFlockRegistrySize, created)) {
    case platform::SegmentStatus::kReady:
        break;
    case platform::SegmentStatus::kForeign:
        return SegmentOpen::kForeign;
    default:
        return SegmentOpen::kFailed;
    }
    if (!created) {
        // Its creator reserves it right after making it; a moment's wait at most. An object made
        // without reserving its memory (by an older build, or by hand) gets it now: touching a page that
        // cannot be had would fault.
        while (segment.size() < kFlockRegistrySize)
            if (!waitStep(deadline)) return SegmentOpen::kFailed;
        if (!segment.reserve(kFlockRegistrySize)) return SegmentOpen::kFailed;
    }
    out = shareMapping(std::move(segment), name, created);
    return out ? SegmentOpen::kMapped : SegmentOpen::kFailed;
}

// The mapping of the segment this user's instances meet in: the shared one, or this user's own when
// anything but this user's segment stands at the shared name (or this user's instances already meet
// in their own).
std::shared_ptr<SegmentMapping> mapUserSegment(Deadline deadline) {
    const std::string shared = registryName();
    const std::string own = userSegmentName(shared, platform::userId());
    std::shared_ptr<SegmentMapping> mapping;
    if (lookAt(own) != SegmentLook::kAlive && mapSegment(shared, mapping, deadline) != SegmentOpen::kForeign)
        return mapping;
    mapping.reset();
    mapSegment(own, mapping, deadline);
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

std::mutex& initMutex() {
    // One per module: serialises open, upkeep and release of every handle of the module.
    static std::mutex sInitMutex;
    return sInitMutex;
}

} // namespace

void setInPlaceRenewalForTesting(bool inPlace) {
    gInPlaceForTesting.store(inPlace);
}

bool TavixSHM::tryLockWithRetry(RegistryLock& lock) {
    try {
        const Deadline deadline =
            std::chrono::steady_clock::now() + std::chrono::microseconds(kMainThreadWaitUs);
        do {
            if (lock.try_lock()) return true;
        } while (waitStep(deadline));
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
    mCurrent.store(mapping.get(), std::memory_order_release);
    mRegistry.store(mapping->registry(), std::memory_order_release);
}

void TavixSHM::dropMark() {
    if (!mMarkMapping) return;
    const std::uint64_t token = ownerToken.load(std::memory_order_relaxed);
    {
        std::unique_lock<std::mutex> lock;
        lockedProcessState(lock);
        std::uint64_t& holder = mMarkMapping->markToken[mMarkSlot];
        if (holder == token && token != 0) {
            mMarkMapping->segment.dropSlotMark(slotOffset(mMarkSlot));
            holder = 0;
        }
    }
    mMarkMapping.reset();
    mMarkSlot = -1;
}

void TavixSHM::open() {
    std::lock_guard<std::mutex> initLock(initMutex());
    if (opened.load(std::memory_order_acquire)) return;

    try {
        // A slot lost to another owner keeps no mark of this handle.
        dropMark();
        const Deadline deadline =
            std::chrono::steady_clock::now() + std::chrono::microseconds(kMainThreadWaitUs);
        const std::shared_ptr<SegmentMapping> mapping = mapUserSegment(deadline);
        if (!mapping) return;
        adopt(mapping);

        FlockRegistry* reg = mapping->registry();
        // Its creator writes the magic right after making it.
        while (shmLoad(reg->magic, std::memory_order_acquire) != kFlockMagic)
            if (!waitStep(deadline)) return;

        RegistryMutex mutex(&reg->mutex);
        RegistryLock lock(mutex, bip::defer_lock);
        if (!tryLockWithRetry(lock)) return;

        const std::uint32_t pid = platform::processId();
        const std::int64_t now = registryNow();
        const std::uint64_t token = makeToken();
        for (int i = 0; i < kNumPeerSlots; ++i) {
            PeerSlot& s = reg->slots[i];
            if (slotGarbled(s)) {
                freeSlot(s);
                continue;
            }
            if (shmLoad(s.active) != 1u) continue;
            // This process's slots of handles that are gone, silent for a while; a slot that still
            // carries this handle's token (a handle that lived at this address before and could not
            // release it); and the slots of processes that no longer exist, whatever their heartbeat.
            const bool ownOrphan = shmLoad(s.pid) == pid && slotSilentFor(s, now, kOwnSlotReclaimSec);
            if (ownOrphan || shmLoad(s.ownerToken) == token || slotOwnerGone(mapping->segment, s, i))
                freeSlot(s);
        }

        auto findFree = [reg] {
            for (int i = 0; i < kNumPeerSlots; ++i)
                if (shmLoad(reg->slots[i].active) == 0u) return i;
            return -1;
        };
        int index = findFree();
        if (index < 0) {
            // Full: free the slots of owners silent for longer than the timeout, then look again.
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

        // The slot's mark: other processes, in any pid namespace, see from it that its owner lives.
        std::unique_lock<std::mutex> stateLock;
        lockedProcessState(stateLock);
        if (mapping->segment.holdSlotMark(slotOffset(index))) mapping->markToken[index] = token;
        mMarkMapping = mapping;
        mMarkSlot = index;
    } catch (...) {
    }
}

void TavixSHM::leaveSlot() {
    FlockRegistry* reg = registry();
    const int index = slot();
    const std::uint64_t token = ownerToken.load();
    if (isOpen() && reg && index >= 0) {
        PeerSlot& s = reg->slots[index];
        RegistryMutex mutex(&reg->mutex);
        RegistryLock lock(mutex, bip::defer_lock);
        if (tryLockWithRetry(lock) && shmLoad(s.ownerToken) == token) freeSlot(s);
    }
    dropMark();
    opened.store(false, std::memory_order_release);
    slotIndex.store(-1, std::memory_order_release);
}

void TavixSHM::upkeep() {
    std::lock_guard<std::mutex> initLock(initMutex());
    if (mMappings.empty()) return;
    const std::shared_ptr<SegmentMapping> mapping = mMappings.back();
    try {
        // Looked for also while no slot is held: a cut that zeroed the slots makes the owner find its
        // slot gone (at its next heartbeat) before the main thread comes by, and no open can use an
        // object cut short.
        if (!mapping->retired.load() && mapping->segment.size() < kFlockRegistrySize) {
            // Cut short under the mapping: every touch of a page past the end faults, here and in
            // every process that maps it. Grown back, those touches reach zeros instead; the segment
            // is renewed, and this module's mapping reaches private memory only from now on.
            mapping->segment.reserve(kFlockRegistrySize);
            if (mapping->segment.tryLockOpeners()) {
                renew(mapping->segment, mapping->name);
                mapping->segment.unlockOpeners();
            }
            mapping->segment.retireMapping();
            mapping->retired.store(true);
        }
        if (!isOpen()) return;
        if (mapping->retired.load()) {
            // Nothing of the slot is left to free.
            dropMark();
            opened.store(false, std::memory_order_release);
            slotIndex.store(-1, std::memory_order_release);
            return;
        }
        if (!mapping->segment.nameRefersHere(mapping->name.c_str())) {
            // Replaced or removed: the others meet in the segment at the name now.
            leaveSlot();
            return;
        }
        const std::int64_t now = registryMonotonicMs();
        std::int64_t last = mapping->lastOwnerSweepMs.load();
        if (now - last >= kOwnerSweepMs || now < last) {
            mapping->lastOwnerSweepMs.store(now);
            FlockRegistry* reg = mapping->registry();
            RegistryMutex mutex(&reg->mutex);
            RegistryLock lock(mutex, bip::defer_lock);
            if (tryLockOnce(lock)) {
                for (int i = 0; i < kNumPeerSlots; ++i)
                    if (slotGarbled(reg->slots[i]) || slotOwnerGone(mapping->segment, reg->slots[i], i))
                        freeSlot(reg->slots[i]);
            }
        }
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
    const SegmentMapping* mapping = mCurrent.load(std::memory_order_acquire);
    if (!isOpen() || !reg || !mapping || mapping->registry() != reg) return;
    RegistryMutex mutex(&reg->mutex);
    RegistryLock lock(mutex, bip::defer_lock);
    if (!tryLockOnce(lock)) return;
    freeDeadSlots(*mapping, *reg, registryNow());
}

bool TavixSHM::isLivePeer(int i, std::int64_t now) const {
    const FlockRegistry* reg = registry();
    if (!reg || i < 0 || i >= kNumPeerSlots || i == slot()) return false;
    const PeerSlot& s = reg->slots[i];
    if (shmLoad(s.active) != 1u) return false;
    const std::uint64_t token = shmLoad(s.ownerToken);
    if (token == 0 || token == ownerToken.load(std::memory_order_relaxed)) return false;
    if (shmLoad(s.linkSlot) != linkSlot.load(std::memory_order_relaxed)) return false;
    return heartbeatAge(now, shmLoad(s.lastSeen)) <= kPeerTimeoutSec;
}

void TavixSHM::release() {
    std::lock_guard<std::mutex> initLock(initMutex());
    const std::uint64_t token = ownerToken.load();
    leaveSlot();
    dropMark();
    if (token != 0) removeLiveToken(token);
    ownerToken.store(0);
    mCurrent.store(nullptr);
    mRegistry.store(nullptr);
    mMarkMapping.reset();
    mMappings.clear();
}

TavixSHM::~TavixSHM() {
    release();
}

} // namespace tavix
