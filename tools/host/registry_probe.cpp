#include "host/registry_probe.h"

#include <ctime>

#include "platform/os/os_services.h"

namespace tavix::host {

std::vector<SlotRef> RegistryProbe::ownSlots() const {
    std::vector<SlotRef> slots;
    if (!mRegistry) return slots;
    const auto pid = platform::processId();
    for (int i = 0; i < kNumPeerSlots; ++i) {
        const PeerSlot& s = mRegistry->slots[i];
        if (shmLoad(s.active) != 0 && shmLoad(s.pid) == pid) slots.push_back({i, shmLoad(s.ownerToken)});
    }
    return slots;
}

bool RegistryProbe::read(const SlotRef& ref, PeerRecord& out) const {
    if (!mRegistry || ref.slot < 0 || ref.slot >= kNumPeerSlots) return false;
    const PeerSlot& s = mRegistry->slots[ref.slot];
    if (shmLoad(s.ownerToken) != ref.token) return false;
    return seqGuardedRead(s, out) && shmLoad(s.ownerToken) == ref.token;
}

std::string RegistryProbe::nameOf(const SlotRef& ref) const {
    if (!mRegistry || ref.slot < 0 || ref.slot >= kNumPeerSlots) return {};
    const PeerSlot& s = mRegistry->slots[ref.slot];
    if (shmLoad(s.ownerToken) != ref.token) return {};
    char name[kSlotNameSize];
    for (int i = 0; i < kSlotNameSize; ++i)
        name[i] = shmLoad(s.name[i]);
    name[kSlotNameSize - 1] = '\0';
    return name;
}

std::uint32_t RegistryProbe::linkSlotOf(const SlotRef& ref) const {
    if (!mRegistry || ref.slot < 0 || ref.slot >= kNumPeerSlots) return 0;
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
        if (now - shmLoad(s.lastSeen) <= kPeerTimeoutSec) ++count;
    }
    return count;
}

} // namespace tavix::host
