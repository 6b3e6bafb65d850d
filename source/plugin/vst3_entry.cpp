// The VST3 module's entry: the class factory with its one class, the creation of a plug-in instance
// and the module's start and end. The platform's load and unload entry points (ModuleEntry and
// ModuleExit on Linux, InitDll and ExitDll on Windows) come from iplug_vst3_module_<platform>.cpp.
#include "platform/iplug/iplug_vst3_factory.h"
#include "platform/iplug/iplug_vst3_module.h"
#include "platform/iplug/iplug_vst3_support.h"
#include "plugin/tavix_plugin.h"

// The module's handle as the host's loader gave it (the dlopen handle on Linux, the HMODULE on
// Windows).
void* gHINSTANCE = nullptr;

namespace iplug {

bool InitModule() {
    gHINSTANCE = VST3ModuleHandle();
    return true;
}

bool DeinitModule() {
    return true;
}

} // namespace iplug

namespace {

using namespace vst3;

// The class identifier: the words 0xF2AEE70D, 0x00DE4F4E, 'Vorn', 'Vtav', laid out in the platform's
// byte order (each word highest byte first on Linux, as a GUID on Windows), so that hosts on either
// platform see the same identifier.
constexpr Uid kTavixClassId = makeTuid(0xF2AEE70D, 0x00DE4F4E, fourCharWord("Vorn"), fourCharWord("Vtav"));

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

extern "C" __attribute__((visibility("default"))) IPluginFactory* GetPluginFactory() {
    return iplug::AcquireModuleFactory(makeFactory);
}
