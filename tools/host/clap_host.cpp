/*
 * Hosts one CLAP plug-in. ClapModule loads the library, checks clap_entry and its version,
 * initialises it and takes the plug-in factory. ClapInstance creates plug-in 0 or a named one with
 * a host whose callbacks only record requests in mRequests. setParam queues changes in mPending
 * under mPendingMutex. While the plug-in is active, runBlock hands them over as input events on
 * the audio thread; while it is inactive, flushParams passes them through the params flush. Event
 * lists and state streams reach the plug-in as CLAP structs whose ctx points at the instance's
 * vectors.
 */
#include "host/clap_host.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/host_error.h"

namespace tavix::host {

namespace {

// Caps queued parameter changes and stored output events; the constructor reserves all four
// vectors to it, so the code that fills them checks capacity instead of growing them.
constexpr std::size_t kMaxEventsPerBlock = 1024;

// ---------------------------------------------------------------------------------------------
// Event lists

struct InputEventList {
    const std::vector<clap_event_param_value>* events;
};

uint32_t inputSize(const clap_input_events* list) {
    const auto* events = static_cast<const InputEventList*>(list->ctx)->events;
    return static_cast<uint32_t>(events->size());
}

const clap_event_header* inputGet(const clap_input_events* list, uint32_t index) {
    const auto* events = static_cast<const InputEventList*>(list->ctx)->events;
    // An index past the end gives null.
    return index < events->size() ? &(*events)[index].header : nullptr;
}

struct OutputEventList {
    std::vector<clap_event_param_value>* events;
    // Counts every event the plug-in pushes, including those not stored.
    std::size_t* count;
};

bool outputTryPush(const clap_output_events* list, const clap_event_header* event) {
    auto* sink = static_cast<OutputEventList*>(list->ctx);
    if (!event) return false;
    // The count rises before the filter, so events that are dropped are counted too.
    ++*sink->count;
    if (event->space_id == CLAP_CORE_EVENT_SPACE_ID && event->type == CLAP_EVENT_PARAM_VALUE &&
        event->size >= sizeof(clap_event_param_value) && sink->events->size() < sink->events->capacity()) {
        sink->events->push_back(*reinterpret_cast<const clap_event_param_value*>(event));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Streams over memory

struct ReadStream {
    const std::vector<std::uint8_t>* bytes;
    std::size_t pos;
};

int64_t streamRead(const clap_istream* stream, void* buffer, uint64_t size) {
    auto* s = static_cast<ReadStream*>(stream->ctx);
    const std::size_t left = s->bytes->size() - s->pos;
    // Near the end fewer bytes are returned than asked for: with 10 bytes, pos 8 and size 4, 2
    // bytes are copied, and 0 once all are read.
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(size, left));
    if (n > 0) std::memcpy(buffer, s->bytes->data() + s->pos, n);
    s->pos += n;
    return static_cast<int64_t>(n);
}

int64_t streamWrite(const clap_ostream* stream, const void* buffer, uint64_t size) {
    // Each write appends all the bytes to saveState's vector and reports the full size as written.
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(stream->ctx);
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    bytes->insert(bytes->end(), p, p + size);
    return static_cast<int64_t>(size);
}

// ---------------------------------------------------------------------------------------------
// Host extensions

ClapHostRequests* requestsOf(const clap_host* host) {
    // host_data is the instance's mRequests, set in the ClapInstance constructor.
    return host ? static_cast<ClapHostRequests*>(host->host_data) : nullptr;
}

const clap_host_params kHostParams = {
    [](const clap_host* h, clap_param_rescan_flags) {
        if (auto* r = requestsOf(h)) ++r->rescan;
    },
    [](const clap_host*, clap_id, clap_param_clear_flags) {},
    [](const clap_host* h) {
        if (auto* r = requestsOf(h)) {
            ++r->flush;
            // flushPending lets idle run flushParams while the plug-in is inactive.
            r->flushPending = true;
        }
    },
};

const clap_host_state kHostState = {
    [](const clap_host* h) {
        if (auto* r = requestsOf(h)) ++r->markDirty;
    },
};

const clap_host_gui kHostGui = {
    [](const clap_host*) {},
    [](const clap_host* h, uint32_t, uint32_t) {
        if (auto* r = requestsOf(h)) ++r->resize;
        // Refuses the resize, because this host shows no window.
        return false; // no window here
    },
    [](const clap_host*) { return false; },
    [](const clap_host*) { return false; },
    [](const clap_host*, bool) {},
};

// Latency and tail changes are accepted and ignored.
const clap_host_latency kHostLatency = {[](const clap_host*) {}};
const clap_host_tail kHostTail = {[](const clap_host*) {}};
const clap_host_audio_ports kHostAudioPorts = {
    [](const clap_host*, uint32_t) { return false; },
    [](const clap_host*, uint32_t) {},
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Module

ClapModule::ClapModule(const std::string& path, bool initialise) : mLibrary(path) {
    // mLibrary is already constructed from path when this runs.
    mEntry = static_cast<const clap_plugin_entry*>(mLibrary.symbol(CLAP_ENTRY_SYMBOL));
    if (!mEntry) throw HostError(kExitModule, path + " is not a CLAP module (it exports no clap_entry)");
    if (!clap_version_is_compatible(mEntry->clap_version))
        throw HostError(kExitModule, path + " was built for an incompatible CLAP version");
    // Without initialise, only the entry and its version are checked, and init and the factory
    // lookup are skipped.
    if (!initialise) return;
    if (!mEntry->init || !mEntry->init(path.c_str()))
        throw HostError(kExitModule, path + ": clap_entry.init failed");
    // Records that init succeeded, so the destructor pairs it with deinit.
    mInitialised = true;
    mFactory = mEntry->get_factory
                   ? static_cast<const clap_plugin_factory*>(mEntry->get_factory(CLAP_PLUGIN_FACTORY_ID))
                   : nullptr;
    if (!mFactory || !mFactory->get_plugin_count || mFactory->get_plugin_count(mFactory) < 1)
        throw HostError(kExitModule, path + " offers no CLAP plug-in");
}

ClapModule::~ClapModule() {
    if (mInitialised && mEntry->deinit) mEntry->deinit();
}

const clap_plugin_descriptor* ClapModule::descriptor() const {
    // Only the factory's first plug-in is described.
    return mFactory ? mFactory->get_plugin_descriptor(mFactory, 0) : nullptr;
}

std::unique_ptr<ClapInstance> ClapModule::create(const char* pluginId) {
    if (!mFactory) throw HostError(kExitModule, path() + " is not initialised");
    const clap_plugin_descriptor* desc = descriptor();
    if (!pluginId) {
        if (!desc || !desc->id) throw HostError(kExitModule, path() + " has no plug-in descriptor");
        // Without an id, the first plug-in's descriptor id is used.
        pluginId = desc->id;
    }
    return std::make_unique<ClapInstance>(mFactory, pluginId);
}

// ---------------------------------------------------------------------------------------------
// Instance

const void* ClapInstance::hostGetExtension(const clap_host*, const char* id) {
    if (!id) return nullptr;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kHostParams;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kHostState;
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &kHostGui;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kHostLatency;
    if (std::strcmp(id, CLAP_EXT_TAIL) == 0) return &kHostTail;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kHostAudioPorts;
    return nullptr;
}

ClapInstance::ClapInstance(const clap_plugin_factory* factory, const char* pluginId) {
    mHost.clap_version = CLAP_VERSION;
    // Every host callback reaches mRequests through host_data via requestsOf.
    mHost.host_data = &mRequests;
    mHost.name = "tavix-host";
    mHost.vendor = "VornAudio";
    mHost.url = "";
    mHost.version = "1.0.2";
    mHost.get_extension = hostGetExtension;
    mHost.request_restart = [](const clap_host* h) {
        if (auto* r = requestsOf(h)) ++r->restart;
    };
    mHost.request_process = [](const clap_host* h) {
        if (auto* r = requestsOf(h)) ++r->process;
    };
    mHost.request_callback = [](const clap_host* h) {
        if (auto* r = requestsOf(h)) {
            ++r->callback;
            r->callbackPending = true;
        }
    };
    // Reserved to kMaxEventsPerBlock, which the fill loops check against.
    mPending.reserve(kMaxEventsPerBlock);
    mPendingAudio.reserve(kMaxEventsPerBlock);
    mInEvents.reserve(kMaxEventsPerBlock);
    mOutEvents.reserve(kMaxEventsPerBlock);

    mPlugin = factory->create_plugin(factory, &mHost, pluginId);
    if (!mPlugin) throw HostError(kExitModule, std::string("the CLAP factory could not create ") + pluginId);
    if (!mPlugin->init || !mPlugin->init(mPlugin)) {
        // The plug-in is destroyed and set to null so the destructor skips it.
        mPlugin->destroy(mPlugin);
        mPlugin = nullptr;
        throw HostError(kExitModule, std::string("the CLAP plug-in ") + pluginId + " failed to initialise");
    }
    mParamsExt = static_cast<const clap_plugin_params*>(mPlugin->get_extension(mPlugin, CLAP_EXT_PARAMS));
    mStateExt = static_cast<const clap_plugin_state*>(mPlugin->get_extension(mPlugin, CLAP_EXT_STATE));
    if (mParamsExt) {
        const uint32_t count = mParamsExt->count(mPlugin);
        for (uint32_t i = 0; i < count; ++i) {
            clap_param_info info{};
            // Parameters whose info cannot be read are skipped, so an index into mParams need not
            // equal the plug-in's own parameter index.
            if (!mParamsExt->get_info(mPlugin, i, &info)) continue;
            ParamInfo p;
            p.id = info.id;
            p.name = info.name;
            p.minValue = info.min_value;
            p.maxValue = info.max_value;
            p.defaultValue = info.default_value;
            p.stepped = (info.flags & CLAP_PARAM_IS_STEPPED) != 0;
            mParams.push_back(p);
        }
    }
}

ClapInstance::~ClapInstance() {
    if (!mPlugin) return;
    if (mProcessing) mPlugin->stop_processing(mPlugin);
    if (mActive) mPlugin->deactivate(mPlugin);
    mPlugin->destroy(mPlugin);
}

bool ClapInstance::paramValue(int index, double& value) const {
    // index is a position in mParams, which maps it to the CLAP id.
    if (!mParamsExt || index < 0 || index >= static_cast<int>(mParams.size())) return false;
    return mParamsExt->get_value(mPlugin, mParams[static_cast<std::size_t>(index)].id, &value);
}

bool ClapInstance::setParam(int index, double plainValue) {
    if (index < 0 || index >= static_cast<int>(mParams.size()) || !std::isfinite(plainValue)) return false;
    const ParamInfo& p = mParams[static_cast<std::size_t>(index)];
    // Rejects values outside the range the plug-in reported, and, above, non-finite ones.
    if (plainValue < p.minValue || plainValue > p.maxValue) return false;
    {
        std::lock_guard<std::mutex> lock(mPendingMutex);
        // A full queue refuses the change instead of growing.
        if (mPending.size() >= kMaxEventsPerBlock) return false;
        mPending.push_back({p.id, plainValue});
    }
    // An inactive plug-in gets the change at once through flush; an active one gets it with the
    // next processed block.
    if (!mActive) flushParams();
    return true;
}

// The pending parameter changes as the plug-in's input events.
void ClapInstance::buildInputEvents() {
    mInEvents.clear();
    for (const PendingParam& p : mPendingAudio) {
        clap_event_param_value e{};
        // Time 0 applies each change at the start of its block.
        e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        e.param_id = p.id;
        // -1 in these fields is CLAP's wildcard, so the value is not tied to one note, port,
        // channel or key.
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = p.value;
        mInEvents.push_back(e);
    }
}

void ClapInstance::flushParams() {
    if (!mParamsExt || !mParamsExt->flush) return;
    {
        std::lock_guard<std::mutex> lock(mPendingMutex);
        // The queue is moved under the lock, and the events are built after it is released.
        mPendingAudio.assign(mPending.begin(), mPending.end());
        mPending.clear();
    }
    buildInputEvents();
    InputEventList inList{&mInEvents};
    const clap_input_events in{&inList, inputSize, inputGet};
    mOutEvents.clear();
    OutputEventList outList{&mOutEvents, &mOutEventCount};
    const clap_output_events out{&outList, outputTryPush};
    mParamsExt->flush(mPlugin, &in, &out);
}

void ClapInstance::activate(double sampleRate, int maxBlock) {
    if (mActive) return;
    // One frame minimum and maxBlock as maximum, clamped to at least 1: a maxBlock of 0 becomes 1.
    if (!mPlugin->activate(mPlugin, sampleRate, 1, static_cast<uint32_t>(std::max(1, maxBlock))))
        throw HostError(kExitModule, "the CLAP plug-in refused to activate at " +
                                         std::to_string(static_cast<long long>(sampleRate)) + " Hz");
    mActive = true;
    mMaxBlock = std::max(1, maxBlock);
}

void ClapInstance::deactivate() {
    if (!mActive) return;
    mPlugin->deactivate(mPlugin);
    mActive = false;
}

std::vector<std::uint8_t> ClapInstance::saveState() {
    if (!mStateExt) throw HostError(kExitModule, "the CLAP plug-in has no state extension");
    std::vector<std::uint8_t> bytes;
    const clap_ostream stream{&bytes, streamWrite};
    if (!mStateExt->save(mPlugin, &stream))
        throw HostError(kExitModule, "the CLAP plug-in failed to save its state");
    return bytes;
}

void ClapInstance::loadState(const std::vector<std::uint8_t>& state) {
    if (!mStateExt) throw HostError(kExitModule, "the CLAP plug-in has no state extension");
    // Reading starts at byte 0 of the given state.
    ReadStream source{&state, 0};
    const clap_istream stream{&source, streamRead};
    if (!mStateExt->load(mPlugin, &stream))
        throw HostError(kExitInput, "the CLAP plug-in did not accept the state");
}

void ClapInstance::startProcessing() {
    if (!mPlugin->start_processing(mPlugin))
        throw HostError(kExitModule, "the CLAP plug-in refused to start processing");
    mProcessing = true;
}

void ClapInstance::stopProcessing() {
    if (!mProcessing) return;
    mPlugin->stop_processing(mPlugin);
    mProcessing = false;
}

template <class Sample>
void ClapInstance::runBlock(Sample* const* in, Sample* const* out, int frames) {
    // Values set from the main thread since the last block travel with this one.
    mPendingAudio.clear();
    // try_lock keeps the audio thread from waiting on the main thread; if the lock is busy, the
    // changes stay queued for a later block.
    if (mPendingMutex.try_lock()) {
        for (const PendingParam& p : mPending) {
            // Entries past the reserved capacity are dropped instead of allocating on the audio
            // thread.
            if (mPendingAudio.size() < mPendingAudio.capacity()) mPendingAudio.push_back(p);
        }
        mPending.clear();
        mPendingMutex.unlock();
    }
    buildInputEvents();
    InputEventList inList{&mInEvents};
    const clap_input_events inEvents{&inList, inputSize, inputGet};
    mOutEvents.clear();
    OutputEventList outList{&mOutEvents, &mOutEventCount};
    const clap_output_events outEvents{&outList, outputTryPush};

    clap_audio_buffer inBuffer{};
    clap_audio_buffer outBuffer{};
    // Whether the buffers go in data64 or data32 depends on the sample size.
    if constexpr (sizeof(Sample) == sizeof(double)) {
        inBuffer.data64 = const_cast<double**>(in);
        outBuffer.data64 = const_cast<double**>(out);
    } else {
        inBuffer.data32 = const_cast<float**>(in);
        outBuffer.data32 = const_cast<float**>(out);
    }
    // Input and output are each one stereo port.
    inBuffer.channel_count = 2;
    outBuffer.channel_count = 2;

    clap_process process{};
    process.steady_time = mSteadyTime;
    process.frames_count = static_cast<uint32_t>(frames);
    // No transport information is given to the plug-in.
    process.transport = nullptr;
    process.audio_inputs = &inBuffer;
    process.audio_outputs = &outBuffer;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = &inEvents;
    process.out_events = &outEvents;
    const clap_process_status status = mPlugin->process(mPlugin, &process);
    // Advances even when the block reports an error: after three blocks of 512 it is 1536.
    mSteadyTime += frames;
    if (status == CLAP_PROCESS_ERROR)
        throw HostError(kExitModule, "the CLAP plug-in reported a processing error");
}

void ClapInstance::process(float* const* in, float* const* out, int frames) {
    runBlock(in, out, frames);
}

void ClapInstance::process(double* const* in, double* const* out, int frames) {
    runBlock(in, out, frames);
}

void ClapInstance::idle() {
    // The flag is cleared before the callback, so a request made during on_main_thread is kept for
    // the next idle.
    if (mRequests.callbackPending.exchange(false)) mPlugin->on_main_thread(mPlugin);
    // While the plug-in is active, queued changes wait for runBlock instead.
    if (!mActive && mRequests.flushPending.exchange(false)) flushParams();
}

} // namespace tavix::host
