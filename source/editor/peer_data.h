// The editor's copies of its link group's peers and their histories: one peer's slot as the last poll
// read it, one peer's trail of recent positions with its colour, and the peer palette.
#pragma once

#include <cstdint>

inline constexpr int kMaxPeers = 16;     // peers copied per poll (the registry's slots)
inline constexpr int kTrailLength = 64;  // points of a trail and of the own history
inline constexpr int kPeerNameSize = 40; // a peer's name: 39 bytes and a NUL

// The editor's copy of one peer's registry slot.
struct PeerSnapshot {
    std::uint64_t ownerToken = 0; // the peer's owner token; never 0 in a filled entry
    std::int32_t slot = -1;       // the registry slot it was read from (0 .. 15), fixed for its life
    char name[kPeerNameSize] = {};
    std::uint32_t linkSlot = 0;  // always the own group
    std::int32_t linkParams = 0; // the peer's Link Params flag, non-zero = on
    float centroidHz = 1000.0f;
    float rmsDb = -90.0f;
    float balance = 0.0f;
    float crestDb = 12.0f;
    float tiltDb = 0.0f;
    float gainDb = 0.0f;
    float pan = 0.0f;
    float transientDb = 0.0f;
};

// The editor's history of one peer.
struct PeerTrail {
    std::uint64_t ownerToken = 0;
    float centroidHistory[kTrailLength] = {}; // ring of centroids in Hz
    float rmsDbHistory[kTrailLength] = {};    // ring of levels in dB, in step with centroidHistory
    std::int32_t writeIndex = 0;              // next write position
    std::int32_t count = 0;                   // filled entries, 1..64
    float r = 0.0f, g = 0.0f, b = 0.0f;       // colour, fixed when the trail is made
    std::int32_t colorEntry = -1;             // its entry in the peer palette; -1 none
};

// The peer palette: ten colours that tell peers apart on the dark canvas, none of them near the orange
// of the instance's own dot, trails and median (255, 140, 0).
struct PeerColor {
    float r, g, b;
};
inline constexpr int kPeerColors = 10;
inline constexpr PeerColor kPeerPalette[kPeerColors] = {
    {0.12157f, 0.46667f, 0.70588f}, {0.40f, 0.85f, 0.63f},          {0.17255f, 0.62745f, 0.17255f},
    {0.83922f, 0.15294f, 0.15686f}, {0.58039f, 0.40392f, 0.74118f}, {0.54902f, 0.33725f, 0.29412f},
    {0.8902f, 0.46667f, 0.76078f},  {0.49804f, 0.49804f, 0.49804f}, {0.73725f, 0.74118f, 0.13333f},
    {0.0902f, 0.7451f, 0.81176f},
};

// Palette entry `entry` (taken modulo the palette's size).
constexpr PeerColor peerColor(int entry) {
    return kPeerPalette[((entry % kPeerColors) + kPeerColors) % kPeerColors];
}

// The palette entry of a new peer's trail: the one its registry slot picks (slot modulo 10; a slot
// that is not known picks 0), or, when another trail of the group has that entry already (`taken`),
// the next free one after it. So the members of a group have colours of their own while there are
// at most ten of them, and a peer keeps its colour for as long as it stays in the group; with more
// than ten, the entry its slot picks.
int peerColorEntry(int slot, const bool (&taken)[kPeerColors]);

// A position (centroid, level) copied from a peer is outside input: it counts for the trails and the
// median only when both values are finite and within what a signal can have (centroid above 0 and at
// most 100 kHz, level -400 .. +60 dB). Anything else is treated as absent.
inline constexpr float kMaxPlausibleCentroidHz = 100000.0f;
inline constexpr float kMinPlausibleRmsDb = -400.0f;
inline constexpr float kMaxPlausibleRmsDb = 60.0f;
bool isPlausiblePeerPoint(float centroidHz, float rmsDb);

// Appends a point to a ring of kTrailLength centroids and levels: the write position advances and the
// count grows up to kTrailLength.
void appendToRing(float* centroids, float* levels, std::int32_t& writeIndex, std::int32_t& count,
                  float centroidHz, float rmsDb);

// The next trail list from the current trails and the peers (only the first peerCount count):
// survivors first, in their order and with their colour, each extended by its peer's position; then a
// new trail (colour from peerColorEntry, one point) for each peer in peer order that has none yet. A
// trail whose peer is gone is dropped; a peer with a token of 0 gets none; a peer whose position is
// not plausible keeps its trail without a new point and gets no new trail. At most kMaxPeers trails
// are built into `out`; answers how many.
int rebuildTrails(const PeerTrail* trails, int trailCount, const PeerSnapshot* peers, int peerCount,
                  PeerTrail* out);

// One member of the flock for the median: its centroid in Hz and its level in dB.
struct FlockMember {
    float centroidHz;
    float rmsDb;
};

// The flock's median centroid: each member whose centroid is above 0.001 Hz, whose level is above
// -90 dB and whose position is plausible counts with the weight 10^(level / 20); the members are
// sorted by log2 of the centroid (stable), and the first whose running weight reaches half the total
// gives the median (the lower of two at an exact tie). False, and `medianHz` untouched, when no member
// counts.
bool flockMedianCentroid(const FlockMember* members, int count, float& medianHz);
