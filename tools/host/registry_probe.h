// A read-only look at the flock registry, to see what the instances of this process publish: the
// features they measured and the corrections they apply. The instances live in the plug-in
// modules; the host only reads their slots.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "flock/flock_registry.h"

namespace tavix::host {

struct SlotRef {
    int slot = -1;
    std::uint64_t token = 0;
};

class RegistryProbe {
public:
    RegistryProbe();
    ~RegistryProbe();
    RegistryProbe(const RegistryProbe&) = delete;
    RegistryProbe& operator=(const RegistryProbe&) = delete;

    // Maps the segment as it is now (again, if it was mapped before). False when there is none.
    bool map();
    bool mapped() const { return mRegistry != nullptr; }
    // The mapped segment (read-only), or null.
    const FlockRegistry* registry() const { return mRegistry; }

    // The active slots that belong to this process.
    std::vector<SlotRef> ownSlots() const;
    // The published block of a slot, while it still carries the token. False otherwise.
    bool read(const SlotRef& ref, PeerRecord& out) const;
    // The instance name a slot carries (empty when the slot does not carry the token).
    std::string nameOf(const SlotRef& ref) const;
    // The link slot a slot announces.
    std::uint32_t linkSlotOf(const SlotRef& ref) const;
    // Live slots (heartbeat within the peer timeout) of other processes in that link slot.
    int foreignPeers(std::uint32_t linkSlot) const;

private:
    struct Mapping;
    std::unique_ptr<Mapping> mMapping;
    const FlockRegistry* mRegistry = nullptr;
};

} // namespace tavix::host
