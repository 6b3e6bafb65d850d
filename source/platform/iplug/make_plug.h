// Construction of plug-in objects for a module's entry points. Constructions within one module are
// serialised by the module's own mutex: each module links its own copy of this framework and
// exports none of its symbols, so two modules in one host never share it.
#pragma once

#include <mutex>

#include "platform/iplug/iplug_config.h"

namespace iplug {

// The construction mutex of this module.
std::mutex& MakePlugMutex();

// Builds one plug-in under the module's construction mutex. The caller owns the object. An
// exception of the constructor releases the mutex and the memory and passes through.
template <class Plug>
Plug* MakePlug(const InstanceInfo& info) {
    std::lock_guard<std::mutex> lock(MakePlugMutex());
    return new Plug(info);
}

// The same for an entry point that must not let an exception reach the host: null on failure.
template <class Plug>
Plug* TryMakePlug(const InstanceInfo& info) noexcept {
    try {
        return MakePlug<Plug>(info);
    } catch (...) {
        return nullptr;
    }
}

} // namespace iplug
