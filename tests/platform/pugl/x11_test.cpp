// The window layer on a real X server (a private Xvfb with Mesa's software OpenGL): a GL 2.1 child view
// inside a parent window that stands for the host's, its drawing, size, input, focus and teardown,
// X errors and a lost connection, and two editors drawing at once on two threads.
#include <glad/gl.h>

#include <dirent.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "platform/pugl/pugl.h"
#include "platform/pugl/pugl_testing.h"
#include "pugl_test_support.h"
#include "support/gl_driver_keeper.h"
#include "support/x11_probe.h"
#include "xvfb_server.h"

using pugl_test::makeView;
using pugl_test::Recorder;
using pugl_test::XvfbServer;

// Mesa's driver loader, entered by two threads at once, may compute a path twice and keep only one of
// the copies (4 KB, once per process): recognised by the allocating call, as nothing of ours calls
// realpath. The driver itself keeps a few allocations for the life of the process, made as it is
// first loaded: the test suite keeps the driver loaded until the leak check (keepGlDriverLoaded), so
// that they can be recognised by the driver's libraries.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:realpath\nleak:swrast_dri.so\nleak:libgallium\nleak:libLLVM\nleak:libglapi.so\n";
}

namespace {

using tavix::test::x11::Rgb;
using tavix::test::x11::windowPixel;

bool near(Rgb a, Rgb b) {
    return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1;
}

std::string str(Rgb c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// Clears the current context's back buffer and reads the middle pixel back.
Rgb clearAndReadBack(GladGLContext* gl, int width, int height, float r, float g, float b) {
    gl->Viewport(0, 0, width, height);
    gl->ClearColor(r, g, b, 1.0f);
    gl->Clear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {};
    gl->ReadPixels(width / 2, height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    return {pixel[0], pixel[1], pixel[2]};
}

// Runs the world's event loop until `done` or `seconds` pass.
template <class Done>
bool pumpUntil(PuglWorld* world, Done done, double seconds = 10.0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        puglUpdate(world, 0.01);
    }
    return true;
}

int countEntries(const char* folder) {
    int n = 0;
    if (DIR* dir = opendir(folder)) {
        while (const dirent* entry = readdir(dir))
            n += entry->d_name[0] != '.';
        closedir(dir);
    }
    return n;
}

int sForeignErrors = 0;
int countForeignError(Display*, XErrorEvent*) {
    ++sForeignErrors;
    return 0;
}

class X11 : public ::testing::Test {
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
        test = XOpenDisplay(nullptr);
        ASSERT_NE(test, nullptr);
        parent = makeParent(400, 300);
    }

    void TearDown() override {
        if (world) puglFreeWorld(world);
        if (test) XCloseDisplay(test);
    }

    // A mapped top-level window of the test's own connection: the host's window.
    Window makeParent(int width, int height) {
        const Window window =
            XCreateSimpleWindow(test, DefaultRootWindow(test), 0, 0, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 0, 0, 0);
        XMapWindow(test, window);
        XSync(test, False);
        return window;
    }

    XWindowAttributes attributesOf(Window window) {
        XWindowAttributes a{};
        XGetWindowAttributes(test, window, &a);
        return a;
    }

    std::vector<Window> childrenOf(Window window) {
        Window root = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        std::vector<Window> out;
        if (XQueryTree(test, window, &root, &up, &children, &count)) {
            out.assign(children, children + count);
            if (children) XFree(children);
        }
        return out;
    }

    // A realized, shown child of `parent` whose window the server has mapped.
    PuglView* embed(Recorder& recorder, Window inParent, PuglSpan width, PuglSpan height) {
        PuglView* view = makeView(world, recorder, inParent, width, height);
        if (!view || puglRealize(view) != PUGL_SUCCESS || puglShow(view, PUGL_SHOW_PASSIVE) != PUGL_SUCCESS)
            return nullptr;
        const Window child = puglGetNativeView(view);
        if (!pumpUntil(world, [&] { return attributesOf(child).map_state == IsViewable; })) return nullptr;
        return view;
    }

    void send(Window window, XEvent event, long mask) {
        event.xany.window = window;
        XSendEvent(test, window, False, mask, &event);
        XSync(test, False);
    }

    XEvent keyEvent(int type, KeyCode keycode, unsigned state, Window window) {
        XEvent e{};
        e.xkey.type = type;
        e.xkey.display = test;
        e.xkey.window = window;
        e.xkey.root = DefaultRootWindow(test);
        e.xkey.subwindow = None;
        e.xkey.time = CurrentTime;
        e.xkey.x = 5;
        e.xkey.y = 6;
        e.xkey.same_screen = True;
        e.xkey.keycode = keycode;
        e.xkey.state = state;
        return e;
    }

    XEvent buttonEvent(int type, unsigned button, int x, int y, Window window) {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.display = test;
        e.xbutton.window = window;
        e.xbutton.root = DefaultRootWindow(test);
        e.xbutton.time = CurrentTime;
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.same_screen = True;
        e.xbutton.button = button;
        return e;
    }

    // The highest key code that has no symbol in the keyboard map, 0 when every one has.
    KeyCode spareKey() { return tavix::test::x11::spareKey(test); }
    KeyCode mapSpareKey(KeySym keysym) { return tavix::test::x11::mapSpareKey(test, keysym); }

    static XvfbServer* server;
    static XvfbServer::Result result;
    static std::string message;

    Display* test = nullptr;
    Window parent = 0;
    PuglWorld* world = nullptr; // freed after each test, before the recorder goes
    Recorder recorder;
};

XvfbServer* X11::server = nullptr;
XvfbServer::Result X11::result = XvfbServer::Result::Failed;
std::string X11::message;

// What the realize handler found, inside the context that it runs in.
struct ContextReport {
    std::string version;
    int stencilBits = -1;
    unsigned char doubleBuffered = 0;
    bool exposeHadContext = false;
};

void reportContext(PuglView* view, const PuglEvent* event, Recorder* recorder) {
    auto* report = static_cast<ContextReport*>(recorder->user);
    GladGLContext* gl = puglGetGladContext(view);
    if (event->type == PUGL_REALIZE && gl) {
        const auto* version = reinterpret_cast<const char*>(gl->GetString(GL_VERSION));
        report->version = version ? version : "";
        gl->GetIntegerv(GL_STENCIL_BITS, &report->stencilBits);
        gl->GetBooleanv(GL_DOUBLEBUFFER, &report->doubleBuffered);
    }
    if (event->type == PUGL_EXPOSE && gl) {
        // With no context current the version string is null.
        report->exposeHadContext = gl->GetString(GL_VERSION) != nullptr;
        clearAndReadBack(gl, event->expose.width, event->expose.height, 0.0f, 1.0f, 0.0f);
    }
}

} // namespace

TEST_F(X11, EmbedsAGl21ChildAtTheParentsSizeAndItsFramesReachTheWindow) {
    // The desktop's scale comes from Xft.dpi.
    const char resources[] = "Xft.dpi:\t144\n";
    XChangeProperty(test, DefaultRootWindow(test), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources), sizeof resources - 1);
    XSync(test, False);
    Window focusBefore = 0;
    int revert = 0;
    XGetInputFocus(test, &focusBefore, &revert);

    world = puglNewWorld(PUGL_MODULE, PUGL_WORLD_THREADS);
    ASSERT_NE(world, nullptr);
    ASSERT_NE(puglGetNativeWorld(world), nullptr);
    ASSERT_EQ(puglSetWorldString(world, PUGL_CLASS_NAME, "Tavix"), PUGL_SUCCESS);
    static ContextReport report;
    recorder.user = &report;
    recorder.onEvent = reportContext;
    PuglView* view = embed(recorder, parent, 400, 300);
    ASSERT_NE(view, nullptr);
    EXPECT_DOUBLE_EQ(puglGetScaleFactor(view), 1.5);

    // A child of the host's window, at its size, mapped without taking the focus.
    const Window child = puglGetNativeView(view);
    EXPECT_EQ(childrenOf(parent), std::vector<Window>{child});
    const XWindowAttributes a = attributesOf(child);
    EXPECT_EQ(a.width, 400);
    EXPECT_EQ(a.height, 300);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_TRUE(puglGetVisible(view));
    Window focusAfter = 0;
    XGetInputFocus(test, &focusAfter, &revert);
    EXPECT_EQ(focusAfter, focusBefore);
    EXPECT_EQ(puglGetParentSize(view).width, 400);
    EXPECT_EQ(puglGetParentSize(view).height, 300);

    // The realize handler ran inside a 2.1 (or later) context with 8 stencil bits and two buffers.
    int major = 0, minor = 0;
    ASSERT_EQ(std::sscanf(report.version.c_str(), "%d.%d", &major, &minor), 2) << report.version;
    EXPECT_TRUE(major > 2 || (major == 2 && minor >= 1)) << report.version;
    EXPECT_EQ(report.stencilBits, 8);
    EXPECT_EQ(report.doubleBuffered, GL_TRUE);

    // A frame drawn the way the editor's loop draws it: into the back buffer, then swapped.
    GladGLContext* gl = puglGetGladContext(view);
    ASSERT_NE(gl, nullptr);
    ASSERT_EQ(puglEnterContext(view), PUGL_SUCCESS);
    const Rgb drawn = clearAndReadBack(gl, 400, 300, 0.25f, 0.5f, 0.75f);
    EXPECT_TRUE(near(drawn, {64, 128, 191})) << str(drawn);
    EXPECT_EQ(puglSwapBuffers(view), PUGL_SUCCESS);
    EXPECT_EQ(puglLeaveContext(view), PUGL_SUCCESS);
    XSync(static_cast<Display*>(puglGetNativeWorld(world)), False);
    const Rgb shown = windowPixel(test, child, 200, 150);
    EXPECT_TRUE(near(shown, {64, 128, 191})) << str(shown);

    // An expose comes from the update, once, inside the context, and is swapped afterwards.
    const int exposesBefore = recorder.count(PUGL_EXPOSE);
    puglObscureView(view);
    puglObscureView(view);
    puglUpdate(world, 0);
    EXPECT_EQ(recorder.count(PUGL_EXPOSE), exposesBefore + 1);
    EXPECT_TRUE(report.exposeHadContext);
    const PuglExposeEvent expose = recorder.ofType(PUGL_EXPOSE).back().expose;
    EXPECT_EQ(expose.width, 400);
    EXPECT_EQ(expose.height, 300);
    XSync(static_cast<Display*>(puglGetNativeWorld(world)), False);
    const Rgb green = windowPixel(test, child, 200, 150);
    EXPECT_TRUE(near(green, {0, 255, 0})) << str(green);
}

// Where the OpenGL has pixel formats whose swap copies (Mesa's has), the view gets one and says so: a
// frame drawn after a swap starts from the one swapped, so a frame that draws nothing shows the last
// one again (an exchanging swap would show the one before it). Before realizing, and headless, the
// back buffer is never said to be kept.
TEST_F(X11, ASwapThatCopiesLeavesTheBackBufferAsItWasDrawn) {
    world = puglNewWorld(PUGL_MODULE, PUGL_WORLD_THREADS);
    ASSERT_NE(world, nullptr);
    PuglView* unrealized = puglNewView(world);
    EXPECT_FALSE(puglGetBackBufferKept(unrealized));
    puglFreeView(unrealized);
    PuglView* view = embed(recorder, parent, 400, 300);
    ASSERT_NE(view, nullptr);
    if (!puglGetBackBufferKept(view)) GTEST_SKIP() << "this OpenGL offers no copying swap";
    GladGLContext* gl = puglGetGladContext(view);
    ASSERT_EQ(puglEnterContext(view), PUGL_SUCCESS);
    clearAndReadBack(gl, 400, 300, 1.0f, 0.0f, 0.0f);
    ASSERT_EQ(puglSwapBuffers(view), PUGL_SUCCESS);
    clearAndReadBack(gl, 400, 300, 0.0f, 0.0f, 1.0f);
    ASSERT_EQ(puglSwapBuffers(view), PUGL_SUCCESS);
    // A frame that draws nothing.
    ASSERT_EQ(puglSwapBuffers(view), PUGL_SUCCESS);
    EXPECT_EQ(puglLeaveContext(view), PUGL_SUCCESS);
    XSync(static_cast<Display*>(puglGetNativeWorld(world)), False);
    const Window child = puglGetNativeView(view);
    EXPECT_TRUE(near(windowPixel(test, child, 200, 150), {0, 0, 255})) << "kept from the frame before";
}

TEST_F(X11, FollowsTheParentsSizeAndConfiguresWhenResized) {
    world = puglNewWorld(PUGL_MODULE, PUGL_WORLD_THREADS);
    ASSERT_NE(world, nullptr);
    PuglView* view = embed(recorder, parent, 400, 300);
    ASSERT_NE(view, nullptr);
    const Window child = puglGetNativeView(view);

    // The host resizes its window: the view learns the new size from the server's notification.
    XResizeWindow(test, parent, 640, 480);
    XSync(test, False);
    ASSERT_TRUE(pumpUntil(world, [&] { return puglGetParentSize(view).width == 640; }));
    EXPECT_EQ(puglGetParentSize(view).height, 480);

    // The view follows: its size is reported at once and configured when the server has done it.
    ASSERT_EQ(puglSetSizeHint(view, PUGL_CURRENT_SIZE, 640, 480), PUGL_SUCCESS);
    EXPECT_EQ(puglGetSizeHint(view, PUGL_CURRENT_SIZE).width, 640);
    EXPECT_EQ(puglGetSizeHint(view, PUGL_CURRENT_SIZE).height, 480);
    const auto configured = [&] {
        const auto all = recorder.ofType(PUGL_CONFIGURE);
        return !all.empty() && all.back().configure.width == 640 && all.back().configure.height == 480;
    };
    ASSERT_TRUE(pumpUntil(world, configured));
    EXPECT_EQ(attributesOf(child).width, 640);
    EXPECT_EQ(attributesOf(child).height, 480);
    const auto exposes = recorder.ofType(PUGL_EXPOSE);
    ASSERT_FALSE(exposes.empty());
    EXPECT_EQ(exposes.back().expose.width, 640);
    EXPECT_EQ(exposes.back().expose.height, 480);

    ASSERT_EQ(puglSetPositionHint(view, PUGL_CURRENT_POSITION, 10, 20), PUGL_SUCCESS);
    ASSERT_TRUE(pumpUntil(world, [&] { return recorder.ofType(PUGL_CONFIGURE).back().configure.x == 10; }));
    EXPECT_EQ(recorder.ofType(PUGL_CONFIGURE).back().configure.y, 20);
    EXPECT_EQ(attributesOf(child).x, 10);
}

TEST_F(X11, TranslatesButtonsWheelPointerKeysAndTextSentByAnotherClient) {
    world = puglNewWorld(PUGL_MODULE, PUGL_WORLD_THREADS);
    ASSERT_NE(world, nullptr);
    PuglView* view = embed(recorder, parent, 400, 300);
    ASSERT_NE(view, nullptr);
    const Window child = puglGetNativeView(view);
    const KeyCode eacute = mapSpareKey(XK_eacute);
    const KeyCode euro = mapSpareKey(0x010020AC); // by its Unicode symbol
    const KeyCode blank = spareKey();
    ASSERT_NE(eacute, 0);
    ASSERT_NE(euro, 0);
    ASSERT_NE(blank, 0);
    recorder.events.clear();

    const long buttons = ButtonPressMask | ButtonReleaseMask;
    send(child, buttonEvent(ButtonPress, 1, 10, 20, child), buttons);
    send(child, buttonEvent(ButtonRelease, 3, 11, 21, child), buttons);
    send(child, buttonEvent(ButtonPress, 2, 0, 0, child), buttons);
    for (unsigned wheel = 4; wheel <= 7; ++wheel) {
        send(child, buttonEvent(ButtonPress, wheel, 30, 40, child), buttons);
        send(child, buttonEvent(ButtonRelease, wheel, 30, 40, child), buttons);
    }
    XEvent motion{};
    motion.xmotion.type = MotionNotify;
    motion.xmotion.x = 50;
    motion.xmotion.y = 60;
    motion.xmotion.state = ShiftMask;
    send(child, motion, PointerMotionMask);
    XEvent leave{};
    leave.xcrossing.type = LeaveNotify;
    leave.xcrossing.mode = NotifyNormal;
    leave.xcrossing.detail = NotifyAncestor;
    send(child, leave, LeaveWindowMask);

    const KeyCode a = XKeysymToKeycode(test, XK_a), z = XKeysymToKeycode(test, XK_z);
    const KeyCode escape = XKeysymToKeycode(test, XK_Escape),
                  backspace = XKeysymToKeycode(test, XK_BackSpace);
    const long keys = KeyPressMask | KeyReleaseMask;
    send(child, keyEvent(KeyPress, a, 0, child), keys);
    send(child, keyEvent(KeyRelease, a, 0, child), keys);
    send(child, keyEvent(KeyPress, a, ShiftMask, child), keys);
    send(child, keyEvent(KeyPress, z, ControlMask, child), keys);
    send(child, keyEvent(KeyPress, escape, 0, child), keys);
    send(child, keyEvent(KeyPress, backspace, 0, child), keys);
    send(child, keyEvent(KeyPress, eacute, 0, child), keys);
    send(child, keyEvent(KeyPress, euro, 0, child), keys);
    send(child, keyEvent(KeyPress, blank, Mod5Mask, child), keys);

    const std::vector<PuglEventType> expected = {
        PUGL_BUTTON_PRESS, PUGL_BUTTON_RELEASE, PUGL_BUTTON_PRESS, PUGL_SCROLL,      PUGL_SCROLL,
        PUGL_SCROLL,       PUGL_SCROLL,         PUGL_MOTION,       PUGL_POINTER_OUT, PUGL_KEY_PRESS,
        PUGL_TEXT,         PUGL_KEY_RELEASE,    PUGL_KEY_PRESS,    PUGL_TEXT,        PUGL_KEY_PRESS,
        PUGL_KEY_PRESS,    PUGL_KEY_PRESS,      PUGL_KEY_PRESS,    PUGL_TEXT,        PUGL_KEY_PRESS,
        PUGL_TEXT,         PUGL_KEY_PRESS};
    // Only the input matters here, not the exposes that the server sends when it likes.
    const auto dropExposes = [&] {
        std::erase_if(recorder.events, [](const PuglEvent& ev) { return ev.type == PUGL_EXPOSE; });
    };
    ASSERT_TRUE(pumpUntil(world, [&] {
        dropExposes();
        return recorder.events.size() >= expected.size();
    }));
    puglUpdate(world, 0.05);
    dropExposes();
    ASSERT_EQ(recorder.types(), expected);
    const auto& e = recorder.events;
    for (const PuglEvent& event : e)
        EXPECT_TRUE(event.any.flags & PUGL_IS_SEND_EVENT);

    EXPECT_EQ(e[0].button.button, 0u); // left
    EXPECT_EQ(e[0].button.x, 10);
    EXPECT_EQ(e[0].button.y, 20);
    EXPECT_EQ(e[1].button.button, 1u); // right
    EXPECT_EQ(e[1].button.x, 11);
    EXPECT_EQ(e[2].button.button, 2u); // middle
    const double dx[] = {0, 0, -1, 1}, dy[] = {1, -1, 0, 0};
    const PuglScrollDirection directions[] = {PUGL_SCROLL_UP, PUGL_SCROLL_DOWN, PUGL_SCROLL_LEFT,
                                              PUGL_SCROLL_RIGHT};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e[3 + i].scroll.dx, dx[i]);
        EXPECT_EQ(e[3 + i].scroll.dy, dy[i]);
        EXPECT_EQ(e[3 + i].scroll.direction, directions[i]);
        EXPECT_EQ(e[3 + i].scroll.x, 30);
    }
    EXPECT_EQ(e[7].motion.x, 50);
    EXPECT_EQ(e[7].motion.y, 60);
    EXPECT_EQ(e[7].motion.state, static_cast<PuglMods>(PUGL_MOD_SHIFT));

    EXPECT_EQ(e[9].key.key, static_cast<uint32_t>('a'));
    EXPECT_EQ(e[9].key.keycode, a);
    EXPECT_EQ(e[9].key.x, 5);
    EXPECT_STREQ(e[10].text.string, "a");
    EXPECT_EQ(e[10].text.character, static_cast<uint32_t>('a'));
    EXPECT_EQ(e[11].key.key, static_cast<uint32_t>('a'));
    // Shift selects the capital for the text; the key stays the unshifted symbol.
    EXPECT_EQ(e[12].key.key, static_cast<uint32_t>('a'));
    EXPECT_EQ(e[12].key.state, static_cast<PuglMods>(PUGL_MOD_SHIFT));
    EXPECT_STREQ(e[13].text.string, "A");
    // Ctrl+Z, Escape and Backspace type nothing.
    EXPECT_EQ(e[14].key.key, static_cast<uint32_t>('z'));
    EXPECT_EQ(e[14].key.state, static_cast<PuglMods>(PUGL_MOD_CTRL));
    // The event as the server sent it: the first symbol of the key, the native state.
    EXPECT_EQ(e[12].key.symbol, static_cast<uint32_t>(XK_a));
    EXPECT_EQ(e[12].key.nativeState, static_cast<uint32_t>(ShiftMask));
    EXPECT_EQ(e[14].key.symbol, static_cast<uint32_t>(XK_z));
    EXPECT_EQ(e[14].key.nativeState, static_cast<uint32_t>(ControlMask));
    EXPECT_EQ(e[15].key.key, static_cast<uint32_t>(PUGL_KEY_ESCAPE));
    EXPECT_EQ(e[16].key.key, static_cast<uint32_t>(PUGL_KEY_BACKSPACE));
    // Characters beyond ASCII arrive as UTF-8.
    EXPECT_EQ(e[17].key.key, 0xE9u);
    EXPECT_STREQ(e[18].text.string, "\xC3\xA9");
    EXPECT_EQ(e[18].text.character, 0xE9u);
    EXPECT_STREQ(e[20].text.string, "\xE2\x82\xAC");
    // A key without any symbol: no key value, no symbol, the state as it came.
    EXPECT_EQ(e[21].key.keycode, blank);
    EXPECT_EQ(e[21].key.key, 0u);
    EXPECT_EQ(e[21].key.symbol, 0u);
    EXPECT_EQ(e[21].key.nativeState, static_cast<uint32_t>(Mod5Mask));
}

using FakeKey = int (*)(Display*, unsigned, int, unsigned long);
using FakeButton = int (*)(Display*, unsigned, int, unsigned long);
using FakeMotion = int (*)(Display*, int, int, int, unsigned long);

TEST_F(X11, TakesTheFocusAndReceivesRealInputWithServerTimes) {
    // Real input comes from the server's test extension, when its client library is there.
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!xtst) GTEST_SKIP() << "libXtst.so.6 is not installed";
    const auto fakeKey = reinterpret_cast<FakeKey>(dlsym(xtst, "XTestFakeKeyEvent"));
    const auto fakeButton = reinterpret_cast<FakeButton>(dlsym(xtst, "XTestFakeButtonEvent"));
    const auto fakeMotion = reinterpret_cast<FakeMotion>(dlsym(xtst, "XTestFakeMotionEvent"));
    ASSERT_TRUE(fakeKey && fakeButton && fakeMotion);

    world = puglNewWorld(PUGL_MODULE, PUGL_WORLD_THREADS);
    ASSERT_NE(world, nullptr);
    PuglView* view = embed(recorder, parent, 400, 300);
    ASSERT_NE(view, nullptr);
    const Window child = puglGetNativeView(view);

    ASSERT_EQ(puglGrabFocus(view), PUGL_SUCCESS);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(test, &focus, &revert);
    EXPECT_EQ(focus, child);
    ASSERT_TRUE(pumpUntil(world, [&] { return recorder.count(PUGL_FOCUS_IN) > 0; }));

    const double before = puglGetTime(world);
    fakeMotion(test, DefaultScreen(test), 100, 50, 0);
    fakeButton(test, 1, True, 0);
    fakeButton(test, 1, False, 0);
    const KeyCode a = XKeysymToKeycode(test, XK_a);
    fakeKey(test, a, True, 0);
    fakeKey(test, a, False, 0);
    fakeMotion(test, DefaultScreen(test), 1000, 900, 0); // outside the host's window
    XSync(test, False);
    ASSERT_TRUE(pumpUntil(world, [&] { return recorder.count(PUGL_POINTER_OUT) > 0; }));
    const double after = puglGetTime(world);

    const auto presses = recorder.ofType(PUGL_BUTTON_PRESS);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].button.button, 0u);
    EXPECT_EQ(presses[0].button.x, 100);
    EXPECT_EQ(presses[0].button.y, 50);
    EXPECT_FALSE(presses[0].any.flags & PUGL_IS_SEND_EVENT);
    const auto texts = recorder.ofType(PUGL_TEXT);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_STREQ(texts[0].text.string, "a");
    EXPECT_GE(recorder.count(PUGL_POINTER_IN), 1);
    EXPECT_GE(recorder.count(PUGL_MOTION), 1);
    ASSERT_EQ(recorder.count(PUGL_KEY_RELEASE), 1);

    // Server times on the world's clock, in order.
    const PuglEvent release = recorder.ofType(PUGL_KEY_RELEASE)[0];
    EXPECT_GE(presses[0].button.time, before - 0.5);
    EXPECT_LE(release.key.time, after + 0.5);
    EXPECT_LE(presses[0].button.time, release.key.time);
    // The library stays loaded: it left its extension's hooks in the test's connection.
}

TEST_F(X11, RecordsErrorsOnItsConnectionAndPassesOthersToThePreviousHandler) {
    sForeignErrors = 0;
    const XErrorHandler original = XSetErrorHandler(countForeignError);

    world = puglNewWorld(PUGL_MODULE, PUGL_WORLD_THREADS);
    ASSERT_NE(world, nullptr);
    // A parent that does not exist: the server refuses, the realization fails, nothing ends.
    PuglView* view = makeView(world, recorder, 0x3FFFFF1, 400, 300);
    EXPECT_EQ(puglRealize(view), PUGL_REALIZE_FAILED);
    EXPECT_GT(puglTestGetXErrorCount(world), 0u);
    EXPECT_EQ(recorder.count(PUGL_REALIZE), 0);
    EXPECT_EQ(puglGetNativeView(view), 0u);
    EXPECT_EQ(sForeignErrors, 0);

    // An error on another connection reaches the handler that was there before.
    XMapWindow(test, 0x3FFFFF2);
    XSync(test, False);
    EXPECT_EQ(sForeignErrors, 1);

    // The view still works with a real parent.
    puglSetParent(view, parent);
    EXPECT_EQ(puglRealize(view), PUGL_SUCCESS);

    // With the last world gone, the handler from before is Xlib's again.
    puglFreeWorld(world);
    world = nullptr;
    EXPECT_EQ(XSetErrorHandler(original), countForeignError);
}

TEST_F(X11, ALostConnectionEndsTheLoopNotTheProcess) {
    world = puglNewWorld(PUGL_MODULE, PUGL_WORLD_THREADS);
    ASSERT_NE(world, nullptr);
    PuglView* view = embed(recorder, parent, 400, 300);
    ASSERT_NE(view, nullptr);

    // Another client has the server close our connection.
    XKillClient(test, puglGetNativeView(view));
    XSync(test, False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    PuglStatus st = PUGL_SUCCESS;
    while (st == PUGL_SUCCESS && std::chrono::steady_clock::now() < deadline)
        st = puglUpdate(world, 0.01);
    EXPECT_EQ(st, PUGL_BACKEND_FAILED);
    EXPECT_EQ(puglUpdate(world, 0.01), PUGL_BACKEND_FAILED);
    EXPECT_EQ(puglEnterContext(view), PUGL_FAILURE);

    // Freeing everything is still safe, and the other connection is unharmed.
    puglFreeWorld(world);
    world = nullptr;
    EXPECT_EQ(attributesOf(parent).width, 400);
}

TEST_F(X11, OutlivesTheHostDestroyingItsWindowFirst) {
    world = puglNewWorld(PUGL_MODULE, PUGL_WORLD_THREADS);
    ASSERT_NE(world, nullptr);
    PuglView* view = embed(recorder, parent, 400, 300);
    ASSERT_NE(view, nullptr);

    XDestroyWindow(test, parent);
    XSync(test, False);
    ASSERT_TRUE(pumpUntil(world, [&] { return puglGetNativeView(view) == 0; }));
    ASSERT_TRUE(pumpUntil(world, [&] { return puglGetParentSize(view).width == 0; }));
    EXPECT_FALSE(puglGetVisible(view));
    EXPECT_EQ(puglEnterContext(view), PUGL_FAILURE);
    EXPECT_EQ(puglGrabFocus(view), PUGL_FAILURE);

    recorder.events.clear();
    EXPECT_EQ(puglUnrealize(view), PUGL_SUCCESS);
    EXPECT_EQ(recorder.types(), std::vector<PuglEventType>{PUGL_UNREALIZE});
    EXPECT_EQ(puglUpdate(world, 0), PUGL_SUCCESS);
}

TEST_F(X11, ClosingLeavesNoConnectionThreadOrWindowBehind) {
    const auto cycle = [&] {
        world = puglNewWorld(PUGL_MODULE, PUGL_WORLD_THREADS);
        ASSERT_NE(world, nullptr);
        Recorder recorder;
        PuglView* view = embed(recorder, parent, 400, 300);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(puglEnterContext(view), PUGL_SUCCESS);
        clearAndReadBack(puglGetGladContext(view), 400, 300, 1, 0, 0);
        puglSwapBuffers(view);
        puglLeaveContext(view);
        puglUpdate(world, 0.01);
        puglFreeView(view);
        puglFreeWorld(world);
        world = nullptr;
    };
    // The first cycle loads the GL driver, which keeps some state for the process.
    cycle();
    const int files = countEntries("/proc/self/fd"), threads = countEntries("/proc/self/task");
    cycle();
    cycle();
    EXPECT_EQ(countEntries("/proc/self/fd"), files);
    EXPECT_EQ(countEntries("/proc/self/task"), threads);
    EXPECT_TRUE(childrenOf(parent).empty());
}

TEST_F(X11, TwoEditorsOnTwoThreadsDrawWithTheirOwnConnectionsAndTables) {
    const Window parents[2] = {parent, makeParent(200, 100)};
    const float colours[2][3] = {{1, 0, 0}, {0, 0, 1}};
    std::atomic<int> realized{0};
    GladGLContext* tables[2] = {};
    void* displays[2] = {};
    int mismatches[2] = {0, 0};
    bool ok[2] = {false, false};

    const auto editor = [&](int k) {
        PuglWorld* own = puglNewWorld(PUGL_MODULE, PUGL_WORLD_THREADS);
        if (!own) return;
        Recorder recorder;
        PuglView* view = makeView(own, recorder, parents[k], k ? 200 : 400, k ? 100 : 300);
        if (puglRealize(view) == PUGL_SUCCESS && puglShow(view, PUGL_SHOW_PASSIVE) == PUGL_SUCCESS) {
            tables[k] = puglGetGladContext(view);
            displays[k] = puglGetNativeWorld(own);
            ++realized;
            // Both draw at the same time: wait for the other one.
            while (realized.load() < 2)
                puglUpdate(own, 0.001);
            for (int frame = 0; frame < 60; ++frame) {
                if (puglEnterContext(view) != PUGL_SUCCESS) break;
                const float* c = colours[k];
                const Rgb got = clearAndReadBack(tables[k], k ? 200 : 400, k ? 100 : 300, c[0], c[1], c[2]);
                mismatches[k] += !near(got, {int(c[0] * 255), int(c[1] * 255), int(c[2] * 255)});
                puglSwapBuffers(view);
                puglLeaveContext(view);
                puglUpdate(own, 0);
            }
            ok[k] = true;
        } else {
            ++realized;
        }
        puglFreeWorld(own);
    };
    std::thread first(editor, 0), second(editor, 1);
    first.join();
    second.join();

    ASSERT_TRUE(ok[0] && ok[1]);
    EXPECT_NE(tables[0], tables[1]);
    EXPECT_NE(displays[0], displays[1]);
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);
    EXPECT_TRUE(childrenOf(parents[0]).empty());
    EXPECT_TRUE(childrenOf(parents[1]).empty());
}
