// The built Tavix.vst3 opening its editor for a host on a private Xvfb: the view created through the
// module's factory and edit controller, attached to the host's X11 window with the host's run loop
// lent through the frame, resized by the host, and removed.
#include <cstdlib>
#include <functional>
#include <vector>

#include "editor/editor_x11_support.h"
#include "support/edit_gesture_script.h"
#include "vst3/vst3_module_host.h"

namespace vst3::test {
namespace {

using editor_test::childrenOf;
using editor_test::waitUntil;

// The host's frame and its run loop. The view's timer and event handlers are recorded; the test
// thread calls them as the host's main loop would. A resize request is granted: the host resizes
// its window and tells the view.
class HostFrame final : public IPlugFrame, public Linux::IRunLoop {
public:
    HostFrame(Display* display, Window window) : mDisplay(display), mWindow(window) {}

    tresult queryInterface(const TUID iid, void** obj) override {
        void* found = nullptr;
        if (tuidEqual(iid, Linux::IRunLoop::iid))
            found = static_cast<Linux::IRunLoop*>(this);
        else if (tuidEqual(iid, FUnknown::iid) || tuidEqual(iid, IPlugFrame::iid))
            found = static_cast<IPlugFrame*>(this);
        *obj = found;
        if (!found) return kNoInterface;
        addRef();
        return kResultOk;
    }
    uint32 addRef() override { return ++refs; }
    uint32 release() override { return --refs; }

    tresult resizeView(IPlugView* view, ViewRect* size) override {
        requests.push_back(*size);
        XResizeWindow(mDisplay, mWindow, static_cast<unsigned>(size->getWidth()),
                      static_cast<unsigned>(size->getHeight()));
        XSync(mDisplay, False);
        return view->onSize(size);
    }

    tresult registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override {
        if (!handler) return kInvalidArgument;
        handlers.push_back({handler, fd});
        return kResultOk;
    }
    tresult unregisterEventHandler(Linux::IEventHandler* handler) override {
        std::erase_if(handlers, [&](const auto& h) { return h.first == handler; });
        return kResultOk;
    }
    tresult registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override {
        if (!handler) return kInvalidArgument;
        timers.push_back({handler, milliseconds});
        return kResultOk;
    }
    tresult unregisterTimer(Linux::ITimerHandler* handler) override {
        std::erase_if(timers, [&](const auto& t) { return t.first == handler; });
        return kResultOk;
    }

    // One pass of the host's main loop: every timer, and every handler (the test does not poll the
    // descriptors; a handler must cope with being called when nothing is pending).
    void runLoopOnce() {
        for (const auto& t : std::vector(timers))
            t.first->onTimer();
        for (const auto& h : std::vector(handlers))
            h.first->onFDIsSet(h.second);
    }

    std::atomic<uint32> refs{1};
    std::vector<std::pair<Linux::ITimerHandler*, Linux::TimerInterval>> timers;
    std::vector<std::pair<Linux::IEventHandler*, Linux::FileDescriptor>> handlers;
    std::vector<ViewRect> requests;

private:
    Display* mDisplay;
    Window mWindow;
};

class Vst3ModuleEditorTest : public ModuleTest {
protected:
    static void SetUpTestSuite() {
        server = new editor_test::XvfbServer;
        result = server->start(message);
        // The OpenGL driver stays loaded after the module is unloaded, so that the leak checker still
        // knows the driver's allocations (which live as long as the process) by name.
        if (result == editor_test::XvfbServer::Result::Started) tavix::test::x11::keepGlDriverLoaded();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        if (result == editor_test::XvfbServer::Result::NotInstalled) GTEST_SKIP() << message;
        ASSERT_EQ(result, editor_test::XvfbServer::Result::Started) << message;
        ModuleTest::SetUp();
        if (HasFatalFailure()) return;
        // The test's requests about a window the editor is just taking away must not end the process.
        XSetErrorHandler(&editor_test::ignoreXError);
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 960, 600, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
        ModuleTest::TearDown();
    }

    // Runs the host's loop until `done` holds or `seconds` pass (generous: sanitizer builds run many
    // X servers and editors at once).
    template <class Done>
    bool pumpUntil(HostFrame& frame, Done done, double seconds = editor_test::kPatience) {
        return waitUntil(
            [&] {
                frame.runLoopOnce();
                return done();
            },
            seconds);
    }

    // The parent's only child, once it is mapped and has the size asked for.
    Window mappedChild(int width, int height) {
        return tavix::test::x11::onlyMappedChild(display, parent, width, height);
    }

    static inline editor_test::XvfbServer* server = nullptr;
    static inline editor_test::XvfbServer::Result result = editor_test::XvfbServer::Result::Failed;
    static inline std::string message;
    Display* display = nullptr;
    Window parent = 0;
};

TEST_F(Vst3ModuleEditorTest, HostAttachesResizesAndRemovesTheView) {
    auto instance = makeInstance();
    ASSERT_TRUE(instance->ok());
    IPlugView* view = instance->controller->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    HostFrame frame(display, parent);
    ASSERT_EQ(view->setFrame(&frame), kResultOk);

    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    ASSERT_GT(size.getWidth(), 0);
    ASSERT_GT(size.getHeight(), 0);
    XResizeWindow(display, parent, static_cast<unsigned>(size.getWidth()),
                  static_cast<unsigned>(size.getHeight()));
    XSync(display, False);

    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    ASSERT_EQ(frame.timers.size(), 1u) << "the view runs its host requests on the host's loop";
    EXPECT_GT(frame.timers[0].second, 0u);
    Window child = 0;
    EXPECT_TRUE(pumpUntil(frame, [&] {
        return (child = mappedChild(size.getWidth(), size.getHeight())) != 0;
    })) << "the editor opens in the host's window, at the view's size";
    ASSERT_NE(child, 0u);

    // The host makes its window larger and tells the view: the editor's window follows.
    ViewRect wanted{0, 0, 1440, 900};
    EXPECT_EQ(view->checkSizeConstraint(&wanted), kResultTrue);
    EXPECT_EQ(wanted.getWidth(), 1440);
    EXPECT_EQ(wanted.getHeight(), 900);
    XResizeWindow(display, parent, 1440, 900);
    XSync(display, False);
    ASSERT_EQ(view->onSize(&wanted), kResultOk);
    EXPECT_TRUE(pumpUntil(frame, [&] { return mappedChild(1440, 900) == child; }))
        << "the editor's window takes the host's new size";
    for (int i = 0; i < 5; ++i)
        frame.runLoopOnce();
    EXPECT_TRUE(frame.requests.empty()) << "the host's own size is not asked back";
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 1440);
    EXPECT_EQ(size.getHeight(), 900);

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(frame.timers.empty()) << "the timer ends with the view's window";
    EXPECT_TRUE(frame.handlers.empty());
    // The editor's thread takes its window away as it ends: within the close's two seconds or, on a
    // loaded machine, later by itself.
    EXPECT_TRUE(pumpUntil(frame, [&] {
        XSync(display, False);
        return childrenOf(display, parent).empty();
    })) << "the editor's window is gone";

    EXPECT_EQ(view->setFrame(nullptr), kResultOk);
    EXPECT_EQ(frame.refs.load(), 1u) << "the view keeps no reference to the host's frame";
    EXPECT_EQ(view->release(), 0u);
    instance->close();
}

// Each kind of edit a user makes in the editor, with the pointer as the server delivers it, reaches
// the host's component handler on the host's loop as whole gestures (edit_gesture_script.h).
TEST_F(Vst3ModuleEditorTest, EveryKindOfEditReachesTheHandlerAsWholeGestures) {
    auto instance = makeInstance();
    ASSERT_TRUE(instance->ok());
    ComponentHandler handler;
    ASSERT_EQ(instance->controller->setComponentHandler(&handler), kResultOk);
    IPlugView* view = instance->controller->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    HostFrame frame(display, parent);
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    Window child = 0;
    ASSERT_TRUE(pumpUntil(frame, [&] { return (child = mappedChild(960, 600)) != 0; }));
    // A frame is on screen: the background in the right margin, where no area draws.
    ASSERT_TRUE(pumpUntil(frame, [&] {
        const tavix::test::x11::Rgb c = tavix::test::x11::windowPixel(display, child, 954, 300);
        return std::abs(c.r - 16) <= 3 && std::abs(c.g - 16) <= 3 && std::abs(c.b - 24) <= 3;
    }));

    tavix::test::EditGestureHost host;
    host.display = display;
    host.editor = child;
    host.edits = &handler.edits;
    host.pumpUntil = [&](const std::function<bool()>& done) { return pumpUntil(frame, done); };
    host.percent = [&](int id) { return 100.0 * instance->param(static_cast<Vst::ParamID>(id)); };
    host.closeEditor = [&] { EXPECT_EQ(view->removed(), kResultOk); };
    tavix::test::makeEveryKindOfEdit(host);

    EXPECT_EQ(view->setFrame(nullptr), kResultOk);
    EXPECT_EQ(view->release(), 0u);
    ASSERT_EQ(instance->controller->setComponentHandler(nullptr), kResultOk);
    instance->close();
}

TEST_F(Vst3ModuleEditorTest, AViewThatCannotOpenInTheHostsWindowIsNotAttached) {
    auto instance = makeInstance();
    ASSERT_TRUE(instance->ok());
    IPlugView* view = instance->controller->createView(Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    HostFrame frame(display, parent);
    ASSERT_EQ(view->setFrame(&frame), kResultOk);

    // A window the host has already destroyed.
    const Window gone = XCreateSimpleWindow(display, parent, 0, 0, 960, 600, 0, 0, 0);
    XDestroyWindow(display, gone);
    XSync(display, False);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(gone), kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_TRUE(frame.timers.empty()) << "nothing runs for a view that is not attached";
    EXPECT_EQ(view->removed(), kResultFalse);

    // The same view attaches to a window that exists.
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_TRUE(pumpUntil(frame, [&] { return mappedChild(960, 600) != 0; }));
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(view->setFrame(nullptr), kResultOk);
    EXPECT_EQ(view->release(), 0u);
    instance->close();
}

} // namespace
} // namespace vst3::test
