#include "host/registry_probe.h"

#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>

namespace tavix::host {

namespace bip = boost::interprocess;

struct RegistryProbe::Mapping {
    bip::shared_memory_object object;
    bip::mapped_region region;
};

RegistryProbe::RegistryProbe() = default;
RegistryProbe::~RegistryProbe() = default;

bool RegistryProbe::map() {
    mRegistry = nullptr;
    mMapping.reset();
    try {
        auto mapping = std::make_unique<Mapping>();
        mapping->object = bip::shared_memory_object(bip::open_only, kFlockRegistryName, bip::read_only);
        // The instances of this user meet in a segment of their own when the shared one is another
        // user's.
        struct stat st {};
        if (::fstat(mapping->object.get_mapping_handle().handle, &st) == 0 && st.st_uid != ::geteuid()) {
            const std::string own =
                userSegmentName(kFlockRegistryName, static_cast<std::uint32_t>(::geteuid()));
            mapping->object = bip::shared_memory_object(bip::open_only, own.c_str(), bip::read_only);
        }
        bip::offset_t size = 0;
        if (!mapping->object.get_size(size) || size < static_cast<bip::offset_t>(sizeof(FlockRegistry)))
            return false;
        mapping->region = bip::mapped_region(mapping->object, bip::read_only, 0, sizeof(FlockRegistry));
        const auto* registry = static_cast<const FlockRegistry*>(mapping->region.get_address());
        if (shmLoad(registry->magic) != kFlockMagic || shmLoad(registry->version) != kFlockRegistryVersion)
            return false;
        mMapping = std::move(mapping);
        mRegistry = registry;
        return true;
    } catch (const bip::interprocess_exception&) {
        return false;
    }
}

std::vector<SlotRef> RegistryProbe::ownSlots() const {
    std::vector<SlotRef> slots;
    if (!mRegistry) return slots;
    const auto pid = static_cast<std::uint32_t>(::getpid());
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
    const auto pid = static_cast<std::uint32_t>(::getpid());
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
