// Which side of each neighbour a member keeps along one axis of the proximity pushes.
#pragma once

#include <cstdint>

namespace tavix {

// Two members level on an axis differ only by measurement noise, whose sign changes from frame to
// frame; the features are measured on the input, so no correction ever settles such a tie. A side
// memory keeps, per neighbour (its registry slot and owner token), the side the member takes: when a
// neighbour is first seen level, within the margin, the member in the lower slot takes the upper side
// and the other the lower one, which both compute alike; a difference beyond the margin decides by
// itself. The side changes only when the difference moves beyond the margin the other way, and the
// direction handed to the push then glides to the new side instead of stepping.
class SideMemory {
public:
    static constexpr int kSlots = 16;

    // Forgets every neighbour.
    void clear();
    // The direction (-1..+1) in which the neighbour in `slot`, owned by `owner`, pushes the member in
    // `ownSlot` (-1: none), for the difference d = own position - the neighbour's. `glideStep` is how
    // far the direction may move in this call. A slot outside 0..kSlots-1 gets the sign of d (+1 for
    // a tie). Marks the neighbour as seen.
    float direction(int slot, std::uint64_t owner, int ownSlot, float d, float margin, float glideStep);
    // Forgets the neighbours not seen since the last call, so that a member that leaves (or stops
    // taking part) and another that takes its slot start afresh.
    void forgetUnseen();

private:
    struct Entry {
        std::uint64_t owner = 0;
        float side = 0.0f;      // +1 upper side, -1 lower side, 0 not known
        float direction = 0.0f; // gliding toward side
        bool seen = false;
    };
    Entry mEntries[kSlots];
};

} // namespace tavix
