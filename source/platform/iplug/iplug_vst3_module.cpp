#include "platform/iplug/iplug_vst3_module.h"

#include <atomic>
#include <mutex>

namespace iplug {

namespace {

std::mutex sModuleMutex;
int sModuleCounter = 0;
// Written under the mutex; read by InitModule (under it too) and by anyone else without it.
std::atomic<void*> sModuleHandle{nullptr};

} // namespace

bool EnterVST3Module(void* moduleHandle) noexcept {
    try {
        std::lock_guard<std::mutex> lock(sModuleMutex);
        if (++sModuleCounter == 1) {
            sModuleHandle.store(moduleHandle);
            return InitModule();
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool ExitVST3Module() noexcept {
    try {
        std::lock_guard<std::mutex> lock(sModuleMutex);
        if (sModuleCounter <= 0) return false;
        if (--sModuleCounter == 0) {
            sModuleHandle.store(nullptr);
            return DeinitModule();
        }
        return true;
    } catch (...) {
        return false;
    }
}

void* VST3ModuleHandle() noexcept {
    return sModuleHandle.load();
}

} // namespace iplug
