// The editor of the VST3 build (the plug-in class on the framework's VST3 base) as a VST3 host drives
// it, on a private Xvfb: the view attached to the host's X11 window, the host's resizing, the editor's
// requests delivered on the host's main thread by the run loop's timer (the edits and setDirty after
// a preset, resizeView after a grip drag), and the view removed.
#include <vector>

#include "editor/tavix_ui.h"
#include "editor_x11_support.h"
#include "platform/iplug/iplug_vst3_view.h"

using editor_test::childrenOf;
using editor_test::liveEditorThreads;
using editor_test::waitUntil;

namespace {

using namespace vst3;

static_assert(std::is_base_of_v<iplug::IPlugVST3, Tavix>, "built as the VST3 plug-in");

// The host's component handler: what the view's timer delivers.
class Handler final : public Vst::IComponentHandler, public Vst::IComponentHandler2 {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        if (tuidEqual(iid, Vst::IComponentHandler2::iid)) {
            *obj = static_cast<Vst::IComponentHandler2*>(this);
            return kResultOk;
        }
        if (tuidEqual(iid, FUnknown::iid) || tuidEqual(iid, Vst::IComponentHandler::iid)) {
            *obj = static_cast<Vst::IComponentHandler*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return 2; }
    uint32 release() override { return 1; }
    tresult beginEdit(Vst::ParamID) override { return kResultOk; }
    tresult performEdit(Vst::ParamID, Vst::ParamValue) override {
        ++edits;
        return kResultOk;
    }
    tresult endEdit(Vst::ParamID) override { return kResultOk; }
    tresult restartComponent(int32 flags) override {
        restarts.push_back(flags);
        return kResultOk;
    }
    tresult setDirty(TBool state) override {
        dirty += state ? 1 : 0;
        return kResultOk;
    }
    tresult requestOpenEditor(FIDString) override { return kResultOk; }
    tresult startGroupEdit() override { return kResultOk; }
    tresult finishGroupEdit() override { return kResultOk; }

    int edits = 0;
    std::vector<int32> restarts;
    int dirty = 0;
};

// The host's frame with its run loop. A resize request is granted: the host resizes its window and
// tells the view.
class Frame final : public IPlugFrame, public Linux::IRunLoop {
public:
    Frame(Display* display, Window window) : mDisplay(display), mWindow(window) {}
    tresult queryInterface(const TUID iid, void** obj) override {
        if (tuidEqual(iid, Linux::IRunLoop::iid)) {
            *obj = static_cast<Linux::IRunLoop*>(this);
            return kResultOk;
        }
        if (tuidEqual(iid, FUnknown::iid) || tuidEqual(iid, IPlugFrame::iid)) {
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return 2; }
    uint32 release() override { return 1; }
    tresult resizeView(IPlugView* view, ViewRect* size) override {
        requests.push_back(*size);
        XResizeWindow(mDisplay, mWindow, static_cast<unsigned>(size->getWidth()),
                      static_cast<unsigned>(size->getHeight()));
        XSync(mDisplay, False);
        return view->onSize(size);
    }
    tresult registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) override { return kResultOk; }
    tresult unregisterEventHandler(Linux::IEventHandler*) override { return kResultOk; }
    tresult registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval) override {
        timer = handler;
        return kResultOk;
    }
    tresult unregisterTimer(Linux::ITimerHandler*) override {
        timer = nullptr;
        return kResultOk;
    }

    Linux::ITimerHandler* timer = nullptr;
    std::vector<ViewRect> requests;

private:
    Display* mDisplay;
    Window mWindow;
};

using Vst3EditorX11 = editor_test::EditorX11Test;

TEST_F(Vst3EditorX11, HostAttachesResizesAndRemovesTheView) {
    auto plug = makePlug();
    Handler handler;
    ASSERT_EQ(plug->setComponentHandler(&handler), kResultOk);
    IPlugView* view = plug->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    Frame frame(display, parent);
    view->setFrame(&frame);

    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 960);
    EXPECT_EQ(size.getHeight(), 600);
    ASSERT_EQ(view->attached(host(), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_TRUE(plug->mEditorOpen.load());
    const Window child = waitForView();
    ASSERT_NE(child, 0u) << "the editor opens in the host's window";
    EXPECT_TRUE(waitForFrame(child, 954, 300, 946, 578));
    ASSERT_NE(frame.timer, nullptr);

    // The host resizes its window and tells the view.
    ViewRect wanted{0, 0, 1440, 900};
    EXPECT_EQ(view->checkSizeConstraint(&wanted), kResultTrue);
    EXPECT_EQ(wanted.getHeight(), 900);
    growHostWindow();
    ASSERT_EQ(view->onSize(&wanted), kResultOk);
    EXPECT_TRUE(waitForSize(child, 1440, 900));
    EXPECT_TRUE(waitForFrame(child, 1431, 450, 1419, 867)) << "scale 1.5";
    frame.timer->onTimer();
    EXPECT_TRUE(frame.requests.empty()) << "the host's own size is not asked back";

    // A preset applied in the editor: each of its eight values as an edit, and dirty, on the timer.
    tx::Preset preset;
    preset.values = {150, 80, 30, 40, 50, 60, 10, 20};
    plug->ApplyPreset(preset);
    EXPECT_EQ(handler.edits, 0);
    frame.timer->onTimer();
    EXPECT_EQ(handler.edits, 8);
    EXPECT_EQ(handler.dirty, 1);
    EXPECT_TRUE(handler.restarts.empty());

    // The editor asks for a size (as its grip does): the timer passes it to the frame.
    plug->EditorResizeFromUI(1056, 660, true);
    frame.timer->onTimer();
    ASSERT_EQ(frame.requests.size(), 1u);
    EXPECT_EQ(frame.requests[0].getWidth(), 1056);
    EXPECT_EQ(frame.requests[0].getHeight(), 660);

    // The editor's thread ends within the close's two seconds or, on a loaded machine, later by itself.
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_FALSE(plug->mEditorOpen.load());
    EXPECT_TRUE(waitUntil([] { return liveEditorThreads() == 0; })) << "the editor thread ends";
    XSync(display, False);
    EXPECT_TRUE(childrenOf(display, parent).empty());
    view->setFrame(nullptr);
    EXPECT_EQ(view->release(), 0u);
    plug->setComponentHandler(nullptr);
}

} // namespace
