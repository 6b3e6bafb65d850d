// A small VST3 host for the tests: it loads the built module with the platform's loader and talks to
// it only through the exported entry points and the binary interface, as a real host does.
//
// These tests run the real module, which opens the machine-wide flock registry and the user's preset
// folder: on Linux they must run under tests/support/private_shm (a private /dev/shm and home), as
// CTest runs them, and the fixture refuses to run in the machine's own mount namespace; under Wine
// CTest runs them in the test run's own Wine prefix, one at a time.
#pragma once

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "flock/flock_registry.h"
#include "host/host_platform.h"
#include "host/registry_probe.h"
#include "host/shared_library.h"
#include "vst3/vst3_test_host.h"

namespace vst3::test {

inline constexpr Uid kTavixCid = makeTuid(0xF2AEE70D, 0x00DE4F4E, fourCharWord("Vorn"), fourCharWord("Vtav"));
inline constexpr Vst::ParamID kBypassId = fourCharWord("byps");
inline constexpr Vst::ParamID kProgramId = fourCharWord("prog");
inline constexpr int kStateSize = 224;

inline std::string modulePath() {
    return TAVIX_VST3_MODULE_PATH;
}

// True when this process has a mount namespace of its own, apart from its parent's (private_shm
// unshares it and then becomes the test). Under Wine the test run's prefix is private already.
inline bool inPrivateMountNamespace() {
#if defined(_WIN32)
    return true;
#else
    char self[64] = {};
    char parent[64] = {};
    const std::string parentNs = "/proc/" + std::to_string(::getppid()) + "/ns/mnt";
    const ssize_t a = ::readlink("/proc/self/ns/mnt", self, sizeof self - 1);
    const ssize_t b = ::readlink(parentNs.c_str(), parent, sizeof parent - 1);
    return a > 0 && b > 0 && std::strcmp(self, parent) != 0;
#endif
}

// The loaded module and its entry points: the platform's entry and exit (ModuleEntry and ModuleExit
// on Linux, InitDll and ExitDll on Windows) and GetPluginFactory.
class Module {
public:
    Module() {
        try {
            mLibrary = std::make_unique<tavix::host::SharedLibrary>(modulePath());
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            return;
        }
        getFactory = reinterpret_cast<GetFactoryProc>(mLibrary->symbol(kGetPluginFactoryName));
    }
    ~Module() { unload(); }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    void unload() { mLibrary.reset(); }
    bool loaded() const { return mLibrary != nullptr; }
    bool hasEntryPoints() const {
        return mLibrary && mLibrary->symbol(tavix::host::kVst3EntryName) &&
               mLibrary->symbol(tavix::host::kVst3ExitName);
    }
    bool enter() { return mLibrary && tavix::host::enterVst3Module(*mLibrary); }
    bool exit() { return mLibrary && tavix::host::exitVst3Module(*mLibrary); }

    GetFactoryProc getFactory = nullptr;

private:
    std::unique_ptr<tavix::host::SharedLibrary> mLibrary;
};

template <class T>
T* query(FUnknown* object) {
    void* out = nullptr;
    if (!object || object->queryInterface(T::iid, &out) != kResultOk) return nullptr;
    return static_cast<T*>(out);
}

// One plug-in instance with the interfaces a host keeps, initialised with a host context.
class Instance {
public:
    Instance(IPluginFactory* factory, FUnknown* hostContext) {
        void* obj = nullptr;
        if (factory->createInstance(kTavixCid, Vst::IComponent::iid, &obj) != kResultOk || !obj) {
            ADD_FAILURE() << "createInstance failed";
            return;
        }
        component = static_cast<Vst::IComponent*>(obj);
        processor = query<Vst::IAudioProcessor>(component);
        controller = query<Vst::IEditController>(component);
        units = query<Vst::IUnitInfo>(component);
        EXPECT_EQ(component->initialize(hostContext), kResultOk);
    }
    ~Instance() { close(); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool ok() const { return component && processor && controller && units; }

    void close() {
        if (!component) return;
        component->terminate();
        for (FUnknown* i : std::initializer_list<FUnknown*>{units, controller, processor, component}) {
            if (i) i->release();
        }
        component = nullptr;
        processor = nullptr;
        controller = nullptr;
        units = nullptr;
    }

    tresult setup(int32 sampleSize, int32 maxBlock = 512, double rate = 44100.0) {
        Vst::ProcessSetup s{Vst::kRealtime, sampleSize, maxBlock, rate};
        return processor->setupProcessing(s);
    }

    std::vector<unsigned char> state() {
        MemoryStream stream;
        EXPECT_EQ(component->getState(&stream), kResultOk);
        return stream.data;
    }
    tresult loadState(const std::vector<unsigned char>& bytes) {
        MemoryStream stream(bytes);
        return component->setState(&stream);
    }
    double param(Vst::ParamID id) { return controller->getParamNormalized(id); }

    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IUnitInfo* units = nullptr;
};

// Stereo buffers for one block in either sample size, and the process record that points at them.
template <class Sample>
class StereoBlock {
public:
    explicit StereoBlock(int frames)
        : in(2, std::vector<Sample>(static_cast<std::size_t>(frames))),
          out(2, std::vector<Sample>(static_cast<std::size_t>(frames))) {
        for (int c = 0; c < 2; ++c) {
            inPtrs[c] = in[static_cast<std::size_t>(c)].data();
            outPtrs[c] = out[static_cast<std::size_t>(c)].data();
        }
        inBus.numChannels = 2;
        outBus.numChannels = 2;
        if constexpr (sizeof(Sample) == 8) {
            inBus.channelBuffers64 = inPtrs;
            outBus.channelBuffers64 = outPtrs;
        } else {
            inBus.channelBuffers32 = inPtrs;
            outBus.channelBuffers32 = outPtrs;
        }
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = sizeof(Sample) == 8 ? Vst::kSample64 : Vst::kSample32;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
    }

    // Fills the input with a fixed test signal starting at sample `start` of the stream.
    void fill(long start, double gain = 0.3) {
        for (std::size_t i = 0; i < in[0].size(); ++i) {
            const double t = static_cast<double>(start + static_cast<long>(i)) / 44100.0;
            in[0][i] = static_cast<Sample>(gain * std::sin(2.0 * 3.14159265358979 * 440.0 * t) + 0.01);
            in[1][i] = static_cast<Sample>(gain * std::sin(2.0 * 3.14159265358979 * 660.0 * t) - 0.01);
        }
    }

    tresult run(Vst::IAudioProcessor* processor, Vst::IParameterChanges* changes = nullptr) {
        data.inputParameterChanges = changes;
        return processor->process(data);
    }

    std::vector<std::vector<Sample>> in, out;
    Sample* inPtrs[2] = {};
    Sample* outPtrs[2] = {};
    Vst::AudioBusBuffers inBus{};
    Vst::AudioBusBuffers outBus{};
    Vst::ProcessData data{};
};

// Read-only view of the module's flock registry (in this test's private /dev/shm on Linux, in the
// test run's Wine prefix on Windows).
class RegistryView {
public:
    RegistryView() {
        if (mProbe.map()) mRegistry = mProbe.registry();
    }
    RegistryView(const RegistryView&) = delete;
    RegistryView& operator=(const RegistryView&) = delete;

    const tavix::FlockRegistry* get() const { return mRegistry; }

    // Names of the slots that are held.
    std::multiset<std::string> activeNames() const {
        std::multiset<std::string> names;
        if (!mRegistry) return names;
        for (const auto& slot : mRegistry->slots) {
            if (tavix::shmLoad(slot.active) != 0)
                names.insert(std::string(slot.name, ::strnlen(slot.name, 40)));
        }
        return names;
    }

    const tavix::PeerSlot* slotNamed(const std::string& name) const {
        if (!mRegistry) return nullptr;
        for (const auto& slot : mRegistry->slots) {
            if (tavix::shmLoad(slot.active) != 0 && name == slot.name) return &slot;
        }
        return nullptr;
    }

private:
    tavix::host::RegistryProbe mProbe;
    const tavix::FlockRegistry* mRegistry = nullptr;
};

// Fixture: the module loaded and entered, its factory and a host context.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!inPrivateMountNamespace()) GTEST_FAIL() << "run this test under tests/support/private_shm";
        module = std::make_unique<Module>();
        ASSERT_TRUE(module->loaded());
        ASSERT_TRUE(module->hasEntryPoints());
        ASSERT_NE(module->getFactory, nullptr);
        ASSERT_TRUE(module->enter());
        factory = module->getFactory();
        ASSERT_NE(factory, nullptr);
    }

    void TearDown() override {
        if (factory) factory->release();
        if (module) module->exit();
    }

    std::unique_ptr<Instance> makeInstance() {
        auto instance = std::make_unique<Instance>(factory, &host);
        EXPECT_TRUE(instance->ok());
        return instance;
    }

    HostApplication host;
    std::unique_ptr<Module> module;
    IPluginFactory* factory = nullptr;
};

} // namespace vst3::test
