// The X11 side of the editor's tests: a private Xvfb, a top-level window of the test's own
// connection that stands for the host's window, and ways to look at what the editor shows in it.
// Include it from one source file of a test program only (it sets the leak checker's options).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "editor/tavix_ui_testing.h"
#include "editor_test_support.h"
#include "platform/pugl/xvfb_server.h"
#include "plugin/plugin_fixture.h"

// After GoogleTest: Xlib's macros (None, Bool...) would clash with its names.
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/gl_driver_keeper.h"
#include "support/x11_probe.h"

// Mesa keeps some allocations for the life of the process (its software renderer, its LLVM, its driver
// loader), and so does the C library's dynamic loader (the global scope, a thread's last dlerror). The
// leak checker does not scan thread-local storage, which it cannot read reliably with Mesa's renderers
// loaded, and checks once the tests are done (see the vector-graphics tests).
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libOSMesa.so\nleak:libLLVM\nleak:libglapi.so\nleak:realpath\nleak:libgallium\n"
           "leak:swrast_dri.so\nleak:add_to_global_resize\nleak:_dlerror_run\nleak:_dl_exception_create\n"
           "leak:testing::internal::ThreadLocal\n";
}
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_options() {
    return "use_tls=0";
}
extern "C" __attribute__((weak)) void __lsan_do_leak_check();

namespace editor_test {

using pugl_test::XvfbServer;

class LeakCheckBeforeExit : public ::testing::Environment {
public:
    void TearDown() override {
        if (&__lsan_do_leak_check != nullptr) __lsan_do_leak_check();
    }
};
inline ::testing::Environment* const kLeakCheck =
    ::testing::AddGlobalTestEnvironment(new LeakCheckBeforeExit);

using tavix::test::x11::childrenOf;
using tavix::test::x11::Rgb;

inline int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

class EditorX11Test : public tavix::test::PluginTest {
protected:
    static void SetUpTestSuite() {
        server = new XvfbServer;
        result = server->start(message);
        if (result == XvfbServer::Result::Started) tavix::test::x11::keepGlDriverLoaded();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        if (result == XvfbServer::Result::NotInstalled) GTEST_SKIP() << message;
        ASSERT_EQ(result, XvfbServer::Result::Started) << message;
        // The test's own requests may fail while the editor changes its windows (a pixel read of a
        // window that is just going away); that must not end the process. Installed before any
        // editor's connection exists, so that the window layer passes the test's errors on to it.
        XSetErrorHandler(&ignoreXError);
        TavixUITestSetLoopHook(&recordEditorThread);
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 960, 600, 0, 0, 0);
        XSelectInput(display, parent, KeyPressMask | KeyReleaseMask);
        XMapWindow(display, parent);
        XSync(display, False);
    }
    void TearDown() override {
        TavixUITestSetLoopHook(nullptr);
        TavixUITestForceSoftwareRenderer(false);
        if (display) XCloseDisplay(display);
    }

    void* host() const { return reinterpret_cast<void*>(parent); }

    // The host makes its window 1440 x 900. The screen is 1280 x 1024 wide, and a pixel can be read
    // only where the window is on the screen: the window moves 200 pixels off the left edge, so that
    // the grip (at 1.5 x (946, 578)) stays visible.
    void growHostWindow() {
        XMoveResizeWindow(display, parent, -200, 0, 1440, 900);
        XSync(display, False);
    }

    // The editor's view: the parent's only child, once it is mapped.
    Window waitForView(double seconds = kPatience) {
        Window view = 0;
        waitUntil(
            [&] {
                const std::vector<Window> children = childrenOf(display, parent);
                if (children.size() != 1) return false;
                XWindowAttributes a{};
                if (!XGetWindowAttributes(display, children[0], &a) || a.map_state != IsViewable)
                    return false;
                view = children[0];
                return true;
            },
            seconds);
        return view;
    }

    bool waitForSize(Window window, int width, int height, double seconds = kPatience) {
        return waitUntil(
            [&] {
                XWindowAttributes a{};
                return XGetWindowAttributes(display, window, &a) && a.width == width && a.height == height;
            },
            seconds);
    }

    Rgb pixel(Window window, int x, int y) { return tavix::test::x11::windowPixel(display, window, x, y); }

    // The background's vertical gradient, (18, 18, 26) at the top to (14, 14, 22) at the bottom.
    static bool isBackground(Rgb c) { return c.r >= 14 && c.r <= 18 && c.g == c.r && c.b == c.r + 8; }

    // The frame on screen: the background at `background` (pick a place that no area draws on, such as
    // the canvas's right margin), the grip's ink at `grip`.
    bool waitForFrame(Window window, int bx, int by, int gx, int gy, double seconds = kPatience) {
        return waitUntil([&] { return isBackground(pixel(window, bx, by)) && pixel(window, gx, gy).r > 40; },
                         seconds);
    }

    bool nextKeyEvent(XKeyEvent& out, double seconds = kPatience) {
        return waitUntil(
            [&] {
                XEvent event;
                if (!XCheckWindowEvent(display, parent, KeyPressMask | KeyReleaseMask, &event)) return false;
                out = event.xkey;
                return true;
            },
            seconds);
    }

    static inline XvfbServer* server = nullptr;
    static inline XvfbServer::Result result = XvfbServer::Result::Failed;
    static inline std::string message;
    Display* display = nullptr;
    Window parent = 0;
};

} // namespace editor_test
