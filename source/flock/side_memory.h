// Which side of each neighbour a member keeps along one axis of the proximity pushes.
#pragma once

#include <cstdint>

namespace tavix {

// How a side memory moves, per analysis frame.
struct SideTiming {
    float glideStep = 1.0f;   // how far the direction may move toward a new side (a full change is 2)
    float averageCoef = 1.0f; // one-pole coefficient of the averaged difference
    int settleFrames = 1;     // frames a pair must stay level before it returns to the slot order
};

// Two members level on an axis differ only by measurement noise, whose sign changes from frame to
// frame; the features are measured on the input, so no correction ever settles such a tie. A side
// memory keeps, per neighbour (its registry slot and owner token), the side the member takes, decided
// on the difference averaged over a few seconds, which both members see nearly alike:
// - level (within the margin) at first sight, the member in the lower slot takes the upper side and
//   the other the lower one, which both compute alike; beyond the margin the difference decides;
// - the side changes only when the averaged difference passes the margin the other way;
// - a pair that stays level, within half the margin, for settleFrames returns to the slot order, so
//   that two members that ever disagreed (one saw the margin passed, the other not quite) agree
//   again;
// - the direction handed to the push glides to a new side instead of stepping.
class SideMemory {
public:
    static constexpr int kSlots = 16;

    // Forgets every neighbour.
    void clear();
    // The direction (-1..+1) in which the neighbour in `slot`, owned by `owner`, pushes the member in
    // `ownSlot` (-1: none), for this frame's difference d = own position - the neighbour's. A slot
    // outside 0..kSlots-1 gets the sign of d (+1 for a tie). Marks the neighbour as seen.
    float direction(int slot, std::uint64_t owner, int ownSlot, float d, float margin,
                    const SideTiming& timing);
    // Forgets the neighbours not seen since the last call, so that a member that leaves (or stops
    // taking part) and another that takes its slot start afresh.
    void forgetUnseen();

private:
    struct Entry {
        std::uint64_t owner = 0;
        float side = 0.0f;      // +1 upper side, -1 lower side, 0 not known
        float direction = 0.0f; // gliding toward side
        float average = 0.0f;   // the averaged difference
        std::int32_t levelFrames = 0;
        bool seen = false;
    };
    Entry mEntries[kSlots];
};

} // namespace tavix
