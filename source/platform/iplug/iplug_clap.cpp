/*
 * Adapts the base to the CLAP plug-in ABI. The constructor fills mPlugin with free callbacks that
 * recover the instance from plugin_data and forward to members, and getExtension hands out static
 * tables for audio ports, params, state, latency, tail and, with a UI, an embedded X11 editor.
 * Every entry point is wrapped so that a thrown exception becomes that callback's failure answer
 * instead of crossing the C boundary. Parameter values come in from the input event list of
 * process or flush into SetParameterValueFromHost. Outgoing edits are written into a
 * single-producer ring by ProcessHostNotification on the main thread and moved into the host's
 * output list by emitOutputEvents.
 */
#include "platform/iplug/iplug_clap.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/iplug/ibyte_chunk.h"
#include "platform/iplug/iparam.h"

namespace iplug {

namespace {

// Reads back the pointer the constructor stored in plugin_data; a null record gives null, so the
// guards answer their failure value.
IPlugCLAP* self(const clap_plugin* plugin) {
    return plugin ? static_cast<IPlugCLAP*>(plugin->plugin_data) : nullptr;
}

// Runs one callback on the instance behind the record: the answer is `failure` for a record
// without an instance and whenever the callback throws.
template <class R, class F>
R guarded(const clap_plugin* plugin, R failure, F&& call) noexcept {
    IPlugCLAP* instance = self(plugin);
    if (!instance) return failure;
    try {
        // The wrapper is noexcept and catches everything, so nothing thrown by a member reaches
        // the host's C caller.
        return call(*instance);
    } catch (...) {
        return failure;
    }
}

// Same guard for callbacks without an answer: an exception is swallowed, and only what ran before
// the throw takes effect.
template <class F>
void guardedVoid(const clap_plugin* plugin, F&& call) noexcept {
    IPlugCLAP* instance = self(plugin);
    if (!instance) return;
    try {
        call(*instance);
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------------------------
// The plug-in record's callbacks

bool cbInit(const clap_plugin* p) {
    return guarded(p, false, [](IPlugCLAP& s) { return s.init(); });
}

void cbDestroy(const clap_plugin* p) {
    // The editor is torn down in its own try block first, so a throw there still lets the instance
    // be deleted.
    IPlugCLAP* instance = self(p);
    if (!instance) return;
    try {
        instance->guiDestroy();
    } catch (...) {
    }
    try {
        delete instance;
    } catch (...) {
    }
}

bool cbActivate(const clap_plugin* p, double sampleRate, uint32_t minFrames, uint32_t maxFrames) {
    return guarded(p, false, [&](IPlugCLAP& s) { return s.activate(sampleRate, minFrames, maxFrames); });
}

void cbDeactivate(const clap_plugin* p) {
    guardedVoid(p, [](IPlugCLAP& s) { s.deactivate(); });
}

bool cbStartProcessing(const clap_plugin* p) {
    return guarded(p, false, [](IPlugCLAP& s) { return s.startProcessing(); });
}

void cbStopProcessing(const clap_plugin* p) {
    guardedVoid(p, [](IPlugCLAP& s) { s.stopProcessing(); });
}

void cbReset(const clap_plugin* p) {
    guardedVoid(p, [](IPlugCLAP& s) { s.reset(); });
}

clap_process_status cbProcess(const clap_plugin* p, const clap_process* process) {
    // A record without an instance, or a throwing process, reports CLAP_PROCESS_ERROR for that
    // block.
    return guarded(p, clap_process_status{CLAP_PROCESS_ERROR},
                   [&](IPlugCLAP& s) { return s.process(process); });
}

const void* cbGetExtension(const clap_plugin* p, const char* id) {
    return guarded(p, static_cast<const void*>(nullptr), [&](IPlugCLAP& s) { return s.getExtension(id); });
}

void cbOnMainThread(const clap_plugin* p) {
    guardedVoid(p, [](IPlugCLAP& s) { s.onMainThread(); });
}

// ---------------------------------------------------------------------------------------------
// Extensions

const clap_plugin_audio_ports kAudioPorts = {
    [](const clap_plugin* p, bool isInput) {
        // The entries are capture-less lambdas converting to the C function pointers; the failure
        // values here (0 ports, false) are what the host sees for a missing or throwing instance.
        return guarded(p, uint32_t{0}, [&](IPlugCLAP& s) { return s.audioPortsCount(isInput); });
    },
    [](const clap_plugin* p, uint32_t index, bool isInput, clap_audio_port_info* info) {
        return guarded(p, false, [&](IPlugCLAP& s) { return s.audioPortsGet(index, isInput, info); });
    },
};

// Aggregate initialisation is positional, so these lambdas must stay in the field order of
// clap_plugin_params: count, get_info, get_value, value_to_text, text_to_value, flush.
const clap_plugin_params kParams = {
    [](const clap_plugin* p) {
        return guarded(p, uint32_t{0}, [](IPlugCLAP& s) { return s.paramsCount(); });
    },
    [](const clap_plugin* p, uint32_t index, clap_param_info* info) {
        return guarded(p, false, [&](IPlugCLAP& s) { return s.paramsGetInfo(index, info); });
    },
    [](const clap_plugin* p, clap_id id, double* value) {
        return guarded(p, false, [&](IPlugCLAP& s) { return s.paramsGetValue(id, value); });
    },
    [](const clap_plugin* p, clap_id id, double value, char* out, uint32_t capacity) {
        return guarded(p, false, [&](IPlugCLAP& s) { return s.paramsValueToText(id, value, out, capacity); });
    },
    [](const clap_plugin* p, clap_id id, const char* text, double* value) {
        return guarded(p, false, [&](IPlugCLAP& s) { return s.paramsTextToValue(id, text, value); });
    },
    [](const clap_plugin* p, const clap_input_events* in, const clap_output_events* out) {
        guardedVoid(p, [&](IPlugCLAP& s) { s.paramsFlush(in, out); });
    },
};

const clap_plugin_state kState = {
    [](const clap_plugin* p, const clap_ostream* stream) {
        return guarded(p, false, [&](IPlugCLAP& s) { return s.stateSave(stream); });
    },
    [](const clap_plugin* p, const clap_istream* stream) {
        return guarded(p, false, [&](IPlugCLAP& s) { return s.stateLoad(stream); });
    },
};

const clap_plugin_latency kLatency = {
    [](const clap_plugin* p) { return guarded(p, uint32_t{0}, [](IPlugCLAP& s) { return s.latencyGet(); }); },
};

const clap_plugin_tail kTail = {
    [](const clap_plugin* p) { return guarded(p, uint32_t{0}, [](IPlugCLAP& s) { return s.tailGet(); }); },
};

// Positional like the other tables: reordering these lambdas binds them to the wrong fields of
// clap_plugin_gui.
const clap_plugin_gui kGui = {
    [](const clap_plugin* p, const char* api, bool isFloating) {
        return guarded(p, false, [&](IPlugCLAP& s) { return s.guiIsApiSupported(api, isFloating); });
    },
    [](const clap_plugin* p, const char** api, bool* isFloating) {
        return guarded(p, false, [&](IPlugCLAP& s) { return s.guiGetPreferredApi(api, isFloating); });
    },
    [](const clap_plugin* p, const char* api, bool isFloating) {
        return guarded(p, false, [&](IPlugCLAP& s) { return s.guiCreate(api, isFloating); });
    },
    [](const clap_plugin* p) { guardedVoid(p, [](IPlugCLAP& s) { s.guiDestroy(); }); },
    [](const clap_plugin* p, double scale) {
        return guarded(p, false, [&](IPlugCLAP& s) { return s.guiSetScale(scale); });
    },
    [](const clap_plugin* p, uint32_t* width, uint32_t* height) {
        return guarded(p, false, [&](IPlugCLAP& s) { return s.guiGetSize(width, height); });
    },
    [](const clap_plugin* p) { return guarded(p, false, [](IPlugCLAP& s) { return s.guiCanResize(); }); },
    [](const clap_plugin* p, clap_gui_resize_hints* hints) {
        return guarded(p, false, [&](IPlugCLAP& s) { return s.guiGetResizeHints(hints); });
    },
    [](const clap_plugin* p, uint32_t* width, uint32_t* height) {
        return guarded(p, false, [&](IPlugCLAP& s) { return s.guiAdjustSize(width, height); });
    },
    [](const clap_plugin* p, uint32_t width, uint32_t height) {
        return guarded(p, false, [&](IPlugCLAP& s) { return s.guiSetSize(width, height); });
    },
    [](const clap_plugin* p, const clap_window* window) {
        return guarded(p, false, [&](IPlugCLAP& s) { return s.guiSetParent(window); });
    },
    [](const clap_plugin* p, const clap_window* window) {
        return guarded(p, false, [&](IPlugCLAP& s) { return s.guiSetTransient(window); });
    },
    [](const clap_plugin* p, const char* title) {
        guardedVoid(p, [&](IPlugCLAP& s) { s.guiSuggestTitle(title); });
    },
    [](const clap_plugin* p) { return guarded(p, false, [](IPlugCLAP& s) { return s.guiShow(); }); },
    [](const clap_plugin* p) { return guarded(p, false, [](IPlugCLAP& s) { return s.guiHide(); }); },
};

// A missing host or get_extension gives null, and every use of the stored results checks for null
// before calling through.
template <class T>
const T* hostExtension(const clap_host* host, const char* id) {
    if (!host || !host->get_extension) return nullptr;
    return static_cast<const T*>(host->get_extension(host, id));
}

// process picks one of these two as the channel accessor for processAudio; a null buffer gives no
// channels, and so a channel count of 0.
float** channels32(const clap_audio_buffer* buffer) {
    return buffer ? buffer->data32 : nullptr;
}
double** channels64(const clap_audio_buffer* buffer) {
    return buffer ? buffer->data64 : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

IPlugCLAP::IPlugCLAP(const InstanceInfo& info, const Config& config)
    : IPlugAPIBase(info, config), mHost(static_cast<const clap_host*>(info.host)),
      mOutGestures(static_cast<std::size_t>(NParams()), 0) {
    // plugin_data = this is what self() reads back in every callback; the descriptor and host
    // arrive untyped through InstanceInfo and are cast to their CLAP types.
    mPlugin.desc = static_cast<const clap_plugin_descriptor*>(info.pluginDescriptor);
    mPlugin.plugin_data = this;
    mPlugin.init = cbInit;
    mPlugin.destroy = cbDestroy;
    mPlugin.activate = cbActivate;
    mPlugin.deactivate = cbDeactivate;
    mPlugin.start_processing = cbStartProcessing;
    mPlugin.stop_processing = cbStopProcessing;
    mPlugin.reset = cbReset;
    mPlugin.process = cbProcess;
    mPlugin.get_extension = cbGetExtension;
    mPlugin.on_main_thread = cbOnMainThread;
}

IPlugCLAP::~IPlugCLAP() = default;

bool IPlugCLAP::init() {
    // Host extensions may be asked for from init on, not while the instance is created.
    mHostParams = hostExtension<clap_host_params>(mHost, CLAP_EXT_PARAMS);
    mHostState = hostExtension<clap_host_state>(mHost, CLAP_EXT_STATE);
    mHostGui = hostExtension<clap_host_gui>(mHost, CLAP_EXT_GUI);
    mInitDone = true;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Activation and processing

bool IPlugCLAP::activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames) {
    // Refuses a NaN, infinite or non-positive rate, a zero maximum, or a minimum above the maximum
    // (min 512 with max 256) before any state changes.
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0 || maxFrames < 1 || minFrames > maxFrames)
        return false;
    // Both flags are cleared before reconfiguring, so a failed ResetProcessing returns with the
    // instance inactive.
    mProcessing.store(false, std::memory_order_release);
    mActive.store(false, std::memory_order_release);
    SetSampleRate(sampleRate);
    // The block size is stored as int, hence the cap at INT_MAX; mMaxFrames then holds the slice
    // length used by processAudio.
    SetBlockSize(static_cast<int>(std::min<uint32_t>(maxFrames, INT_MAX)));
    mMaxFrames = GetBlockSize();
    OnParamReset(kReset);
    if (!ResetProcessing()) return false;
    mActive.store(true, std::memory_order_release);
    return true;
}

void IPlugCLAP::deactivate() {
    mProcessing.store(false, std::memory_order_release);
    mActive.store(false, std::memory_order_release);
}

bool IPlugCLAP::startProcessing() {
    // Processing may start only after a successful activate.
    if (!IsActive()) return false;
    mProcessing.store(true, std::memory_order_release);
    return true;
}

void IPlugCLAP::stopProcessing() {
    mProcessing.store(false, std::memory_order_release);
}

void IPlugCLAP::reset() {
    // A reset while inactive is ignored; activate resets on its own.
    if (IsActive()) ResetProcessing(true);
}

template <class Sample>
clap_process_status IPlugCLAP::processAudio(const clap_process* process,
                                            Sample** (*channels)(const clap_audio_buffer*)) {
    // Only the first port on each side is read, matching audioPortsCount offering at most one.
    const clap_audio_buffer* in =
        process->audio_inputs_count > 0 && process->audio_inputs ? &process->audio_inputs[0] : nullptr;
    clap_audio_buffer* out =
        process->audio_outputs_count > 0 && process->audio_outputs ? &process->audio_outputs[0] : nullptr;
    Sample* const* inCh = channels(in);
    Sample* const* outCh = channels(out);
    // A channel count above kMaxChannels is cut to fit the fixed pointer arrays below.
    const int nIn = inCh ? static_cast<int>(std::min<uint32_t>(in->channel_count, kMaxChannels)) : 0;
    const int nOut = outCh ? static_cast<int>(std::min<uint32_t>(out->channel_count, kMaxChannels)) : 0;
    // A constant_mask of 0 tells the host that no output channel holds a constant value.
    if (out) out->constant_mask = 0;

    // Blocks longer than the host announced at activation are taken in slices of that length.
    const uint32_t frames = process->frames_count;
    // For example, a maximum of 256 frames and a 600-frame block give slices of 256, 256 and 88;
    // with no maximum, the whole block is one slice.
    const uint32_t slice = mMaxFrames > 0 ? static_cast<uint32_t>(mMaxFrames) : std::max<uint32_t>(frames, 1);
    Sample* inPtrs[kMaxChannels] = {};
    Sample* outPtrs[kMaxChannels] = {};
    uint32_t done = 0;
    // The do-while means a zero-frame block still makes one ProcessBuffers call with 0 frames.
    do {
        const uint32_t n = std::min(slice, frames - done);
        // Every channel pointer is advanced by the frames already done; a null channel stays null.
        for (int c = 0; c < nIn; ++c)
            inPtrs[c] = inCh[c] ? inCh[c] + done : nullptr;
        for (int c = 0; c < nOut; ++c)
            outPtrs[c] = outCh[c] ? outCh[c] + done : nullptr;
        ProcessBuffers(nIn > 0 ? inPtrs : nullptr, nIn, nOut > 0 ? outPtrs : nullptr, nOut,
                       static_cast<int>(n));
        done += n;
    } while (done < frames);
    return CLAP_PROCESS_CONTINUE;
}

clap_process_status IPlugCLAP::process(const clap_process* process) {
    // Input events are applied before the audio, so this block's parameter values are set before
    // ProcessBuffers runs, and pending outgoing edits leave with this block.
    if (!process || !IsActive()) return CLAP_PROCESS_ERROR;
    applyInputEvents(process->in_events);
    emitOutputEvents(process->out_events);

    const clap_audio_buffer* in =
        process->audio_inputs_count > 0 && process->audio_inputs ? &process->audio_inputs[0] : nullptr;
    const clap_audio_buffer* out =
        process->audio_outputs_count > 0 && process->audio_outputs ? &process->audio_outputs[0] : nullptr;
    // The ports ask for one sample size on both sides; the output's decides.
    const bool outHasData = out && (out->data32 || out->data64);
    // With output data, the output decides: data64 present means double. Without it, double is
    // used only when the input has data64 and no data32.
    const bool use64 = outHasData ? out->data64 != nullptr : (in && in->data64 && !in->data32);
    // An input offering only the other sample size cannot be read with the chosen type, so the
    // block fails instead of passing mismatched pointers.
    if (in && use64 && !in->data64 && in->data32) return CLAP_PROCESS_ERROR;
    if (in && !use64 && !in->data32 && in->data64) return CLAP_PROCESS_ERROR;
    return use64 ? processAudio<double>(process, channels64) : processAudio<float>(process, channels32);
}

// ---------------------------------------------------------------------------------------------
// Events

void IPlugCLAP::applyInputEvents(const clap_input_events* in) {
    // A list without its size or get function is treated as empty.
    if (!in || !in->size || !in->get) return;
    const uint32_t count = in->size(in);
    for (uint32_t i = 0; i < count; ++i) {
        const clap_event_header* header = in->get(in, i);
        if (!header || header->space_id != CLAP_CORE_EVENT_SPACE_ID) continue;
        // Only core-space parameter values are read. An event whose header size is below the
        // struct is skipped, so the cast never reads past the event.
        if (header->type != CLAP_EVENT_PARAM_VALUE || header->size < sizeof(clap_event_param_value)) continue;
        const auto* event = reinterpret_cast<const clap_event_param_value*>(header);
        // Ids are indexes, so an id at or past NParams() is ignored.
        if (event->param_id >= static_cast<uint32_t>(NParams())) continue;
        // header->time, the event's frame within the block, becomes the sample offset.
        SetParameterValueFromHost(static_cast<int>(event->param_id), event->value,
                                  static_cast<int>(header->time));
    }
}

// Producer side of a single-producer, single-consumer ring. Tail and head only grow and wrap as
// unsigned, so tail - head is the fill even across the wrap. Masking with kOutEventCapacity - 1
// requires a power-of-two capacity.
bool IPlugCLAP::pushOutEvent(const OutEvent& event, uint32_t room) {
    const uint32_t tail = mOutTail.load(std::memory_order_relaxed);
    // The acquire sees slots freed by emitOutputEvents. Example: with 3 free slots and 2 gestures
    // open, a value (room 1) needs 3 and fits, while a begin (room 2) needs 4 and is refused.
    const uint32_t head = mOutHead.load(std::memory_order_acquire);
    // Every gesture begun in the ring keeps a place for its end.
    if (kOutEventCapacity - (tail - head) < mOutGesturesOpen + room) return false;
    mOutEvents[tail & (kOutEventCapacity - 1)] = event;
    // The release makes the slot's contents visible before the new tail is.
    mOutTail.store(tail + 1, std::memory_order_release);
    return true;
}

bool IPlugCLAP::pushGestureBegin(const OutEvent& event) {
    // Indexed without a range check: ProcessHostNotification calls this only for an index GetParam
    // accepted.
    unsigned char& open = mOutGestures[static_cast<std::size_t>(event.paramIdx)];
    // A gesture already open counts as queued, so a repeated begin adds nothing.
    if (open) return true;
    // Room for the begin and for its end.
    if (!pushOutEvent(event, 2)) return false;
    // The flag and count rise only once the begin is in the ring; the count keeps a slot for the
    // end in every later pushOutEvent check.
    open = 1;
    ++mOutGesturesOpen;
    return true;
}

bool IPlugCLAP::pushGestureEnd(const OutEvent& event) {
    unsigned char& open = mOutGestures[static_cast<std::size_t>(event.paramIdx)];
    // A gesture whose begin the ring could not take ends without a word.
    if (!open) return true;
    // Each push leaves free slots at least equal to the open count. Dropping the count first
    // releases this gesture's kept slot to this very push, so it cannot fail for lack of room.
    open = 0;
    --mOutGesturesOpen;
    // Its place was kept.
    return pushOutEvent(event, 1);
}

void IPlugCLAP::emitOutputEvents(const clap_output_events* out) {
    // Consumer side: head moves only past events the host accepted, so a refused event is offered
    // again on the next process or flush.
    uint32_t head = mOutHead.load(std::memory_order_relaxed);
    const uint32_t tail = mOutTail.load(std::memory_order_acquire);
    if (head == tail || !out || !out->try_push) return;
    while (head != tail) {
        const OutEvent& e = mOutEvents[head & (kOutEventCapacity - 1)];
        bool pushed;
        if (e.type == CLAP_EVENT_PARAM_VALUE) {
            // Every field is set. Time 0 places the event at the start of the block, and -1 for
            // note id, port, channel and key is CLAP's wildcard, so the value applies to the whole
            // parameter.
            clap_event_param_value event{};
            event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            event.param_id = static_cast<clap_id>(e.paramIdx);
            event.cookie = nullptr;
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = e.value;
            pushed = out->try_push(out, &event.header);
        } else {
            // Begin and end share clap_event_param_gesture; e.type already holds CLAP's begin or
            // end type.
            clap_event_param_gesture event{};
            event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, e.type, 0};
            event.param_id = static_cast<clap_id>(e.paramIdx);
            pushed = out->try_push(out, &event.header);
        }
        if (!pushed) break; // the host's list is full: the rest waits for the next call
        ++head;
    }
    // The release store hands the emptied slots back to the acquire load in pushOutEvent.
    mOutHead.store(head, std::memory_order_release);
}

void IPlugCLAP::OnHostNotificationQueued() {
    // Each queued request asks the host for an on_main_thread call, where onMainThread drains the
    // queue.
    if (mHost && mHost->request_callback) mHost->request_callback(mHost);
}

void IPlugCLAP::OnMainThreadWorkRequested() {
    // request_callback is thread-safe: the audio thread may ask too.
    if (mHost && mHost->request_callback) mHost->request_callback(mHost);
}

void IPlugCLAP::ProcessHostNotification(const HostNotification& n) {
    // request_flush is skipped while IsProcessing() is true, since process already calls
    // emitOutputEvents on each block.
    const auto requestFlush = [this] {
        if (!IsProcessing() && mHostParams && mHostParams->request_flush) mHostParams->request_flush(mHost);
    };
    const auto rescanValues = [this] {
        if (mHostParams && mHostParams->rescan) mHostParams->rescan(mHost, CLAP_PARAM_RESCAN_VALUES);
    };
    switch (n.kind) {
    case EHostNotification::kBeginEdit:
    case EHostNotification::kEndEdit:
    case EHostNotification::kPerformEdit:
    case EHostNotification::kParamValue: {
        // An edit for an index GetParam rejects is dropped, which also keeps the mOutGestures
        // lookups in range.
        const IParam* param = GetParam(n.paramIdx);
        if (!param) return;
        OutEvent event;
        event.paramIdx = n.paramIdx;
        bool queued;
        if (n.kind == EHostNotification::kBeginEdit) {
            event.type = CLAP_EVENT_PARAM_GESTURE_BEGIN;
            queued = pushGestureBegin(event);
        } else if (n.kind == EHostNotification::kEndEdit) {
            event.type = CLAP_EVENT_PARAM_GESTURE_END;
            queued = pushGestureEnd(event);
        } else {
            event.type = CLAP_EVENT_PARAM_VALUE;
            // CLAP events carry plain values, so the normalised value from the queue is converted
            // here.
            event.value = param->FromNormalized(n.value);
            queued = pushOutEvent(event, 1);
        }
        // A full ring loses the event; the host is told to read every value again instead.
        if (!queued) rescanValues();
        requestFlush();
        break;
    }
    case EHostNotification::kValuesChanged:
        rescanValues();
        break;
    case EHostNotification::kDirty:
        if (mHostState && mHostState->mark_dirty) mHostState->mark_dirty(mHost);
        break;
    case EHostNotification::kResize:
        // A non-positive size is never forwarded, so the unsigned casts below always receive
        // positive values.
        if (mHostGui && mHostGui->request_resize && n.width > 0 && n.height > 0)
            mHostGui->request_resize(mHost, static_cast<uint32_t>(n.width), static_cast<uint32_t>(n.height));
        break;
    }
}

void IPlugCLAP::onMainThread() {
    DrainHostNotifications();
}

// A null id gives null. The GUI table is offered only when the config says the plug-in has a UI;
// any other id gets null, meaning not supported.
const void* IPlugCLAP::getExtension(const char* id) const {
    if (!id) return nullptr;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kAudioPorts;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kState;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kLatency;
    if (std::strcmp(id, CLAP_EXT_TAIL) == 0) return &kTail;
    if (std::strcmp(id, CLAP_EXT_GUI) == 0 && GetConfig().plugHasUI) return &kGui;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Audio ports: one main port per direction that the channel layout uses

uint32_t IPlugCLAP::audioPortsCount(bool isInput) const {
    // One port on a side whose layout has any channel there, none otherwise.
    return MaxNChannels(isInput ? kInput : kOutput) > 0 ? 1u : 0u;
}

bool IPlugCLAP::audioPortsGet(uint32_t index, bool isInput, clap_audio_port_info* info) const {
    if (!info || index >= audioPortsCount(isInput)) return false;
    const int channels = MaxNChannels(isInput ? kInput : kOutput);
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    // snprintf bounds the name by the field size and always terminates it.
    std::snprintf(info->name, sizeof info->name, "%s", isInput ? "Input" : "Output");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS |
                  CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE;
    info->channel_count = static_cast<uint32_t>(channels);
    // Only 1 and 2 channels get a standard port type; any other width leaves it null.
    info->port_type = channels == 2 ? CLAP_PORT_STEREO : channels == 1 ? CLAP_PORT_MONO : nullptr;
    // Input and output may share buffers when they have the same width.
    info->in_place_pair = MaxNChannels(kInput) == MaxNChannels(kOutput) ? 0 : CLAP_INVALID_ID;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Parameters: id = index, plain values

uint32_t IPlugCLAP::paramsCount() const {
    return static_cast<uint32_t>(NParams());
}

bool IPlugCLAP::paramsGetInfo(uint32_t index, clap_param_info* info) const {
    // The bounds check before GetParam is what the use of param below relies on.
    if (!info || index >= paramsCount()) return false;
    const IParam* param = GetParam(static_cast<int>(index));
    std::memset(info, 0, sizeof *info);
    // The id is the index itself; paramsGetValue, paramsValueToText and applyInputEvents turn ids
    // straight back into indexes.
    info->id = index;
    info->flags = 0;
    if (param->GetCanAutomate()) info->flags |= CLAP_PARAM_IS_AUTOMATABLE;
    if (param->GetStepped()) info->flags |= CLAP_PARAM_IS_STEPPED;
    info->cookie = nullptr;
    std::snprintf(info->name, sizeof info->name, "%s", param->GetName());
    std::snprintf(info->module, sizeof info->module, "%s", param->GetGroup());
    // Range and default are in plain units, matching the plain values in events and get_value.
    info->min_value = param->GetMin();
    info->max_value = param->GetMax();
    info->default_value = param->GetDefault();
    return true;
}

bool IPlugCLAP::paramsGetValue(clap_id id, double* value) const {
    const IParam* param = id < paramsCount() ? GetParam(static_cast<int>(id)) : nullptr;
    if (!param || !value) return false;
    *value = param->Value();
    return true;
}

bool IPlugCLAP::paramsValueToText(clap_id id, double value, char* out, uint32_t capacity) const {
    const IParam* param = id < paramsCount() ? GetParam(static_cast<int>(id)) : nullptr;
    // A null buffer, zero capacity or non-finite value is refused before any formatting.
    if (!param || !out || capacity == 0 || !std::isfinite(value)) return false;
    char display[128];
    // The display text is built in a 128-byte buffer first, so it is cut there before the label is
    // added; snprintf then cuts the result to the host's capacity.
    param->GetDisplay(value, false, display, sizeof display);
    const char* label = param->GetLabel();
    // The label is appended after a space only when not empty; for example, "3.5" and "dB" give
    // "3.5 dB", and an empty label gives "3.5".
    if (label[0] != '\0')
        std::snprintf(out, capacity, "%s %s", display, label);
    else
        std::snprintf(out, capacity, "%s", display);
    return true;
}

bool IPlugCLAP::paramsTextToValue(clap_id id, const char* text, double* value) const {
    const IParam* param = id < paramsCount() ? GetParam(static_cast<int>(id)) : nullptr;
    if (!param || !text || !value) return false;
    double parsed = 0.0;
    // *value is written only on success, so a parse failure leaves the host's variable untouched.
    if (!param->StringToValue(text, parsed)) return false;
    *value = parsed;
    return true;
}

// Same event paths as process, without audio.
void IPlugCLAP::paramsFlush(const clap_input_events* in, const clap_output_events* out) {
    applyInputEvents(in);
    emitOutputEvents(out);
}

// ---------------------------------------------------------------------------------------------
// State: the plug-in's chunk, nothing around it

bool IPlugCLAP::stateSave(const clap_ostream* stream) {
    if (!stream || !stream->write) return false;
    IByteChunk chunk;
    if (!SerializeState(chunk)) return false;
    const std::uint8_t* data = chunk.GetData();
    const int64_t size = chunk.Size();
    int64_t written = 0;
    // write may take fewer bytes than offered, so the loop continues until the whole chunk is
    // written.
    while (written < size) {
        const int64_t n = stream->write(stream, data + written, static_cast<uint64_t>(size - written));
        // 0 bytes taken would never end; more than offered is a broken stream.
        if (n <= 0 || n > size - written) return false;
        written += n;
    }
    return true;
}

bool IPlugCLAP::stateLoad(const clap_istream* stream) {
    if (!stream || !stream->read) return false;
    IByteChunk chunk;
    std::uint8_t block[256];
    for (;;) {
        // Reads in 256-byte blocks until the stream answers 0; a negative answer, or one larger
        // than the block, fails the load.
        const int64_t n = stream->read(stream, block, sizeof block);
        if (n == 0) break;
        if (n < 0 || n > static_cast<int64_t>(sizeof block)) return false;
        // Written as size > limit - n so that the test itself cannot overflow; the chunk never
        // grows past kMaxStateBytes.
        if (chunk.Size() > kMaxStateBytes - n) return false;
        if (chunk.PutBytes(block, static_cast<int>(n)) < 0) return false;
    }
    // The whole stream is buffered before unserializing from offset 0; a negative result fails the
    // load.
    return UnserializeState(chunk, 0) >= 0;
}

// ---------------------------------------------------------------------------------------------
// Latency and tail

uint32_t IPlugCLAP::latencyGet() const {
    // A negative latency is reported as 0.
    return static_cast<uint32_t>(std::max(0, GetLatency()));
}

uint32_t IPlugCLAP::tailGet() const {
    // An infinite tail is reported as every bit set, above any finite tail the plug-in gives.
    if (GetTailIsInfinite()) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(std::max(0, GetTailSize()));
}

// ---------------------------------------------------------------------------------------------
// Editor: embedded in the host's X11 window

bool IPlugCLAP::guiIsApiSupported(const char* api, bool isFloating) const {
    // Only embedded X11 windows are accepted; floating windows and every other API are refused.
    return api && !isFloating && std::strcmp(api, CLAP_WINDOW_API_X11) == 0;
}

bool IPlugCLAP::guiGetPreferredApi(const char** api, bool* isFloating) const {
    if (!api || !isFloating) return false;
    *api = CLAP_WINDOW_API_X11;
    *isFloating = false;
    return true;
}

bool IPlugCLAP::guiCreate(const char* api, bool isFloating) {
    if (!guiIsApiSupported(api, isFloating)) return false;
    // A second create while a window is open closes the old window first, so no more than one
    // editor window exists.
    if (mWindowOpen) {
        CloseWindow();
        mWindowOpen = false;
    }
    mGuiCreated = true;
    return true;
}

void IPlugCLAP::guiDestroy() {
    // Also reached from cbDestroy; clears both flags, so a later set_parent needs a new create.
    if (mWindowOpen) CloseWindow();
    mWindowOpen = false;
    mGuiCreated = false;
}

bool IPlugCLAP::guiSetScale(double) {
    // Scale requests are always refused.
    return false;
}

bool IPlugCLAP::guiGetSize(uint32_t* width, uint32_t* height) const {
    if (!width || !height) return false;
    int w = 0;
    int h = 0;
    GetEditorSize(w, h);
    // An editor size not yet set (below 1) is refused rather than reported.
    if (w < 1 || h < 1) return false;
    *width = static_cast<uint32_t>(w);
    *height = static_cast<uint32_t>(h);
    return true;
}

bool IPlugCLAP::guiCanResize() const {
    return GetConfig().plugHostResize;
}

bool IPlugCLAP::guiGetResizeHints(clap_gui_resize_hints*) const {
    // The plug-in's own rule (adjust_size) is the only answer.
    return false;
}

bool IPlugCLAP::guiAdjustSize(uint32_t* width, uint32_t* height) const {
    if (!width || !height) return false;
    // Host sizes above INT_MAX are clamped for the int-based ConstrainEditorResize, which may
    // change w and h in place; a result below 1 is refused.
    int w = static_cast<int>(std::min<uint32_t>(*width, INT_MAX));
    int h = static_cast<int>(std::min<uint32_t>(*height, INT_MAX));
    ConstrainEditorResize(w, h);
    if (w < 1 || h < 1) return false;
    *width = static_cast<uint32_t>(w);
    *height = static_cast<uint32_t>(h);
    return true;
}

bool IPlugCLAP::guiSetSize(uint32_t width, uint32_t height) {
    // Refused before create or for a zero size; sizes above INT_MAX are clamped before reaching
    // the editor.
    if (!mGuiCreated || width < 1 || height < 1) return false;
    OnParentWindowResize(static_cast<int>(std::min<uint32_t>(width, INT_MAX)),
                         static_cast<int>(std::min<uint32_t>(height, INT_MAX)));
    return true;
}

bool IPlugCLAP::guiSetParent(const clap_window* window) {
    if (!mGuiCreated || !window || !window->api || std::strcmp(window->api, CLAP_WINDOW_API_X11) != 0)
        return false;
    if (mWindowOpen) {
        CloseWindow();
        mWindowOpen = false;
    }
    // CLAP gives the X11 window id as an integer, which is widened to a pointer for OpenWindow.
    void* parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window->x11));
    // mWindowOpen follows whether OpenWindow returned a view; guiShow, guiHide and later closes
    // all depend on it.
    mWindowOpen = OpenWindow(parent) != nullptr;
    return mWindowOpen;
}

bool IPlugCLAP::guiSetTransient(const clap_window*) {
    return false;
}

void IPlugCLAP::guiSuggestTitle(const char*) {}

bool IPlugCLAP::guiShow() {
    // Show and hide succeed only once a window exists, so before set_parent both answer false.
    if (mWindowOpen) SetWindowVisible(true);
    return mWindowOpen;
}

bool IPlugCLAP::guiHide() {
    if (mWindowOpen) SetWindowVisible(false);
    return mWindowOpen;
}

} // namespace iplug
