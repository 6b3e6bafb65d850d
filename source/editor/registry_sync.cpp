#include "editor/registry_sync.h"

#include <atomic>
#include <cmath>

#include "editor/tavix_ui.h"
#include "flock/flock_registry.h"
#include "presets/preset_manager.h"

namespace {

constexpr int kSweepEveryPolls = 60;
constexpr int kHistoryEveryPolls = 2;
// A group value further than this from the own parameter's (in parameter units) is adopted.
constexpr double kSyncThreshold = 0.05;

// The handle's link group, or -1 when it names none of the registry's groups.
int linkGroupOf(const tavix::TavixSHM& shm) {
    const std::uint32_t group = shm.linkSlot.load(std::memory_order_relaxed);
    return group < static_cast<std::uint32_t>(tavix::kNumLinkSlots) ? static_cast<int>(group) : -1;
}

// Copies the valid peers of the own group, in slot order, into `sync`.
void scanPeers(const tavix::TavixSHM& shm, const tavix::FlockRegistry& reg, std::int64_t now,
               RegistrySyncState& sync) {
    for (int i = 0; i < tavix::kNumPeerSlots && sync.peerCount < kMaxPeers; ++i) {
        if (!shm.isLivePeer(i, now)) continue;
        const tavix::PeerSlot& slot = reg.slots[i];
        tavix::PeerRecord record;
        if (!tavix::seqGuardedRead(slot, record)) continue;
        // Read outside the counter: a slot swept meanwhile has lost its token and is not a peer.
        const std::uint64_t token = tavix::shmLoad(slot.ownerToken);
        if (token == 0) continue;
        PeerSnapshot& peer = sync.peers[sync.peerCount++];
        peer.ownerToken = token;
        peer.slot = i;
        peer.linkSlot = tavix::shmLoad(slot.linkSlot);
        peer.linkParams = static_cast<std::int32_t>(tavix::shmLoad(slot.linkParams));
        for (int c = 0; c < kPeerNameSize; ++c)
            peer.name[c] = tavix::shmLoad(slot.name[c]);
        peer.name[kPeerNameSize - 1] = '\0';
        peer.centroidHz = record.centroidHz;
        peer.rmsDb = record.rmsDb;
        peer.balance = record.balance;
        peer.crestDb = record.crestDb;
        peer.tiltDb = record.tiltDb;
        peer.gainDb = record.gainDb;
        peer.pan = record.pan;
        peer.transientDb = record.transientDb;
    }
}

} // namespace

void TavixUI::pollAndSyncSHM() {
    if (plugin == nullptr) return;
    tavix::TavixSHM& shm = plugin->GetRegistry();
    tavix::FlockRegistry* reg = shm.registry();

    // 1. Heartbeat.
    shm.writeHeartbeat();
    const bool usable = shm.isOpen() && reg != nullptr;

    // 2. Peers. While the registry is unusable the old entries stay, but none counts.
    sync.peerCount = 0;
    if (usable) scanPeers(shm, *reg, tavix::registryNow(), sync);

    // 3. Stale sweep on every 60th poll (one attempt at the registry's mutex).
    if (++sync.sweepCounter >= kSweepEveryPolls) {
        sync.sweepCounter = 0;
        shm.sweepStaleSlots();
        plugin->RequestRegistryUpkeep();
    }

    // 4. A new Link Slot: the new group's toggle is adopted afresh, and an edit still waiting to be
    // published belonged to the old group.
    const auto linkSlotValue = static_cast<std::int32_t>(std::trunc(plugin->GetParamValue(kLinkSlot)));
    if (linkSlotValue != sync.lastLinkSlot) {
        sync.lastLinkSlot = linkSlotValue;
        sync.linkToggleRevisionSeen = 0;
        sync.publishPending = false;
    }

    const int group = usable ? linkGroupOf(shm) : -1;

    // 5. Toggle adoption: a revision not seen yet carries the group's Link Params state.
    if (group >= 0) {
        const tavix::LinkGroup& record = reg->groups[group];
        const std::uint64_t revision = tavix::shmLoad(record.linkToggleRevision, std::memory_order_acquire);
        const bool groupOn = tavix::shmLoad(record.linkToggleState, std::memory_order_acquire) != 0;
        if (revision != 0 && revision != sync.linkToggleRevisionSeen) {
            sync.linkToggleRevisionSeen = revision;
            const bool on = plugin->GetParamValue(kLinkParams) >= 0.5;
            if (on != groupOn) plugin->SendParamFromUI(kLinkParams, groupOn ? 1.0 : 0.0);
        }
    }

    // 6. The group's shared settings. An own edit that has not reached the group yet goes first;
    // while it still cannot, the group's older values are not taken.
    const bool linkOn = plugin->GetParamValue(kLinkParams) >= 0.5;
    if (sync.publishPending) {
        if (!linkOn || group < 0)
            sync.publishPending = false;
        else
            sync.publishPending = !plugin->PublishLinkParams();
    }
    if (linkOn && !dragging && group >= 0 && !sync.publishPending) {
        tavix::LinkParamsRecord shared;
        if (tavix::seqGuardedRead(reg->groups[group], shared)) {
            // Adopting is not an edit: nothing is published back. The record is outside input: a
            // value that is not finite is skipped, and each target is held to its parameter's range,
            // so that an out-of-range value is sent once and not at every poll.
            for (int i = 0; i < kNumSoundParams; ++i) {
                const int index = kLinkMap[i];
                const double target = static_cast<double>(shared.params[i]) * 100.0;
                if (!std::isfinite(target)) continue;
                const double bounded = plugin->ConstrainParamValue(index, target);
                if (std::fabs(plugin->GetParamValue(index) - bounded) > kSyncThreshold)
                    plugin->SendParamFromUI(index, plugin->ParamToNormalized(index, bounded));
            }
        }
    }

    // 7. The histories move on every second poll.
    if (++sync.trailDecimator < kHistoryEveryPolls) return;
    sync.trailDecimator = 0;

    // 8. Own history.
    const EngineDisplay own = plugin->GetEngineDisplay();
    appendToRing(sync.ownCentroidHistory, sync.ownRmsHistory, sync.ownHistoryWrite, sync.ownHistoryCount,
                 own.centroidHz, own.rmsDb);

    // 9. Trails.
    PeerTrail next[kMaxPeers];
    sync.trailCount = rebuildTrails(sync.trails, sync.trailCount, sync.peers, sync.peerCount, next);
    for (int t = 0; t < sync.trailCount; ++t)
        sync.trails[t] = next[t];

    // 10. Flock median: the instance first, then its peers.
    FlockMember members[kMaxPeers + 1];
    int count = 0;
    members[count++] = {own.centroidHz, own.rmsDb};
    for (int p = 0; p < sync.peerCount; ++p)
        members[count++] = {sync.peers[p].centroidHz, sync.peers[p].rmsDb};
    flockMedianCentroid(members, count, sync.flockMedianCentroidHz);
}

void TavixUI::toggleLinkParams() {
    if (plugin == nullptr) return;
    const bool wasOn = plugin->GetParamValue(kLinkParams) >= 0.5;
    sendUserEdit(kLinkParams, wasOn ? 0.0 : 1.0);

    tavix::TavixSHM& shm = plugin->GetRegistry();
    tavix::FlockRegistry* reg = shm.registry();
    const int group = shm.isOpen() && reg != nullptr ? linkGroupOf(shm) : -1;
    if (group < 0) return;
    // The state first, then the revision: a reader that sees the new revision sees the new state.
    tavix::LinkGroup& record = reg->groups[group];
    tavix::shmStore(record.linkToggleState, wasOn ? std::int32_t{0} : std::int32_t{1},
                    std::memory_order_release);
    const std::uint64_t revision = std::atomic_ref<std::uint64_t>(record.linkToggleRevision).fetch_add(1) + 1;
    // Our own toggle is not adopted back at the next poll.
    if (revision != 0) sync.linkToggleRevisionSeen = revision;
}

void TavixUI::publishUserEdits() {
    if (plugin == nullptr) return;
    sync.publishPending = !plugin->PublishLinkParams();
}

void TavixUI::applyPreset(const tx::Preset& preset) {
    if (plugin == nullptr) return;
    const SoundParamGestures hold(*this);
    sync.publishPending = !plugin->ApplyPreset(preset);
}
