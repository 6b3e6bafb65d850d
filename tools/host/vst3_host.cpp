/*
 * Loads a VST3 binary, picks the first audio-effect class its factory lists, and drives instances
 * of that class offline with stereo 32-bit audio. Vst3Module resolves a bundle folder to its
 * binary, checks both exported entry points, calls the entry and holds the factory; Vst3Instance
 * creates the component, initialises it with a HostContext, then takes its audio processor and its
 * edit controller (the component itself, or a separately created controller class). The host-side
 * objects (ParamQueue, ParamChanges, MemoryStream, HostContext) are members or locals whose addRef
 * and release always return 1, so no reference counting governs their lifetime. setParam queues
 * normalized values under a mutex and process moves them into the next block's input changes at
 * offset 0. Calls are expected in the order activate, startProcessing, process, and the destructor
 * undoes them in reverse.
 */
#include "host/vst3_host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "host/file_path.h"
#include "host/host_error.h"
#include "host/host_platform.h"

namespace tavix::host {

using namespace vst3;
using namespace vst3::Vst;

namespace {

// UTF-16 text of the interface (names are plain ASCII here) as UTF-8.
std::string fromUtf16(const char16* text, std::size_t capacity) {
    std::string out;
    // The capacity bound stops the scan at the buffer's end when a title fills it with no
    // terminating zero; for example 'é' (0xE9) is below 0x800 and becomes the two bytes 0xC3 0xA9.
    for (std::size_t i = 0; i < capacity && text[i] != 0; ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

template <class Interface>
Interface* queryAs(FUnknown* object) {
    void* out = nullptr;
    // A successful query hands back a reference that the caller owns; the instance destructor
    // releases the processor and controller pointers obtained here.
    if (!object || object->queryInterface(Interface::iid, &out) != kResultOk) return nullptr;
    return static_cast<Interface*>(out);
}

} // namespace

std::string vst3BinaryPath(const std::string& bundleOrBinary) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path path = pathFromUtf8(bundleOrBinary);
    // With the error_code overload a missing or unreadable path yields false, so the string comes
    // back unchanged and the library load reports the problem.
    if (!fs::is_directory(path, ec)) return bundleOrBinary;
    fs::path bundle = path;
    // "Foo.vst3/" has an empty filename, so its parent "Foo.vst3" is used as the bundle.
    if (!bundle.has_filename()) bundle = bundle.parent_path();
    // stem() drops ".vst3", so "Foo.vst3" gives Foo.vst3/Contents/<arch folder>/Foo plus the
    // platform's binary extension.
    return utf8FromPath(bundle / "Contents" / kVst3ArchFolder /
                        pathFromUtf8(utf8FromPath(bundle.stem()) + kVst3BinaryExtension));
}

// ---------------------------------------------------------------------------------------------
// Module

Vst3Module::Vst3Module(const std::string& path) : mPath(path) {
    mLibrary = std::make_unique<SharedLibrary>(vst3BinaryPath(path));
    const auto getFactory = reinterpret_cast<GetFactoryProc>(mLibrary->symbol(kGetPluginFactoryName));
    // Both symbols are checked before anything in the module runs, so a library that is not a VST3
    // module is rejected without calling into it.
    if (!mLibrary->symbol(kVst3EntryName) || !getFactory)
        throw HostError(kExitModule, path + " is not a VST3 module (" + kVst3EntryName +
                                         " or GetPluginFactory is missing)");
    if (!enterVst3Module(*mLibrary)) throw HostError(kExitModule, path + ": " + kVst3EntryName + " failed");
    // Set only after the entry succeeded, so the destructor calls the module's exit only when its
    // entry ran.
    mEntered = true;
    mFactory = getFactory();
    if (!mFactory) throw HostError(kExitModule, path + ": GetPluginFactory returned no factory");
    const int32 count = mFactory->countClasses();
    for (int32 i = 0; i < count; ++i) {
        PClassInfo info{};
        if (mFactory->getClassInfo(i, &info) != kResultOk) continue;
        // Bounded by the array size because the fixed-size category field need not be
        // zero-terminated.
        if (std::strncmp(info.category, kVstAudioEffectClass, sizeof info.category) != 0) continue;
        copyTuid(mClassId.bytes, info.cid);
        mClassName.assign(info.name, strnlen(info.name, sizeof info.name));
        // The first audio-effect class wins; later classes in the factory are not looked at.
        return;
    }
    throw HostError(kExitModule, path + " offers no audio effect class");
}

Vst3Module::~Vst3Module() {
    // The factory is released before the exit call, so the host holds no factory reference once
    // the module exits.
    if (mFactory) mFactory->release();
    if (mEntered) exitVst3Module(*mLibrary);
}

std::unique_ptr<Vst3Instance> Vst3Module::create() {
    // Each call creates a separate instance; instances run code from the loaded library, so the
    // module must outlive every instance it creates.
    return std::make_unique<Vst3Instance>(mFactory, mClassId);
}

// ---------------------------------------------------------------------------------------------
// Host-side interface objects

namespace vst3host {

tresult ParamQueue::queryInterface(const TUID iid, void** obj) {
    if (tuidEqual(iid, FUnknown::iid) || tuidEqual(iid, IParamValueQueue::iid)) {
        *obj = static_cast<IParamValueQueue*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult ParamQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    // Rejects indices outside the points added in this block, including negative ones.
    if (index < 0 || index >= count) return kInvalidArgument;
    sampleOffset = offsets[static_cast<std::size_t>(index)];
    value = values[static_cast<std::size_t>(index)];
    return kResultOk;
}

tresult ParamQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    // At kMaxPoints (16) the point is refused with kResultFalse and the queue is left unchanged.
    if (count >= kMaxPoints) return kResultFalse;
    offsets[static_cast<std::size_t>(count)] = sampleOffset;
    values[static_cast<std::size_t>(count)] = value;
    index = count++;
    return kResultOk;
}

tresult ParamChanges::queryInterface(const TUID iid, void** obj) {
    if (tuidEqual(iid, FUnknown::iid) || tuidEqual(iid, IParameterChanges::iid)) {
        *obj = static_cast<IParameterChanges*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

IParamValueQueue* ParamChanges::getParameterData(int32 index) {
    return index >= 0 && index < used ? &queues[static_cast<std::size_t>(index)] : nullptr;
}

IParamValueQueue* ParamChanges::addParameterData(const ParamID& id, int32& index) {
    // A second request for the same id returns the existing queue, so one parameter never gets two
    // queues in a block.
    for (int32 i = 0; i < used; ++i) {
        if (queues[static_cast<std::size_t>(i)].id == id) {
            index = i;
            return &queues[static_cast<std::size_t>(i)];
        }
    }
    if (used >= kMaxQueues) return nullptr;
    ParamQueue& q = queues[static_cast<std::size_t>(used)];
    q.id = id;
    // Resetting only the count reuses a slot from an earlier block without clearing its arrays;
    // stale points beyond count are never read.
    q.count = 0;
    index = used++;
    return &q;
}

tresult MemoryStream::queryInterface(const TUID iid, void** obj) {
    if (tuidEqual(iid, FUnknown::iid) || tuidEqual(iid, IBStream::iid)) {
        *obj = static_cast<IBStream*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    // The stream keeps pos within bytes.size() (write grows the vector, seek resizes it), so the
    // subtraction below cannot wrap; a read at the end returns 0 bytes with kResultOk.
    if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
    // Example: 10 bytes with pos 8 and a request for 5 copies n = 2 and reports 2 read.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(numBytes), bytes.size() - pos);
    if (n > 0) std::memcpy(buffer, bytes.data() + pos, n);
    pos += n;
    if (numBytesRead) *numBytesRead = static_cast<int32>(n);
    return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    if (numBytes < 0 || (!buffer && numBytes > 0)) return kInvalidArgument;
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    // Writing past the end grows the vector first; with 6 bytes, pos 4 and 4 bytes written, it
    // becomes 8 bytes.
    if (pos + static_cast<std::size_t>(numBytes) > bytes.size())
        bytes.resize(pos + static_cast<std::size_t>(numBytes));
    if (numBytes > 0) std::memcpy(bytes.data() + pos, p, static_cast<std::size_t>(numBytes));
    pos += static_cast<std::size_t>(numBytes);
    if (numBytesWritten) *numBytesWritten = numBytes;
    return kResultOk;
}

tresult MemoryStream::seek(int64 offset, int32 mode, int64* result) {
    int64 base = 0;
    if (mode == kIBSeekCur)
        base = static_cast<int64>(pos);
    else if (mode == kIBSeekEnd)
        base = static_cast<int64>(bytes.size());
    else if (mode != kIBSeekSet)
        return kInvalidArgument;
    const int64 target = base + offset;
    // A negative target is refused; a target beyond the end grows the vector with zero bytes so
    // pos stays within it.
    if (target < 0) return kInvalidArgument;
    pos = static_cast<std::size_t>(target);
    if (pos > bytes.size()) bytes.resize(pos);
    if (result) *result = target;
    return kResultOk;
}

tresult MemoryStream::tell(int64* position) {
    if (!position) return kInvalidArgument;
    *position = static_cast<int64>(pos);
    return kResultOk;
}

tresult HostContext::queryInterface(const TUID iid, void** obj) {
    if (tuidEqual(iid, FUnknown::iid) || tuidEqual(iid, IHostApplication::iid)) {
        *obj = static_cast<IHostApplication*>(this);
        return kResultOk;
    }
    // One object serves both interfaces; each query returns the pointer for the base that was
    // asked for.
    if (tuidEqual(iid, IComponentHandler::iid)) {
        *obj = static_cast<IComponentHandler*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult HostContext::getName(String128 name) {
    const char text[] = "tavix-host";
    // sizeof text counts the terminating zero, so the copied name ends with a zero character well
    // inside String128.
    for (std::size_t i = 0; i < sizeof text; ++i)
        name[i] = static_cast<char16>(text[i]);
    return kResultOk;
}

tresult HostContext::createInstance(TUID, TUID, void** obj) {
    *obj = nullptr;
    return kResultFalse;
}

} // namespace vst3host

// ---------------------------------------------------------------------------------------------
// Instance

Vst3Instance::Vst3Instance(IPluginFactory* factory, const Uid& classId) {
    // Reserving the cap up front means setParam's push_back, limited to kMaxQueues entries, never
    // reallocates while holding the lock.
    mPending.reserve(vst3host::ParamChanges::kMaxQueues);
    void* object = nullptr;
    if (factory->createInstance(classId, IComponent::iid, &object) != kResultOk || !object)
        throw HostError(kExitModule, "the VST3 factory could not create the audio effect");
    mComponent = static_cast<IComponent*>(object);
    // The host context is handed over as IHostApplication; the same object later serves as the
    // component handler.
    if (mComponent->initialize(static_cast<IHostApplication*>(&mContext)) != kResultOk) {
        mComponent->release();
        mComponent = nullptr;
        throw HostError(kExitModule, "the VST3 component failed to initialise");
    }
    mProcessor = queryAs<IAudioProcessor>(mComponent);
    // A single-component plug-in answers this query itself; otherwise the controller class named
    // by the component is created below.
    mController = queryAs<IEditController>(mComponent);
    if (!mController) {
        TUID controllerId{};
        void* controller = nullptr;
        if (mComponent->getControllerClassId(controllerId) == kResultOk &&
            factory->createInstance(controllerId, IEditController::iid, &controller) == kResultOk &&
            controller) {
            mController = static_cast<IEditController*>(controller);
            // Set before initialise; if initialise fails the controller is dropped and the check
            // below throws.
            mSeparateController = true;
            if (mController->initialize(static_cast<IHostApplication*>(&mContext)) != kResultOk) {
                mController->release();
                mController = nullptr;
            }
        }
    }
    // A throwing constructor gets no destructor call, so this branch releases by hand everything
    // acquired so far.
    if (!mProcessor || !mController) {
        if (mController) {
            if (mSeparateController) mController->terminate();
            mController->release();
        }
        if (mProcessor) mProcessor->release();
        mComponent->terminate();
        mComponent->release();
        throw HostError(kExitModule, "the VST3 component has no audio processor or edit controller");
    }
    // The handler counts performEdit calls in edits and restartComponent calls in restarts.
    mController->setComponentHandler(static_cast<IComponentHandler*>(&mContext));
    const int32 count = mController->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        if (mController->getParameterInfo(i, info) != kResultOk) continue;
        ParamInfo p;
        p.id = info.id;
        p.name = fromUtf16(info.title, 128);
        // The plain range comes from mapping normalized 0 and 1; the mapping may run downward, so
        // min can exceed max.
        p.minValue = mController->normalizedParamToPlain(info.id, 0.0);
        p.maxValue = mController->normalizedParamToPlain(info.id, 1.0);
        p.defaultValue = mController->normalizedParamToPlain(info.id, info.defaultNormalizedValue);
        // A parameter counts as stepped when the controller reports a positive step count.
        p.stepped = info.stepCount > 0;
        mParams.push_back(p);
    }
}

Vst3Instance::~Vst3Instance() {
    // Teardown runs in reverse of set-up: stop processing, deactivate, detach the handler,
    // terminate a separate controller, then release and terminate the component.
    if (mProcessing) mProcessor->setProcessing(0);
    if (mActive) mComponent->setActive(0);
    mController->setComponentHandler(nullptr);
    if (mSeparateController) mController->terminate();
    mController->release();
    mProcessor->release();
    mComponent->terminate();
    mComponent->release();
}

bool Vst3Instance::paramValue(int index, double& value) const {
    if (index < 0 || index >= static_cast<int>(mParams.size())) return false;
    const ParamID id = mParams[static_cast<std::size_t>(index)].id;
    // Read from the controller, so a value from setParam shows here at once, before the processor
    // has seen it.
    value = mController->normalizedParamToPlain(id, mController->getParamNormalized(id));
    return true;
}

bool Vst3Instance::setParam(int index, double plainValue) {
    if (index < 0 || index >= static_cast<int>(mParams.size()) || !std::isfinite(plainValue)) return false;
    const ParamInfo& p = mParams[static_cast<std::size_t>(index)];
    // min and max of the two mapped ends also accept a downward range: ends of 10 and 0 accept 5.
    if (plainValue < std::min(p.minValue, p.maxValue) || plainValue > std::max(p.minValue, p.maxValue))
        return false;
    const double normalized = mController->plainParamToNormalized(p.id, plainValue);
    if (mController->setParamNormalized(p.id, normalized) != kResultOk) return false;
    // The processor takes the value with the next block, as from any host.
    std::lock_guard<std::mutex> lock(mPendingMutex);
    // At most kMaxQueues (64) values wait for the next block; further calls return false until
    // process drains the list.
    if (mPending.size() >= static_cast<std::size_t>(vst3host::ParamChanges::kMaxQueues)) return false;
    mPending.push_back({p.id, normalized});
    return true;
}

void Vst3Instance::activate(double sampleRate, int maxBlock) {
    if (mActive) return;
    SpeakerArrangement in = SpeakerArr::kStereo;
    SpeakerArrangement out = SpeakerArr::kStereo;
    // One stereo input bus and one stereo output bus, matching the two channel pointers that
    // process hands over.
    mProcessor->setBusArrangements(&in, 1, &out, 1);
    mComponent->activateBus(kAudio, kInput, 0, 1);
    mComponent->activateBus(kAudio, kOutput, 0, 1);
    if (mProcessor->canProcessSampleSize(kSample32) != kResultOk)
        throw HostError(kExitModule, "the VST3 processor cannot process 32-bit samples");
    // Offline mode with 32-bit samples; a maxBlock below 1 is raised to 1.
    ProcessSetup setup{kOffline, kSample32, std::max(1, maxBlock), sampleRate};
    if (mProcessor->setupProcessing(setup) != kResultOk)
        throw HostError(kExitModule, "the VST3 processor refused the set-up at " +
                                         std::to_string(static_cast<long long>(sampleRate)) + " Hz");
    if (mComponent->setActive(1) != kResultOk)
        throw HostError(kExitModule, "the VST3 component refused to activate");
    // Set only after setActive succeeded, so deactivate and the destructor undo only a completed
    // activation.
    mActive = true;
}

void Vst3Instance::deactivate() {
    if (!mActive) return;
    mComponent->setActive(0);
    mActive = false;
}

std::vector<std::uint8_t> Vst3Instance::saveState() {
    vst3host::MemoryStream stream;
    if (mComponent->getState(&stream) != kResultOk)
        throw HostError(kExitModule, "the VST3 component failed to save its state");
    // The stream's bytes are exactly what the component wrote, returned to the caller by value.
    return stream.bytes;
}

void Vst3Instance::loadState(const std::vector<std::uint8_t>& state) {
    vst3host::MemoryStream stream;
    stream.bytes = state;
    if (mComponent->setState(&stream) != kResultOk)
        throw HostError(kExitInput, "the VST3 component did not accept the state");
    // The component has advanced the position while reading, so it is rewound for the controller
    // to read the same bytes from the start.
    stream.pos = 0;
    mController->setComponentState(&stream);
}

void Vst3Instance::startProcessing() {
    // Hosts go on whatever a processor answers here (many answer kNotImplemented).
    mProcessor->setProcessing(1);
    // Set whatever setProcessing answered, so stopProcessing and the destructor will call
    // setProcessing(0).
    mProcessing = true;
}

void Vst3Instance::stopProcessing() {
    if (!mProcessing) return;
    mProcessor->setProcessing(0);
    mProcessing = false;
}

void Vst3Instance::process(float* const* in, float* const* out, int frames) {
    // Both change lists are emptied each block, so a value is sent once rather than repeated.
    mInChanges.clear();
    mOutChanges.clear();
    // try_lock keeps process from waiting on setParam; when the lock is busy the pending values
    // stay queued for a later block.
    if (mPendingMutex.try_lock()) {
        for (const PendingParam& p : mPending) {
            int32 index = 0;
            // Each pending value becomes a point at sample offset 0, so it applies from the start
            // of this block.
            if (IParamValueQueue* q = mInChanges.addParameterData(p.id, index)) {
                int32 point = 0;
                q->addPoint(0, p.normalized, point);
            }
        }
        mPending.clear();
        mPendingMutex.unlock();
    }
    AudioBusBuffers inBus{};
    inBus.numChannels = 2;
    // The interface takes non-const pointers; in and out must each hold two channel buffers of at
    // least frames samples.
    inBus.channelBuffers32 = const_cast<float**>(in);
    AudioBusBuffers outBus{};
    outBus.numChannels = 2;
    outBus.channelBuffers32 = const_cast<float**>(out);
    ProcessData data{};
    data.processMode = kOffline;
    data.symbolicSampleSize = kSample32;
    // VST3 requires numSamples not to exceed the maximum block size given to setupProcessing in
    // activate.
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    data.inputParameterChanges = &mInChanges;
    data.outputParameterChanges = &mOutChanges;
    // Any result other than kResultOk becomes a HostError, so output of a failed block is not
    // used.
    if (mProcessor->process(data) != kResultOk)
        throw HostError(kExitModule, "the VST3 processor reported a processing error");
}

} // namespace tavix::host
