// The VST3 module's entry: the exported functions a Linux host looks for, the class factory with its
// one class, and the creation of a plug-in instance.
#include <mutex>

#include "platform/iplug/iplug_vst3_factory.h"
#include "platform/iplug/iplug_vst3_support.h"
#include "plugin/tavix_plugin.h"

#define TAVIX_VST3_EXPORT extern "C" __attribute__((visibility("default")))

// The module's handle as the host's loader gave it (the dlopen handle on Linux).
void* gHINSTANCE = nullptr;

namespace {

using namespace vst3;

// The class identifier: the words 0xF2AEE70D, 0x00DE4F4E, 'Vorn', 'Vtav', each highest byte first.
constexpr Uid kTavixClassId = makeTuid(0xF2AEE70D, 0x00DE4F4E, fourCharWord("Vorn"), fourCharWord("Vtav"));

// Load counting of ModuleEntry / ModuleExit.
std::mutex sModuleMutex;
int sModuleCounter = 0;
void* sModuleHandle = nullptr;

bool InitModule() {
    gHINSTANCE = sModuleHandle;
    return true;
}

bool DeinitModule() {
    return true;
}

PFactoryInfo makeFactoryInfo() {
    PFactoryInfo info{};
    iplug::CopyFixedString(info.vendor, sizeof info.vendor, "VornAudio");
    iplug::CopyFixedString(info.url, sizeof info.url, "");
    iplug::CopyFixedString(info.email, sizeof info.email, "");
    info.flags = PFactoryInfo::kUnicode;
    return info;
}

PClassInfo2 makeClassInfo() {
    PClassInfo2 info{};
    copyTuid(info.cid, kTavixClassId);
    info.cardinality = PClassInfo::kManyInstances;
    iplug::CopyFixedString(info.category, sizeof info.category, Vst::kVstAudioEffectClass);
    iplug::CopyFixedString(info.name, sizeof info.name, "Tavix");
    info.classFlags = Vst::kSimpleModeSupported;
    iplug::CopyFixedString(info.subCategories, sizeof info.subCategories, Vst::PlugType::kFx);
    iplug::CopyFixedString(info.vendor, sizeof info.vendor, "");
    iplug::CopyFixedString(info.version, sizeof info.version, "1.0.2");
    iplug::CopyFixedString(info.sdkVersion, sizeof info.sdkVersion, "VST 3.8.0");
    return info;
}

// Builds one plug-in. Failures propagate as exceptions (the factory turns them into error codes).
FUnknown* createInstance(void* /*context*/) {
    Tavix* plug = iplug::MakePlug<Tavix>(iplug::InstanceInfo{});
    return static_cast<Vst::IAudioProcessor*>(plug);
}

iplug::VST3Factory* makeFactory() {
    static const PClassInfo2 sClassInfo = makeClassInfo();
    auto* factory = new iplug::VST3Factory(makeFactoryInfo());
    try {
        factory->RegisterClass(sClassInfo, createInstance, nullptr);
    } catch (...) {
        factory->release();
        throw;
    }
    return factory;
}

} // namespace

TAVIX_VST3_EXPORT bool ModuleEntry(void* sharedLibraryHandle) {
    try {
        std::lock_guard<std::mutex> lock(sModuleMutex);
        if (++sModuleCounter == 1) {
            sModuleHandle = sharedLibraryHandle;
            return InitModule();
        }
        return true;
    } catch (...) {
        return false;
    }
}

TAVIX_VST3_EXPORT bool ModuleExit() {
    try {
        std::lock_guard<std::mutex> lock(sModuleMutex);
        if (sModuleCounter <= 0) return false;
        if (--sModuleCounter == 0) {
            sModuleHandle = nullptr;
            return DeinitModule();
        }
        return true;
    } catch (...) {
        return false;
    }
}

TAVIX_VST3_EXPORT IPluginFactory* GetPluginFactory() {
    return iplug::AcquireModuleFactory(makeFactory);
}
