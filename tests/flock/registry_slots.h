// What the registry's test files share: raw reads of the segment and slots written by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "flock/flock_registry.h"

namespace tavix::test {

template <class T>
T readAt(const unsigned char* base, std::size_t offset) {
    T v;
    std::memcpy(&v, base + offset, sizeof v);
    return v;
}

// Writes a slot by hand as an instance of another process (or a handle that is gone) leaves it.
inline void writeForeignSlot(tavix::PeerSlot& s, std::uint32_t pid, std::uint64_t token,
                             std::int64_t lastSeen) {
    tavix::shmStore(s.pid, pid);
    tavix::shmStore(s.ownerToken, token);
    tavix::shmStore(s.lastSeen, lastSeen);
    tavix::shmStore(s.active, 1u);
}

} // namespace tavix::test
