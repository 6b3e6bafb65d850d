#include "flock/side_memory.h"

#include <cmath>

namespace tavix {

void SideMemory::clear() {
    for (Entry& e : mEntries)
        e = Entry{};
}

float SideMemory::direction(int slot, std::uint64_t owner, int ownSlot, float d, float margin,
                            float glideStep) {
    if (slot < 0 || slot >= kSlots) return d < 0.0f ? -1.0f : 1.0f;
    Entry& e = mEntries[slot];
    if (e.side == 0.0f || e.owner != owner) {
        e.owner = owner;
        if (std::fabs(d) > margin)
            e.side = d > 0.0f ? 1.0f : -1.0f;
        else
            e.side = ownSlot < 0 || ownSlot < slot ? 1.0f : -1.0f;
        e.direction = e.side;
    } else if (d > margin) {
        e.side = 1.0f;
    } else if (d < -margin) {
        e.side = -1.0f;
    }
    if (e.direction < e.side)
        e.direction = e.side - e.direction > glideStep ? e.direction + glideStep : e.side;
    else if (e.direction > e.side)
        e.direction = e.direction - e.side > glideStep ? e.direction - glideStep : e.side;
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
