// The editor embedded in a test window that stands for the host's, on a private Xvfb with Mesa's
// software OpenGL: the child view at the parent's size, following the parent's resizing (scale 1.5 at
// 1440 x 900) except during a grip drag, the frame on screen, keys handed to the host, the close
// handshake without a remaining thread, reopening, and a run forced onto the software renderer whose
// frames arrive through its blit window.
#include <chrono>
#include <thread>
#include <vector>

#include "editor/tavix_ui.h"
#include "editor_x11_support.h"

using editor_test::liveEditorThreads;
using editor_test::recordEditorThread;
using editor_test::secondsSince;
using editor_test::waitUntil;

namespace {

using EditorX11 = editor_test::EditorX11Test;
using editor_test::childrenOf;

TEST_F(EditorX11, EmbeddedViewFollowsTheHostWindowDrawsAndCloses) {
    auto plug = makePlug();
    TavixUI ui;
    ui.Open(host(), 960, 600, plug.get());
    const Window view = waitForView();
    ASSERT_NE(view, 0u);
    EXPECT_TRUE(waitForSize(view, 960, 600));
    EXPECT_TRUE(waitForFrame(view, 952, 300, 946, 578)) << "background and grip on screen";

    // Keys the editor does not take reach the host's window.
    XEvent key{};
    key.xkey.type = KeyPress;
    key.xkey.display = display;
    key.xkey.window = view;
    key.xkey.root = DefaultRootWindow(display);
    key.xkey.keycode = 38;
    key.xkey.state = ControlMask;
    key.xkey.same_screen = True;
    XSendEvent(display, view, False, KeyPressMask, &key);
    XSync(display, False);
    XKeyEvent received{};
    ASSERT_TRUE(nextKeyEvent(received));
    EXPECT_EQ(received.type, KeyPress);
    EXPECT_EQ(received.keycode, 38u);
    EXPECT_EQ(received.state, static_cast<unsigned>(ControlMask));

    growHostWindow();
    EXPECT_TRUE(waitForSize(view, 1440, 900));
    EXPECT_TRUE(waitForFrame(view, 1428, 450, 1419, 867)) << "the grip at scale 1.5";

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ui.Close());
    EXPECT_LT(secondsSince(start), 2.0);
    EXPECT_FLOAT_EQ(ui.uiScale, 1.5f);
    EXPECT_EQ(liveEditorThreads(), 0);
    XSync(display, False);
    EXPECT_TRUE(childrenOf(display, parent).empty()) << "the view is gone with the thread";
}

TEST_F(EditorX11, AGripDragPausesTheFollowingOfTheHostWindow) {
    auto plug = makePlug();
    TavixUI ui;
    ui.gripResizing = true; // as if a drag were under way from the start
    ui.Open(host(), 960, 600, plug.get());
    const Window view = waitForView();
    ASSERT_NE(view, 0u);
    growHostWindow();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(display, view, &a));
    EXPECT_EQ(a.width, 960);
    EXPECT_EQ(a.height, 600);
    EXPECT_TRUE(ui.Close());
    EXPECT_FLOAT_EQ(ui.uiScale, 1.0f);
}

TEST_F(EditorX11, ThePlugInOpensReopensAndClosesItsEditor) {
    auto plug = makePlug();
    for (int round = 0; round < 2; ++round) {
        plug->OpenWindow(host());
        ASSERT_NE(waitForView(), 0u) << "round " << round;
        EXPECT_EQ(liveEditorThreads(), 1);
        const auto start = std::chrono::steady_clock::now();
        plug->CloseWindow();
        EXPECT_LT(secondsSince(start), 2.0);
        EXPECT_EQ(liveEditorThreads(), 0);
        XSync(display, False);
        EXPECT_TRUE(childrenOf(display, parent).empty());
    }
    // Opening twice in a row leaves one editor.
    plug->OpenWindow(host());
    plug->OpenWindow(host());
    ASSERT_NE(waitForView(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(childrenOf(display, parent).size(), 1u);
    EXPECT_EQ(liveEditorThreads(), 1);
    plug.reset();
    EXPECT_EQ(liveEditorThreads(), 0);
}

TEST_F(EditorX11, TheSoftwareRendererShowsItsFramesThroughItsBlitWindow) {
    TavixUITestForceSoftwareRenderer(true);
    auto plug = makePlug();
    plug->OpenWindow(host());
    const Window view = waitForView();
    ASSERT_NE(view, 0u);
    // The frames arrive in a child of the view of the window class kept for the software renderer.
    Window blit = 0;
    ASSERT_TRUE(waitUntil([&] {
        const std::vector<Window> children = childrenOf(display, view);
        if (children.size() != 1) return false;
        XClassHint hint{};
        if (!XGetClassHint(display, children[0], &hint)) return false;
        const bool match = std::string(hint.res_class) == "Tavix_OSMesaBlit";
        XFree(hint.res_name);
        XFree(hint.res_class);
        if (match) blit = children[0];
        return match;
    }));
    EXPECT_TRUE(waitForSize(blit, 960, 600));
    EXPECT_TRUE(waitForFrame(view, 952, 300, 946, 578)) << "read back from the screen";

    growHostWindow();
    EXPECT_TRUE(waitForSize(view, 1440, 900));
    EXPECT_TRUE(waitForSize(blit, 1440, 900)) << "the buffer follows the scale";
    EXPECT_TRUE(waitForFrame(view, 1428, 450, 1419, 867));

    const auto start = std::chrono::steady_clock::now();
    plug->CloseWindow();
    EXPECT_LT(secondsSince(start), 2.0);
    EXPECT_EQ(liveEditorThreads(), 0);
    XSync(display, False);
    EXPECT_TRUE(childrenOf(display, parent).empty());

    // A second editor in the same process uses the renderer again (the library stayed loaded).
    plug->OpenWindow(host());
    const Window again = waitForView();
    ASSERT_NE(again, 0u);
    EXPECT_TRUE(waitForFrame(again, 1428, 450, 1419, 867));
    plug->CloseWindow();
}

} // namespace
