// The editor view of the framework's VST3 base: what a VST3 host embeds in its window (platform type
// "X11EmbedWindowID" on Linux, "HWND" on Windows). The view opens and closes the plug-in's editor when
// the host attaches and removes it, passes the host's sizes on (onSize, checkSizeConstraint) and, on a
// timer of the host's run loop (Linux) or of the host's main thread's message loop (Windows), delivers
// on the host's main thread what the editor thread asked for: edits, "values changed", "dirty"
// (through the base) and new editor sizes (resizeView on the frame).
//
// Threads: every method runs on the host's main thread. Every method catches every exception.
#pragma once

#include <atomic>

#include "platform/os/main_thread_timer.h"
#include "platform/vst3/vst3_abi.h"

namespace iplug {

class IPlugVST3;

class IPlugVST3View final : public vst3::IPlugView, public vst3::Linux::ITimerHandler {
public:
    using tresult = vst3::tresult;

    // How often the run loop (or the thread timer) hands the view the host's main thread.
    static constexpr vst3::Linux::TimerInterval kTimerMilliseconds = 20;

    // Holds a reference to the plug-in for as long as the view lives. Starts with one reference,
    // the caller's.
    explicit IPlugVST3View(IPlugVST3& plug);
    IPlugVST3View(const IPlugVST3View&) = delete;
    IPlugVST3View& operator=(const IPlugVST3View&) = delete;

    // FUnknown (IPlugView and ITimerHandler share it)
    tresult queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;

    // IPlugView
    tresult isPlatformTypeSupported(vst3::FIDString type) override;
    tresult attached(void* parent, vst3::FIDString type) override;
    tresult removed() override;
    tresult onWheel(float distance) override;
    tresult onKeyDown(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) override;
    tresult onKeyUp(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) override;
    tresult getSize(vst3::ViewRect* size) override;
    tresult onSize(vst3::ViewRect* newSize) override;
    tresult onFocus(vst3::TBool state) override;
    tresult setFrame(vst3::IPlugFrame* frame) override;
    tresult canResize() override;
    tresult checkSizeConstraint(vst3::ViewRect* rect) override;

    // ITimerHandler
    void onTimer() override;

    bool IsAttached() const { return mAttached; }

private:
    ~IPlugVST3View();
    // Hands the editor's waiting requests to the host; asks the frame for the editor's size when it
    // differs from the size the host knows.
    void deliverEditorRequests();
    void stopTimer();

    IPlugVST3& mPlug;
    std::atomic<vst3::uint32> mRefCount{1};
    vst3::IPlugFrame* mFrame = nullptr;
    vst3::Linux::IRunLoop* mRunLoop = nullptr; // a reference of ours while the timer runs
    platform::MainThreadTimer mThreadTimer;    // where the host lends no run loop
    bool mAttached = false;
    int mHostWidth = 0; // the size the host was last told or told us
    int mHostHeight = 0;
};

} // namespace iplug
