/*
 * Exposes one plugin object to VST3 hosts as component, audio processor, edit controller, unit
 * info and process-context provider all at once, so queryInterface hands out casts of the same
 * object and a manual reference count decides when it deletes itself. Nearly every host entry
 * point runs its body through CallGuarded with a fallback result such as kInternalError or 0.
 * Parameter ids 0 to NParams()-1 are the plugin's own parameters, followed by a host bypass
 * parameter and, when presets exist, a program-change parameter. The bypass flag is kept in
 * mHostBypass, which process, setState and setParamNormalized all read or write. initialize holds
 * the host context and either a host run-loop timer or a system timer that drains queued host
 * notifications, ProcessHostNotification turns those into calls on the held component handler, and
 * terminate or the destructor release all of it.
 */
#include "platform/iplug/iplug_vst3.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/iplug/iplug_vst3_support.h"
#include "platform/iplug/iplug_vst3_view.h"

namespace iplug {

using namespace vst3;
using namespace vst3::Vst;

namespace {

// Length limit for every UTF-8 to UTF-16 conversion below, matching the 128-character String128
// fields, and the size of the char buffer in getParamStringByValue.
constexpr int kTextSize = 128;
// Fixed titles and names shown to the host, converted to UTF-16 and cut at kTextSize.
constexpr char kBypassTitle[] = "Host Bypass";
constexpr char kProgramTitle[] = "Program";
constexpr char kProgramListName[] = "Programs";
constexpr char kRootUnitName[] = "Root";
constexpr char kInputBusName[] = "Input";
constexpr char kOutputBusName[] = "Output";

// Only audio bus 0, in either direction, is accepted: index 1 or an event bus gives false, so
// callers answer kInvalidArgument.
bool isAudioBus(MediaType type, BusDirection dir, int32 index) {
    return type == kAudio && (dir == BusDirections::kInput || dir == BusDirections::kOutput) && index == 0;
}

// Maps a channel count to the speaker arrangement this plugin accepts and reports: 1 gives mono, 2
// gives stereo, 0 or less gives empty, and any other count gives a mask with its low bits set,
// e.g. 4 channels gives (1 << 4) - 1 = 15.
SpeakerArrangement arrangementFor(int channels) {
    switch (channels) {
    case 1:
        return SpeakerArr::kMono;
    case 2:
        return SpeakerArr::kStereo;
    default:
        return channels <= 0 ? SpeakerArr::kEmpty : (SpeakerArrangement{1} << channels) - 1;
    }
}

// b must be a non-null, NUL-terminated string. Each byte goes through unsigned char before
// tolower, because passing a negative char value to tolower is undefined. The loop stops when
// either string ends, so the result is true only when both end together: "ON" matches "on", but
// "onx" stops at i = 2 with size 3 and fails.
bool equalsIgnoringCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return i == a.size() && b[i] == '\0';
}

// Strips spaces and tabs from both ends only, e.g. "  12 \t" gives "12".
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // An empty or all-blank string becomes empty rather than making substr read past the end.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

IPlugVST3::IPlugVST3(const InstanceInfo& info, const Config& config) : IPlugAPIBase(info, config) {}

// Releases host interfaces even when the host never called terminate. The pointers are nulled on
// release, so after terminate no second release reaches the handlers, context or run loop.
IPlugVST3::~IPlugVST3() {
    releaseHostInterfaces();
}

// Lets go of everything taken from the host, in a fixed order: open gestures are closed first,
// then the timer source, then the handlers (IComponentHandler2 before IComponentHandler), then the
// host context.
void IPlugVST3::releaseHostInterfaces() {
    // A gesture the handler saw begin is ended while the handler is still there.
    EndHostGestures();
    // The timer is unregistered before the run loop is released so that the loop keeps no pointer
    // to mMainThreadTimer.
    if (mRunLoop) {
        CallHost(mRunLoop, &Linux::IRunLoop::unregisterTimer, &mMainThreadTimer);
        CallHost(mRunLoop, &Linux::IRunLoop::release);
        mRunLoop = nullptr;
    }
    // Called whichever timer was in use; the system timer only runs when no run loop was obtained
    // in initialize.
    mSystemTimer.stop();
    if (mComponentHandler2) CallHost(mComponentHandler2, &IComponentHandler2::release);
    if (mComponentHandler) CallHost(mComponentHandler, &IComponentHandler::release);
    if (mHostContext) CallHost(mHostContext, &FUnknown::release);
    // Nulling these makes ProcessHostNotification and setParamNormalized skip their handler calls
    // from now on.
    mComponentHandler2 = nullptr;
    mComponentHandler = nullptr;
    mHostContext = nullptr;
}

// ---------------------------------------------------------------------------------------------
// FUnknown

tresult IPlugVST3::queryInterface(const TUID iid, void** obj) {
    // Returns kInvalidArgument on a null out-pointer, and on an unknown iid clears *obj and
    // returns kNoInterface.
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        if (!obj) return kInvalidArgument;
        void* found = nullptr;
        // FUnknown, IPluginBase and IComponent all resolve through the IComponent base, so the
        // host gets the same FUnknown identity whichever of these it asks for.
        if (tuidEqual(iid, FUnknown::iid) || tuidEqual(iid, vst3::IPluginBase::iid) ||
            tuidEqual(iid, IComponent::iid))
            found = static_cast<IComponent*>(this);
        else if (tuidEqual(iid, IAudioProcessor::iid))
            found = static_cast<IAudioProcessor*>(this);
        else if (tuidEqual(iid, IEditController::iid))
            found = static_cast<IEditController*>(this);
        else if (tuidEqual(iid, IUnitInfo::iid))
            found = static_cast<IUnitInfo*>(this);
        else if (tuidEqual(iid, IProcessContextRequirements::iid))
            found = static_cast<IProcessContextRequirements*>(this);
        if (!found) {
            *obj = nullptr;
            return kNoInterface;
        }
        // Each successful query adds a reference, which the caller later gives back through
        // release.
        addRef();
        *obj = found;
        return kResultOk;
    });
}

// A relaxed increment is enough because nothing else is published by taking a reference.
uint32 IPlugVST3::addRef() {
    return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Returns the count left after the decrement. Acquire-release ordering makes every earlier use by
// other threads complete before the object is deleted, and the object deletes itself when the
// count reaches zero, so no member may be touched after that.
uint32 IPlugVST3::release() {
    const uint32 left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

// ---------------------------------------------------------------------------------------------
// IPluginBase

tresult IPlugVST3::initialize(FUnknown* context) {
    // A second call while initialized returns kResultFalse and changes nothing; terminate clears
    // the flag so initialize can run again.
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        if (mInitialized) return kResultFalse;
        if (context) {
            // The context is held with its own reference until releaseHostInterfaces.
            CallHost(context, &FUnknown::addRef);
            mHostContext = context;
            // A Linux host may offer its run loop here as well as on the editor's frame.
            void* loop = nullptr;
            // A run loop obtained here carries a reference from queryInterface. It is given back
            // either just below when timer registration fails, or in releaseHostInterfaces.
            if (CallHost(context, &FUnknown::queryInterface, Linux::IRunLoop::iid, &loop) == kResultOk &&
                loop) {
                mRunLoop = static_cast<Linux::IRunLoop*>(loop);
                // When the host refuses the timer, the loop is dropped so that the system timer
                // below takes over.
                if (CallHost(mRunLoop, &Linux::IRunLoop::registerTimer, &mMainThreadTimer,
                             kMainThreadTimerMilliseconds) != kResultOk) {
                    CallHost(mRunLoop, &Linux::IRunLoop::release);
                    mRunLoop = nullptr;
                }
            }
        }
        // Exactly one timer source drives DrainHostNotifications every
        // kMainThreadTimerMilliseconds: the host run loop when one was registered, otherwise this
        // system timer.
        if (!mRunLoop)
            mSystemTimer.start([this] { CallGuarded<int>(0, [&] { return DrainHostNotifications(); }); },
                               kMainThreadTimerMilliseconds);
        mInitialized = true;
        return kResultOk;
    });
}

// Leaves the object ready for a later initialize; host interfaces and timers are gone until then.
tresult IPlugVST3::terminate() {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        releaseHostInterfaces();
        mInitialized = false;
        return kResultOk;
    });
}

// Answers only FUnknown and ITimerHandler, and adds no reference; the timer is a member, so its
// lifetime follows the plugin object.
tresult IPlugVST3::MainThreadTimer::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    if (tuidEqual(iid, FUnknown::iid) || tuidEqual(iid, Linux::ITimerHandler::iid)) {
        *obj = static_cast<Linux::ITimerHandler*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

// Runs on the host run loop's timer and drains queued host notifications through the guarded
// wrapper, as every host-facing entry does.
void IPlugVST3::MainThreadTimer::onTimer() {
    CallGuarded<int>(0, [&] { return mPlug.DrainHostNotifications(); });
}

// ---------------------------------------------------------------------------------------------
// IComponent

tresult IPlugVST3::getControllerClassId(TUID) {
    // Processor and controller are this one object: there is no separate controller class.
    return kResultFalse;
}

// Any I/O mode is accepted and ignored.
tresult IPlugVST3::setIoMode(IoMode) {
    return kResultOk;
}

// At most one audio bus per direction, present only when that route has channels: a config with 0
// input channels reports 0 input buses. Event buses and any other media type always count 0.
int32 IPlugVST3::getBusCount(MediaType type, BusDirection dir) {
    return CallGuarded<int32>(0, [&]() -> int32 {
        if (type != kAudio) return 0;
        if (dir == BusDirections::kInput) return MaxNChannels(ERoute::kInput) > 0 ? 1 : 0;
        if (dir == BusDirections::kOutput) return MaxNChannels(ERoute::kOutput) > 0 ? 1 : 0;
        return 0;
    });
}

tresult IPlugVST3::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        // Checking the bus count as well makes bus 0 invalid for a direction that has no channels.
        if (!isAudioBus(type, dir, index) || getBusCount(type, dir) < 1) return kInvalidArgument;
        bus = BusInfo{};
        bus.mediaType = kAudio;
        bus.direction = dir;
        // The bus always advertises the route's maximum channel count.
        bus.channelCount = MaxNChannels(dir == BusDirections::kInput ? ERoute::kInput : ERoute::kOutput);
        Utf8ToUtf16(dir == BusDirections::kInput ? kInputBusName : kOutputBusName, bus.name, kTextSize);
        bus.busType = kMain;
        bus.flags = BusInfo::kDefaultActive;
        return kResultOk;
    });
}

// No routing information is given for any bus.
tresult IPlugVST3::getRoutingInfo(RoutingInfo&, RoutingInfo&) {
    return kNotImplemented;
}

// The activation flag itself is ignored.
tresult IPlugVST3::activateBus(MediaType type, BusDirection dir, int32 index, TBool) {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        // Both buses are needed: deactivating one only means the host passes no channels for it.
        if (!isAudioBus(type, dir, index) || getBusCount(type, dir) < 1) return kInvalidArgument;
        return kResultOk;
    });
}

// Activation changes nothing here; processing state is reset in setupProcessing and in
// setProcessing when it turns off.
tresult IPlugVST3::setActive(TBool) {
    return kResultOk;
}

// The stream layout is the serialized plugin state followed by one int32 host-bypass flag;
// setState reads the two back in that order.
tresult IPlugVST3::getState(IBStream* state) {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        if (!state) return kInvalidArgument;
        IByteChunk chunk;
        if (!SerializeState(chunk)) return kResultFalse;
        const int32 bypass = GetHostBypass() ? 1 : 0;
        if (chunk.Put(bypass) < 0) return kOutOfMemory;
        // Returns kResultFalse when the stream does not take the whole chunk.
        return WriteWholeStream(*state, chunk.GetData(), chunk.Size()) ? kResultOk : kResultFalse;
    });
}

tresult IPlugVST3::setState(IBStream* state) {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        if (!state) return kInvalidArgument;
        int64 start = 0;
        // Records whether the stream can report its position, which decides how it is repositioned
        // at the end.
        const bool haveStart = CallHost(state, &IBStream::tell, &start) == kResultOk;

        // The state is read whole before anything is applied, so that a broken stream changes nothing.
        // A host may keep more of its own after the state in the same stream: no more than the limit
        // is read, the chunk's own fields tell where the state ends, and the rest is the host's.
        IByteChunk chunk;
        // The read stops at kMaxStateBytes. kTooLarge means the stream had more than that, and the
        // excess is then cut away just below.
        const EStreamRead read = ReadWholeStream(*state, chunk, kMaxStateBytes);
        if (read == EStreamRead::kFailed) return kResultFalse;
        // The count is taken before any trimming because the backward seek further down must undo
        // every byte actually taken from the stream.
        const int bytesRead = chunk.Size();
        if (read == EStreamRead::kTooLarge && chunk.Resize(kMaxStateBytes) != kMaxStateBytes)
            return kResultFalse;

        // Returns the position just past the plugin state, or a negative value when it could not
        // be read.
        const int end = UnserializeState(chunk, 0);
        if (end < 0) return kResultFalse; // truncated or corrupt: what was applied stays

        // The host-bypass flag follows the chunk; a state without it leaves the bypass off.
        int32 bypass = 0;
        // Get yields the position after the flag, or a negative value when the chunk ends first;
        // in that case bypass stays 0.
        const int after = chunk.Get(&bypass, end);
        mHostBypass.store(after >= 0 && bypass != 0, std::memory_order_relaxed);

        // Leave the stream just past what this state consumed: from where it started when the
        // stream tells its position, else back from where the reading stopped.
        const int consumed = after >= 0 ? after : end;
        // Example: the stream starts at 100, the state ends at 40 and the flag takes 4 bytes, so
        // consumed is 44 and the stream is sought to 144. Without tell, if 60 bytes were read, it
        // is sought by 44 - 60 = -16 from the current position.
        if (haveStart) {
            CallHost(state, &IBStream::seek, start + consumed, int32{IBStream::kIBSeekSet},
                     static_cast<int64*>(nullptr));
        } else if (consumed < bytesRead) {
            CallHost(state, &IBStream::seek, int64{consumed} - bytesRead, int32{IBStream::kIBSeekCur},
                     static_cast<int64*>(nullptr));
        }
        return kResultOk;
    });
}

// ---------------------------------------------------------------------------------------------
// IAudioProcessor

tresult IPlugVST3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                      int32 numOuts) {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        // Bus counts must not be negative, and a non-empty array must not be null.
        if (numIns < 0 || numOuts < 0 || (numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
            return kInvalidArgument;
        const int32 busesIn = getBusCount(kAudio, BusDirections::kInput);
        const int32 busesOut = getBusCount(kAudio, BusDirections::kOutput);
        // Only an exact match is accepted: the host must propose the same bus counts this plugin
        // reports, and each bus must carry the arrangement arrangementFor gives for the route's
        // maximum. A stereo plugin accepts kStereo for input 0 but refuses kMono. Nothing is
        // stored in either case.
        if (numIns != busesIn || numOuts != busesOut) return kResultFalse;
        if (busesIn > 0 && inputs[0] != arrangementFor(MaxNChannels(ERoute::kInput))) return kResultFalse;
        if (busesOut > 0 && outputs[0] != arrangementFor(MaxNChannels(ERoute::kOutput))) return kResultFalse;
        return kResultTrue;
    });
}

tresult IPlugVST3::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        if (!isAudioBus(kAudio, dir, index) || getBusCount(kAudio, dir) < 1) return kInvalidArgument;
        arr = arrangementFor(MaxNChannels(dir == BusDirections::kInput ? ERoute::kInput : ERoute::kOutput));
        return kResultOk;
    });
}

// Both 32-bit and 64-bit float processing are offered; process picks the buffer type per call from
// symbolicSampleSize.
tresult IPlugVST3::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

// A negative latency is reported as 0.
uint32 IPlugVST3::getLatencySamples() {
    return CallGuarded<uint32>(0, [&] { return static_cast<uint32>(std::max(0, GetLatency())); });
}

// Rejects an unsupported sample size with kResultFalse, and a non-finite or non-positive rate or a
// block size below 1 with kInvalidArgument. Only then are block size and rate applied and
// processing reset, and a failed reset is reported as kInternalError.
tresult IPlugVST3::setupProcessing(ProcessSetup& setup) {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kResultFalse;
        if (!(std::isfinite(setup.sampleRate) && setup.sampleRate > 0.0) || setup.maxSamplesPerBlock < 1)
            return kInvalidArgument;
        SetBlockSize(setup.maxSamplesPerBlock);
        SetSampleRate(setup.sampleRate);
        return ResetProcessing() ? kResultOk : kInternalError;
    });
}

// Turning processing on does nothing; turning it off resets processing state, just as
// setupProcessing does.
tresult IPlugVST3::setProcessing(TBool state) {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        if (state) return kResultOk;
        return ResetProcessing() ? kResultOk : kInternalError;
    });
}

// For each queue only its last point is applied, with that point's sample offset. Example: points
// at offsets 0, 64 and 200 with values 0.1, 0.5 and 0.9 apply 0.9 at offset 200. A queue with no
// points, a failed getPoint or a non-finite value is skipped. Ids that are neither a plugin
// parameter nor bypass, the program id among them, are ignored.
void IPlugVST3::applyParameterChanges(IParameterChanges* changes) {
    if (!changes) return;
    const int32 count = CallHost(changes, &IParameterChanges::getParameterCount);
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* queue = CallHost(changes, &IParameterChanges::getParameterData, i);
        if (!queue) continue;
        const int32 points = CallHost(queue, &IParamValueQueue::getPointCount);
        if (points < 1) continue;
        // The block is processed whole, so the last point of each queue is the value that counts.
        int32 offset = 0;
        ParamValue value = 0.0;
        if (CallHost(queue, &IParamValueQueue::getPoint, points - 1, offset, value) != kResultOk ||
            !std::isfinite(value))
            continue;
        const ParamID id = CallHost(queue, &IParamValueQueue::getParameterId);
        // The bypass turns on at a normalized value of 0.5 or more.
        if (id == kBypassParamId) {
            mHostBypass.store(value >= 0.5, std::memory_order_relaxed);
        } else if (const int index = paramIndexFromId(id); index >= 0) {
            SetParameterNormalizedFromHost(index, value, offset);
        }
        // The program change is applied by the controller (setParamNormalized), once.
    }
}

// Parameter changes are applied before the sample count or sample size is checked, so a call with
// no samples still delivers them. An unknown sample size then gives kInvalidArgument.
tresult IPlugVST3::process(ProcessData& data) {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        applyParameterChanges(data.inputParameterChanges);
        if (data.numSamples <= 0) return kResultOk; // a parameter flush
        const bool doubles = data.symbolicSampleSize == kSample64;
        if (!doubles && data.symbolicSampleSize != kSample32) return kInvalidArgument;

        // With no buses, null bus arrays or null channel pointers, the channel count is 0 and null
        // buffer arrays reach the processing calls.
        AudioBusBuffers* in = data.numInputs > 0 ? data.inputs : nullptr;
        AudioBusBuffers* out = data.numOutputs > 0 ? data.outputs : nullptr;
        // channelBuffers32 and channelBuffers64 share one pointer.
        const int nIn =
            in && in->channelBuffers32 ? std::clamp(in->numChannels, 0, MaxNChannels(ERoute::kInput)) : 0;
        // Host channel counts are clamped to [0, route maximum]: 8 channels offered to a stereo
        // route give 2, and a negative count gives 0.
        const int nOut =
            out && out->channelBuffers32 ? std::clamp(out->numChannels, 0, MaxNChannels(ERoute::kOutput)) : 0;
        // Clearing the flags reports no output channel as silent, whatever the block produces.
        if (out) out->silenceFlags = 0;
        const int n = data.numSamples;
        // The bypass is read once per block, so a change made mid-block takes effect on the next
        // one.
        const bool bypass = GetHostBypass();

        if (doubles) {
            double* const* ins = nIn > 0 ? in->channelBuffers64 : nullptr;
            double* const* outs = nOut > 0 ? out->channelBuffers64 : nullptr;
            if (bypass)
                PassThroughBuffers(ins, nIn, outs, nOut, n);
            else
                ProcessBuffers(ins, nIn, outs, nOut, n);
        } else {
            float* const* ins = nIn > 0 ? in->channelBuffers32 : nullptr;
            float* const* outs = nOut > 0 ? out->channelBuffers32 : nullptr;
            if (bypass)
                PassThroughBuffers(ins, nIn, outs, nOut, n);
            else
                ProcessBuffers(ins, nIn, outs, nOut, n);
        }
        return kResultOk;
    });
}

// An infinite tail is reported as kInfiniteTail and a negative tail size as 0; the guard's
// fallback is kNoTail.
uint32 IPlugVST3::getTailSamples() {
    return CallGuarded<uint32>(kNoTail, [&]() -> uint32 {
        if (GetTailIsInfinite()) return kInfiniteTail;
        return static_cast<uint32>(std::max(0, GetTailSize()));
    });
}

// ---------------------------------------------------------------------------------------------
// IEditController

tresult IPlugVST3::setComponentState(IBStream* state) {
    // The component's state was applied to this very object by setState: nothing is left to sync.
    return state ? kResultOk : kInvalidArgument;
}

// Plugin parameter ids equal their indices: id 3 gives index 3 when NParams() is at least 4. Any
// id at or above NParams() gives -1, and callers then check it against the bypass and program ids.
int IPlugVST3::paramIndexFromId(ParamID id) const {
    return id < static_cast<ParamID>(NParams()) ? static_cast<int>(id) : -1;
}

// Rounds a normalized value to the nearest program step. With 4 steps, 0.6 gives floor(2.4 + 0.5)
// = 2. A non-finite value counts as 0, the result is clamped to [0, NPresets() - 1], and -1 is
// returned when there are no presets.
int IPlugVST3::programFromNormalized(ParamValue value) const {
    if (NPresets() < 1) return -1;
    const double x = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
    const int program = static_cast<int>(std::floor(programStepCount() * x + 0.5));
    return std::clamp(program, 0, NPresets() - 1);
}

// The count is the plugin parameters plus the bypass, plus the program parameter when presets
// exist: 10 parameters and 3 presets give 12.
int32 IPlugVST3::getParameterCount() {
    return CallGuarded<int32>(0,
                              [&] { return static_cast<int32>(NParams() + 1 + (NPresets() > 0 ? 1 : 0)); });
}

// Index order is the plugin parameters first with id equal to index, then the bypass at NParams(),
// then the program parameter at NParams() + 1; the count check makes that last index reachable
// only when presets exist.
tresult IPlugVST3::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        if (paramIndex < 0 || paramIndex >= getParameterCount()) return kInvalidArgument;
        info = ParameterInfo{};
        info.unitId = kRootUnitId;
        if (paramIndex < NParams()) {
            const IParam& p = *GetParam(paramIndex);
            info.id = static_cast<ParamID>(paramIndex);
            Utf8ToUtf16(p.GetName(), info.title, kTextSize);
            Utf8ToUtf16(p.GetName(), info.shortTitle, kTextSize);
            Utf8ToUtf16(p.GetLabel(), info.units, kTextSize);
            info.stepCount = p.GetStepCount();
            info.defaultNormalizedValue = p.GetDefault(true);
            info.flags = p.GetCanAutomate() ? ParameterInfo::kCanAutomate : ParameterInfo::kNoFlags;
            // A boolean parameter is also flagged as a list, so its states appear to the host as
            // discrete choices.
            if (p.Type() == IParam::kTypeBool) info.flags |= ParameterInfo::kIsList;
        } else if (paramIndex == NParams()) {
            // The bypass is one automatable on/off step marked as the host bypass, with off as its
            // default.
            info.id = kBypassParamId;
            Utf8ToUtf16(kBypassTitle, info.title, kTextSize);
            Utf8ToUtf16(kBypassTitle, info.shortTitle, kTextSize);
            info.stepCount = 1;
            info.defaultNormalizedValue = 0.0;
            info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass;
        } else {
            // The program parameter is marked as a program change with one step per program after
            // the first, and is not flagged as automatable.
            info.id = kProgramParamId;
            Utf8ToUtf16(kProgramTitle, info.title, kTextSize);
            Utf8ToUtf16(kProgramTitle, info.shortTitle, kTextSize);
            info.stepCount = programStepCount();
            info.defaultNormalizedValue = 0.0;
            info.flags = ParameterInfo::kIsProgramChange | ParameterInfo::kIsList;
        }
        return kResultOk;
    });
}

tresult IPlugVST3::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        if (!string || !std::isfinite(valueNormalized)) return kInvalidArgument;
        // Zero-filled so that a display routine writing nothing still yields an empty string.
        char text[kTextSize] = {};
        if (const int index = paramIndexFromId(id); index >= 0) {
            GetParam(index)->GetDisplay(valueNormalized, true, text, kTextSize);
        } else if (id == kBypassParamId) {
            // Uses the same 0.5 threshold as process and setParamNormalized.
            CopyFixedString(text, sizeof text, valueNormalized >= 0.5 ? "on" : "off");
        } else if (id == kProgramParamId && NPresets() > 0) {
            // Shows the name of the program the value rounds to.
            CopyFixedString(text, sizeof text, GetPresetName(programFromNormalized(valueNormalized)));
        } else {
            return kInvalidArgument;
        }
        Utf8ToUtf16(text, string, kTextSize);
        return kResultOk;
    });
}

// The input is cut to kTextSize characters and trimmed of spaces and tabs before any parsing.
tresult IPlugVST3::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        if (!string) return kInvalidArgument;
        const std::string text = trimmed(Utf16ToUtf8(string, kTextSize));
        if (const int index = paramIndexFromId(id); index >= 0) {
            const IParam& p = *GetParam(index);
            double plain = 0.0;
            // Parse failure gives kResultFalse; on success the plain value is normalized by the
            // parameter itself.
            if (!p.StringToValue(text.c_str(), plain)) return kResultFalse;
            valueNormalized = p.ToNormalized(plain);
            return kResultOk;
        }
        if (id == kBypassParamId) {
            // "on" and "off" are matched ignoring case. Any other text must start with a number,
            // which then maps through the 0.5 threshold: "0.7" gives 1.0, "abc" gives
            // kResultFalse. strtod stops at the first character it cannot use, so "1x" also gives
            // 1.0.
            if (equalsIgnoringCase(text, "on")) {
                valueNormalized = 1.0;
            } else if (equalsIgnoringCase(text, "off")) {
                valueNormalized = 0.0;
            } else {
                char* end = nullptr;
                const double v = std::strtod(text.c_str(), &end);
                if (end == text.c_str() || !std::isfinite(v)) return kResultFalse;
                valueNormalized = v >= 0.5 ? 1.0 : 0.0;
            }
            return kResultOk;
        }
        if (id == kProgramParamId && NPresets() > 0) {
            const int steps = programStepCount();
            for (int i = 0; i < NPresets(); ++i) {
                // Preset names are tried first, ignoring case. Failing that, the whole text must
                // be a decimal program index below NPresets(): with 3 steps, "2" gives 2/3, about
                // 0.667, while "2a" and "-1" give kResultFalse.
                if (equalsIgnoringCase(text, GetPresetName(i))) {
                    valueNormalized = steps > 0 ? static_cast<double>(i) / steps : 0.0;
                    return kResultOk;
                }
            }
            char* end = nullptr;
            const long number = std::strtol(text.c_str(), &end, 10);
            if (end == text.c_str() || *end != '\0' || number < 0 || number >= NPresets())
                return kResultFalse;
            valueNormalized = steps > 0 ? static_cast<double>(number) / steps : 0.0;
            return kResultOk;
        }
        return kInvalidArgument;
    });
}

// The bypass becomes 0 or 1 and the program becomes its index. Unknown ids, and the program id
// when there are no presets, come back unchanged, and the guard's fallback is also the unchanged
// input.
ParamValue IPlugVST3::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
    return CallGuarded<ParamValue>(valueNormalized, [&]() -> ParamValue {
        if (const int index = paramIndexFromId(id); index >= 0)
            return GetParam(index)->FromNormalized(valueNormalized);
        if (id == kBypassParamId) return valueNormalized >= 0.5 ? 1.0 : 0.0;
        if (id == kProgramParamId && NPresets() > 0) return programFromNormalized(valueNormalized);
        return valueNormalized;
    });
}

// A program number is rounded, clamped to [0, steps] and divided by the step count: with 4 steps,
// 2.6 rounds to 3 and gives 0.75. A non-finite value, or fewer than one step, gives 0.
ParamValue IPlugVST3::plainParamToNormalized(ParamID id, ParamValue plainValue) {
    return CallGuarded<ParamValue>(plainValue, [&]() -> ParamValue {
        if (const int index = paramIndexFromId(id); index >= 0)
            return GetParam(index)->ToNormalized(plainValue);
        if (id == kBypassParamId) return plainValue >= 0.5 ? 1.0 : 0.0;
        if (id == kProgramParamId && NPresets() > 0) {
            const int steps = programStepCount();
            if (steps < 1 || !std::isfinite(plainValue)) return 0.0;
            return std::clamp(std::floor(plainValue + 0.5), 0.0, static_cast<double>(steps)) / steps;
        }
        return plainValue;
    });
}

// The program's normalized value is the current preset index over the step count, e.g. preset 2 of
// 4 steps gives 0.5. With no steps it falls through to 0, as unknown ids do.
ParamValue IPlugVST3::getParamNormalized(ParamID id) {
    return CallGuarded<ParamValue>(0.0, [&]() -> ParamValue {
        if (const int index = paramIndexFromId(id); index >= 0) return GetParam(index)->GetNormalized();
        if (id == kBypassParamId) return GetHostBypass() ? 1.0 : 0.0;
        if (id == kProgramParamId && programStepCount() > 0)
            return static_cast<double>(GetCurrentPresetIdx()) / programStepCount();
        return 0.0;
    });
}

tresult IPlugVST3::setParamNormalized(ParamID id, ParamValue value) {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        if (!std::isfinite(value)) return kInvalidArgument;
        // Out-of-range values are clamped rather than refused, so 1.3 acts as 1.0; only non-finite
        // values are refused.
        value = std::clamp(value, 0.0, 1.0);
        if (const int index = paramIndexFromId(id); index >= 0) {
            // Passes -1 as the offset, whereas the audio-thread path in applyParameterChanges
            // passes the queue point's offset.
            return SetParameterNormalizedFromHost(index, value, -1) ? kResultOk : kResultFalse;
        }
        if (id == kBypassParamId) {
            mHostBypass.store(value >= 0.5, std::memory_order_relaxed);
            return kResultOk;
        }
        if (id == kProgramParamId && NPresets() > 0) {
            // A program that cannot be restored gives kResultFalse and no restart request is sent.
            if (!RestorePreset(programFromNormalized(value))) return kResultFalse;
            // Every parameter may have a new value: the host reads them again.
            if (mComponentHandler)
                CallHost(mComponentHandler, &IComponentHandler::restartComponent, int32{kParamValuesChanged});
            return kResultOk;
        }
        return kResultFalse;
    });
}

// Setting the handler already held is a no-op that changes no reference counts, and a null handler
// simply drops the current one.
tresult IPlugVST3::setComponentHandler(IComponentHandler* handler) {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        if (handler == mComponentHandler) return kResultOk;
        // The old handler sees the end of every gesture it saw begin; the new one sees gestures
        // begin afresh.
        EndHostGestures();
        if (mComponentHandler2) CallHost(mComponentHandler2, &IComponentHandler2::release);
        if (mComponentHandler) CallHost(mComponentHandler, &IComponentHandler::release);
        mComponentHandler = nullptr;
        mComponentHandler2 = nullptr;
        // The new handler gets its own reference. The IComponentHandler2 reference from
        // queryInterface is kept alongside it and given back whenever the handler is replaced or
        // released.
        if (handler) {
            CallHost(handler, &IComponentHandler::addRef);
            mComponentHandler = handler;
            void* second = nullptr;
            if (CallHost(handler, &IComponentHandler::queryInterface, IComponentHandler2::iid, &second) ==
                    kResultOk &&
                second)
                mComponentHandler2 = static_cast<IComponentHandler2*>(second);
        }
        return kResultOk;
    });
}

IPlugView* IPlugVST3::createView(FIDString name) {
    return CallGuarded<IPlugView*>(nullptr, [&]() -> IPlugView* {
        // A view is offered only when the config has a UI and only for the editor view type; every
        // other request gets null.
        if (!GetConfig().plugHasUI || !name || std::strcmp(name, ViewType::kEditor) != 0) return nullptr;
        // The view is created with the new operator and handed straight to the host, which owns it
        // from then on.
        return new IPlugVST3View(*this);
    });
}

// Turns one queued notification into calls on the current handler; with no handler the
// notification is dropped.
void IPlugVST3::ProcessHostNotification(const HostNotification& n) {
    IComponentHandler* handler = mComponentHandler;
    if (!handler) return;
    // The parameter index becomes the ParamID unchanged, matching the id scheme paramIndexFromId
    // reads back.
    const auto id = static_cast<ParamID>(n.paramIdx);
    switch (n.kind) {
    case EHostNotification::kBeginEdit:
        CallHost(handler, &IComponentHandler::beginEdit, id);
        break;
    case EHostNotification::kPerformEdit:
        CallHost(handler, &IComponentHandler::performEdit, id, n.value);
        break;
    case EHostNotification::kEndEdit:
        CallHost(handler, &IComponentHandler::endEdit, id);
        break;
    // A standalone value change is sent as a complete begin, perform and end edit, so the host
    // sees a finished gesture.
    case EHostNotification::kParamValue:
        CallHost(handler, &IComponentHandler::beginEdit, id);
        CallHost(handler, &IComponentHandler::performEdit, id, n.value);
        CallHost(handler, &IComponentHandler::endEdit, id);
        break;
    case EHostNotification::kValuesChanged:
        CallHost(handler, &IComponentHandler::restartComponent, int32{kParamValuesChanged});
        break;
    // Marking the state dirty needs IComponentHandler2, and nothing is sent without it.
    case EHostNotification::kDirty:
        if (mComponentHandler2) CallHost(mComponentHandler2, &IComponentHandler2::setDirty, TBool{1});
        break;
    // Resize notifications are not passed to the handler.
    case EHostNotification::kResize:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// IUnitInfo

int32 IPlugVST3::getUnitCount() {
    // A single root unit holds every parameter.
    return 1;
}

tresult IPlugVST3::getUnitInfo(int32 unitIndex, UnitInfo& info) {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        if (unitIndex != 0) return kInvalidArgument;
        info = UnitInfo{};
        info.id = kRootUnitId;
        info.parentUnitId = kNoParentUnitId;
        Utf8ToUtf16(kRootUnitName, info.name, kTextSize);
        // The root unit carries a program list only when presets exist.
        info.programListId = NPresets() > 0 ? kProgramListId : kNoProgramListId;
        return kResultOk;
    });
}

int32 IPlugVST3::getProgramListCount() {
    return CallGuarded<int32>(0, [&] { return NPresets() > 0 ? 1 : 0; });
}

// List 0 is the only list, and it exists only with presets.
tresult IPlugVST3::getProgramListInfo(int32 listIndex, ProgramListInfo& info) {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        if (listIndex != 0 || NPresets() < 1) return kInvalidArgument;
        info = ProgramListInfo{};
        info.id = kProgramListId;
        Utf8ToUtf16(kProgramListName, info.name, kTextSize);
        info.programCount = NPresets();
        return kResultOk;
    });
}

tresult IPlugVST3::getProgramName(ProgramListID listId, int32 programIndex, String128 name) {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        if (!name || listId != kProgramListId) return kInvalidArgument;
        // An index that GetPresetName answers with null is reported as kInvalidArgument.
        const char* programName = GetPresetName(programIndex);
        if (!programName) return kInvalidArgument;
        Utf8ToUtf16(programName, name, kTextSize);
        return kResultOk;
    });
}

// No extra program attributes are offered.
tresult IPlugVST3::getProgramInfo(ProgramListID, int32, CString, String128) {
    return kResultFalse;
}

// No pitch names are offered for any program.
tresult IPlugVST3::hasProgramPitchNames(ProgramListID, int32) {
    return kResultFalse;
}

tresult IPlugVST3::getProgramPitchName(ProgramListID, int32, int16, String128) {
    return kResultFalse;
}

UnitID IPlugVST3::getSelectedUnit() {
    return kRootUnitId;
}

// Only the root unit can be selected.
tresult IPlugVST3::selectUnit(UnitID unitId) {
    return unitId == kRootUnitId ? kResultOk : kInvalidArgument;
}

// Every bus belongs to the root unit, and the arguments are not checked.
tresult IPlugVST3::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID& unitId) {
    unitId = kRootUnitId;
    return kResultOk;
}

// Program data cannot be set per unit.
tresult IPlugVST3::setUnitProgramData(int32, int32, IBStream*) {
    return kNotImplemented;
}

// Returns an empty flag set, so no ProcessContext fields are requested from the host.
uint32 IPlugVST3::getProcessContextRequirements() {
    return 0;
}

} // namespace iplug
