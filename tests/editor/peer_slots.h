// Writing a private registry as other instances would: a peer's slot and a link group's shared
// settings, for the editor's tests and benchmark.
#pragma once

#include <cstdint>
#include <cstring>

#include "flock/flock_registry.h"
#include "plugin/tavix_params.h"
#include "support/test_registry.h"

namespace editor_test {

// Another instance's slot.
struct PeerSpec {
    std::uint64_t token = 0x1000;
    std::uint32_t active = 1;
    std::uint32_t group = 0;
    std::int64_t age = 0; // seconds since its last heartbeat
    float centroidHz = 1000.0f;
    float rmsDb = -20.0f;
    const char* name = "peer";
    std::uint32_t linkParams = 0;
};

// Claims and publishes slot `index` as that instance would (its counter restarts).
inline void writePeer(tavix::FlockRegistry& reg, int index, const PeerSpec& spec) {
    tavix::PeerSlot& slot = reg.slots[index];
    slot.seq = 0;
    slot.ownerToken = spec.token;
    slot.pid = tavix::test::otherLivePid(); // an instance of a process that runs
    slot.active = spec.active;
    slot.lastSeen = tavix::test::TestRegistry::now() - spec.age;
    slot.linkSlot = spec.group;
    slot.linkParams = spec.linkParams;
    std::memset(slot.name, 0, sizeof slot.name);
    std::strncpy(slot.name, spec.name, sizeof slot.name - 1);
    tavix::PeerRecord record;
    record.centroidHz = spec.centroidHz;
    record.rmsDb = spec.rmsDb;
    record.tiltDb = 1.5f;
    tavix::seqGuardedWrite(slot, record);
}

// The group's shared settings as another instance publishes them (fractions: parameter / 100).
inline void publishGroup(tavix::FlockRegistry& reg, int group, const float (&params)[kNumSoundParams]) {
    tavix::LinkParamsRecord record;
    for (int i = 0; i < kNumSoundParams; ++i)
        record.params[i] = params[i];
    tavix::seqGuardedWrite(reg.groups[group], record);
}

// The defaults of the eight sound parameters as a group record.
inline constexpr float kDefaultRecord[kNumSoundParams] = {1.0f, 1.0f, 0.2f, 0.5f, 0.3f, 0.5f, 0.0f, 0.0f};

// Fills every slot but `ownSlot` with live peers of group 0 until `count` are written.
inline void writePeers(tavix::FlockRegistry& reg, int ownSlot, int count) {
    for (int i = 0, n = 0; i < tavix::kNumPeerSlots && n < count; ++i) {
        if (i == ownSlot) continue;
        PeerSpec spec;
        spec.token = 0x100u + static_cast<std::uint64_t>(i);
        spec.centroidHz = 200.0f * static_cast<float>(i + 1);
        writePeer(reg, i, spec);
        ++n;
    }
}

} // namespace editor_test
