// Loading a VST3 module through its exported entry points (ModuleEntry, GetPluginFactory and
// ModuleExit on Linux; InitDll, GetPluginFactory and ExitDll on Windows) and driving its audio-effect
// class as a host does.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/plugin_instance.h"
#include "host/shared_library.h"
#include "platform/vst3/vst3_abi.h"

namespace tavix::host {

class Vst3Instance;

// The binary inside a bundle "<name>.vst3": <name>.vst3/Contents/x86_64-linux/<name>.so on Linux,
// <name>.vst3/Contents/x86_64-win/<name>.vst3 on Windows. A path that is not a folder is taken as
// the binary itself.
std::string vst3BinaryPath(const std::string& bundleOrBinary);

class Vst3Module {
public:
    // Loads the module, calls its entry (ModuleEntry or InitDll) and takes the factory; finds the first class
    // of the category "Audio Module Class". Throws HostError(kExitModule) with the reason on any failure.
    explicit Vst3Module(const std::string& path);
    // Releases the factory, calls the module's exit (ModuleExit or ExitDll) and unloads the module.
    ~Vst3Module();
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    const std::string& path() const { return mPath; }
    vst3::IPluginFactory* factory() const { return mFactory; }
    const vst3::Uid& classId() const { return mClassId; }
    const std::string& className() const { return mClassName; }

    std::unique_ptr<Vst3Instance> create();

private:
    std::string mPath;
    std::unique_ptr<SharedLibrary> mLibrary;
    vst3::IPluginFactory* mFactory = nullptr;
    bool mEntered = false;
    vst3::Uid mClassId{};
    std::string mClassName;
};

namespace vst3host {

// A queue of points for one parameter within one block.
class ParamQueue final : public vst3::Vst::IParamValueQueue {
public:
    static constexpr int kMaxPoints = 16;
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 addRef() override { return 1; }
    vst3::uint32 release() override { return 1; }
    vst3::Vst::ParamID getParameterId() override { return id; }
    vst3::int32 getPointCount() override { return count; }
    vst3::tresult getPoint(vst3::int32 index, vst3::int32& sampleOffset,
                           vst3::Vst::ParamValue& value) override;
    vst3::tresult addPoint(vst3::int32 sampleOffset, vst3::Vst::ParamValue value,
                           vst3::int32& index) override;

    vst3::Vst::ParamID id = 0;
    vst3::int32 count = 0;
    std::array<vst3::int32, kMaxPoints> offsets{};
    std::array<double, kMaxPoints> values{};
};

// The parameter changes of one block (fixed capacity; nothing is allocated while processing).
class ParamChanges final : public vst3::Vst::IParameterChanges {
public:
    static constexpr int kMaxQueues = 64;
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 addRef() override { return 1; }
    vst3::uint32 release() override { return 1; }
    vst3::int32 getParameterCount() override { return used; }
    vst3::Vst::IParamValueQueue* getParameterData(vst3::int32 index) override;
    vst3::Vst::IParamValueQueue* addParameterData(const vst3::Vst::ParamID& id, vst3::int32& index) override;

    void clear() { used = 0; }
    std::array<ParamQueue, kMaxQueues> queues{};
    vst3::int32 used = 0;
};

// A stream over a byte vector (state save and load).
class MemoryStream final : public vst3::IBStream {
public:
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 addRef() override { return 1; }
    vst3::uint32 release() override { return 1; }
    vst3::tresult read(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesRead) override;
    vst3::tresult write(void* buffer, vst3::int32 numBytes, vst3::int32* numBytesWritten) override;
    vst3::tresult seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) override;
    vst3::tresult tell(vst3::int64* pos) override;

    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
};

// The host's context and component handler.
class HostContext final : public vst3::Vst::IHostApplication, public vst3::Vst::IComponentHandler {
public:
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 addRef() override { return 1; }
    vst3::uint32 release() override { return 1; }
    vst3::tresult getName(vst3::Vst::String128 name) override;
    vst3::tresult createInstance(vst3::TUID cid, vst3::TUID iid, void** obj) override;
    vst3::tresult beginEdit(vst3::Vst::ParamID) override { return vst3::kResultOk; }
    vst3::tresult performEdit(vst3::Vst::ParamID, vst3::Vst::ParamValue) override {
        ++edits;
        return vst3::kResultOk;
    }
    vst3::tresult endEdit(vst3::Vst::ParamID) override { return vst3::kResultOk; }
    vst3::tresult restartComponent(vst3::int32) override {
        ++restarts;
        return vst3::kResultOk;
    }

    std::atomic<int> edits{0};
    std::atomic<int> restarts{0};
};

} // namespace vst3host

class Vst3Instance final : public PluginInstance {
public:
    // Creates and initialises the component, finds its audio processor and edit controller (the
    // component itself, or the controller class it names). Throws HostError(kExitModule).
    Vst3Instance(vst3::IPluginFactory* factory, const vst3::Uid& classId);
    ~Vst3Instance() override;

    PluginFormat format() const override { return PluginFormat::kVst3; }
    const std::vector<ParamInfo>& params() const override { return mParams; }
    bool paramValue(int index, double& value) const override;
    bool setParam(int index, double plainValue) override;

    void activate(double sampleRate, int maxBlock) override;
    void deactivate() override;
    std::vector<std::uint8_t> saveState() override;
    void loadState(const std::vector<std::uint8_t>& state) override;

    void startProcessing() override;
    void stopProcessing() override;
    void process(float* const* in, float* const* out, int frames) override;

    vst3::Vst::IComponent* component() const { return mComponent; }
    vst3::Vst::IAudioProcessor* processor() const { return mProcessor; }
    vst3::Vst::IEditController* controller() const { return mController; }

private:
    struct PendingParam {
        vst3::Vst::ParamID id;
        double normalized;
    };

    vst3host::HostContext mContext;
    vst3::Vst::IComponent* mComponent = nullptr;
    vst3::Vst::IAudioProcessor* mProcessor = nullptr;
    vst3::Vst::IEditController* mController = nullptr;
    bool mSeparateController = false;
    std::vector<ParamInfo> mParams;
    bool mActive = false;
    bool mProcessing = false;

    std::mutex mPendingMutex;
    std::vector<PendingParam> mPending;
    vst3host::ParamChanges mInChanges;
    vst3host::ParamChanges mOutChanges;
};

} // namespace tavix::host
