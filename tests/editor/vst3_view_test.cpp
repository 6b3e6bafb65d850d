// The VST3 editor view against a stand-in host frame with a run loop: the platform type, attaching
// and removing (the plug-in's editor opened and closed, the timer registered and unregistered), the
// host's sizes, the size constraint, and the editor's requests delivered on the timer (edits and
// marks through the base, new sizes through the frame's resizeView), and a view dropped while
// attached.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/iplug/iplug_vst3.h"
#include "platform/iplug/iplug_vst3_view.h"

namespace {

using namespace vst3;
using iplug::EHostNotification;
using iplug::HostNotification;

iplug::Config viewConfig() {
    iplug::Config c;
    c.pluginName = "View";
    c.plugHasUI = true;
    c.plugHostResize = true;
    c.plugWidth = 960;
    c.plugHeight = 600;
    return c;
}

// A plug-in that records what the view asks of it.
class RecordingPlug final : public iplug::IPlugVST3 {
public:
    RecordingPlug() : IPlugVST3(iplug::InstanceInfo{}, viewConfig()) {}

    void* OpenWindow(void* parent) override {
        opened.push_back(parent);
        return parent;
    }
    void CloseWindow() override { ++closed; }
    // Width 480..3840, height 600/960 of it.
    bool ConstrainEditorResize(int& w, int& h) const override {
        const int cw = w < 480 ? 480 : (w > 3840 ? 3840 : w);
        const int ch = (cw * 600 + 480) / 960;
        const bool same = cw == w && ch == h;
        w = cw;
        h = ch;
        return same;
    }

    std::vector<void*> opened;
    int closed = 0;
    std::vector<HostNotification> delivered;

protected:
    void ProcessHostNotification(const HostNotification& n) override { delivered.push_back(n); }
};

// The host's frame around the view, which also answers the run loop.
class Frame final : public IPlugFrame, public Linux::IRunLoop {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        if (tuidEqual(iid, Linux::IRunLoop::iid)) {
            addRef();
            *obj = static_cast<Linux::IRunLoop*>(this);
            return kResultOk;
        }
        if (tuidEqual(iid, FUnknown::iid) || tuidEqual(iid, IPlugFrame::iid)) {
            addRef();
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return static_cast<uint32>(++refs); }
    uint32 release() override { return static_cast<uint32>(--refs); }

    tresult resizeView(IPlugView* view, ViewRect* size) override {
        resizes.push_back(*size);
        if (answerWithOnSize) view->onSize(size); // as hosts do, from inside the call
        return kResultOk;
    }
    tresult registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) override { return kResultOk; }
    tresult unregisterEventHandler(Linux::IEventHandler*) override { return kResultOk; }
    tresult registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval ms) override {
        timer = handler;
        interval = ms;
        return kResultOk;
    }
    tresult unregisterTimer(Linux::ITimerHandler* handler) override {
        if (handler == timer) timer = nullptr;
        ++unregistered;
        return kResultOk;
    }

    int refs = 1;
    std::vector<ViewRect> resizes;
    bool answerWithOnSize = true;
    Linux::ITimerHandler* timer = nullptr;
    Linux::TimerInterval interval = 0;
    int unregistered = 0;
};

void* const kParent = reinterpret_cast<void*>(0x5a00017);

TEST(Vst3View, AttachesToX11WindowsOnlyAndOpensTheEditorOnce) {
    auto* plug = new RecordingPlug;
    IPlugView* view = plug->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
    EXPECT_EQ(view->isPlatformTypeSupported(nullptr), kResultFalse);

    Frame frame;
    EXPECT_EQ(view->setFrame(&frame), kResultOk);
    EXPECT_EQ(view->attached(kParent, kPlatformTypeHWND), kResultFalse);
    EXPECT_EQ(view->attached(nullptr, kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_TRUE(plug->opened.empty());

    EXPECT_EQ(view->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultOk);
    ASSERT_EQ(plug->opened.size(), 1u);
    EXPECT_EQ(plug->opened[0], kParent);
    EXPECT_NE(frame.timer, nullptr) << "the run loop lends the main thread";
    EXPECT_EQ(frame.interval, iplug::IPlugVST3View::kTimerMilliseconds);
    EXPECT_EQ(view->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultFalse) << "attached already";
    EXPECT_EQ(plug->opened.size(), 1u);

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(plug->closed, 1);
    EXPECT_EQ(frame.timer, nullptr);
    EXPECT_EQ(frame.refs, 1) << "the run loop's reference was given back";
    EXPECT_EQ(view->removed(), kResultFalse);
    EXPECT_EQ(plug->closed, 1);

    // Attached again, then dropped by the host without being removed: the editor still closes.
    EXPECT_EQ(view->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(view->release(), 0u);
    EXPECT_EQ(plug->closed, 2);
    EXPECT_EQ(frame.timer, nullptr);
    EXPECT_EQ(frame.refs, 1);
    EXPECT_EQ(plug->release(), 0u) << "the view held the plug-in until it went";
}

TEST(Vst3View, SizesFromTheHostAndTheConstraint) {
    auto* plug = new RecordingPlug;
    IPlugView* view = plug->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    ViewRect r{};
    EXPECT_EQ(view->getSize(&r), kResultOk);
    EXPECT_EQ(r.getWidth(), 960);
    EXPECT_EQ(r.getHeight(), 600);
    EXPECT_EQ(view->getSize(nullptr), kInvalidArgument);
    EXPECT_EQ(view->canResize(), kResultTrue);

    ViewRect host{0, 0, 1440, 900};
    EXPECT_EQ(view->onSize(&host), kResultOk);
    int w = 0, h = 0;
    plug->GetEditorSize(w, h);
    EXPECT_EQ(w, 1440);
    EXPECT_EQ(h, 900);

    struct Row {
        ViewRect in, out;
    };
    const Row rows[] = {
        {{10, 20, 1010, 120}, {10, 20, 1010, 645}}, // 1000 x 100 -> 1000 x 625
        {{0, 0, 960, 600}, {0, 0, 960, 600}},       // unchanged
        {{5, 5, 305, 905}, {5, 5, 485, 305}},       // 300 x 900 -> 480 x 300
        {{0, 0, 5000, 5000}, {0, 0, 3840, 2400}},
    };
    for (const Row& row : rows) {
        ViewRect rect = row.in;
        EXPECT_EQ(view->checkSizeConstraint(&rect), kResultTrue);
        EXPECT_EQ(rect.left, row.out.left);
        EXPECT_EQ(rect.top, row.out.top);
        EXPECT_EQ(rect.right, row.out.right);
        EXPECT_EQ(rect.bottom, row.out.bottom);
    }
    EXPECT_EQ(view->checkSizeConstraint(nullptr), kInvalidArgument);
    view->release();
    plug->release();
}

TEST(Vst3View, TheTimerDeliversTheEditorsRequestsOnTheMainThread) {
    auto* plug = new RecordingPlug;
    IPlugView* view = plug->createView(Vst::ViewType::kEditor);
    Frame frame;
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultOk);
    ASSERT_NE(frame.timer, nullptr);

    // What an editor thread queues: values changed, dirty, and a new size.
    plug->QueueHostNotification({EHostNotification::kValuesChanged});
    plug->QueueHostNotification({EHostNotification::kDirty});
    plug->EditorResizeFromUI(1056, 660, true);
    EXPECT_TRUE(plug->delivered.empty()) << "nothing reaches the host off its main thread";
    EXPECT_TRUE(frame.resizes.empty());

    frame.timer->onTimer();
    ASSERT_EQ(plug->delivered.size(), 3u);
    EXPECT_EQ(plug->delivered[0].kind, EHostNotification::kValuesChanged);
    EXPECT_EQ(plug->delivered[1].kind, EHostNotification::kDirty);
    EXPECT_EQ(plug->delivered[2].kind, EHostNotification::kResize);
    ASSERT_EQ(frame.resizes.size(), 1u);
    EXPECT_EQ(frame.resizes[0].getWidth(), 1056);
    EXPECT_EQ(frame.resizes[0].getHeight(), 660);

    // The host's answer (onSize with that size) is not echoed; a host that refuses is not asked again.
    frame.timer->onTimer();
    EXPECT_EQ(frame.resizes.size(), 1u);
    frame.answerWithOnSize = false;
    plug->EditorResizeFromUI(1200, 750, true);
    frame.timer->onTimer();
    frame.timer->onTimer();
    EXPECT_EQ(frame.resizes.size(), 2u);

    // The host resizing the view itself asks for nothing back.
    ViewRect host{0, 0, 1440, 900};
    view->onSize(&host);
    frame.timer->onTimer();
    EXPECT_EQ(frame.resizes.size(), 2u);

    // What is still waiting when the view is removed is delivered then.
    plug->QueueHostNotification({EHostNotification::kDirty});
    const std::size_t before = plug->delivered.size();
    view->removed();
    EXPECT_EQ(plug->delivered.size(), before + 1);
    view->release();
    plug->release();
}

} // namespace
