/*
 * Keeps the editor's per-peer trails of recent positions and computes the flock's weighted median
 * centroid. rebuildTrails takes the previous trail list and the latest peer snapshots and writes a
 * new list. Trails whose owner token is still present are carried over with their palette entry
 * and extended through appendToRing. Peers that have none yet get fresh trails coloured by
 * peerColorEntry. isPlausiblePeerPoint gates every point that enters a trail or the median.
 */
#include "editor/peer_data.h"

#include <cmath>

bool isPlausiblePeerPoint(float centroidHz, float rmsDb) {
    // Written so that NaN fails every comparison.
    return centroidHz > 0.0f && centroidHz <= kMaxPlausibleCentroidHz && rmsDb >= kMinPlausibleRmsDb &&
           rmsDb <= kMaxPlausibleRmsDb;
}

void appendToRing(float* centroids, float* levels, std::int32_t& writeIndex, std::int32_t& count,
                  float centroidHz, float rmsDb) {
    // A damaged index from anywhere never writes outside the ring.
    const std::int32_t at = ((writeIndex % kTrailLength) + kTrailLength) % kTrailLength;
    centroids[at] = centroidHz;
    levels[at] = rmsDb;
    writeIndex = (at + 1) % kTrailLength;
    // count stops at kTrailLength; from then on each append overwrites the oldest point.
    if (count < kTrailLength) ++count;
}

int peerColorEntry(int slot, const bool (&taken)[kPeerColors]) {
    // Slot 13 prefers entry 3, and a negative slot prefers entry 0.
    const int preferred = slot >= 0 ? slot % kPeerColors : 0;
    for (int step = 0; step < kPeerColors; ++step) {
        const int entry = (preferred + step) % kPeerColors;
        if (!taken[entry]) return entry;
    }
    // When all ten entries are taken, the preferred one is reused, so colours repeat.
    return preferred;
}

int rebuildTrails(const PeerTrail* trails, int trailCount, const PeerSnapshot* peers, int peerCount,
                  PeerTrail* out) {
    // taken stops a peer from being claimed twice; a second trail with the same token finds its
    // peer taken and is dropped.
    bool taken[kMaxPeers] = {};
    bool colorTaken[kPeerColors] = {};
    const int nPeers = peerCount < 0 ? 0 : (peerCount > kMaxPeers ? kMaxPeers : peerCount);
    const int nTrails = trailCount < 0 ? 0 : (trailCount > kMaxPeers ? kMaxPeers : trailCount);
    int built = 0;

    for (int t = 0; t < nTrails && built < kMaxPeers; ++t) {
        for (int p = 0; p < nPeers; ++p) {
            const PeerSnapshot& peer = peers[p];
            if (taken[p] || peer.ownerToken == 0 || peer.ownerToken != trails[t].ownerToken) continue;
            taken[p] = true;
            PeerTrail& next = out[built++];
            next = trails[t];
            // Survivors' entries are recorded before any new trail picks one, so new peers avoid
            // colours already on screen.
            if (next.colorEntry >= 0 && next.colorEntry < kPeerColors) colorTaken[next.colorEntry] = true;
            if (isPlausiblePeerPoint(peer.centroidHz, peer.rmsDb))
                appendToRing(next.centroidHistory, next.rmsDbHistory, next.writeIndex, next.count,
                             peer.centroidHz, peer.rmsDb);
            // Each trail claims at most one peer.
            break;
        }
    }

    for (int p = 0; p < nPeers && built < kMaxPeers; ++p) {
        const PeerSnapshot& peer = peers[p];
        // Unlike survivors, an unmatched peer without a plausible point gets no trail at all.
        if (taken[p] || peer.ownerToken == 0 || !isPlausiblePeerPoint(peer.centroidHz, peer.rmsDb)) continue;
        taken[p] = true;
        PeerTrail& fresh = out[built++];
        // out may hold stale data, so the entry is fully reset before it is filled.
        fresh = PeerTrail{};
        fresh.ownerToken = peer.ownerToken;
        fresh.colorEntry = peerColorEntry(peer.slot, colorTaken);
        colorTaken[fresh.colorEntry] = true;
        const PeerColor color = peerColor(fresh.colorEntry);
        fresh.r = color.r;
        fresh.g = color.g;
        fresh.b = color.b;
        appendToRing(fresh.centroidHistory, fresh.rmsDbHistory, fresh.writeIndex, fresh.count,
                     peer.centroidHz, peer.rmsDb);
    }
    return built;
}

bool flockMedianCentroid(const FlockMember* members, int count, float& medianHz) {
    struct Pair {
        float key;
        float weight;
    };
    constexpr int kMaxMembers = kMaxPeers + 1;
    Pair pairs[kMaxMembers];
    int n = 0;
    for (int i = 0; i < count && n < kMaxMembers; ++i) {
        const FlockMember& m = members[i];
        // This is stricter than plausibility alone: the level must exceed -90 dB and the centroid
        // 0.001 Hz.
        if (!(m.centroidHz > 0.001f && m.rmsDb > -90.0f) || !isPlausiblePeerPoint(m.centroidHz, m.rmsDb))
            continue;
        // Amplitude weight from dB: 0 dB gives 1 and -20 dB gives 0.1. The key is log2 of the
        // centroid, so the median is taken on an octave scale.
        Pair pair{std::log2(m.centroidHz), std::pow(10.0f, 0.05f * m.rmsDb)};
        // Stable insertion: a pair moves before another only when its key is strictly smaller.
        int at = n;
        // With at most 17 pairs, insertion sort is enough; the strict < keeps equal keys in input
        // order.
        while (at > 0 && pair.key < pairs[at - 1].key) {
            pairs[at] = pairs[at - 1];
            --at;
        }
        pairs[at] = pair;
        ++n;
    }
    if (n == 0) return false;
    float total = 0.0f;
    for (int i = 0; i < n; ++i)
        total += pairs[i].weight;
    const float half = total * 0.5f;
    float running = 0.0f;
    for (int i = 0; i < n; ++i) {
        running += pairs[i].weight;
        // With weights 1, 0.1 and 1, the total is 2.1 and the half is 1.05; the running sums 1
        // then 1.1 pick the second member. With weights 1 and 1, the half is 1 and the first
        // member already reaches it.
        if (running >= half) {
            medianHz = std::exp2(pairs[i].key);
            return true;
        }
    }
    // Reached only if float rounding keeps the running sum just below half; the largest key is
    // used then.
    medianHz = std::exp2(pairs[n - 1].key);
    return true;
}
