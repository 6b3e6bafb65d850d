#include "flock/flock_registry.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include <boost/interprocess/exceptions.hpp>

#include "platform/os/os_services.h"

namespace bip = boost::interprocess;

namespace tavix {

namespace {

std::atomic<const char*> gRegistryName{kFlockRegistryName};
std::atomic<RegistryClock> gClock{&platform::wallClockSeconds};

// The sequence-lock skeleton shared by both record kinds. Field stores are release stores and field loads
// acquire loads (plain moves on x86-64): a reader that sees any field of a newer write also sees the odd
// counter that preceded it, so its closing counter check fails. No stand-alone fences are needed.
template <class CopyIn>
void seqWrite(std::uint64_t& seq, CopyIn&& copyIn) {
    std::atomic_ref<std::uint64_t> counter(seq);
    const std::uint64_t c = counter.load(std::memory_order_relaxed);
    counter.store(c + 1, std::memory_order_relaxed);
    copyIn();
    counter.store(c + 2, std::memory_order_release);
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

void writeName(PeerSlot& s, const char* name) {
    char buf[kSlotNameSize] = {};
    if (name) {
        const std::size_t n = ::strnlen(name, kSlotNameSize - 1);
        std::memcpy(buf, name, n);
    }
    for (int i = 0; i < kSlotNameSize; ++i)
        shmStore(s.name[i], buf[i]);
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

bool RegistryMutex::try_lock() {
    std::atomic_ref<std::uint32_t> word(*mWord);
    std::uint32_t expected = 0;
    if (!word.compare_exchange_strong(expected, 1u, std::memory_order_acquire, std::memory_order_relaxed))
        return false;
    return word.load(std::memory_order_relaxed) == 1u;
}

void RegistryMutex::unlock() {
    std::atomic_ref<std::uint32_t> word(*mWord);
    std::uint32_t expected = 1;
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
    try {
        const char* name = registryName();
        bip::shared_memory_object object(bip::open_only, name, bip::read_only);
        auto removeUnlessYoung = [&] {
            // A creator in another process may still be initialising a young segment: leave it to
            // the magic wait instead of removing it under the creator's feet.
            const std::int64_t age = platform::fileModificationAgeSeconds(object.get_mapping_handle().handle);
            if (age >= 0 && age < kCreatorGraceSec) return;
            bip::shared_memory_object::remove(name);
        };
        bip::offset_t size = 0;
        if (!object.get_size(size)) return;
        if (size < static_cast<bip::offset_t>(kFlockRegistrySize)) {
            removeUnlessYoung();
            return;
        }
        bip::mapped_region view(object, bip::read_only, 0, kFlockRegistrySize);
        const auto* reg = static_cast<const FlockRegistry*>(view.get_address());
        if (shmLoad(reg->magic, std::memory_order_acquire) != kFlockMagic) {
            removeUnlessYoung();
            return;
        }
        const std::int64_t now = registryNow();
        for (const PeerSlot& s : reg->slots) {
            if (shmLoad(s.active) == 1u && now - shmLoad(s.lastSeen) <= kPeerTimeoutSec) return;
        }
        bip::shared_memory_object::remove(name);
    } catch (...) {
    }
}

std::uint64_t TavixSHM::makeToken() const {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this)) ^
           (static_cast<std::uint64_t>(platform::processId()) << 32);
}

void TavixSHM::mapFresh(bip::shared_memory_object&& object) {
    bip::mapped_region mapped(object, bip::read_write, 0, kFlockRegistrySize);
    mRegistry.store(nullptr, std::memory_order_release);
    region.swap(mapped);
    segment.swap(object);
    mRegistry.store(static_cast<FlockRegistry*>(region.get_address()), std::memory_order_release);
}

void TavixSHM::open() {
    static std::mutex sInitMutex;
    std::lock_guard<std::mutex> initLock(sInitMutex);
    if (opened.load(std::memory_order_acquire)) return;

    try {
        forceCleanIfStale();
        const char* name = registryName();

        bool created = false;
        try {
            bip::shared_memory_object object(bip::create_only, name, bip::read_write);
            object.truncate(static_cast<bip::offset_t>(kFlockRegistrySize));
            mapFresh(std::move(object));
            FlockRegistry* reg = registry();
            std::memset(static_cast<void*>(reg), 0, kFlockRegistrySize);
            reg->version = kFlockRegistryVersion;
            shmStore(reg->mutex, 0u);
            for (PeerSlot& s : reg->slots)
                writeSlotCreationValues(s);
            shmStore(reg->magic, kFlockMagic, std::memory_order_release);
            created = true;
        } catch (const bip::interprocess_exception&) {
        }

        if (!created) {
            try {
                bip::shared_memory_object object(bip::open_only, name, bip::read_write);
                // A creator may not have sized the object yet; give it the time of the magic wait.
                bip::offset_t size = 0;
                for (int tries = 0;; ++tries) {
                    if (!object.get_size(size)) return;
                    if (size >= static_cast<bip::offset_t>(kFlockRegistrySize)) break;
                    if (tries >= kMagicWaitTries) return;
                    platform::sleepMs(10);
                }
                mapFresh(std::move(object));
            } catch (const bip::interprocess_exception&) {
                return;
            }
        }

        FlockRegistry* reg = registry();
        if (!reg) return;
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
        for (PeerSlot& s : reg->slots) {
            if (shmLoad(s.active) == 1u && shmLoad(s.pid) == pid &&
                now - shmLoad(s.lastSeen) > kOwnSlotReclaimSec) {
                shmStore(s.active, 0u);
                shmStore(s.ownerToken, std::uint64_t{0});
            }
        }

        int index = -1;
        for (int i = 0; i < kNumPeerSlots; ++i) {
            if (shmLoad(reg->slots[i].active) == 0u) {
                index = i;
                break;
            }
        }
        if (index < 0) return;

        PeerSlot& s = reg->slots[index];
        // Readers that met the previous owner's even counter must not accept a half-written claim.
        std::atomic_ref<std::uint64_t>(s.seq).store(1, std::memory_order_relaxed);
        const std::uint64_t token = makeToken();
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
    // Another instance claimed the slot after ours aged out: stop writing into it.
    opened.store(false, std::memory_order_release);
    slotIndex.store(-1, std::memory_order_release);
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
    for (PeerSlot& s : reg->slots) {
        if (shmLoad(s.active) == 1u && now - shmLoad(s.lastSeen) > kPeerTimeoutSec) {
            shmStore(s.active, 0u);
            shmStore(s.ownerToken, std::uint64_t{0});
        }
    }
}

bool TavixSHM::isLivePeer(int i, std::int64_t now) const {
    const FlockRegistry* reg = registry();
    if (!reg || i < 0 || i >= kNumPeerSlots || i == slot()) return false;
    const PeerSlot& s = reg->slots[i];
    if (shmLoad(s.active) == 0u) return false;
    const std::uint64_t token = shmLoad(s.ownerToken);
    if (token == 0 || token == ownerToken.load(std::memory_order_relaxed)) return false;
    if (shmLoad(s.linkSlot) != linkSlot.load(std::memory_order_relaxed)) return false;
    return now - shmLoad(s.lastSeen) <= kPeerTimeoutSec;
}

void TavixSHM::release() {
    FlockRegistry* reg = registry();
    const int index = slot();
    if (isOpen() && reg && index >= 0) {
        PeerSlot& s = reg->slots[index];
        RegistryMutex mutex(&reg->mutex);
        RegistryLock lock(mutex, bip::defer_lock);
        if (tryLockWithRetry(lock) && shmLoad(s.ownerToken) == ownerToken.load()) {
            shmStore(s.active, 0u);
            shmStore(s.ownerToken, std::uint64_t{0});
        }
    }
    opened.store(false);
    slotIndex.store(-1);
    ownerToken.store(0);
    mRegistry.store(nullptr);
    try {
        bip::mapped_region().swap(region);
        bip::shared_memory_object().swap(segment);
    } catch (...) {
    }
}

TavixSHM::~TavixSHM() {
    release();
}

} // namespace tavix
