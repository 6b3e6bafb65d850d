// A module for the module-pinning test: it asks to stay loaded when told to.
#include "platform/os/module_path.h"

extern "C" __attribute__((visibility("default"))) bool tavixPinProbeKeepLoaded() {
    return platform::keepModuleLoaded();
}
