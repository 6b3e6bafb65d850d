// The flock registry: one named shared-memory segment through which every instance on the machine
// finds the others. Fixed little-endian layout; every field is a plain value so that processes built
// from other sources can share it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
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
inline constexpr int kLockRetryCount = 50;
inline constexpr int kLockRetryDelayMs = 10;
inline constexpr int kMagicWaitTries = 100;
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

// The registry mutex: the header's 32-bit word, taken by compare-and-swap 0 -> 1, never waited on.
// Meets the Lockable shape that boost::interprocess::scoped_lock expects.
class RegistryMutex {
public:
    explicit RegistryMutex(std::uint32_t* word) : mWord(word) {}
    bool try_lock();
    void unlock();

private:
    std::uint32_t* mWord;
};

using RegistryLock = boost::interprocess::scoped_lock<RegistryMutex>;

// Test seam: a segment name and a clock other than the real ones. Production code never calls it.
using RegistryClock = std::int64_t (*)();
void setRegistryEnvironmentForTesting(const char* name, RegistryClock clock);
const char* registryName();
std::int64_t registryNow();

class TavixSHM {
public:
    TavixSHM() = default;
    ~TavixSHM();
    TavixSHM(const TavixSHM&) = delete;
    TavixSHM& operator=(const TavixSHM&) = delete;

    void open();
    static bool tryLockWithRetry(RegistryLock& lock);
    static bool tryLockOnce(RegistryLock& lock);
    static void forceCleanIfStale();

    void writeHeartbeat();
    void writeSlotName(const char* name);
    void sweepStaleSlots();
    bool isLivePeer(int slot, std::int64_t now) const;

    // Publishes the own slot's block, then its link slot, Link Params state and heartbeat.
    // Returns false (and gives the slot up) when the slot carries another owner's token.
    bool publish(const PeerRecord& record);

    // The mapped segment, or nullptr while nothing is mapped.
    FlockRegistry* registry() const { return mRegistry.load(std::memory_order_acquire); }
    bool isOpen() const { return opened.load(std::memory_order_acquire); }
    int slot() const { return slotIndex.load(std::memory_order_acquire); }
    std::uint64_t token() const { return ownerToken.load(std::memory_order_acquire); }

    boost::interprocess::shared_memory_object segment;
    boost::interprocess::mapped_region region;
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
    void mapFresh(boost::interprocess::shared_memory_object&& object);
    std::uint64_t makeToken() const;

    std::atomic<FlockRegistry*> mRegistry{nullptr};
};

} // namespace tavix
