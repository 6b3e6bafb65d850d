// The editor's X11 services on a private Xvfb: keys handed on to the host's top-level window, the
// keyboard focus given back to it, and the software renderer's blit window (class, no input of its
// own, pixels on screen, resizing).
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool...) would clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/os/host_keys.h"
#include "platform/os/software_blit.h"
#include "platform/pugl/xvfb_server.h"
#include "support/x11_probe.h"

using pugl_test::XvfbServer;

namespace {

using tavix::test::x11::Rgb;
using tavix::test::x11::windowPixel;

class OsX11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new XvfbServer;
        result = server->start(message);
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        if (result == XvfbServer::Result::NotInstalled) GTEST_SKIP() << message;
        ASSERT_EQ(result, XvfbServer::Result::Started) << message;
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
    }

    Window window(Window parent, int w, int h, bool map = true) {
        const Window win = XCreateSimpleWindow(display, parent, 0, 0, static_cast<unsigned>(w),
                                               static_cast<unsigned>(h), 0, 0, 0);
        if (map) XMapWindow(display, win);
        XSync(display, False);
        return win;
    }

    // The next key event for `target` within a second.
    bool nextKeyEvent(Window target, XKeyEvent& out) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < deadline) {
            XEvent event;
            if (XCheckWindowEvent(display, target, KeyPressMask | KeyReleaseMask, &event)) {
                out = event.xkey;
                return true;
            }
            XSync(display, False);
        }
        return false;
    }

    static inline XvfbServer* server = nullptr;
    static inline XvfbServer::Result result = XvfbServer::Result::Failed;
    static inline std::string message;
    Display* display = nullptr;
};

TEST_F(OsX11, KeysGoToTheHostsTopLevelWindow) {
    const Window root = DefaultRootWindow(display);
    // A window manager's frame around the host's top-level window (marked with WM_STATE), a container
    // inside it and the editor's view.
    const Window frame = window(root, 400, 300);
    const Window host = window(frame, 400, 300);
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    const long state[2] = {1, 0};
    XChangeProperty(display, host, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(state), 2);
    const Window container = window(host, 300, 200);
    const Window view = window(container, 200, 100);
    XSelectInput(display, host, KeyPressMask | KeyReleaseMask);
    XSelectInput(display, frame, KeyPressMask | KeyReleaseMask);
    XSync(display, False);

    EXPECT_EQ(platform::hostTopLevelWindow(display, view), host);
    XMoveWindow(display, frame, 30, 40);
    XSync(display, False);
    // The same event: key code, modifier state (Mod5 and a button included), time and pointer.
    platform::HostKeyEvent press;
    press.keycode = 38;
    press.state = ShiftMask | ControlMask | Mod5Mask | Button1Mask;
    press.time = 123456;
    press.xRoot = 130;
    press.yRoot = 90;
    ASSERT_TRUE(platform::forwardKeyToHostWindow(display, view, press));
    XKeyEvent key{};
    ASSERT_TRUE(nextKeyEvent(host, key));
    EXPECT_EQ(key.type, KeyPress);
    EXPECT_TRUE(key.send_event);
    EXPECT_EQ(key.keycode, 38u);
    EXPECT_EQ(key.state, static_cast<unsigned>(ShiftMask | ControlMask | Mod5Mask | Button1Mask));
    EXPECT_EQ(key.time, 123456u);
    EXPECT_EQ(key.window, host);
    EXPECT_EQ(key.x_root, 130);
    EXPECT_EQ(key.x, 100) << "the pointer in the host's window";
    EXPECT_EQ(key.y, 50);

    platform::HostKeyEvent release;
    release.press = false;
    release.keycode = 38;
    release.state = Mod1Mask;
    ASSERT_TRUE(platform::forwardKeyToHostWindow(display, view, release));
    ASSERT_TRUE(nextKeyEvent(host, key));
    EXPECT_EQ(key.type, KeyRelease);
    EXPECT_EQ(key.state, static_cast<unsigned>(Mod1Mask));
    XKeyEvent stray{};
    EXPECT_FALSE(nextKeyEvent(frame, stray)) << "the frame is the window manager's";

    // Without a manager the top-level window is the one just below the root.
    const Window bare = window(root, 100, 100);
    const Window bareView = window(bare, 50, 50);
    EXPECT_EQ(platform::hostTopLevelWindow(display, bareView), bare);
    // A view that is a top-level window itself has nobody to hand keys to; a key code 0 is no key.
    EXPECT_EQ(platform::hostTopLevelWindow(display, bare), 0u);
    platform::HostKeyEvent any;
    any.keycode = 38;
    EXPECT_FALSE(platform::forwardKeyToHostWindow(display, bare, any));
    any.keycode = 0;
    EXPECT_FALSE(platform::forwardKeyToHostWindow(display, bareView, any));
}

TEST_F(OsX11, TheFocusGoesBackToTheHostsWindowOnlyFromTheView) {
    const Window host = window(DefaultRootWindow(display), 300, 200);
    const Window view = window(host, 200, 100);
    const Window other = window(DefaultRootWindow(display), 50, 50);
    const auto focus = [&] {
        Window f = 0;
        int revert = 0;
        XGetInputFocus(display, &f, &revert);
        return f;
    };

    XSetInputFocus(display, view, RevertToParent, CurrentTime);
    XSync(display, False);
    ASSERT_EQ(focus(), view);
    EXPECT_TRUE(platform::returnFocusToHostWindow(display, view));
    XSync(display, False);
    EXPECT_EQ(focus(), host);

    // The user has put the focus elsewhere: it stays there.
    XSetInputFocus(display, other, RevertToParent, CurrentTime);
    XSync(display, False);
    EXPECT_FALSE(platform::returnFocusToHostWindow(display, view));
    XSync(display, False);
    EXPECT_EQ(focus(), other);
}

TEST_F(OsX11, BlitWindowShowsTheFrameTopRowFirstAndTakesNoInput) {
    const Window parent = window(DefaultRootWindow(display), 64, 48);
    platform::SoftwareBlitWindow blit;
    ASSERT_TRUE(blit.create(display, parent, 40, 30, "Tavix_OSMesaBlit"));
    const Window w = static_cast<Window>(blit.handle());

    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(display, w, &hint));
    EXPECT_STREQ(hint.res_class, "Tavix_OSMesaBlit");
    XFree(hint.res_name);
    XFree(hint.res_class);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, w, &attributes));
    EXPECT_EQ(attributes.all_event_masks, 0) << "the pointer's events pass to the view beneath";
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(attributes.width, 40);
    EXPECT_EQ(attributes.height, 30);

    // A bottom-up RGBA frame: the bottom half blue, the top half red with a green first column.
    auto frame = [](int width, int height, std::uint8_t red) {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
        for (int row = 0; row < height; ++row) {
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = &pixels[(static_cast<std::size_t>(row) * width + x) * 4];
                const bool top = row >= height / 2;
                p[0] = top && x > 0 ? red : 0;
                p[1] = top && x == 0 ? 180 : 0;
                p[2] = top ? 0 : 160;
                p[3] = 255;
            }
        }
        return pixels;
    };
    const std::vector<std::uint8_t> pixels = frame(40, 30, 200);
    ASSERT_TRUE(blit.present(pixels.data(), 40, 30));
    XSync(display, False);
    EXPECT_TRUE(blit.usesSharedMemory()) << "a local server takes the frame through shared memory";
    const Rgb topLeft = windowPixel(display, parent, 0, 0);
    const Rgb top = windowPixel(display, parent, 20, 5);
    const Rgb bottom = windowPixel(display, parent, 20, 25);
    EXPECT_EQ(topLeft.g, 180);
    EXPECT_EQ(topLeft.r, 0);
    EXPECT_EQ(top.r, 200);
    EXPECT_EQ(top.b, 0);
    EXPECT_EQ(bottom.b, 160);
    EXPECT_EQ(bottom.r, 0);

    // Frames in quick succession, the last one larger than the image made so far: the window shows
    // the last one whole.
    for (int red = 10; red <= 90; red += 40) {
        const std::vector<std::uint8_t> next = frame(40, 30, static_cast<std::uint8_t>(red));
        ASSERT_TRUE(blit.present(next.data(), 40, 30));
    }
    blit.resize(64, 48);
    const std::vector<std::uint8_t> large = frame(64, 48, 120);
    ASSERT_TRUE(blit.present(large.data(), 64, 48));
    XSync(display, False);
    EXPECT_EQ(windowPixel(display, parent, 50, 10).r, 120);
    EXPECT_EQ(windowPixel(display, parent, 63, 47).b, 160);
    EXPECT_EQ(windowPixel(display, parent, 0, 23).g, 180);

    blit.resize(20, 10);
    XSync(display, False);
    ASSERT_TRUE(XGetWindowAttributes(display, w, &attributes));
    EXPECT_EQ(attributes.width, 20);
    EXPECT_EQ(attributes.height, 10);
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 0);

    blit.destroy();
    EXPECT_FALSE(blit.exists());
    EXPECT_FALSE(blit.present(pixels.data(), 40, 30));
    Window rootReturn = 0, parentReturn = 0, *children = nullptr;
    unsigned count = 0;
    ASSERT_TRUE(XQueryTree(display, parent, &rootReturn, &parentReturn, &children, &count));
    if (children) XFree(children);
    EXPECT_EQ(count, 0u);
}

TEST_F(OsX11, BlitWindowWithoutSharedMemoryShowsTheSameFrame) {
    const Window parent = window(DefaultRootWindow(display), 64, 48);
    platform::SoftwareBlitWindow blit;
    blit.allowSharedMemory(false);
    ASSERT_TRUE(blit.create(display, parent, 40, 30, "Tavix_OSMesaBlit"));
    std::vector<std::uint8_t> pixels(40 * 30 * 4, 0);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        const bool top = i / 4 / 40 >= 15;
        pixels[i + (top ? 0 : 2)] = 200;
        pixels[i + 3] = 255;
    }
    ASSERT_TRUE(blit.present(pixels.data(), 40, 30));
    XSync(display, False);
    EXPECT_FALSE(blit.usesSharedMemory());
    EXPECT_EQ(windowPixel(display, parent, 20, 5).r, 200);
    EXPECT_EQ(windowPixel(display, parent, 20, 25).b, 200);
}

// A part of a frame reaches the window and the rest stays; covered and uncovered, the window shows
// the last frame again without being given it (the server paints it from its background), with and
// without shared memory.
TEST_F(OsX11, BlitWindowShowsAPartOfAFrameAndKeepsItsFrameWhenExposed) {
    for (const bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared memory" : "XPutImage");
        const Window parent = window(DefaultRootWindow(display), 64, 48);
        platform::SoftwareBlitWindow blit;
        blit.allowSharedMemory(shared);
        ASSERT_TRUE(blit.create(display, parent, 64, 48, "Tavix_OSMesaBlit"));
        auto frame = [](std::uint8_t red, std::uint8_t blue) {
            std::vector<std::uint8_t> pixels(64 * 48 * 4, 0);
            for (std::size_t i = 0; i < pixels.size(); i += 4) {
                pixels[i] = red;
                pixels[i + 2] = blue;
                pixels[i + 3] = 255;
            }
            return pixels;
        };
        const std::vector<std::uint8_t> red = frame(200, 0), blue = frame(0, 200);
        ASSERT_TRUE(blit.present(red.data(), 64, 48));
        // Only the rectangle 10..29 x 5..14 (rows from the top) of the blue frame.
        ASSERT_TRUE(blit.present(blue.data(), 64, 48, {10, 5, 20, 10}));
        XSync(display, False);
        EXPECT_EQ(windowPixel(display, parent, 15, 10).b, 200);
        EXPECT_EQ(windowPixel(display, parent, 15, 10).r, 0);
        EXPECT_EQ(windowPixel(display, parent, 35, 10).r, 200) << "right of the part";
        EXPECT_EQ(windowPixel(display, parent, 15, 20).r, 200) << "below the part";

        // A window over it, gone again.
        const Window cover = window(parent, 64, 48);
        XSync(display, False);
        XDestroyWindow(display, cover);
        XSync(display, False);
        EXPECT_EQ(windowPixel(display, parent, 15, 10).b, 200);
        EXPECT_EQ(windowPixel(display, parent, 40, 30).r, 200);
        blit.destroy();
        XDestroyWindow(display, parent);
    }
}

} // namespace
