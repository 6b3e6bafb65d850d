#include "platform/iplug/iplug_vst3_view.h"

#include <cstring>

#include "platform/iplug/iplug_vst3.h"
#include "platform/iplug/iplug_vst3_support.h"

namespace iplug {

using namespace vst3;

namespace {

// The host's window the view embeds in: an X11 window id on Linux, an HWND on Windows.
#if defined(_WIN32)
constexpr const char* kEditorPlatformType = kPlatformTypeHWND;
#else
constexpr const char* kEditorPlatformType = kPlatformTypeX11EmbedWindowID;
#endif

} // namespace

IPlugVST3View::IPlugVST3View(IPlugVST3& plug) : mPlug(plug) {
    mPlug.addRef();
}

IPlugVST3View::~IPlugVST3View() {
    // A host that drops the view without removing it first.
    if (mAttached) {
        stopTimer();
        mPlug.CloseWindow();
        mAttached = false;
    }
    mPlug.release();
}

tresult IPlugVST3View::queryInterface(const TUID iid, void** obj) {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        if (!obj) return kInvalidArgument;
        void* found = nullptr;
        if (tuidEqual(iid, FUnknown::iid) || tuidEqual(iid, IPlugView::iid))
            found = static_cast<IPlugView*>(this);
        else if (tuidEqual(iid, Linux::ITimerHandler::iid))
            found = static_cast<Linux::ITimerHandler*>(this);
        if (!found) {
            *obj = nullptr;
            return kNoInterface;
        }
        addRef();
        *obj = found;
        return kResultOk;
    });
}

uint32 IPlugVST3View::addRef() {
    return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 IPlugVST3View::release() {
    const uint32 left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        try {
            delete this;
        } catch (...) {
        }
    }
    return left;
}

tresult IPlugVST3View::isPlatformTypeSupported(FIDString type) {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        return type && std::strcmp(type, kEditorPlatformType) == 0 ? kResultTrue : kResultFalse;
    });
}

tresult IPlugVST3View::attached(void* parent, FIDString type) {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        if (!parent || isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
        if (mAttached) return kResultFalse;
        // An editor that could not open in the host's window is a failed attachment.
        if (mPlug.OpenWindow(parent) == nullptr) return kResultFalse;
        mAttached = true;
        mPlug.GetEditorSize(mHostWidth, mHostHeight);
        if (mFrame && !mRunLoop) {
            void* loop = nullptr;
            if (CallHost(mFrame, &IPlugFrame::queryInterface, Linux::IRunLoop::iid, &loop) == kResultOk &&
                loop)
                mRunLoop = static_cast<Linux::IRunLoop*>(loop);
        }
        if (mRunLoop && CallHost(mRunLoop, &Linux::IRunLoop::registerTimer,
                                 static_cast<Linux::ITimerHandler*>(this), kTimerMilliseconds) != kResultOk) {
            CallHost(mRunLoop, &Linux::IRunLoop::release);
            mRunLoop = nullptr;
        }
        // Without a run loop of the host's (Windows): a timer of the host's main thread's message loop.
        if (!mRunLoop) mThreadTimer.start([this] { onTimer(); }, kTimerMilliseconds);
        return kResultOk;
    });
}

tresult IPlugVST3View::removed() {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        if (!mAttached) return kResultFalse;
        stopTimer();
        mPlug.CloseWindow();
        mAttached = false;
        // What the editor asked for in its last moments (the editor thread has ended).
        mPlug.DrainHostNotifications();
        return kResultOk;
    });
}

void IPlugVST3View::stopTimer() {
    mThreadTimer.stop();
    if (!mRunLoop) return;
    CallHost(mRunLoop, &Linux::IRunLoop::unregisterTimer, static_cast<Linux::ITimerHandler*>(this));
    CallHost(mRunLoop, &Linux::IRunLoop::release);
    mRunLoop = nullptr;
}

// The editor takes its keys and the wheel from its own window.
tresult IPlugVST3View::onWheel(float) {
    return kResultFalse;
}

tresult IPlugVST3View::onKeyDown(char16, int16, int16) {
    return kResultFalse;
}

tresult IPlugVST3View::onKeyUp(char16, int16, int16) {
    return kResultFalse;
}

tresult IPlugVST3View::getSize(ViewRect* size) {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        if (!size) return kInvalidArgument;
        int w = 0, h = 0;
        mPlug.GetEditorSize(w, h);
        *size = ViewRect{0, 0, w, h};
        mHostWidth = w;
        mHostHeight = h;
        return kResultOk;
    });
}

tresult IPlugVST3View::onSize(ViewRect* newSize) {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        if (!newSize) return kInvalidArgument;
        const int w = newSize->getWidth();
        const int h = newSize->getHeight();
        mPlug.OnParentWindowResize(w, h);
        if (w > 0 && h > 0) {
            mHostWidth = w;
            mHostHeight = h;
        }
        return kResultOk;
    });
}

tresult IPlugVST3View::onFocus(TBool) {
    return kResultOk;
}

tresult IPlugVST3View::setFrame(IPlugFrame* frame) {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        // The frame belongs to the host; the view only borrows it while it is set.
        if (frame != mFrame) stopTimer();
        mFrame = frame;
        return kResultOk;
    });
}

tresult IPlugVST3View::canResize() {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        return mPlug.GetConfig().plugHostResize ? kResultTrue : kResultFalse;
    });
}

tresult IPlugVST3View::checkSizeConstraint(ViewRect* rect) {
    return CallGuarded<tresult>(kInternalError, [&]() -> tresult {
        if (!rect) return kInvalidArgument;
        int w = rect->getWidth();
        int h = rect->getHeight();
        if (!mPlug.ConstrainEditorResize(w, h)) {
            rect->right = rect->left + w;
            rect->bottom = rect->top + h;
        }
        return kResultTrue;
    });
}

void IPlugVST3View::onTimer() {
    CallGuarded<int>(0, [&] {
        deliverEditorRequests();
        return 0;
    });
}

void IPlugVST3View::deliverEditorRequests() {
    mPlug.DrainHostNotifications();
    int w = 0, h = 0;
    mPlug.GetEditorSize(w, h);
    if (!mAttached || !mFrame || w < 1 || h < 1 || (w == mHostWidth && h == mHostHeight)) return;
    // Recorded first: the host answers with onSize (maybe from inside resizeView), or refuses, and
    // either way the request is made once.
    mHostWidth = w;
    mHostHeight = h;
    ViewRect rect{0, 0, w, h};
    CallHost(mFrame, &IPlugFrame::resizeView, static_cast<IPlugView*>(this), &rect);
}

} // namespace iplug
