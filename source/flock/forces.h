// Flocking forces acting on one member of a link group, computed from the table of its members.
#pragma once

namespace tavix {

// One group member as the forces see it. The defaults are those of an empty table entry.
struct AgentFeatures {
    bool active = false;
    float logCentroidFast = 10.0f; // log2 of the fast-smoothed centroid in Hz (separation axis, octaves)
    float logCentroidSlow = 10.0f; // log2 of the slow-smoothed centroid in Hz (cohesion axis)
    float cohesionWeight = 0.0f;   // 0..1
    float levelDeviation = 0.0f;   // smoothed level minus the long-term level, dB (alignment axis)
    float alignmentWeight = 0.0f;  // 0..1
    float balance = 0.0f;          // smoothed stereo balance, -1..1 (pan axis)
    bool panEnabled = true;        // takes part in pan separation (Pin Center off)
    float crestDb = 12.0f;         // smoothed crest factor, dB (crest axis)
    float activityWeight = 0.0f;   // weight in separation, pan separation and crest spread, 0..1
    // An identity that every member's own table agrees on (its registry slot), used only to break an
    // exact tie between two members; -1 when unknown, and then the table index decides.
    int rank = -1;
};

// Each function reads entries 0..count-1 of `table` and returns the force on entry `self`; 0 when
// `self` is not an active entry of the table. Pure: no state, no side effects, no allocation.
//
// The three proximity pushes take an optional `directions` array of `count` values: directions[i]
// (-1..+1) is the way neighbour i pushes `self`, in place of the sign of their difference (see
// SideMemory, which keeps level members on consistent sides). Without it, the sign of the difference
// decides, and an exact tie by rank or index.

// Push along logCentroidFast away from the neighbours within `radius` octaves,
// -activityWeight..+activityWeight of `self`.
float separationPush(const AgentFeatures* table, int count, int self, float radius,
                     const float* directions = nullptr);
// Pull along logCentroidSlow toward the cohesion-weighted mean, in octaves / scale; full while the
// distance is below `radius`, fading to 0 at twice the radius (no fade when radius <= 0).
float cohesionPull(const AgentFeatures* table, int count, int self, float scale, float radius);
// Level correction in dB toward the alignment-weighted mean of levelDeviation, scaled by the own
// alignment weight.
float alignmentGainDb(const AgentFeatures* table, int count, int self);
// Push along balance among the members with panEnabled, -activityWeight..+activityWeight of `self`.
float panSeparation(const AgentFeatures* table, int count, int self, float radius,
                    const float* directions = nullptr);
// Push along crestDb away from the neighbours within `radius` dB, -activityWeight..+activityWeight.
float crestSpread(const AgentFeatures* table, int count, int self, float radius,
                  const float* directions = nullptr);

} // namespace tavix
