// The format-neutral plug-in base: the parameter and processing halves together with the paths
// that reach a plug-in from outside it (host automation, editor edits and resize requests) and the
// queue through which editor-thread requests reach the host on its main thread. The VST3 and CLAP
// bases derive from it; a plug-in derives from one of those.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/iplug/host_notifications.h"
#include "platform/iplug/iplug_config.h"
#include "platform/iplug/iplug_processor.h"
#include "platform/iplug/iplugin_base.h"

namespace iplug {

class IPlugAPIBase : public IPluginBase, public IPlugProcessor {
public:
    IPlugAPIBase(const InstanceInfo& info, const Config& config);
    ~IPlugAPIBase() override;

    const InstanceInfo& GetInstanceInfo() const { return mInstanceInfo; }

    // The editor's edit path (editor thread): stores the parameter from its normalised value
    // (stepped, clamped), tells the host (InformHostOfParamChange) and calls
    // OnParamChange(paramIdx, kUI, -1) on the calling thread. An index that is not a parameter or a
    // non-finite value is refused: nothing changes and the answer is false.
    bool SendParameterValueFromUI(int paramIdx, double normalizedValue);

    // Edit gestures of the editor (editor thread): the user takes hold of a parameter, and lets go.
    // The edits in between reach the host as one gesture, which a host recording automation in touch
    // or latch mode needs in order to know when the user lets go. A gesture opens once: a second
    // begin on a parameter whose gesture is open, and an end on one whose gesture is not, do nothing.
    void BeginInformHostOfParamChangeFromUI(int paramIdx);
    void EndInformHostOfParamChangeFromUI(int paramIdx);
    // Ends every gesture the editor left open (host's main thread, once the editor has closed or has
    // been cut off from the plug-in).
    void EndOpenGesturesFromUI();
    // Tells the host a parameter's new normalised value (the value is stored already): inside the
    // editor's open gesture on that parameter as one more value of it, else as a single edit.
    void InformHostOfParamChange(int paramIdx, double normalizedValue);

    // The editor asks the host for a new size (editor thread): the size becomes the current editor
    // size and a resize request is queued. Refused (false) unless both are positive. The editor
    // resizes its own view, so needsPlatformResize only keeps the caller's form.
    bool EditorResizeFromUI(int viewWidth, int viewHeight, bool needsPlatformResize);

    // Any other request for the host from the editor thread (values changed, dirty, gestures).
    bool QueueHostNotification(const HostNotification& notification);

    // Host automation (audio thread, or main thread while not processing): stores the value and,
    // when the parameter's value changed by it, calls OnParamChange(paramIdx, kHost, sampleOffset).
    // A value the parameter holds already (a host handing back what the editor told it) is not
    // announced again. Refused (false, nothing changes, nothing is announced) for an index that is
    // not a parameter or a value that is not finite.
    bool SetParameterValueFromHost(int paramIdx, double value, int sampleOffset = -1);
    bool SetParameterNormalizedFromHost(int paramIdx, double normalizedValue, int sampleOffset = -1);

    // Asks for OnMainThreadWork on the host's main thread, at the next DrainHostNotifications. Safe
    // from any thread, the audio thread included: it neither waits nor allocates (the format may
    // call the host's own thread-safe request for a main-thread callback).
    void RequestMainThreadWork();
    // True while main-thread work (the plug-in's, or a reset that a block asked for) waits.
    bool MainThreadWorkPending() const { return mMainThreadWork.load(std::memory_order_acquire) != 0; }

    // For the format, on the host's main thread: first the waiting main-thread work (the reset that
    // a block before any reset asked for, then OnMainThreadWork), then each waiting request to
    // ProcessHostNotification, at most as many as a full queue holds per call. Answers how many
    // requests were handled. An exception of a handler passes through; what was not yet handled
    // stays queued.
    //
    // The gestures the host sees are kept whole, whatever the queue lost when it was full: a begin
    // on a parameter whose gesture is open at the host, or an end on one whose gesture is not, is
    // not passed on; a value inside a gesture whose begin was lost opens one; a single edit of a
    // parameter whose gesture is open becomes a value of that gesture; and before "values changed"
    // (what the queue says after it lost edits) every gesture open at the host is ended. So nested
    // or unbalanced gestures never reach the host.
    int DrainHostNotifications();

protected:
    // The plug-in's main-thread work that it asked for with RequestMainThreadWork (main thread).
    virtual void OnMainThreadWork() {}
    // Main-thread work was asked for (on the asking thread, maybe the audio thread): the format may
    // ask the host for a main-thread callback here. Must not wait or allocate.
    virtual void OnMainThreadWorkRequested() {}
    // A block before any reset: the reset is done on the main thread.
    void OnResetNeeded() override;

    // A request was queued (called on the queuing thread): the format may ask the host for a
    // main-thread callback here. Must not block.
    virtual void OnHostNotificationQueued() {}
    // One request, on the host's main thread inside DrainHostNotifications.
    virtual void ProcessHostNotification(const HostNotification&) {}
    // Ends, through ProcessHostNotification, every gesture open at the host (host's main thread): for
    // a format about to lose the host interface that receives them.
    void EndHostGestures();

private:
    enum : unsigned { kWorkReset = 1u << 0, kWorkPlugin = 1u << 1 };
    void RequestWork(unsigned what);
    // Hands one request to the format with the gestures kept whole (DrainHostNotifications).
    void DeliverHostNotification(const HostNotification& notification);
    bool ValidParamIndex(int paramIdx) const { return paramIdx >= 0 && paramIdx < NParams(); }

    InstanceInfo mInstanceInfo;
    HostNotificationQueue mHostNotifications;
    std::atomic<unsigned> mMainThreadWork{0};
    // Per parameter: the editor holds a gesture open (written by the editor thread, and by the main
    // thread once the editor is gone).
    std::unique_ptr<std::atomic<bool>[]> mUIGestures;
    // Per parameter: a gesture is open at the host (main thread only).
    std::vector<unsigned char> mHostGestures;
};

} // namespace iplug
