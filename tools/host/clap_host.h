// Loading a CLAP module through its exported clap_entry and driving its plug-ins as a host does.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/plugin_instance.h"
#include "host/shared_library.h"
#include "platform/clap/clap_abi.h"

namespace tavix::host {

class ClapInstance;

class ClapModule {
public:
    // Opens the module and finds clap_entry; with initialise set, also calls entry->init(path) and
    // takes the plug-in factory. Throws HostError(kExitModule) with the reason on any failure.
    explicit ClapModule(const std::string& path, bool initialise = true);
    // Calls entry->deinit once for the init it made, then unloads the module.
    ~ClapModule();
    ClapModule(const ClapModule&) = delete;
    ClapModule& operator=(const ClapModule&) = delete;

    const std::string& path() const { return mLibrary.path(); }
    const clap_plugin_entry* entry() const { return mEntry; }
    // Null unless initialised.
    const clap_plugin_factory* factory() const { return mFactory; }
    // The first plug-in's descriptor (null unless initialised).
    const clap_plugin_descriptor* descriptor() const;

    // A new instance of the plug-in with that id (the first plug-in's when null).
    std::unique_ptr<ClapInstance> create(const char* pluginId = nullptr);

private:
    SharedLibrary mLibrary;
    const clap_plugin_entry* mEntry = nullptr;
    const clap_plugin_factory* mFactory = nullptr;
    bool mInitialised = false;
};

// What the plug-in asked of its host, counted (for tests and for the main-thread loop).
struct ClapHostRequests {
    std::atomic<int> callback{0};
    std::atomic<int> flush{0};
    std::atomic<int> rescan{0};
    std::atomic<int> markDirty{0};
    std::atomic<int> restart{0};
    std::atomic<int> process{0};
    std::atomic<int> resize{0};
    // Requests not yet served by idle().
    std::atomic<bool> callbackPending{false};
    std::atomic<bool> flushPending{false};
};

class ClapInstance final : public PluginInstance {
public:
    // Creates and initialises the plug-in; throws HostError(kExitModule) when either fails.
    ClapInstance(const clap_plugin_factory* factory, const char* pluginId);
    ~ClapInstance() override;

    PluginFormat format() const override { return PluginFormat::kClap; }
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
    // The same block in double precision (the ports support 64-bit buffers).
    void process(double* const* in, double* const* out, int frames);
    void idle() override;

    // Raw access for tests.
    const clap_plugin* plugin() const { return mPlugin; }
    const clap_host* host() const { return &mHost; }
    ClapHostRequests& requests() { return mRequests; }
    const clap_plugin_params* paramsExtension() const { return mParamsExt; }
    const clap_plugin_state* stateExtension() const { return mStateExt; }
    bool isActive() const { return mActive; }
    // Parameter value events the plug-in sent with the last block or flush.
    const std::vector<clap_event_param_value>& outputParamEvents() const { return mOutEvents; }
    std::size_t outputEventCount() const { return mOutEventCount; }

private:
    void buildInputEvents();
    struct PendingParam {
        clap_id id;
        double value;
    };

    template <class Sample>
    void runBlock(Sample* const* in, Sample* const* out, int frames);
    void flushParams();

    static const void* hostGetExtension(const clap_host* host, const char* id);

    clap_host mHost{};
    ClapHostRequests mRequests;
    const clap_plugin* mPlugin = nullptr;
    const clap_plugin_params* mParamsExt = nullptr;
    const clap_plugin_state* mStateExt = nullptr;
    std::vector<ParamInfo> mParams;
    bool mActive = false;
    bool mProcessing = false;
    int mMaxBlock = 0;
    std::int64_t mSteadyTime = 0;

    // Values set while processing wait here for the audio thread (never blocks it: try_lock).
    std::mutex mPendingMutex;
    std::vector<PendingParam> mPending;
    std::vector<PendingParam> mPendingAudio; // the audio thread's copy (capacity reserved)
    std::vector<clap_event_param_value> mInEvents;
    std::vector<clap_event_param_value> mOutEvents;
    std::size_t mOutEventCount = 0;
};

} // namespace tavix::host
