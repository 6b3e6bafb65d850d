// VST3 binary interface, editor part: the plug-in view, the host's frame around it, and the
// run loop through which a Linux host lends its main thread to the view.
#pragma once

#include "platform/vst3/vst3_base.h"

namespace vst3 {

struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;

    constexpr int32 getWidth() const { return right - left; }
    constexpr int32 getHeight() const { return bottom - top; }
};

// Platform type passed to IPlugView::attached on Linux: the parent is an X11 window id
// (an XID cast to void*) of a window that speaks XEmbed.
inline constexpr char kPlatformTypeX11EmbedWindowID[] = "X11EmbedWindowID";
inline constexpr char kPlatformTypeHWND[] = "HWND";
inline constexpr char kPlatformTypeNSView[] = "NSView";

struct IPlugFrame;

struct IPlugView : FUnknown {
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;

    static constexpr Uid iid = makeTuid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
};

// Implemented by the host; on Linux the same object also answers Linux::IRunLoop.
struct IPlugFrame : FUnknown {
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;

    static constexpr Uid iid = makeTuid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
};

struct IPlugViewContentScaleSupport : FUnknown {
    using ScaleFactor = float;

    virtual tresult setContentScaleFactor(ScaleFactor factor) = 0;

    static constexpr Uid iid = makeTuid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
};

namespace Linux {

using TimerInterval = uint64; // milliseconds
using FileDescriptor = int;

// Implemented by the plug-in: called on the host's main thread when fd becomes readable.
struct IEventHandler : FUnknown {
    virtual void onFDIsSet(FileDescriptor fd) = 0;

    static constexpr Uid iid = makeTuid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
};

// Implemented by the plug-in: called on the host's main thread at the registered interval.
struct ITimerHandler : FUnknown {
    virtual void onTimer() = 0;

    static constexpr Uid iid = makeTuid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
};

// Implemented by the host (queried from the IPlugFrame).
struct IRunLoop : FUnknown {
    virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;

    static constexpr Uid iid = makeTuid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
};

} // namespace Linux

static_assert(sizeof(ViewRect) == 16);
static_assert(offsetof(ViewRect, right) == 8);
static_assert(offsetof(ViewRect, bottom) == 12);

} // namespace vst3
