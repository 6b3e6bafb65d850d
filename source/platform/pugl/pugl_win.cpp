// The Win32 side of worlds and views: the window class of this module, the child window in the host's
// window, the translation of its messages into the layer's events, and the message loop of the thread
// that owns the world.
//
// Every window of a view belongs to the thread that realized it; the host's threads never touch it.
// The window sends nothing to its parent when it is made or destroyed (WS_EX_NOPARENTNOTIFY), so that
// the host's thread, which owns the parent, is not needed for either.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/window_class_win.h"
#include "platform/pugl/pugl_internal.h"
#include "platform/pugl/pugl_testing.h"
#include "platform/pugl/pugl_utf8.h"

namespace pugl_detail {

namespace {

// Converts UTF-8 to UTF-16 in two passes: the first call only measures, the second fills a string
// of exactly that length. Empty input, or input the system cannot convert, gives an empty string.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

// ---------------------------------------------------------------------------------------------------
// The window class: this module's (platform/os/window_class_win.h), named after the world's class name
// and the module's address.

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// With an empty world class name and a module at 0x7FF612340000, a 64-bit build gives
// "Pugl_00007FF612340000". Two modules with the same class name therefore register distinct
// classes.
std::wstring classNameFor(const PuglWorld* world) {
    std::wstring name = widen(world->className);
    if (name.empty()) name = L"Pugl";
    name += L'_';
    const auto address = reinterpret_cast<std::uintptr_t>(world->module);
    // The shift starts at 60 on a 64-bit build and falls by 4 to 0. Each step appends one hex
    // digit, most significant first, leading zeros included.
    for (int shift = static_cast<int>(sizeof address * 8) - 4; shift >= 0; shift -= 4)
        name += L"0123456789ABCDEF"[(address >> shift) & 0xF];
    return name;
}

// ---------------------------------------------------------------------------------------------------
// Messages into events

// Seconds on the world's clock for a message time stamp (milliseconds since the system started, 32
// bits that wrap after 49 days).
double eventTime(PuglWorld* world) {
    // The first call fixes the offset between the message clock and the world clock. Later calls
    // extend the 32-bit stamp to 64 bits, so times keep rising across the wrap.
    const auto stamp = static_cast<uint32_t>(::GetMessageTime());
    const double now = worldTime(world);
    if (!world->timeBaseSet) {
        world->timeBaseSet = true;
        world->lastMessageTime = stamp;
        world->messageTimeOffset = now - static_cast<double>(stamp) / 1000.0;
    } else {
        // With last 4294967040 (0xFFFFFF00) and stamp 256 (0x100), the unsigned difference 512
        // fits in int32, so lastMessageTime becomes 4294967552. A stamp earlier than the last
        // gives a negative delta, and time steps back by that much.
        const auto delta = static_cast<int32_t>(stamp - static_cast<uint32_t>(world->lastMessageTime));
        world->lastMessageTime += static_cast<uint64_t>(static_cast<int64_t>(delta));
    }
    // The extended stamp in seconds plus the offset fixed on the first call.
    return static_cast<double>(static_cast<int64_t>(world->lastMessageTime)) / 1000.0 +
           world->messageTimeOffset;
}

// The pointer of the message being handled, in the window and on the screen.
struct PointerPlace {
    // x and y are client coordinates; xRoot and yRoot are screen coordinates.
    double x, y, xRoot, yRoot;
};

PointerPlace placeFromScreen(HWND window, POINT screen) {
    POINT client = screen;
    ::ScreenToClient(window, &client);
    return {static_cast<double>(client.x), static_cast<double>(client.y), static_cast<double>(screen.x),
            static_cast<double>(screen.y)};
}

PointerPlace placeFromClient(HWND window, LPARAM lParam) {
    // Coordinates are signed 16-bit values, so 0xFFF6 becomes -10 (left of or above the origin)
    // instead of 65526.
    POINT client{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    POINT screen = client;
    ::ClientToScreen(window, &screen);
    return {static_cast<double>(client.x), static_cast<double>(client.y), static_cast<double>(screen.x),
            static_cast<double>(screen.y)};
}

PointerPlace messagePlace(HWND window) {
    const DWORD pos = ::GetMessagePos();
    // GetMessagePos gives the cursor's screen position when the current message was posted, not
    // where it is now.
    return placeFromScreen(window, POINT{static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))});
}

void handleKey(PuglView* view, UINT message, WPARAM wParam, LPARAM lParam) {
    PuglWorld* world = view->world;
    const bool press = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    // Bits 16 to 23 of lParam are the scan code; bit 24 marks an extended key.
    const auto scan = static_cast<unsigned>((lParam >> 16) & 0xFF);
    const bool extended = ((lParam >> 24) & 1) != 0;
    const PointerPlace place = messagePlace(view->window);
    PuglEvent event{};
    PuglKeyEvent& key = event.key;
    key.type = press ? PUGL_KEY_PRESS : PUGL_KEY_RELEASE;
    key.time = eventTime(world);
    key.x = place.x;
    key.y = place.y;
    key.xRoot = place.xRoot;
    key.yRoot = place.yRoot;
    key.state = keyboardModifiers();
    // A scan code of 0x1D with the extended bit gives 0x11D, so extended keys never collide with
    // plain ones.
    key.keycode = scan | (extended ? 0x100u : 0u);
    key.key = virtualKeyToKey(static_cast<unsigned>(wParam), extended, scan);
    key.symbol = static_cast<uint32_t>(wParam);
    key.nativeState = static_cast<uint32_t>(lParam);
    key.nativeTime = static_cast<uint32_t>(::GetMessageTime());
    dispatch(view, event);
}

void handleCharacter(PuglView* view, WPARAM wParam, LPARAM lParam) {
    // view->highSurrogate carries state between successive WM_CHAR messages. systemUnrealize
    // resets it to 0.
    const uint32_t cp = takeUtf16Unit(static_cast<wchar_t>(wParam), view->highSurrogate);
    // Control characters (Ctrl with a letter, Backspace, Enter, Escape) type nothing.
    if (cp < 32 || cp == 127) return;
    const PointerPlace place = messagePlace(view->window);
    PuglEvent event{};
    PuglTextEvent& text = event.text;
    text.type = PUGL_TEXT;
    text.time = eventTime(view->world);
    text.x = place.x;
    text.y = place.y;
    text.xRoot = place.xRoot;
    text.yRoot = place.yRoot;
    text.state = keyboardModifiers();
    // Built the same way as the keycode in handleKey.
    text.keycode = static_cast<uint32_t>((lParam >> 16) & 0xFF) | (((lParam >> 24) & 1) ? 0x100u : 0u);
    text.character = cp;
    // When encodeUtf8 produces no bytes, no text event is sent.
    if (encodeUtf8(cp, text.string) == 0) return;
    dispatch(view, event);
}

void dispatchButton(PuglView* view, bool press, uint32_t button, LPARAM lParam) {
    // Button messages carry client coordinates in lParam.
    const PointerPlace place = placeFromClient(view->window, lParam);
    PuglEvent event{};
    PuglButtonEvent& b = event.button;
    b.type = press ? PUGL_BUTTON_PRESS : PUGL_BUTTON_RELEASE;
    b.time = eventTime(view->world);
    b.x = place.x;
    b.y = place.y;
    b.xRoot = place.xRoot;
    b.yRoot = place.yRoot;
    b.state = keyboardModifiers();
    b.button = button;
    dispatch(view, event);
}

void dispatchCrossing(PuglView* view, PuglEventType type, const PointerPlace& place) {
    PuglEvent event{};
    event.crossing = {type,
                      0,
                      eventTime(view->world),
                      place.x,
                      place.y,
                      place.xRoot,
                      place.yRoot,
                      keyboardModifiers(),
                      PUGL_CROSSING_NORMAL};
    dispatch(view, event);
}

void handleMotion(PuglView* view, LPARAM lParam) {
    const PointerPlace place = placeFromClient(view->window, lParam);
    // The first motion after the pointer enters asks for WM_MOUSELEAVE through TrackMouseEvent and
    // sends POINTER_IN before the motion itself.
    if (!view->pointerTracked) {
        TRACKMOUSEEVENT track{};
        track.cbSize = sizeof track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = view->window;
        view->pointerTracked = ::TrackMouseEvent(&track) != 0;
        dispatchCrossing(view, PUGL_POINTER_IN, place);
        // The POINTER_IN handler may free or unrealize the view; the motion event is then dropped.
        if (!viewExists(view->world, view) || !view->realized) return;
    }
    PuglEvent event{};
    event.motion = {PUGL_MOTION, 0,           eventTime(view->world), place.x, place.y,
                    place.xRoot, place.yRoot, keyboardModifiers()};
    dispatch(view, event);
}

void handleWheel(PuglView* view, bool horizontal, WPARAM wParam, LPARAM lParam) {
    // One notch is WHEEL_DELTA; the position comes in screen coordinates.
    const double notches = static_cast<double>(GET_WHEEL_DELTA_WPARAM(wParam)) / WHEEL_DELTA;
    // Wheel messages carry screen coordinates in lParam, unlike the other pointer messages. A
    // delta of -240 gives -2 notches: vertical becomes SCROLL_DOWN with dy -2, horizontal becomes
    // SCROLL_LEFT with dx -2.
    const PointerPlace place = placeFromScreen(
        view->window, POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
    PuglEvent event{};
    PuglScrollEvent& scroll = event.scroll;
    scroll.type = PUGL_SCROLL;
    scroll.time = eventTime(view->world);
    scroll.x = place.x;
    scroll.y = place.y;
    scroll.xRoot = place.xRoot;
    scroll.yRoot = place.yRoot;
    scroll.state = keyboardModifiers();
    if (horizontal) {
        scroll.direction = notches < 0 ? PUGL_SCROLL_LEFT : PUGL_SCROLL_RIGHT;
        scroll.dx = notches;
    } else {
        scroll.direction = notches < 0 ? PUGL_SCROLL_DOWN : PUGL_SCROLL_UP;
        scroll.dy = notches;
    }
    dispatch(view, event);
}

// Windows 10 1803 and later; older headers lack the name.
constexpr DWORD kHighResolutionTimer = 0x00000002;

// The wParam bits of mouse messages that mark a held button. Capture is released only when none
// remain.
constexpr WPARAM kAnyButton = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_XBUTTON1 | MK_XBUTTON2;

// The window procedure of every view (the class has CS_OWNDC: the OpenGL context keeps its device
// context); the view rides in the window's user data from the window's
// first message to its last.
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The view given as CreateWindowExW's last argument is stored in the window's user data, and
    // view->window is set. Messages that arrive before this find user data 0 and get the default
    // handling.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* view = static_cast<PuglView*>(create->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
        if (view) view->window = window;
    }
    auto* view = reinterpret_cast<PuglView*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Also catches a window the view no longer owns, for example after systemUnrealize has cleared
    // view->window.
    if (view == nullptr || view->window != window) return ::DefWindowProcW(window, message, wParam, lParam);

    PuglEvent event{};
    switch (message) {
    case WM_ERASEBKGND:
        return 1; // the context draws every pixel
    // BeginPaint and EndPaint validate the region, so Windows stops sending WM_PAINT. The drawing
    // itself waits for systemUpdate through pendingExpose.
    case WM_PAINT: {
        PAINTSTRUCT paint;
        ::BeginPaint(window, &paint);
        ::EndPaint(window, &paint);
        view->pendingExpose = true;
        return 0;
    }
    case WM_SHOWWINDOW:
        view->mapped = wParam != 0;
        if (wParam) view->pendingExpose = true;
        break;
    case WM_SIZE: {
        // WM_SIZE carries the client area's width and height.
        const auto width = static_cast<PuglSpan>(LOWORD(lParam));
        const auto height = static_cast<PuglSpan>(HIWORD(lParam));
        if (width != view->currentSize.width || height != view->currentSize.height)
            view->pendingExpose = true;
        view->currentSize = {width, height};
        // WM_SIZE and WM_MOVE also arrive inside CreateWindowExW, before realized is set. Those
        // only record the geometry; systemRealize sends the first configure itself.
        if (view->realized) dispatchConfigure(view);
        return 0;
    }
    case WM_MOVE:
        // The signed cast keeps negative positions, for example on a monitor left of the main one.
        view->currentX = static_cast<short>(LOWORD(lParam));
        view->currentY = static_cast<short>(HIWORD(lParam));
        if (view->realized) dispatchConfigure(view);
        return 0;
    case WM_CLOSE:
        event.any = {PUGL_CLOSE, 0};
        dispatch(view, event);
        return 0; // the view decides
    case WM_DESTROY:
        // systemUnrealize and a failed systemRealize set destroying before they call
        // DestroyWindow. Any other destruction comes from the parent's, and windowGone makes later
        // calls fail without touching the handle.
        if (!view->destroying) {
            // Destroyed with the host's window: the view only forgets it.
            view->windowGone = true;
            view->mapped = false;
        }
        return 0;
    case WM_NCDESTROY:
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        break;
    case WM_GETDLGCODE:
        return DLGC_WANTALLKEYS; // a host's dialog keeps none of the view's keys
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // Focus changes become FOCUS_IN or FOCUS_OUT; returning 0 keeps them from the default
        // handling.
        event.focus = {message == WM_SETFOCUS ? PUGL_FOCUS_IN : PUGL_FOCUS_OUT, 0, PUGL_CROSSING_NORMAL};
        dispatch(view, event);
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
        // The editor hands on what it does not use; the default handling (the host's menu) would act a
        // second time.
        handleKey(view, message, wParam, lParam);
        return 0;
    case WM_CHAR:
        handleCharacter(view, wParam, lParam);
        return 0;
    case WM_SYSCHAR:
    case WM_SYSDEADCHAR:
        return 0; // Alt with a key types nothing
    case WM_MOUSEMOVE:
        handleMotion(view, lParam);
        return 0;
    case WM_MOUSELEAVE:
        // Tracking ends with the leave, so the next WM_MOUSEMOVE asks for tracking again and sends
        // POINTER_IN again.
        view->pointerTracked = false;
        dispatchCrossing(view, PUGL_POINTER_OUT, messagePlace(window));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_XBUTTONUP: {
        const bool press = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN ||
                           message == WM_MBUTTONDOWN || message == WM_XBUTTONDOWN;
        // Left is 0, right 1 and middle 2. GET_XBUTTON_WPARAM gives 1 or 2, so the X buttons
        // become 3 and 4.
        uint32_t button = 0;
        if (message == WM_RBUTTONDOWN || message == WM_RBUTTONUP) button = 1;
        if (message == WM_MBUTTONDOWN || message == WM_MBUTTONUP) button = 2;
        if (message == WM_XBUTTONDOWN || message == WM_XBUTTONUP) button = 2u + GET_XBUTTON_WPARAM(wParam);
        // The window keeps the pointer while a button is held, also outside it.
        if (press)
            ::SetCapture(window);
        else if ((wParam & kAnyButton) == 0 && ::GetCapture() == window)
            ::ReleaseCapture();
        dispatchButton(view, press, button, lParam);
        return message == WM_XBUTTONDOWN || message == WM_XBUTTONUP ? TRUE : 0;
    }
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        handleWheel(view, message == WM_MOUSEHWHEEL, wParam, lParam);
        return 0;
    default:
        break;
    }
    // Messages not handled above, and WM_SHOWWINDOW and WM_NCDESTROY after their bookkeeping, get
    // the default handling.
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// world->injected is read under injectMutex, the lock it is guarded by.
bool waitingInjected(PuglWorld* world) {
    std::lock_guard<std::mutex> lock(world->injectMutex);
    return !world->injected.empty();
}

// Waits until a message or the wake signal arrives, or `timeout` seconds pass (negative: no limit).
void waitForMessages(PuglWorld* world, double timeout) {
    // The wake event is always waited for. The timer is added, making count 2, only when it could
    // be armed.
    HANDLE handles[2] = {world->wakeEvent, world->waitTimer};
    DWORD count = 1;
    DWORD ms = INFINITE;
    if (timeout >= 0 && world->waitTimer != nullptr) {
        LARGE_INTEGER due{};
        // A negative due time is relative: 0.0025 s gives -25000. A timeout below 100 ns rounds to
        // 0 and becomes -1, the shortest relative wait.
        due.QuadPart = -static_cast<LONGLONG>(timeout * 1e7); // relative, in 100 ns
        if (due.QuadPart == 0) due.QuadPart = -1;
        if (::SetWaitableTimer(world->waitTimer, &due, 0, nullptr, nullptr, FALSE)) count = 2;
    }
    // Without the timer, milliseconds are rounded up: 0.0025 s gives 3 ms, not 2.
    if (count == 1 && timeout >= 0) ms = static_cast<DWORD>(timeout * 1000.0 + 0.999);
    ::MsgWaitForMultipleObjectsEx(count, handles, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    // The timer is disarmed after every wait; the next wait arms it afresh.
    if (count == 2) ::CancelWaitableTimer(world->waitTimer);
}

// pendingExpose is cleared before dispatch, so a handler that asks for another redraw keeps it for
// the next update. The handler may free or unrealize the view, so the swap and leave happen only
// when it is still realized.
void dispatchExpose(PuglView* view) {
    view->pendingExpose = false;
    if (glContextEnter(view) != PUGL_SUCCESS) return;
    PuglEvent event{};
    // The expose always covers the whole client area.
    event.expose = {PUGL_EXPOSE, 0, 0, 0, view->currentSize.width, view->currentSize.height};
    dispatch(view, event);
    if (!viewExists(view->world, view) || !view->realized) return;
    glContextSwap(view);
    glContextLeave(view);
}

bool isVisibleStyle(HWND window) {
    return (::GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0;
}

// The outer size of a top-level window whose client area is width x height.
SIZE outerSize(HWND window, int width, int height) {
    // A child window's outer size is its client size. A top-level window's rectangle grows by its
    // frame, as given by its current styles.
    RECT rect{0, 0, width, height};
    if (window != nullptr && (::GetWindowLongW(window, GWL_STYLE) & WS_CHILD) == 0)
        ::AdjustWindowRectEx(&rect, static_cast<DWORD>(::GetWindowLongW(window, GWL_STYLE)), FALSE,
                             static_cast<DWORD>(::GetWindowLongW(window, GWL_EXSTYLE)));
    return {rect.right - rect.left, rect.bottom - rect.top};
}

} // namespace

// ---------------------------------------------------------------------------------------------------

PuglStatus systemOpenWorld(PuglWorld* world) {
    // The world needs the module: it names the window class and is the instance windows are
    // created with.
    world->module = platform::moduleInstance();
    if (world->module == nullptr) return PUGL_FAILURE;
    // A timer of high resolution where the system has one, else an ordinary one.
    world->waitTimer = ::CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
    if (world->waitTimer == nullptr)
        world->waitTimer = ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    if (HDC screen = ::GetDC(nullptr)) {
        const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
        ::ReleaseDC(nullptr, screen);
        // 96 dpi gives a scale of 1.0 and 144 gives 1.5. When the screen's DC cannot be had,
        // scaleFactor keeps its earlier value.
        world->scaleFactor = dpi > 0 ? dpi / 96.0 : 1.0;
    }
    return PUGL_SUCCESS;
}

void systemCloseWorld(PuglWorld* world) {
    // Closes the timer only if one was created; the handle is cleared after.
    if (world->waitTimer != nullptr) ::CloseHandle(world->waitTimer);
    world->waitTimer = nullptr;
}

void* systemNativeWorld(PuglWorld* world) {
    return world->module;
}

// The parent is checked, the class acquired, then the window, its DC and the GL context are
// created in turn. Each failure undoes what was done before it. On success REALIZE is dispatched
// with the context current, then a configure.
PuglStatus systemRealize(PuglView* view) {
    PuglWorld* world = view->world;
    const HWND parent = reinterpret_cast<HWND>(view->parent);
    if (parent != nullptr && !::IsWindow(parent)) return PUGL_REALIZE_FAILED;

    std::wstring className = classNameFor(world);
    // Each successful acquire is matched by releaseWindowClass, on the failure paths below or in
    // systemUnrealize.
    if (!platform::acquireWindowClass(className, &windowProc, CS_OWNDC)) return PUGL_REALIZE_FAILED;

    const DWORD style =
        parent ? (WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS) : (WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
    const DWORD exStyle = parent ? WS_EX_NOPARENTNOTIFY : 0;
    RECT rect{0, 0, view->currentSize.width, view->currentSize.height};
    // For a top-level window the rectangle grows from the client size to the outer size.
    if (!parent) ::AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    // Reset before creation because WM_DESTROY reads these flags, even for a window destroyed
    // during creation.
    view->windowGone = false;
    view->destroying = false;
    const std::wstring title = widen(world->className);
    // The view travels as lpCreateParams to WM_NCCREATE in windowProc.
    const HWND window = ::CreateWindowExW(exStyle, className.c_str(), title.c_str(), style, view->currentX,
                                          view->currentY, rect.right - rect.left, rect.bottom - rect.top,
                                          parent, nullptr, world->module, view);
    if (window == nullptr) {
        view->window = nullptr;
        platform::releaseWindowClass(className);
        return PUGL_REALIZE_FAILED;
    }
    view->window = window;
    view->windowClass = std::move(className);
    // CS_OWNDC keeps this DC valid for the window's whole life, so it is kept and used by the
    // context.
    view->dc = ::GetDC(window);

    const PuglStatus contextStatus = view->dc != nullptr ? glContextCreate(view) : PUGL_CREATE_CONTEXT_FAILED;
    // destroying is set before DestroyWindow, so WM_DESTROY does not mark the window as gone with
    // its host.
    if (contextStatus != PUGL_SUCCESS) {
        glContextDestroy(view);
        view->destroying = true;
        ::DestroyWindow(window);
        platform::releaseWindowClass(view->windowClass);
        view->window = nullptr;
        view->dc = nullptr;
        view->windowClass.clear();
        return contextStatus;
    }

    // Set before REALIZE, so the handlers see a realized view.
    view->realized = true;
    view->mapped = isVisibleStyle(window);
    view->pendingExpose = false;
    PuglEvent event{};
    event.any = {PUGL_REALIZE, 0};
    // The handler may unrealize the view, which already leaves the context; leave and configure
    // follow only if it is still realized.
    const bool entered = glContextEnter(view) == PUGL_SUCCESS;
    dispatch(view, event);
    if (entered && view->realized) glContextLeave(view);
    if (view->realized) dispatchConfigure(view);
    return PUGL_SUCCESS;
}

// UNREALIZE is dispatched with the context current. The context is deleted before the window it
// draws in, then the window is destroyed. Every per-window field is reset, so the view can be
// realized again.
void systemUnrealize(PuglView* view) {
    PuglEvent event{};
    event.any = {PUGL_UNREALIZE, 0};
    const bool entered = glContextEnter(view) == PUGL_SUCCESS;
    dispatch(view, event);
    if (entered) glContextLeave(view);
    glContextDestroy(view);
    const HWND window = view->window;
    // A window already destroyed with the host's window is not touched; only the view's state is
    // reset.
    if (!view->windowGone && ::IsWindow(window)) {
        // The keyboard focus goes back to the parent, as it would on X.
        const HWND parent = reinterpret_cast<HWND>(view->parent);
        if (::GetFocus() == window && parent != nullptr && ::IsWindow(parent)) ::SetFocus(parent);
        if (::GetCapture() == window) ::ReleaseCapture();
        view->destroying = true;
        ::DestroyWindow(window);
    }
    platform::releaseWindowClass(view->windowClass);
    view->windowClass.clear();
    view->window = nullptr;
    view->dc = nullptr;
    view->windowGone = false;
    view->destroying = false;
    view->pointerTracked = false;
    view->highSurrogate = 0;
    view->realized = false;
    view->mapped = false;
    view->pendingExpose = false;
}

// PASSIVE shows without activating. The other commands also bring the window to the top of its
// siblings, still without activating, and FORCE_RAISE then takes the keyboard focus.
PuglStatus systemShow(PuglView* view, PuglShowCommand command) {
    if (view->windowGone) return PUGL_FAILURE;
    if (command == PUGL_SHOW_PASSIVE) {
        ::ShowWindow(view->window, SW_SHOWNA);
    } else {
        ::ShowWindow(view->window, SW_SHOW);
        ::SetWindowPos(view->window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    view->mapped = true;
    view->pendingExpose = true;
    if (command == PUGL_SHOW_FORCE_RAISE) return systemGrabFocus(view);
    return PUGL_SUCCESS;
}

PuglStatus systemHide(PuglView* view) {
    if (view->windowGone) return PUGL_FAILURE;
    ::ShowWindow(view->window, SW_HIDE);
    view->mapped = false;
    return PUGL_SUCCESS;
}

PuglStatus systemSetSize(PuglView* view, PuglSpan width, PuglSpan height) {
    if (view->windowGone) return PUGL_FAILURE;
    // The requested size is the client area; outerSize adds the frame for top-level windows.
    const SIZE outer = outerSize(view->window, width, height);
    if (!::SetWindowPos(view->window, nullptr, 0, 0, outer.cx, outer.cy,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE))
        return PUGL_FAILURE;
    // Only a real change asks for a redraw. currentSize is set here as well as in WM_SIZE.
    if (view->currentSize.width != width || view->currentSize.height != height) view->pendingExpose = true;
    view->currentSize = {width, height};
    return PUGL_SUCCESS;
}

PuglStatus systemSetPosition(PuglView* view, int x, int y) {
    if (view->windowGone) return PUGL_FAILURE;
    if (!::SetWindowPos(view->window, nullptr, x, y, 0, 0,
                        SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE))
        return PUGL_FAILURE;
    view->currentX = x;
    view->currentY = y;
    return PUGL_SUCCESS;
}

PuglStatus systemGrabFocus(PuglView* view) {
    if (view->windowGone) return PUGL_FAILURE;
    ::SetFocus(view->window);
    // SetFocus can fail, so the result comes from GetFocus.
    return ::GetFocus() == view->window ? PUGL_SUCCESS : PUGL_FAILURE;
}

PuglNativeView systemNativeView(const PuglView* view) {
    // 0 once the window has gone with its host.
    return view->windowGone ? 0 : reinterpret_cast<PuglNativeView>(view->window);
}

PuglArea systemParentSize(const PuglView* view) {
    const HWND parent = reinterpret_cast<HWND>(view->parent);
    RECT client{};
    // No parent or a failed query gives 0 x 0. Each side is clamped to 0..65535, so a width of
    // 70000 becomes 65535.
    if (!::IsWindow(parent) || !::GetClientRect(parent, &client)) return {0, 0};
    const auto clampSpan = [](LONG v) { return static_cast<PuglSpan>(std::clamp<LONG>(v, 0, 65535)); };
    return {clampSpan(client.right - client.left), clampSpan(client.bottom - client.top)};
}

// A timeout of 0, or injected work already waiting, skips the wait. The wake signal is then
// drained and injected work dispatched, all queued messages are pumped, and pending exposes are
// drawn last.
PuglStatus systemUpdate(PuglWorld* world, double timeout) {
    if (timeout != 0 && !waitingInjected(world)) waitForMessages(world, timeout);
    // The signal is reset before the injected work is dispatched, so a signal raised during
    // dispatch stays set for the next wait.
    drainWake(world);
    dispatchInjected(world);
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // The thread belongs to the editor: nobody asks it to quit by message.
        if (message.message == WM_QUIT) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    // A copy: handlers may free views.
    const std::vector<PuglView*> views = world->views;
    // Only views still in the world, realized, shown and with a live window are drawn.
    for (PuglView* view : views)
        if (viewExists(world, view) && view->realized && view->pendingExpose && view->mapped &&
            !view->windowGone)
            dispatchExpose(view);
    return PUGL_SUCCESS;
}

// These forward to the WGL backend.
PuglStatus systemEnterContext(PuglView* view) {
    return glContextEnter(view);
}

PuglStatus systemLeaveContext(PuglView* view) {
    return glContextLeave(view);
}

PuglStatus systemSwapBuffers(PuglView* view) {
    return glContextSwap(view);
}

GladGLContext* systemGlTable(PuglView* view) {
    return glContextTable(view);
}

bool systemBackBufferKept(const PuglView* view) {
    return glContextBackBufferKept(view);
}

} // namespace pugl_detail

// Always 0 here: there are no X errors to count on Windows.
unsigned puglTestGetXErrorCount(const PuglWorld*) {
    return 0;
}
