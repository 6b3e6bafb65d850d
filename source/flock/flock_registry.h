// The flock registry: one named shared-memory segment through which every instance on the machine
// finds the others. Fixed little-endian layout; every field is a plain value so that processes built
// from other sources can share it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/interprocess/sync/scoped_lock.hpp>

namespace tavix {

inline constexpr const char* kFlockRegistryName = "tavix_flock_registry_v7";
inline constexpr std::size_t kFlockRegistrySize = 3456;
inline constexpr std::int32_t kFlockRegistryVersion = 7;
inline constexpr std::uint32_t kFlockMagic = ('T' << 24) | ('X' << 16) | ('F' << 8) | 'L';
inline constexpr int kNumPeerSlots = 16;
inline constexpr int kNumLinkSlots = 5;
inline constexpr std::int64_t kPeerTimeoutSec = 10;
inline constexpr std::int64_t kOwnSlotReclaimSec = 5;
inline constexpr int kSeqReadAttempts = 8;
// The longest any wait of the registry lasts (for the registry mutex, or for a creator that is
// finishing a segment): it runs on the host's main thread. What does not come within it is tried
// again at a later main-thread visit.
inline constexpr int kMainThreadWaitUs = 3000;
inline constexpr int kWaitStepUs = 200;
// A holder seen holding the registry mutex for this long has broken it, whatever the word says.
inline constexpr std::int64_t kLockBrokenMs = 1000;
// Sightings of one holder further apart than this do not add up to one long hold.
inline constexpr std::int64_t kLockSightingGapMs = 5000;
// An instance without a slot asks again this often, on the host's main thread.
inline constexpr std::int64_t kRegistryRetryMs = 2000;
// How often the main thread looks at the segment (cut short, replaced), and at most how often it looks
// for the slots of processes that are gone.
inline constexpr std::int64_t kRegistryUpkeepMs = 100;
inline constexpr std::int64_t kOwnerSweepMs = 1000;
// A segment younger than this whose magic is still missing may be in the hands of its creator.
inline constexpr std::int64_t kCreatorGraceSec = 3;
inline constexpr int kSlotNameSize = 40;
inline constexpr int kNumSoundParams = 8;

struct PeerSlot {
    std::uint64_t ownerToken;
    std::uint32_t pid;
    std::uint32_t active;
    std::int64_t lastSeen;
    std::uint32_t linkSlot;
    std::uint32_t linkParams;
    char name[kSlotNameSize];
    std::uint64_t seq;
    // Published block, guarded by seq.
    float logCentroidFast;
    float logCentroidSlow;
    float cohesionWeight;
    float levelDeviation;
    float alignmentWeight;
    float activityWeight;
    float balance;
    std::int32_t panEnabled;
    float centroidHz;
    float rmsDb;
    float crestDb;
    float tiltDb;
    float gainDb;
    float pan;
    float transientDb;
    std::uint8_t reserved[52];
};

struct LinkGroup {
    std::uint64_t paramsSeq;
    std::uint64_t linkToggleRevision;
    std::uint64_t paramsVersion;
    std::int32_t linkToggleState;
    std::uint8_t reserved[4];
    float params[kNumSoundParams];
};

struct FlockRegistry {
    std::int32_t version;
    std::uint32_t magic;
    std::uint32_t mutex;
    std::uint8_t reserved[52];
    PeerSlot slots[kNumPeerSlots];
    LinkGroup groups[kNumLinkSlots];
};

static_assert(sizeof(PeerSlot) == 192);
static_assert(offsetof(PeerSlot, ownerToken) == 0);
static_assert(offsetof(PeerSlot, pid) == 8);
static_assert(offsetof(PeerSlot, active) == 12);
static_assert(offsetof(PeerSlot, lastSeen) == 16);
static_assert(offsetof(PeerSlot, linkSlot) == 24);
static_assert(offsetof(PeerSlot, linkParams) == 28);
static_assert(offsetof(PeerSlot, name) == 32);
static_assert(offsetof(PeerSlot, seq) == 72);
static_assert(offsetof(PeerSlot, logCentroidFast) == 80);
static_assert(offsetof(PeerSlot, logCentroidSlow) == 84);
static_assert(offsetof(PeerSlot, cohesionWeight) == 88);
static_assert(offsetof(PeerSlot, levelDeviation) == 92);
static_assert(offsetof(PeerSlot, alignmentWeight) == 96);
static_assert(offsetof(PeerSlot, activityWeight) == 100);
static_assert(offsetof(PeerSlot, balance) == 104);
static_assert(offsetof(PeerSlot, panEnabled) == 108);
static_assert(offsetof(PeerSlot, centroidHz) == 112);
static_assert(offsetof(PeerSlot, rmsDb) == 116);
static_assert(offsetof(PeerSlot, crestDb) == 120);
static_assert(offsetof(PeerSlot, tiltDb) == 124);
static_assert(offsetof(PeerSlot, gainDb) == 128);
static_assert(offsetof(PeerSlot, pan) == 132);
static_assert(offsetof(PeerSlot, transientDb) == 136);
static_assert(offsetof(PeerSlot, reserved) == 140);

static_assert(sizeof(LinkGroup) == 64);
static_assert(offsetof(LinkGroup, paramsSeq) == 0);
static_assert(offsetof(LinkGroup, linkToggleRevision) == 8);
static_assert(offsetof(LinkGroup, paramsVersion) == 16);
static_assert(offsetof(LinkGroup, linkToggleState) == 24);
static_assert(offsetof(LinkGroup, reserved) == 28);
static_assert(offsetof(LinkGroup, params) == 32);

static_assert(sizeof(FlockRegistry) == kFlockRegistrySize);
static_assert(offsetof(FlockRegistry, version) == 0);
static_assert(offsetof(FlockRegistry, magic) == 4);
static_assert(offsetof(FlockRegistry, mutex) == 8);
static_assert(offsetof(FlockRegistry, reserved) == 12);
static_assert(offsetof(FlockRegistry, slots) == 64);
static_assert(offsetof(FlockRegistry, groups) == 3136);

// The published block of a peer slot as a value (offsets 80..139 of the slot).
struct PeerRecord {
    float logCentroidFast = 10.0f;
    float logCentroidSlow = 10.0f;
    float cohesionWeight = 0.0f;
    float levelDeviation = 0.0f;
    float alignmentWeight = 0.0f;
    float activityWeight = 0.0f;
    float balance = 0.0f;
    std::int32_t panEnabled = 1;
    float centroidHz = 1000.0f;
    float rmsDb = -90.0f;
    float crestDb = 12.0f;
    float tiltDb = 0.0f;
    float gainDb = 0.0f;
    float pan = 0.0f;
    float transientDb = 0.0f;
};

// The shared settings of a link group as a value.
struct LinkParamsRecord {
    float params[kNumSoundParams] = {};
};

// Relaxed atomic access to a field of the shared segment (another process may touch it at any time).
template <class T>
inline T shmLoad(const T& field, std::memory_order order = std::memory_order_relaxed) {
    return std::atomic_ref<T>(const_cast<T&>(field)).load(order);
}
template <class T>
inline void shmStore(T& field, T value, std::memory_order order = std::memory_order_relaxed) {
    std::atomic_ref<T>(field).store(value, order);
}

// Sequence-counter protocol. Writers: one per peer slot (its owner), link groups under the registry mutex.
void seqGuardedWrite(PeerSlot& slot, const PeerRecord& value);
bool seqGuardedRead(const PeerSlot& slot, PeerRecord& out);
void seqGuardedWrite(LinkGroup& group, const LinkParamsRecord& value);
// Reads the group's settings; optionally copies paramsVersion within the same window.
bool seqGuardedRead(const LinkGroup& group, LinkParamsRecord& out, std::uint64_t* paramsVersion = nullptr);

// The registry mutex: the header's 32-bit word, 0 while free. A holder stores its process id in it
// (compare-and-swap from 0); a word of kAnonymousLockHolder names no process. Never waited on by the
// word's own means. Whatever the word names, a holder is judged by how long it keeps the mutex: one
// seen holding it for kLockBrokenMs or longer (stopped, dead, in a pid namespace this process cannot
// see, or a word that names no process) has broken it, and the next attempt takes it over. Meets the
// Lockable shape that boost::interprocess::scoped_lock expects.
inline constexpr std::uint32_t kAnonymousLockHolder = 1;

class RegistryMutex {
public:
    explicit RegistryMutex(std::uint32_t* word);
    bool try_lock();
    void unlock();

private:
    std::uint32_t* mWord;
    std::uint32_t mHolder;
};

using RegistryLock = boost::interprocess::scoped_lock<RegistryMutex>;

// Test seam: a segment name and a clock other than the real ones. Production code never calls it.
using RegistryClock = std::int64_t (*)();
void setRegistryEnvironmentForTesting(const char* name, RegistryClock clock);
const char* registryName();
std::int64_t registryNow();
// A steady count of milliseconds for the registry's own timing (how long a holder has kept the mutex,
// when to try again). Under a test clock, that clock's seconds in milliseconds.
std::int64_t registryMonotonicMs();
// Test seam: stale segments are laid out again in place (as where the system keeps a segment for as
// long as anyone has it open) instead of being removed and created anew.
void setInPlaceRenewalForTesting(bool inPlace);

// The age of a heartbeat at `now` in seconds, for any two values a slot may hold: an age beyond the
// range of the type saturates, a heartbeat dated in the future by at most kPeerTimeoutSec counts as
// fresh (age 0), and one dated further ahead as older than any limit.
std::int64_t heartbeatAge(std::int64_t now, std::int64_t lastSeen);

// The segment in which the instances of user `uid` meet when a segment named `name` belongs to
// another user: the same name followed by "_" and the user id.
std::string userSegmentName(const std::string& name, std::uint32_t uid);

// One mapping of one segment object, shared by every handle of the module that uses that object.
struct SegmentMapping;

class TavixSHM {
public:
    TavixSHM() = default;
    ~TavixSHM();
    TavixSHM(const TavixSHM&) = delete;
    TavixSHM& operator=(const TavixSHM&) = delete;

    // Opens or creates the segment (this user's own: readable and writable by its owner only; a
    // segment of another user, or anything else that stands at the name, is never mapped) and claims
    // a slot. Waits at most about kMainThreadWaitUs in all; what is not ready by then is left for a
    // later call (the handle then holds no slot).
    void open();
    // The lock with retries: attempts for at most about kMainThreadWaitUs.
    static bool tryLockWithRetry(RegistryLock& lock);
    static bool tryLockOnce(RegistryLock& lock);
    // The stale test of this user's segment(s); a segment of another user is never removed, and one
    // that holds a slot of a live handle of this module, or of a process that still keeps the slot's
    // mark, counts as alive.
    static void forceCleanIfStale();

    // The main thread's periodic look at the segment of the held slot (or of the slot held last): a
    // segment cut short under the mapping is grown back for everyone who maps it, renewed, and left
    // (this handle's mapping then reaches private memory only, so no thread faults on it). While a
    // slot is held, further: a segment whose name now refers to another object, or to none, is left;
    // the slots of processes that are gone, and those whose active word is neither 0 nor 1, are freed
    // (at most every kOwnerSweepMs per segment). A handle that left its segment holds no slot: the
    // next open claims one in the segment found at the name then.
    void upkeep();

    void writeHeartbeat();
    void writeSlotName(const char* name);
    // Frees the slots silent for more than kPeerTimeoutSec, those of processes that are gone and those
    // whose active word is neither 0 nor 1 (one attempt at the registry mutex).
    void sweepStaleSlots();
    bool isLivePeer(int slot, std::int64_t now) const;

    // Publishes the own slot's block, then its link slot, Link Params state and heartbeat.
    // Returns false (and gives the slot up) when the slot carries another owner's token.
    bool publish(const PeerRecord& record);

    // The mapped segment, or nullptr while nothing is mapped. A mapping that a handle has used stays
    // valid for as long as the handle lives, so a thread that read this address may keep using it
    // while another thread opens the handle again.
    FlockRegistry* registry() const { return mRegistry.load(std::memory_order_acquire); }
    bool isOpen() const { return opened.load(std::memory_order_acquire); }
    int slot() const { return slotIndex.load(std::memory_order_acquire); }
    std::uint64_t token() const { return ownerToken.load(std::memory_order_acquire); }
    // True once after the handle found its slot in another owner's hands (the instance should
    // register again); false until it loses a slot again. Lock-free: safe on the audio thread.
    bool takeLostSlot() { return mLostSlot.exchange(false, std::memory_order_acq_rel); }

    std::atomic<bool> opened{false};
    std::atomic<std::int32_t> slotIndex{-1};
    std::atomic<std::uint64_t> ownerToken{0};
    std::atomic<std::uint32_t> linkSlot{0};
    std::atomic<std::uint32_t> linkParamsFlag{0};

private:
    // True while the held slot still carries this handle's token; otherwise the slot is given up:
    // the handle counts as not opened, so the next open claims a fresh slot.
    bool ownsSlot(const PeerSlot& slot);
    void release();
    // Gives the held slot up in the current segment (freed under the registry mutex when it still
    // carries this handle's token) and counts as not opened; the mappings stay.
    void leaveSlot();
    // Gives up the mark of the slot this handle claimed last, unless another handle holds it now.
    void dropMark();
    // Makes `mapping` the current one; every mapping used before stays until the handle ends.
    void adopt(const std::shared_ptr<SegmentMapping>& mapping);
    std::uint64_t makeToken() const;

    // Every mapping this handle has published, the current one last (host's main thread only).
    std::vector<std::shared_ptr<SegmentMapping>> mMappings;
    // The current one, for the editor's sweep (kept alive by mMappings).
    std::atomic<SegmentMapping*> mCurrent{nullptr};
    std::atomic<FlockRegistry*> mRegistry{nullptr};
    std::atomic<bool> mLostSlot{false};
    // Where this handle holds a slot's mark (host's main thread only).
    std::shared_ptr<SegmentMapping> mMarkMapping;
    int mMarkSlot = -1;
};

} // namespace tavix
