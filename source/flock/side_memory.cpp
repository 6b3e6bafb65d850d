/*
 * Remembers, for one member and one axis, which side of each neighbour slot it keeps, and returns
 * a direction that glides toward that side frame by frame; direction() is called per neighbour
 * each frame, forgetUnseen() then resets the slots nobody queried, and clear() resets them all.
 */
#include "flock/side_memory.h"

#include <cmath>

namespace tavix {

void SideMemory::clear() {
    for (Entry& e : mEntries)
        e = Entry{};
}

float SideMemory::direction(int slot, std::uint64_t owner, int ownSlot, float d, float margin,
                            const SideTiming& timing) {
    if (slot < 0 || slot >= kSlots) return d < 0.0f ? -1.0f : 1.0f;
    Entry& e = mEntries[slot];
    // The side of the slot order: the lower slot goes up.
    const float slotSide = ownSlot < 0 || ownSlot < slot ? 1.0f : -1.0f;
    // A first sight, or another owner in the same slot, restarts the entry, so the direction
    // starts at the side itself without gliding.
    if (e.side == 0.0f || e.owner != owner) {
        e = Entry{};
        e.owner = owner;
        e.average = d;
        e.side = std::fabs(d) > margin ? (d > 0.0f ? 1.0f : -1.0f) : slotSide;
        e.direction = e.side;
    } else {
        e.average = e.average + (d - e.average) * timing.averageCoef;
        if (e.average > margin) {
            e.side = 1.0f;
        } else if (e.average < -margin) {
            e.side = -1.0f;
        }
        if (std::fabs(e.average) <= 0.5f * margin) {
            if (e.levelFrames < timing.settleFrames) ++e.levelFrames;
            if (e.levelFrames >= timing.settleFrames) e.side = slotSide;
        } else {
            e.levelFrames = 0;
        }
    }
    // With glideStep 0.5, a change from -1 to +1 passes -0.5, 0 and 0.5 and reaches +1 on the
    // fourth frame; a step of 2 or more jumps at once.
    if (e.direction < e.side)
        e.direction = e.side - e.direction > timing.glideStep ? e.direction + timing.glideStep : e.side;
    else if (e.direction > e.side)
        e.direction = e.direction - e.side > timing.glideStep ? e.direction - timing.glideStep : e.side;
    e.seen = true;
    return e.direction;
}

void SideMemory::forgetUnseen() {
    for (Entry& e : mEntries) {
        if (!e.seen) e = Entry{};
        e.seen = false;
    }
}

} // namespace tavix
