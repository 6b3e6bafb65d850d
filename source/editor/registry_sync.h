// The editor's side of the flock registry (TavixUI::pollAndSyncSHM and TavixUI::toggleLinkParams,
// registry_sync.cpp): once per frame it keeps the own slot alive, copies the group's peers, sweeps
// stale slots every 60th poll, adopts the group's Link Params toggle, brings the sound parameters to
// the group's shared values while Link Params is on, and every second poll extends the own history
// and the peers' trails and recomputes the flock's median centroid. This is its state.
#pragma once

#include <cstdint>

#include "editor/peer_data.h"

struct RegistrySyncState {
    PeerSnapshot peers[kMaxPeers]; // valid peers of the own group at the last poll
    std::int32_t peerCount = 0;    // entries of peers in use; later entries are stale
    std::int32_t sweepCounter = 0; // polls since the last stale sweep (0..59)
    float ownCentroidHistory[kTrailLength] = {};
    float ownRmsHistory[kTrailLength] = {};
    std::int32_t ownHistoryWrite = 0;
    std::int32_t ownHistoryCount = 0;
    PeerTrail trails[kMaxPeers];
    std::int32_t trailCount = 0;
    std::int32_t trailDecimator = 0; // 0 or 1; the history work runs when it would pass 1
    float flockMedianCentroidHz = 1000.0f;
    std::uint64_t linkToggleRevisionSeen = 0; // the group toggle revision last set or adopted; 0 none
    std::int32_t lastLinkSlot = -1;           // the Link Slot value at the previous poll
    // A user's edit whose publication to the link group lost its lock attempt: it is published again
    // at the next poll, before any sync could pull the edit back to the group's older values.
    bool publishPending = false;
};
