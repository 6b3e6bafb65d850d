// The Win32 backend of the window layer, under Wine on a private Xvfb: a child view in a window of the
// test (standing for the host's), the translation of the messages a user's input makes into the
// layer's events, text from UTF-16 units (surrogate pairs included) as UTF-8, the size hints and the
// parent's size, the wait of puglUpdate and its wake, the keyboard focus, the window class of the
// module shared by its views and unregistered with the last, and a view whose window the host
// destroyed. The world is the test thread's own, as it is the editor thread's in the plug-in.
#include <glad/gl.h>

#include <windows.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pugl/pugl.h"
#include "platform/pugl/pugl_internal.h"
#include "platform/pugl/pugl_testing.h"
#include "pugl_test_support.h"

using pugl_test::Recorder;

namespace {

LRESULT CALLBACK hostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// A top-level window of the test at (x, y) without a frame: the host's window.
HWND makeHostWindow(int x, int y, int width, int height) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &hostProcedure;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PuglTestHost";
    ::RegisterClassExW(&wc);
    const HWND window =
        ::CreateWindowExW(0, L"PuglTestHost", L"host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y, width,
                          height, nullptr, nullptr, wc.hInstance, nullptr);
    ::SetForegroundWindow(window);
    return window;
}

std::wstring classOf(HWND window) {
    wchar_t name[256] = {};
    ::GetClassNameW(window, name, 256);
    return name;
}

bool classRegistered(const std::wstring& name) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    return ::GetClassInfoExW(::GetModuleHandleW(nullptr), name.c_str(), &wc) != 0;
}

class Win32View : public ::testing::Test {
protected:
    void SetUp() override {
        host = makeHostWindow(0, 0, 640, 480);
        ASSERT_NE(host, nullptr);
        world = puglNewWorld(PUGL_MODULE, PUGL_WORLD_THREADS);
        ASSERT_NE(world, nullptr);
        puglSetWorldString(world, PUGL_CLASS_NAME, "PuglTest");
    }
    void TearDown() override {
        puglFreeWorld(world);
        if (::IsWindow(host)) ::DestroyWindow(host);
    }

    PuglView* makeView(Recorder& into) {
        return pugl_test::makeView(world, into, reinterpret_cast<PuglNativeView>(host), 320, 200);
    }
    HWND windowOf(PuglView* view) { return reinterpret_cast<HWND>(puglGetNativeView(view)); }

    // Runs the world until `done` or a minute (generous for a loaded machine; spent only on a failure).
    template <class Done>
    bool updateUntil(Done done) {
        const auto start = std::chrono::steady_clock::now();
        while (!done()) {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) return false;
            puglUpdate(world, 0.01);
        }
        return true;
    }

    HWND host = nullptr;
    PuglWorld* world = nullptr;
};

TEST(Win32Keys, Utf16UnitsMakeCharacters) {
    struct Case {
        std::vector<wchar_t> units;
        std::vector<uint32_t> characters;
    };
    const Case cases[] = {
        {{L'a'}, {'a'}},
        {{0x00E9}, {0xE9}},
        {{0xD83D, 0xDE00}, {0, 0x1F600}},            // a pair: nothing, then the character
        {{0xDE00}, {0}},                             // a low half alone is dropped
        {{0xD83D, L'x'}, {0, 'x'}},                  // a high half that is not completed is dropped
        {{0xD83D, 0xD834, 0xDD1E}, {0, 0, 0x1D11E}}, // a new high half replaces the first
    };
    for (const Case& c : cases) {
        wchar_t pending = 0;
        std::vector<uint32_t> got;
        for (wchar_t unit : c.units)
            got.push_back(pugl_detail::takeUtf16Unit(unit, pending));
        EXPECT_EQ(got, c.characters);
        EXPECT_EQ(pending, 0) << "nothing waits after a whole character";
    }
}

TEST(Win32Keys, VirtualKeysGiveTheKeyValuesOfTheLayer) {
    struct Case {
        unsigned virtualKey;
        bool extended;
        uint32_t key;
    };
    const unsigned leftShiftScan = ::MapVirtualKeyW(VK_LSHIFT, MAPVK_VK_TO_VSC);
    const unsigned rightShiftScan = ::MapVirtualKeyW(VK_RSHIFT, MAPVK_VK_TO_VSC);
    const Case cases[] = {
        {'A', false, 'a'},
        {'Z', false, 'z'},
        {'7', false, '7'},
        {VK_SPACE, false, ' '},
        {VK_F1, false, PUGL_KEY_F1},
        {VK_F12, false, PUGL_KEY_F12},
        {VK_RETURN, false, PUGL_KEY_ENTER},
        {VK_RETURN, true, PUGL_KEY_ENTER}, // main and keypad Enter
        {VK_BACK, false, PUGL_KEY_BACKSPACE},
        {VK_ESCAPE, false, PUGL_KEY_ESCAPE},
        {VK_DELETE, true, PUGL_KEY_DELETE},
        {VK_LEFT, true, PUGL_KEY_LEFT},
        {VK_HOME, false, PUGL_KEY_HOME}, // the keypad's 7 with Num Lock off
        {VK_CONTROL, false, PUGL_KEY_CTRL_L},
        {VK_CONTROL, true, PUGL_KEY_CTRL_R},
        {VK_MENU, false, PUGL_KEY_ALT_L},
        {VK_MENU, true, PUGL_KEY_ALT_R},
        {VK_NUMPAD4, false, '4'},
        {VK_ADD, false, '+'},
        {VK_DIVIDE, true, '/'},
        {VK_APPS, true, PUGL_KEY_MENU},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pugl_detail::virtualKeyToKey(c.virtualKey, c.extended, 0), c.key)
            << "virtual key " << c.virtualKey;
    EXPECT_EQ(pugl_detail::virtualKeyToKey(VK_SHIFT, false, leftShiftScan),
              static_cast<uint32_t>(PUGL_KEY_SHIFT_L));
    EXPECT_EQ(pugl_detail::virtualKeyToKey(VK_SHIFT, false, rightShiftScan),
              static_cast<uint32_t>(PUGL_KEY_SHIFT_R));
}

TEST_F(Win32View, AChildViewOfTheHostsWindowWithAContextOfItsOwn) {
    Recorder recorder;
    PuglView* view = makeView(recorder);
    ASSERT_EQ(puglRealize(view), PUGL_SUCCESS);
    const HWND window = windowOf(view);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(::GetParent(window), host);
    EXPECT_TRUE(::GetWindowLongW(window, GWL_STYLE) & WS_CHILD);
    EXPECT_TRUE(::GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_NOPARENTNOTIFY)
        << "no message to the host's thread";
    EXPECT_FALSE(puglGetVisible(view)) << "realized unmapped";
    ASSERT_GE(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events[0].type, PUGL_REALIZE);
    EXPECT_EQ(recorder.events[1].type, PUGL_CONFIGURE);
    EXPECT_EQ(recorder.events[1].configure.width, 320);
    EXPECT_EQ(recorder.events[1].configure.height, 200);
    ASSERT_NE(puglGetGladContext(view), nullptr) << "the view's own function table";
    EXPECT_NE(puglGetGladContext(view)->GetString, nullptr);
    // The editor draws only what changed where a swap keeps the back buffer: that is what the window's
    // pixel format says, a double-buffered format whose swap copies.
    PIXELFORMATDESCRIPTOR format{};
    const HDC dc = ::GetDC(window);
    ASSERT_NE(::DescribePixelFormat(dc, ::GetPixelFormat(dc), sizeof format, &format), 0);
    ::ReleaseDC(window, dc);
    EXPECT_EQ(puglGetBackBufferKept(view),
              (format.dwFlags & PFD_DOUBLEBUFFER) != 0 && (format.dwFlags & PFD_SWAP_COPY) != 0);
    EXPECT_EQ(puglGetNativeWorld(world), ::GetModuleHandleW(nullptr)) << "the module of the class";

    // The class: the world's name and the module's address.
    std::wstring expected = L"PuglTest_";
    const auto address = reinterpret_cast<std::uintptr_t>(::GetModuleHandleW(nullptr));
    for (int shift = 60; shift >= 0; shift -= 4)
        expected += L"0123456789ABCDEF"[(address >> shift) & 0xF];
    EXPECT_EQ(classOf(window), expected);

    ASSERT_EQ(puglShow(view, PUGL_SHOW_PASSIVE), PUGL_SUCCESS);
    EXPECT_TRUE(puglGetVisible(view));
    EXPECT_TRUE(updateUntil([&] { return recorder.count(PUGL_EXPOSE) > 0; })) << "shown: one expose";

    // Sizes: the view's, set at once; the parent's client area.
    ASSERT_EQ(puglSetSizeHint(view, PUGL_CURRENT_SIZE, 400, 250), PUGL_SUCCESS);
    RECT client{};
    ::GetClientRect(window, &client);
    EXPECT_EQ(client.right, 400);
    EXPECT_EQ(client.bottom, 250);
    EXPECT_EQ(puglGetSizeHint(view, PUGL_CURRENT_SIZE).width, 400);
    EXPECT_EQ(puglGetParentSize(view).width, 640);
    EXPECT_EQ(puglGetParentSize(view).height, 480);

    puglUnrealize(view);
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ(recorder.events.back().type, PUGL_UNREALIZE);
    EXPECT_FALSE(classRegistered(expected)) << "unregistered with its last window";
}

TEST_F(Win32View, MessagesBecomeTheLayersEvents) {
    Recorder recorder;
    PuglView* view = makeView(recorder);
    ASSERT_EQ(puglRealize(view), PUGL_SUCCESS);
    puglShow(view, PUGL_SHOW_PASSIVE);
    const HWND window = windowOf(view);
    puglUpdate(world, 0);
    recorder.events.clear();

    ::PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(10, 20));
    ::PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(11, 21));
    ::PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(12, 22));
    ::PostMessageW(window, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(1, 2));
    ::PostMessageW(window, WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON2), MAKELPARAM(1, 2));
    POINT screen{30, 40};
    ::ClientToScreen(window, &screen);
    ::PostMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
    ::PostMessageW(window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA / 2)),
                   MAKELPARAM(screen.x, screen.y));
    const LPARAM f5 = (0x3Fl << 16) | 1;
    ::PostMessageW(window, WM_KEYDOWN, VK_F5, f5);
    ::PostMessageW(window, WM_KEYUP, VK_RIGHT, (0x4Dl << 16) | (1l << 24) | 0xC0000001l);
    // Text: a pair of UTF-16 units, a control character (nothing), a plain one.
    ::PostMessageW(window, WM_CHAR, 0xD83D, 1);
    ::PostMessageW(window, WM_CHAR, 0xDE00, 1);
    ::PostMessageW(window, WM_CHAR, 0x08, 1);
    ::PostMessageW(window, WM_CHAR, L'\u00E9', 1);
    ::PostMessageW(window, WM_MOUSELEAVE, 0, 0);
    EXPECT_TRUE(updateUntil([&] { return recorder.count(PUGL_POINTER_OUT) > 0; }));

    const auto& e = recorder.events;
    // Up to the leaving (the system may report the pointer's real place afterwards).
    std::vector<PuglEventType> types;
    for (const PuglEvent& event : e) {
        if (event.type == PUGL_EXPOSE || event.type == PUGL_CONFIGURE) continue;
        types.push_back(event.type);
        if (event.type == PUGL_POINTER_OUT) break;
    }
    const std::vector<PuglEventType> expected = {
        PUGL_POINTER_IN,   PUGL_MOTION, PUGL_BUTTON_PRESS, PUGL_BUTTON_RELEASE, PUGL_BUTTON_PRESS,
        PUGL_BUTTON_PRESS, PUGL_SCROLL, PUGL_SCROLL,       PUGL_KEY_PRESS,      PUGL_KEY_RELEASE,
        PUGL_TEXT,         PUGL_TEXT,   PUGL_POINTER_OUT};
    EXPECT_EQ(types, expected);
    const auto nth = [&](PuglEventType type, int n) -> const PuglEvent& {
        for (const PuglEvent& event : e)
            if (event.type == type && n-- == 0) return event;
        static const PuglEvent none{};
        return none;
    };
    EXPECT_EQ(nth(PUGL_MOTION, 0).motion.x, 10);
    EXPECT_EQ(nth(PUGL_MOTION, 0).motion.y, 20);
    EXPECT_EQ(nth(PUGL_BUTTON_PRESS, 0).button.button, 0u);
    EXPECT_EQ(nth(PUGL_BUTTON_PRESS, 0).button.x, 11);
    EXPECT_EQ(nth(PUGL_BUTTON_RELEASE, 0).button.y, 22);
    EXPECT_EQ(nth(PUGL_BUTTON_PRESS, 1).button.button, 1u) << "right";
    EXPECT_EQ(nth(PUGL_BUTTON_PRESS, 2).button.button, 4u) << "the second extra button";
    const PuglScrollEvent& up = nth(PUGL_SCROLL, 0).scroll;
    EXPECT_EQ(up.direction, PUGL_SCROLL_UP);
    EXPECT_DOUBLE_EQ(up.dy, 1.0) << "one notch away from the user";
    EXPECT_EQ(up.x, 30) << "in the view, not on the screen";
    EXPECT_EQ(up.y, 40);
    EXPECT_EQ(nth(PUGL_SCROLL, 1).scroll.direction, PUGL_SCROLL_DOWN);
    EXPECT_DOUBLE_EQ(nth(PUGL_SCROLL, 1).scroll.dy, -0.5);
    const PuglKeyEvent& press = nth(PUGL_KEY_PRESS, 0).key;
    EXPECT_EQ(press.key, static_cast<uint32_t>(PUGL_KEY_F5));
    EXPECT_EQ(press.keycode, 0x3Fu) << "the scan code";
    EXPECT_EQ(press.symbol, static_cast<uint32_t>(VK_F5)) << "the virtual key, to hand on";
    EXPECT_EQ(press.nativeState, static_cast<uint32_t>(f5)) << "the message's own lParam";
    const PuglKeyEvent& release = nth(PUGL_KEY_RELEASE, 0).key;
    EXPECT_EQ(release.key, static_cast<uint32_t>(PUGL_KEY_RIGHT));
    EXPECT_EQ(release.keycode, 0x14Du) << "the scan code with the extended bit";
    EXPECT_EQ(nth(PUGL_TEXT, 0).text.character, 0x1F600u);
    EXPECT_STREQ(nth(PUGL_TEXT, 0).text.string, "\xF0\x9F\x98\x80");
    EXPECT_EQ(nth(PUGL_TEXT, 1).text.character, 0xE9u);
    EXPECT_STREQ(nth(PUGL_TEXT, 1).text.string, "\xC3\xA9");
    puglFreeView(view);
}

TEST_F(Win32View, FocusObscuringAndTheWaitOfUpdate) {
    Recorder recorder;
    PuglView* view = makeView(recorder);
    ASSERT_EQ(puglRealize(view), PUGL_SUCCESS);
    puglShow(view, PUGL_SHOW_PASSIVE);
    puglUpdate(world, 0);

    ASSERT_EQ(puglGrabFocus(view), PUGL_SUCCESS);
    EXPECT_EQ(::GetFocus(), windowOf(view));
    EXPECT_TRUE(updateUntil([&] { return recorder.count(PUGL_FOCUS_IN) > 0; }));

    const int exposes = recorder.count(PUGL_EXPOSE);
    puglObscureView(view);
    puglUpdate(world, 0);
    EXPECT_EQ(recorder.count(PUGL_EXPOSE), exposes + 1) << "one expose at the end of the update";

    // A wait without limit ends with an event pushed from another thread.
    PuglEvent close{};
    close.any = {PUGL_CLOSE, 0};
    std::thread pusher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        puglTestPushEvent(view, &close);
    });
    EXPECT_EQ(puglUpdate(world, -1.0), PUGL_SUCCESS);
    pusher.join();
    EXPECT_EQ(recorder.count(PUGL_CLOSE), 1);

    // The view's going gives the keyboard back to its parent.
    puglUnrealize(view);
    EXPECT_EQ(::GetFocus(), host);
    puglFreeView(view);
}

TEST_F(Win32View, ViewsShareTheClassUntilTheLastGoesAndOneTheHostDestroyedIsForgotten) {
    Recorder first, second;
    PuglView* a = makeView(first);
    PuglView* b = makeView(second);
    ASSERT_EQ(puglRealize(a), PUGL_SUCCESS);
    ASSERT_EQ(puglRealize(b), PUGL_SUCCESS);
    const std::wstring name = classOf(windowOf(a));
    EXPECT_EQ(classOf(windowOf(b)), name);
    puglUnrealize(a);
    EXPECT_TRUE(classRegistered(name)) << "the other view still uses it";
    EXPECT_NE(windowOf(b), nullptr);

    // The host destroys its window with the view inside.
    ::DestroyWindow(host);
    EXPECT_EQ(puglGetNativeView(b), 0u) << "the view's window went with it";
    EXPECT_NE(puglEnterContext(b), PUGL_SUCCESS);
    EXPECT_EQ(puglGetParentSize(b).width, 0);
    puglUnrealize(b);
    EXPECT_FALSE(classRegistered(name));
    puglFreeView(a);
    puglFreeView(b);
}

TEST_F(Win32View, AParentThatIsNoWindowIsRefused) {
    Recorder recorder;
    const HWND gone = makeHostWindow(0, 0, 10, 10);
    ::DestroyWindow(gone);
    PuglView* view = pugl_test::makeView(world, recorder, reinterpret_cast<PuglNativeView>(gone), 320, 200);
    EXPECT_EQ(puglRealize(view), PUGL_REALIZE_FAILED);
    EXPECT_EQ(recorder.count(PUGL_REALIZE), 0);
    puglFreeView(view);
}

} // namespace
