// The exported entry points of a VST3 module on Linux.
#include "platform/iplug/iplug_vst3_module.h"

extern "C" __attribute__((visibility("default"))) bool ModuleEntry(void* sharedLibraryHandle) {
    return iplug::EnterVST3Module(sharedLibraryHandle);
}

extern "C" __attribute__((visibility("default"))) bool ModuleExit() {
    return iplug::ExitVST3Module();
}
