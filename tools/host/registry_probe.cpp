/*
 * Maps the flock registry segment through the platform's SharedSegment and reads the slots of this
 * process from it. map() must succeed before the other queries return anything; they read every
 * shared field through shmLoad and check a slot's owner token, so a slot freed and taken by
 * another instance is not mistaken for the one a SlotRef named.
 */
#include "host/registry_probe.h"

#include <ctime>

#include "platform/os/os_services.h"
#include "platform/os/shared_segment.h"

namespace tavix::host {

struct RegistryProbe::Mapping {
    platform::SharedSegment segment;
};

RegistryProbe::RegistryProbe() = default;
RegistryProbe::~RegistryProbe() = default;

// The old mapping is dropped first, so after a failed remap mapped() is false instead of pointing
// at a stale segment.
bool RegistryProbe::map() {
    mRegistry = nullptr;
    mMapping.reset();
    auto mapping = std::make_unique<Mapping>();
    platform::SegmentStatus status = mapping->segment.openExisting(kFlockRegistryName);
    // The instances of this user meet in a segment of their own when something else (another user's
    // segment) stands at the shared name.
    if (status == platform::SegmentStatus::kForeign)
        status =
            mapping->segment.openExisting(userSegmentName(kFlockRegistryName, platform::userId()).c_str());
    // A segment too small for the registry is rejected before it is mapped.
    if (status != platform::SegmentStatus::kReady || mapping->segment.size() < sizeof(FlockRegistry))
        return false;
    const auto* registry = static_cast<const FlockRegistry*>(mapping->segment.map(sizeof(FlockRegistry)));
    if (registry == nullptr || shmLoad(registry->magic) != kFlockMagic ||
        shmLoad(registry->version) != kFlockRegistryVersion)
        return false;
    // The mapping is kept only on success, since mRegistry points into it and stays valid while it
    // lives.
    mMapping = std::move(mapping);
    mRegistry = registry;
    return true;
}

std::vector<SlotRef> RegistryProbe::ownSlots() const {
    std::vector<SlotRef> slots;
    if (!mRegistry) return slots;
    const auto pid = platform::processId();
    for (int i = 0; i < kNumPeerSlots; ++i) {
        const PeerSlot& s = mRegistry->slots[i];
        // The token is captured with the slot so that later reads can tell whether the slot still
        // belongs to the same instance.
        if (shmLoad(s.active) != 0 && shmLoad(s.pid) == pid) slots.push_back({i, shmLoad(s.ownerToken)});
    }
    return slots;
}

bool RegistryProbe::read(const SlotRef& ref, PeerRecord& out) const {
    if (!mRegistry || ref.slot < 0 || ref.slot >= kNumPeerSlots) return false;
    const PeerSlot& s = mRegistry->slots[ref.slot];
    if (shmLoad(s.ownerToken) != ref.token) return false;
    // The token is checked again after the read, so a slot that changed owner during it fails even
    // when the read itself was consistent.
    return seqGuardedRead(s, out) && shmLoad(s.ownerToken) == ref.token;
}

std::string RegistryProbe::nameOf(const SlotRef& ref) const {
    if (!mRegistry || ref.slot < 0 || ref.slot >= kNumPeerSlots) return {};
    const PeerSlot& s = mRegistry->slots[ref.slot];
    if (shmLoad(s.ownerToken) != ref.token) return {};
    char name[kSlotNameSize];
    for (int i = 0; i < kSlotNameSize; ++i)
        name[i] = shmLoad(s.name[i]);
    // The terminator is forced, so a name filling the buffer is cut to kSlotNameSize - 1
    // characters.
    name[kSlotNameSize - 1] = '\0';
    return name;
}

std::uint32_t RegistryProbe::linkSlotOf(const SlotRef& ref) const {
    if (!mRegistry || ref.slot < 0 || ref.slot >= kNumPeerSlots) return 0;
    // No token check here: the value is whatever the slot at that index announces now.
    return shmLoad(mRegistry->slots[ref.slot].linkSlot);
}

int RegistryProbe::foreignPeers(std::uint32_t linkSlot) const {
    if (!mRegistry) return 0;
    const auto pid = platform::processId();
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    int count = 0;
    for (int i = 0; i < kNumPeerSlots; ++i) {
        const PeerSlot& s = mRegistry->slots[i];
        if (shmLoad(s.active) == 0 || shmLoad(s.pid) == pid || shmLoad(s.linkSlot) != linkSlot) continue;
        // lastSeen and now are both in seconds; a slot seen exactly kPeerTimeoutSec seconds ago
        // still counts.
        if (now - shmLoad(s.lastSeen) <= kPeerTimeoutSec) ++count;
    }
    return count;
}

} // namespace tavix::host
