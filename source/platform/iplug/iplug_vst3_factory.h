// The class factory of a VST3 module: the module's factory information and the classes it creates.
// A module keeps one factory at a time (AcquireModuleFactory): the host's first request makes it,
// later requests share it with one more reference, and it goes away with the host's last reference.
#pragma once

#include <atomic>
#include <vector>

#include "platform/vst3/vst3_base.h"

namespace iplug {

class VST3Factory final : public vst3::IPluginFactory3 {
public:
    // Makes one object of a class and answers it with one reference held for the caller; may throw.
    using CreateFunc = vst3::FUnknown* (*)(void* context);

    // The factory starts with one reference, for whoever asked for it.
    explicit VST3Factory(const vst3::PFactoryInfo& info);
    VST3Factory(const VST3Factory&) = delete;
    VST3Factory& operator=(const VST3Factory&) = delete;

    // Adds a class. Called before the factory reaches a host.
    void RegisterClass(const vst3::PClassInfo2& info, CreateFunc create, void* context);

    // FUnknown
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;

    // IPluginFactory
    vst3::tresult getFactoryInfo(vst3::PFactoryInfo* info) override;
    vst3::int32 countClasses() override;
    vst3::tresult getClassInfo(vst3::int32 index, vst3::PClassInfo* info) override;
    // Creates the class and answers the interface asked for. A class that is not registered or an
    // interface the object lacks answers kNoInterface (the object is released again); a failure to
    // build it answers kOutOfMemory or kInternalError. *obj is null whenever the answer is not kResultOk.
    vst3::tresult createInstance(vst3::FIDString cid, vst3::FIDString interfaceId, void** obj) override;

    // IPluginFactory2
    vst3::tresult getClassInfo2(vst3::int32 index, vst3::PClassInfo2* info) override;

    // IPluginFactory3
    vst3::tresult getClassInfoUnicode(vst3::int32 index, vst3::PClassInfoW* info) override;
    vst3::tresult setHostContext(vst3::FUnknown* context) override;

private:
    ~VST3Factory();

    struct ClassEntry {
        vst3::PClassInfo2 info;
        CreateFunc create;
        void* context;
    };

    std::atomic<vst3::uint32> mRefCount{1};
    vst3::PFactoryInfo mInfo;
    std::vector<ClassEntry> mClasses;
    vst3::FUnknown* mHostContext = nullptr;
};

// The module's factory: the first call makes it with `make` (a new factory with its one reference)
// and keeps it; later calls add a reference to the kept one. The factory is forgotten when its last
// reference is released, so the next call makes a new one. Answers null when `make` fails.
vst3::IPluginFactory* AcquireModuleFactory(VST3Factory* (*make)()) noexcept;

} // namespace iplug
