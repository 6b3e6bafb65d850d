// The editor embedded in a test window that stands for the host's, on a private Xvfb with Mesa's
// software OpenGL: the child view at the parent's size, following the parent's resizing (scale 1.5 at
// 1440 x 900) except during a grip drag, the frame on screen, keys handed to the host, the keyboard
// focus taken by a press and given back when the pointer leaves, the close handshake without a
// remaining thread, reopening, a run forced onto the software renderer whose frames arrive
// through its blit window, and an editor left alone that shows no frames until its window is exposed,
// the pointer moves or what it shows changes.
#include <thread>
#include <vector>

#include "editor/tavix_ui.h"
#include "editor_x11_support.h"

using editor_test::closeEditor;
using editor_test::liveEditorThreads;
using editor_test::recordEditorThread;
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
    EXPECT_TRUE(waitForFrame(view, 954, 300, 946, 578)) << "background and grip on screen";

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
    EXPECT_TRUE(waitForFrame(view, 1431, 450, 1419, 867)) << "the grip at scale 1.5";

    EXPECT_TRUE(closeEditor(ui));
    EXPECT_FLOAT_EQ(ui.uiScale, 1.5f);
    EXPECT_TRUE(waitUntil([] { return liveEditorThreads() == 0; })) << "the editor thread ends";
    XSync(display, False);
    EXPECT_TRUE(childrenOf(display, parent).empty()) << "the view is gone with the thread";
}

TEST_F(EditorX11, APressTakesTheKeyboardTheEditorKeepsItsKeysAndLeavingGivesTheKeyboardBack) {
    auto plug = makePlug();
    TavixUI ui;
    ui.Open(host(), 960, 600, plug.get());
    const Window view = waitForView();
    ASSERT_NE(view, 0u);
    const auto focus = [&] {
        Window f = 0;
        int revert = 0;
        XGetInputFocus(display, &f, &revert);
        return f;
    };
    const auto sendTo = [&](XEvent event, long mask) {
        event.xany.display = display;
        event.xany.window = view;
        XSendEvent(display, view, False, mask, &event);
        XSync(display, False);
    };

    // A press where no control is takes the keyboard for the editor.
    XEvent button{};
    button.xbutton.type = ButtonPress;
    button.xbutton.root = DefaultRootWindow(display);
    button.xbutton.x = 750;
    button.xbutton.y = 20;
    button.xbutton.button = 1;
    button.xbutton.same_screen = True;
    sendTo(button, ButtonPressMask);
    button.xbutton.type = ButtonRelease;
    sendTo(button, ButtonReleaseMask);
    EXPECT_TRUE(waitUntil([&] { return focus() == view; })) << "the view has the keyboard";

    // Ctrl+Z is the editor's (press and release); the next key goes on to the host.
    XEvent key{};
    key.xkey.root = DefaultRootWindow(display);
    key.xkey.same_screen = True;
    key.xkey.type = KeyPress;
    key.xkey.keycode = XKeysymToKeycode(display, XK_z);
    key.xkey.state = ControlMask;
    sendTo(key, KeyPressMask);
    key.xkey.type = KeyRelease;
    sendTo(key, KeyReleaseMask);
    key.xkey.type = KeyPress;
    key.xkey.keycode = XKeysymToKeycode(display, XK_a);
    key.xkey.state = 0;
    sendTo(key, KeyPressMask);
    XKeyEvent received{};
    ASSERT_TRUE(nextKeyEvent(received));
    EXPECT_EQ(received.type, KeyPress);
    EXPECT_EQ(received.keycode, XKeysymToKeycode(display, XK_a)) << "the first key the host sees";

    // The pointer leaves the view with no dialog open: the host gets the keyboard back.
    XEvent leave{};
    leave.xcrossing.type = LeaveNotify;
    leave.xcrossing.mode = NotifyNormal;
    leave.xcrossing.detail = NotifyAncestor;
    sendTo(leave, LeaveWindowMask);
    EXPECT_TRUE(waitUntil([&] { return focus() == parent; })) << "the host's window has the keyboard";
    EXPECT_TRUE(closeEditor(ui));
}

TEST_F(EditorX11, AGripDragPausesTheFollowingOfTheHostWindow) {
    auto plug = makePlug();
    TavixUI ui;
    ui.gripResizing = true; // as if a drag were under way from the start
    ui.Open(host(), 960, 600, plug.get());
    const Window view = waitForView();
    ASSERT_NE(view, 0u);
    ASSERT_TRUE(waitForFrame(view, 954, 300, 946, 578));
    growHostWindow();
    // Every pass of the loop follows the host's window (outside a drag): a few frames later the view
    // would have its size.
    const std::uint64_t built = ui.frameCounts.built.load();
    ASSERT_TRUE(waitUntil([&] { return ui.frameCounts.built.load() >= built + 5; }));
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(display, view, &a));
    EXPECT_EQ(a.width, 960);
    EXPECT_EQ(a.height, 600);
    EXPECT_TRUE(closeEditor(ui));
    EXPECT_FLOAT_EQ(ui.uiScale, 1.0f);
}

TEST_F(EditorX11, ThePlugInOpensReopensAndClosesItsEditor) {
    auto plug = makePlug();
    for (int round = 0; round < 2; ++round) {
        plug->OpenWindow(host());
        ASSERT_NE(waitForView(), 0u) << "round " << round;
        EXPECT_TRUE(waitUntil([] { return liveEditorThreads() == 1; }));
        // An editor whose thread is slow to end (a loaded machine) is left to end by itself.
        plug->CloseWindow();
        EXPECT_EQ(plug->mUI, nullptr);
        EXPECT_TRUE(waitUntil([] { return liveEditorThreads() == 0; })) << "the editor thread ends";
        XSync(display, False);
        EXPECT_TRUE(childrenOf(display, parent).empty());
    }
    // Opening twice in a row leaves one editor (the first one's thread ends, at once or, on a loaded
    // machine, a little later by itself).
    plug->OpenWindow(host());
    plug->OpenWindow(host());
    ASSERT_NE(waitForView(), 0u);
    EXPECT_TRUE(waitUntil([&] {
        XSync(display, False);
        return liveEditorThreads() == 1 && childrenOf(display, parent).size() == 1;
    }));
    plug.reset();
    EXPECT_TRUE(waitUntil([] { return liveEditorThreads() == 0; })) << "the editor thread ends";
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
    EXPECT_TRUE(waitForFrame(view, 954, 300, 946, 578)) << "read back from the screen";

    growHostWindow();
    EXPECT_TRUE(waitForSize(view, 1440, 900));
    EXPECT_TRUE(waitForSize(blit, 1440, 900)) << "the buffer follows the scale";
    EXPECT_TRUE(waitForFrame(view, 1431, 450, 1419, 867));

    plug->CloseWindow();
    EXPECT_TRUE(waitUntil([] { return liveEditorThreads() == 0; })) << "the editor thread ends";
    XSync(display, False);
    EXPECT_TRUE(childrenOf(display, parent).empty());

    // A second editor in the same process uses the renderer again (the library stayed loaded).
    plug->OpenWindow(host());
    const Window again = waitForView();
    ASSERT_NE(again, 0u);
    EXPECT_TRUE(waitForFrame(again, 1431, 450, 1419, 867));
    plug->CloseWindow();
}

// Left alone (no audio runs: the meters settle on the plug-in's), the editor builds its frames but
// draws and shows none; an expose brings its picture back (the context's OpenGL draws a frame, the
// software renderer's window repaints itself from what it was last given), the pointer moving in
// brings a frame, and so does a change of what it shows.
TEST_F(EditorX11, AnEditorLeftAloneShowsNoFramesUntilSomethingHappens) {
    for (const bool software : {false, true}) {
        SCOPED_TRACE(software ? "the software renderer" : "the context's OpenGL");
        TavixUITestForceSoftwareRenderer(software);
        auto plug = makePlug();
        plug->OpenWindow(host());
        const Window view = waitForView();
        ASSERT_NE(view, 0u);
        ASSERT_TRUE(waitForFrame(view, 954, 300, 946, 578));
        TavixUI::FrameCounts& counts = plug->mUI->frameCounts;

        // Idle: 30 frames built in a row without one drawn.
        std::uint64_t lastDrawn = counts.drawn.load(), builtSince = counts.built.load();
        auto idle = [&] {
            const std::uint64_t drawn = counts.drawn.load(), built = counts.built.load();
            if (drawn != lastDrawn) {
                lastDrawn = drawn;
                builtSince = built;
            }
            return built >= builtSince + 30;
        };
        ASSERT_TRUE(waitUntil(idle, 60.0)) << "the editor settles and stops drawing";
        const std::uint64_t presented = counts.presented.load(), drawn = counts.drawn.load();
        EXPECT_TRUE(waitUntil([&] { return counts.built.load() >= builtSince + 60; }));
        EXPECT_EQ(counts.presented.load(), presented);
        EXPECT_EQ(counts.drawn.load(), drawn);

        // A window over the grip, and gone again: the grip is on the screen again.
        XSetWindowAttributes over{};
        over.override_redirect = True;
        over.background_pixel = WhitePixel(display, DefaultScreen(display));
        const Window cover =
            XCreateWindow(display, DefaultRootWindow(display), 900, 550, 60, 50, 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &over);
        XMapRaised(display, cover);
        XSync(display, False);
        EXPECT_TRUE(waitUntil([&] { return pixel(DefaultRootWindow(display), 946, 578).b == 255; }))
            << "covered";
        XDestroyWindow(display, cover);
        XSync(display, False);
        EXPECT_TRUE(waitForFrame(view, 954, 300, 946, 578)) << "the grip back on the screen";
        if (software) {
            EXPECT_TRUE(waitUntil([&] { return counts.built.load() >= builtSince + 90; }));
            EXPECT_EQ(counts.presented.load(), presented) << "repainted by the server, not sent again";
        } else {
            EXPECT_TRUE(waitUntil([&] { return counts.presented.load() > presented; }))
                << "an expose draws a frame";
        }

        // The pointer moves into the view: a frame.
        const std::uint64_t beforeMotion = counts.drawn.load();
        XWarpPointer(display, None, view, 0, 0, 0, 0, 300, 300);
        XWarpPointer(display, None, view, 0, 0, 0, 0, 310, 305);
        XSync(display, False);
        EXPECT_TRUE(waitUntil([&] { return counts.drawn.load() > beforeMotion; }))
            << "the pointer brings a frame";

        // What it shows changes (the host sets Bypass): a frame.
        ASSERT_TRUE(waitUntil(idle, 60.0));
        const std::uint64_t beforeChange = counts.drawn.load();
        plug->GetParam(kBypass)->Set(1.0);
        EXPECT_TRUE(waitUntil([&] { return counts.drawn.load() > beforeChange; }))
            << "a change brings a frame";

        plug->CloseWindow();
        EXPECT_TRUE(waitUntil([] { return liveEditorThreads() == 0; }));
        XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 1200, 1000);
        XSync(display, False);
    }
}

} // namespace
