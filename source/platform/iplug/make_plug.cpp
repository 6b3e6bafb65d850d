#include "platform/iplug/make_plug.h"

namespace iplug {

// One mutex per module, created on first call; C++ makes that initialisation thread-safe.
std::mutex& MakePlugMutex() {
    static std::mutex sMutex;
    return sMutex;
}

} // namespace iplug
