// The framework's CLAP base: a plug-in that derives from it is driven by a CLAP host through the
// clap_plugin record it embeds, with the extensions audio-ports, params, state, latency, tail and gui.
//
// Threads, as CLAP assigns them: creation, init, destroy, activate, deactivate, the state calls,
// the gui calls and on_main_thread on the host's main thread; start_processing, stop_processing,
// reset and process on the audio thread; params.flush on the audio thread while active, else on
// the main thread (never while process runs). Parameter edits made on the editor thread travel
// through the framework's host-notification queue to the main thread (request_callback), and from
// there as output events to the next process or flush (request_flush when not processing): the
// editor's gestures as gesture begin and end events in order with the values between them, a single
// edit as a value alone.
//
// Every callback catches every exception and answers with the callback's error value.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/clap/clap_abi.h"
#include "platform/iplug/iplug_api_base.h"

namespace iplug {

class IPlugCLAP : public IPlugAPIBase {
public:
    // info.pluginDescriptor is the module's clap_plugin_descriptor, info.host the clap_host the
    // factory was given (either may be null; a null host is simply never called).
    IPlugCLAP(const InstanceInfo& info, const Config& config);
    ~IPlugCLAP() override;

    // The record through which the host drives and finally destroys this instance.
    const clap_plugin* GetClapPlugin() const { return &mPlugin; }
    const clap_host* GetClapHost() const { return mHost; }

    bool IsActive() const { return mActive.load(std::memory_order_acquire); }
    bool IsProcessing() const { return mProcessing.load(std::memory_order_acquire); }

    // The callbacks of the clap_plugin record and of the plug-in's extensions, as members. Each is
    // reached through a static trampoline that catches every exception.
    bool init();
    bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    clap_process_status process(const clap_process* process);
    const void* getExtension(const char* id) const;
    void onMainThread();

    uint32_t audioPortsCount(bool isInput) const;
    bool audioPortsGet(uint32_t index, bool isInput, clap_audio_port_info* info) const;

    uint32_t paramsCount() const;
    bool paramsGetInfo(uint32_t index, clap_param_info* info) const;
    bool paramsGetValue(clap_id id, double* value) const;
    bool paramsValueToText(clap_id id, double value, char* out, uint32_t capacity) const;
    bool paramsTextToValue(clap_id id, const char* text, double* value) const;
    void paramsFlush(const clap_input_events* in, const clap_output_events* out);

    bool stateSave(const clap_ostream* stream);
    bool stateLoad(const clap_istream* stream);

    uint32_t latencyGet() const;
    uint32_t tailGet() const;

    bool guiIsApiSupported(const char* api, bool isFloating) const;
    bool guiGetPreferredApi(const char** api, bool* isFloating) const;
    bool guiCreate(const char* api, bool isFloating);
    void guiDestroy();
    bool guiSetScale(double scale);
    bool guiGetSize(uint32_t* width, uint32_t* height) const;
    bool guiCanResize() const;
    bool guiGetResizeHints(clap_gui_resize_hints* hints) const;
    bool guiAdjustSize(uint32_t* width, uint32_t* height) const;
    bool guiSetSize(uint32_t width, uint32_t height);
    bool guiSetParent(const clap_window* window);
    bool guiSetTransient(const clap_window* window);
    void guiSuggestTitle(const char* title);
    bool guiShow();
    bool guiHide();

protected:
    void OnHostNotificationQueued() override;
    void OnMainThreadWorkRequested() override;
    void ProcessHostNotification(const HostNotification& notification) override;

private:
    // An event for the host, waiting for the next process or flush.
    struct OutEvent {
        std::uint16_t type = 0; // CLAP_EVENT_PARAM_VALUE, _GESTURE_BEGIN or _GESTURE_END
        std::int32_t paramIdx = 0;
        double value = 0.0; // plain value
    };
    static constexpr std::uint32_t kOutEventCapacity = 512; // a power of two

    // Applies the host's parameter events (any thread the host may call with events).
    void applyInputEvents(const clap_input_events* in);
    // Hands the waiting output events to the host; those it refuses stay for the next call.
    void emitOutputEvents(const clap_output_events* out);
    // Producer side of the output-event ring (main thread): false when it has fewer than `room` free
    // places besides those kept for the ends of the gestures begun in it. A gesture's begin needs room
    // for itself and its end, a value for itself; an end always has its place. So the host never gets
    // a gesture without its end, however long it leaves the ring unread.
    bool pushOutEvent(const OutEvent& event, uint32_t room);
    bool pushGestureBegin(const OutEvent& event);
    bool pushGestureEnd(const OutEvent& event);

    template <class Sample>
    clap_process_status processAudio(const clap_process* process,
                                     Sample** (*channels)(const clap_audio_buffer*));

    clap_plugin mPlugin{};
    const clap_host* mHost = nullptr;
    const clap_host_params* mHostParams = nullptr;
    const clap_host_state* mHostState = nullptr;
    const clap_host_gui* mHostGui = nullptr;
    bool mInitDone = false;

    std::atomic<bool> mActive{false};
    std::atomic<bool> mProcessing{false};
    int mMaxFrames = 0;

    bool mGuiCreated = false;
    bool mWindowOpen = false;

    // Single-producer (main thread) single-consumer (process or flush) ring of output events.
    std::array<OutEvent, kOutEventCapacity> mOutEvents{};
    std::atomic<std::uint32_t> mOutHead{0}; // next to read
    std::atomic<std::uint32_t> mOutTail{0}; // next to write
    // Per parameter: a gesture begun in the ring and not yet ended (main thread), and their count.
    std::vector<unsigned char> mOutGestures;
    std::uint32_t mOutGesturesOpen = 0;
};

} // namespace iplug
