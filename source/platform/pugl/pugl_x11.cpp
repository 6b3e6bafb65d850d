// The X11 side of worlds and views: the connection, the child window, its input method context, and the
// translation of X events into the layer's events.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/pugl/pugl_internal.h"
#include "platform/pugl/pugl_keys.h"
#include "platform/pugl/pugl_testing.h"

namespace pugl_detail {

namespace {

// Makes the process-wide XInitThreads call happen at most once, however many worlds ask for
// threads.
std::once_flag sInitThreads;

// The event mask of every view window; when the view has an input context, systemRealize widens it
// with the events the input method asks to filter.
constexpr long kWindowEvents = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                               ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                               LeaveWindowMask | FocusChangeMask;

// Xft.dpi from the server's resource string ("Xft.dpi:\t192" gives 2.0); 1.0 when it is absent.
double readScaleFactor(Display* display) {
    // The resource string is a sequence of "name:\tvalue" lines; each line start is compared with
    // the key and the value is parsed after it. For example, "Xft.dpi:\t144" gives 144 / 96 = 1.5.
    const char* resources = XResourceManagerString(display);
    if (!resources) return 1.0;
    static const char kKey[] = "Xft.dpi:";
    for (const char* line = resources; line && *line;) {
        if (std::strncmp(line, kKey, sizeof kKey - 1) == 0) {
            const double dpi = std::strtod(line + sizeof kKey - 1, nullptr);
            // A zero, negative or unparsable value yields 1.0 rather than a zero scale.
            return dpi > 0 ? dpi / 96.0 : 1.0;
        }
        // Moves past the next newline, so only line starts are compared; a missing newline ends
        // the loop.
        line = std::strchr(line, '\n');
        if (line) ++line;
    }
    return 1.0;
}

// Seconds on the world's clock for an X time stamp. Synthetic events carry whatever their sender put
// there, so they get the time they are read at.
double eventTime(PuglWorld* world, Time time, bool synthetic) {
    // Server stamps are milliseconds on the server's own clock, so the first one fixes an offset
    // to the world clock. For example, stamp 1000 read at now = 5.0 sets the offset to 4.0, and a
    // later stamp 1500 then gives 1.5 + 4.0 = 5.5.
    const double now = worldTime(world);
    if (synthetic || time == CurrentTime) return now;
    const auto stamp = static_cast<uint32_t>(time);
    if (!world->timeBaseSet) {
        world->timeBaseSet = true;
        world->lastServerTime = stamp;
        world->serverTimeOffset = now - static_cast<double>(stamp) / 1000.0;
    } else {
        // The difference to the last stamp, modulo 2^32: the 49-day wrap disappears.
        const auto delta = static_cast<int32_t>(stamp - static_cast<uint32_t>(world->lastServerTime));
        // Wrap example: last 4294967000, new stamp 200; the uint32 difference is 496, so
        // lastServerTime becomes 4294967496 and keeps growing past 2^32 instead of jumping back.
        world->lastServerTime += static_cast<uint64_t>(static_cast<int64_t>(delta));
    }
    return static_cast<double>(static_cast<int64_t>(world->lastServerTime)) / 1000.0 +
           world->serverTimeOffset;
}

// Fixed mapping: Mod1 is taken as Alt, Mod4 as Super and Mod2 as Num Lock, whatever the server's
// modifier map says.
PuglMods translateModifiers(unsigned state) {
    PuglMods mods = 0;
    if (state & ShiftMask) mods |= PUGL_MOD_SHIFT;
    if (state & ControlMask) mods |= PUGL_MOD_CTRL;
    if (state & Mod1Mask) mods |= PUGL_MOD_ALT;
    if (state & Mod4Mask) mods |= PUGL_MOD_SUPER;
    if (state & Mod2Mask) mods |= PUGL_MOD_NUM_LOCK;
    if (state & LockMask) mods |= PUGL_MOD_CAPS_LOCK;
    return mods;
}

// NotifyNormal and NotifyWhileGrabbed both become a normal crossing.
PuglCrossingMode crossingMode(int mode) {
    if (mode == NotifyGrab) return PUGL_CROSSING_GRAB;
    if (mode == NotifyUngrab) return PUGL_CROSSING_UNGRAB;
    return PUGL_CROSSING_NORMAL;
}

PuglEventFlags eventFlags(const XAnyEvent& any) {
    return any.send_event ? static_cast<PuglEventFlags>(PUGL_IS_SEND_EVENT) : 0u;
}

// Only realized views match, so events for a window of a view being torn down fall through to the
// parent check.
PuglView* findView(PuglWorld* world, Window window) {
    for (PuglView* view : world->views)
        if (view->realized && view->window == window) return view;
    return nullptr;
}

// Whether another realized view of the world lives in `parent` too (and needs its notifications).
bool parentShared(const PuglView* view) {
    for (const PuglView* other : view->world->views)
        if (other != view && other->realized && other->parent == view->parent) return true;
    return false;
}

// Turns a key press into one text event per printable code point, taken from the input context
// when the view has one and from the key symbol otherwise.
void dispatchText(PuglView* view, const XKeyEvent& xkey, const PuglKeyEvent& key) {
    char buffer[64];
    int length = 0;
    KeySym sym = NoSymbol;
    XKeyEvent copy = xkey;
    if (view->ic) {
        Status status = 0;
        // One byte is kept back from the buffer; only XLookupChars and XLookupBoth carry text, and
        // any other status (for example a symbol-only lookup) means no text.
        length = Xutf8LookupString(view->ic, &copy, buffer, sizeof buffer - 1, &sym, &status);
        if (status != XLookupChars && status != XLookupBoth) length = 0;
    } else {
        // Without an input method: the character of the symbol that the modifiers select.
        char latin1[8];
        XLookupString(&copy, latin1, sizeof latin1, &sym, nullptr);
        char utf8[8];
        // The modifier-selected symbol is converted to a single code point and written as UTF-8
        // into the shared buffer.
        length = static_cast<int>(encodeUtf8(keysymToUnicode(sym), utf8));
        std::memcpy(buffer, utf8, static_cast<size_t>(length));
    }
    if (length <= 0) return;
    const auto size = static_cast<size_t>(length);
    for (size_t pos = 0; pos < size;) {
        const uint32_t cp = decodeUtf8(buffer, size, pos);
        // Control characters such as Tab, Return, Escape and Delete produce no text event;
        // decodeUtf8 has already moved pos on.
        if (cp < 32 || cp == 127) continue;
        PuglEvent event{};
        PuglTextEvent& text = event.text;
        text.type = PUGL_TEXT;
        // Each text event copies the time, position, modifiers and keycode of the key event that
        // caused it.
        text.flags = key.flags;
        text.time = key.time;
        text.x = key.x;
        text.y = key.y;
        text.xRoot = key.xRoot;
        text.yRoot = key.yRoot;
        text.state = key.state;
        text.keycode = key.keycode;
        text.character = cp;
        encodeUtf8(cp, text.string);
        dispatch(view, event);
        // A handler may destroy or unrealize the view; the remaining characters are dropped in
        // that case.
        if (!viewExists(view->world, view) || !view->realized) return;
    }
}

void handleKey(PuglView* view, XKeyEvent& xkey) {
    PuglWorld* world = view->world;
    const bool press = xkey.type == KeyPress;
    PuglEvent event{};
    PuglKeyEvent& key = event.key;
    key.type = press ? PUGL_KEY_PRESS : PUGL_KEY_RELEASE;
    key.flags = xkey.send_event ? static_cast<PuglEventFlags>(PUGL_IS_SEND_EVENT) : 0u;
    key.time = eventTime(world, xkey.time, xkey.send_event);
    key.x = xkey.x;
    key.y = xkey.y;
    key.xRoot = xkey.x_root;
    key.yRoot = xkey.y_root;
    key.state = translateModifiers(xkey.state);
    key.keycode = xkey.keycode;
    // Index 0 gives the symbol of the key without Shift or other modifiers, which is what
    // key.symbol reports.
    KeySym sym = XLookupKeysym(&xkey, 0);
    key.symbol = static_cast<uint32_t>(sym);
    key.nativeState = xkey.state;
    key.nativeTime = static_cast<uint32_t>(xkey.time);
    // Only keypad keys take the modifier-selected symbol for key.key, so keypad 1 becomes End when
    // Num Lock is off.
    if (IsKeypadKey(sym)) {
        // The keypad's meaning depends on Num Lock: take the symbol the modifiers select.
        char ignored[8];
        KeySym selected = NoSymbol;
        XKeyEvent copy = xkey;
        XLookupString(&copy, ignored, sizeof ignored, &selected, nullptr);
        if (selected != NoSymbol) sym = selected;
    }
    key.key = keysymToKey(sym);
    // The text events take their fields from this copy of the key event.
    const PuglKeyEvent keyCopy = key;
    dispatch(view, event);
    // Shortcuts (Ctrl held) type nothing.
    if (press && !(xkey.state & ControlMask) && viewExists(world, view) && view->realized)
        dispatchText(view, xkey, keyCopy);
}

void handleButton(PuglView* view, const XButtonEvent& xbutton) {
    PuglWorld* world = view->world;
    const unsigned number = xbutton.button;
    PuglEvent event{};
    const double time = eventTime(world, xbutton.time, xbutton.send_event);
    const PuglMods state = translateModifiers(xbutton.state);
    const PuglEventFlags flags = xbutton.send_event ? static_cast<PuglEventFlags>(PUGL_IS_SEND_EVENT) : 0u;
    // Buttons 4 to 7 are wheel notches: 4 and 5 vertical, 6 and 7 horizontal. Each press is one
    // step of magnitude 1, and releases are dropped.
    if (number >= 4 && number <= 7) {
        if (xbutton.type != ButtonPress) return; // a wheel notch is its press
        PuglScrollEvent& scroll = event.scroll;
        scroll.type = PUGL_SCROLL;
        scroll.flags = flags;
        scroll.time = time;
        scroll.x = xbutton.x;
        scroll.y = xbutton.y;
        scroll.xRoot = xbutton.x_root;
        scroll.yRoot = xbutton.y_root;
        scroll.state = state;
        switch (number) {
        case 4:
            scroll.direction = PUGL_SCROLL_UP, scroll.dy = 1.0;
            break;
        case 5:
            scroll.direction = PUGL_SCROLL_DOWN, scroll.dy = -1.0;
            break;
        case 6:
            scroll.direction = PUGL_SCROLL_LEFT, scroll.dx = -1.0;
            break;
        default:
            scroll.direction = PUGL_SCROLL_RIGHT, scroll.dx = 1.0;
            break;
        }
        dispatch(view, event);
        return;
    }
    PuglButtonEvent& button = event.button;
    button.type = xbutton.type == ButtonPress ? PUGL_BUTTON_PRESS : PUGL_BUTTON_RELEASE;
    button.flags = flags;
    button.time = time;
    button.x = xbutton.x;
    button.y = xbutton.y;
    button.xRoot = xbutton.x_root;
    button.yRoot = xbutton.y_root;
    button.state = state;
    // X numbers left, middle, right 1, 2, 3 and further buttons from 8.
    switch (number) {
    case 1:
        button.button = 0;
        break;
    case 2:
        button.button = 2;
        break;
    case 3:
        button.button = 1;
        break;
    default:
        // Further buttons move down past the wheel numbers: X button 8 becomes 3 and 9 becomes 4.
        button.button = number >= 8 ? number - 5 : number;
        break;
    }
    dispatch(view, event);
}

void handleViewEvent(PuglView* view, XEvent& xevent) {
    PuglWorld* world = view->world;
    PuglEvent event{};
    switch (xevent.type) {
    case Expose:
        // Drawing is deferred: systemUpdate draws once after all queued events, so several Expose
        // events cost one redraw.
        view->pendingExpose = true;
        break;
    case ConfigureNotify: {
        const XConfigureEvent& c = xevent.xconfigure;
        // Only a size change needs a redraw; a pure move keeps the pending flag as it was.
        if (c.width != view->currentSize.width || c.height != view->currentSize.height)
            view->pendingExpose = true;
        view->currentX = c.x;
        view->currentY = c.y;
        // The new geometry is stored before dispatchConfigure so that the configure event reports
        // it.
        view->currentSize = {static_cast<PuglSpan>(c.width), static_cast<PuglSpan>(c.height)};
        dispatchConfigure(view);
        break;
    }
    case MapNotify:
        view->mapped = true;
        view->pendingExpose = true;
        break;
    case UnmapNotify:
        view->mapped = false;
        break;
    case DestroyNotify:
        // A DestroyNotify reaching this view can name a window other than the view's own; only its
        // own window's destruction is recorded, so that unrealizing skips XDestroyWindow.
        if (xevent.xdestroywindow.window == view->window) {
            view->windowGone = true;
            view->mapped = false;
        }
        break;
    case ClientMessage:
        // Only the window manager's close request becomes a close event; other client messages are
        // ignored.
        if (xevent.xclient.message_type == world->wmProtocols &&
            static_cast<Atom>(xevent.xclient.data.l[0]) == world->wmDeleteWindow) {
            event.any = {PUGL_CLOSE, eventFlags(xevent.xany)};
            dispatch(view, event);
        }
        break;
    case FocusIn:
    case FocusOut:
        // Focus events with detail NotifyPointer concern the window under the pointer rather than
        // this window and are skipped.
        if (xevent.xfocus.detail == NotifyPointer) break;
        // Telling the input context about focus keeps its state aligned with the window's keyboard
        // focus.
        if (view->ic) {
            if (xevent.type == FocusIn)
                XSetICFocus(view->ic);
            else
                XUnsetICFocus(view->ic);
        }
        event.focus = {xevent.type == FocusIn ? PUGL_FOCUS_IN : PUGL_FOCUS_OUT, eventFlags(xevent.xany),
                       crossingMode(xevent.xfocus.mode)};
        dispatch(view, event);
        break;
    case KeyPress:
    case KeyRelease:
        handleKey(view, xevent.xkey);
        break;
    case ButtonPress:
    case ButtonRelease:
        handleButton(view, xevent.xbutton);
        break;
    case MotionNotify: {
        const XMotionEvent& m = xevent.xmotion;
        event.motion = {PUGL_MOTION,
                        eventFlags(xevent.xany),
                        eventTime(world, m.time, m.send_event),
                        static_cast<double>(m.x),
                        static_cast<double>(m.y),
                        static_cast<double>(m.x_root),
                        static_cast<double>(m.y_root),
                        translateModifiers(m.state)};
        dispatch(view, event);
        break;
    }
    case EnterNotify:
    case LeaveNotify: {
        const XCrossingEvent& c = xevent.xcrossing;
        // NotifyInferior crossings come from child windows; reporting them would give spurious
        // pointer-out and pointer-in pairs while the pointer stays inside.
        if (c.detail == NotifyInferior) break; // the pointer moved between the view and its children
        event.crossing = {xevent.type == EnterNotify ? PUGL_POINTER_IN : PUGL_POINTER_OUT,
                          eventFlags(xevent.xany),
                          eventTime(world, c.time, c.send_event),
                          static_cast<double>(c.x),
                          static_cast<double>(c.y),
                          static_cast<double>(c.x_root),
                          static_cast<double>(c.y_root),
                          translateModifiers(c.state),
                          crossingMode(c.mode)};
        dispatch(view, event);
        break;
    }
    default:
        break;
    }
}

// Notifications about a view's parent, whose structure events we follow.
void handleParentEvent(PuglView* view, const XEvent& xevent) {
    if (xevent.type == ConfigureNotify) {
        // Kept for systemParentSize. The parent's structure events arrive only because
        // systemRealize selected them.
        view->parentSize = {static_cast<PuglSpan>(xevent.xconfigure.width),
                            static_cast<PuglSpan>(xevent.xconfigure.height)};
    } else if (xevent.type == DestroyNotify) {
        // Recording the loss makes systemUnrealize skip deselecting events on a window that no
        // longer exists.
        view->parentGone = true;
        view->parentSize = {0, 0};
    }
}

void handleEvent(PuglWorld* world, XEvent& xevent) {
    if (xevent.type == MappingNotify) {
        // Refreshes Xlib's key tables so that later XLookupKeysym and XLookupString calls use the
        // new keyboard map.
        XRefreshKeyboardMapping(&xevent.xmapping);
        return;
    }
    // Structure events name the window they are about in a field of their own.
    Window subject = xevent.xany.window;
    if (xevent.type == ConfigureNotify) subject = xevent.xconfigure.window;
    if (xevent.type == DestroyNotify) subject = xevent.xdestroywindow.window;
    // Events of a view's own window go to that view alone; anything else is checked against view
    // parents.
    if (PuglView* view = findView(world, subject)) {
        handleViewEvent(view, xevent);
        return;
    }
    // Several views may share one parent, so every one of them receives the parent's notification.
    for (PuglView* view : world->views)
        if (view->realized && view->parent != 0 && static_cast<Window>(view->parent) == subject)
            handleParentEvent(view, xevent);
}

bool waitingInjected(PuglWorld* world) {
    std::lock_guard<std::mutex> lock(world->injectMutex);
    return !world->injected.empty();
}

// Waits until the connection or the world's event fd has something, or `timeout` seconds pass.
void waitForInput(PuglWorld* world, double timeout) {
    // Input on the X connection or on the world's wake descriptor ends the wait early.
    pollfd fds[2] = {{ConnectionNumber(world->display), POLLIN, 0}, {world->wakeFd, POLLIN, 0}};
    timespec ts{};
    if (timeout >= 0) {
        ts.tv_sec = static_cast<time_t>(timeout);
        // For example, a timeout of 1.25 gives 1 second and 250000000 nanoseconds; a negative
        // timeout passes no time limit and waits until input arrives.
        ts.tv_nsec = static_cast<long>((timeout - static_cast<double>(ts.tv_sec)) * 1e9);
    }
    ppoll(fds, 2, timeout >= 0 ? &ts : nullptr, nullptr);
}

// Only the root-window style (no preedit, no status area) is accepted. Without it, or without an
// input method, the view gets no context and dispatchText falls back to XLookupString.
XIC createInputContext(PuglWorld* world, Window window) {
    if (!world->im) return nullptr;
    XIMStyles* styles = nullptr;
    if (XGetIMValues(world->im, XNQueryInputStyle, &styles, static_cast<void*>(nullptr)) || !styles)
        return nullptr;
    bool supported = false;
    for (unsigned short i = 0; i < styles->count_styles; ++i)
        if (styles->supported_styles[i] == (XIMPreeditNothing | XIMStatusNothing)) supported = true;
    XFree(styles);
    if (!supported) return nullptr;
    return XCreateIC(world->im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window,
                     XNFocusWindow, window, static_cast<void*>(nullptr));
}

} // namespace

PuglStatus systemOpenWorld(PuglWorld* world) {
    // XInitThreads is called before XOpenDisplay, which Xlib requires for it to cover the new
    // connection.
    if (world->flags & PUGL_WORLD_THREADS) std::call_once(sInitThreads, [] { XInitThreads(); });
    Display* display = XOpenDisplay(nullptr);
    if (!display) return PUGL_FAILURE;
    world->display = display;
    // Installed right after opening, so errors from the following requests are already counted for
    // this world.
    installErrorHandlers(world);
    world->wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    world->wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // Held keys repeat as presses only, without a release before each (this connection only).
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(display, True, &detectable);
    // May return null when no input method is available; views are then created without input
    // contexts.
    world->im = XOpenIM(display, nullptr, nullptr, nullptr);
    world->scaleFactor = readScaleFactor(display);
    return PUGL_SUCCESS;
}

void systemCloseWorld(PuglWorld* world) {
    if (world->im) XCloseIM(world->im);
    world->im = nullptr;
    // Errors that the closing brings to light still belong to us: forget the display only afterwards.
    XCloseDisplay(world->display);
    removeErrorHandlers(world);
    world->display = nullptr;
}

PuglStatus systemRealize(PuglView* view) {
    PuglWorld* world = view->world;
    Display* display = world->display;
    // After a connection error the display only answers locally, so no window can be created.
    if (world->ioError) return PUGL_BACKEND_FAILED;
    const int screen = DefaultScreen(display);
    const Window parent = view->parent ? static_cast<Window>(view->parent) : RootWindow(display, screen);

    XVisualInfo* visual = nullptr;
    const PuglStatus st = glxChooseVisual(view, &visual);
    if (st != PUGL_SUCCESS) return st;

    // Protocol errors arrive asynchronously. The count is taken here and compared after XSync,
    // which makes the server's replies to the requests in between reach the handler first.
    const unsigned errorsBefore = world->xErrorCount.load();
    XSetWindowAttributes attributes{};
    attributes.colormap = XCreateColormap(display, parent, visual->visual, AllocNone);
    attributes.border_pixel = 0;
    attributes.background_pixmap = None;
    attributes.event_mask = kWindowEvents;
    const Window window =
        XCreateWindow(display, parent, view->currentX, view->currentY, view->currentSize.width,
                      view->currentSize.height, 0, visual->depth, InputOutput, visual->visual,
                      CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &attributes);
    XFree(visual);

    // Follow the parent's size (our own selection on it; the host's is not affected).
    XWindowAttributes parentAttributes{};
    // Selecting on the parent replaces this connection's own mask there; it is how
    // handleParentEvent receives resizes and destruction.
    if (view->parent) XSelectInput(display, parent, StructureNotifyMask);
    XSync(display, False);
    if (world->xErrorCount.load() != errorsBefore || world->ioError ||
        (view->parent && !XGetWindowAttributes(display, parent, &parentAttributes))) {
        // The parent's selection is cleared only if no other realized view of the world still
        // relies on it.
        if (view->parent && !parentShared(view)) XSelectInput(display, parent, NoEventMask);
        XDestroyWindow(display, window);
        XFreeColormap(display, attributes.colormap);
        XSync(display, False);
        glxDestroy(view);
        return PUGL_REALIZE_FAILED;
    }
    // For a top-level view parentAttributes was never filled, so the parent size stays 0 by 0.
    view->parentSize = {static_cast<PuglSpan>(parentAttributes.width),
                        static_cast<PuglSpan>(parentAttributes.height)};
    view->parentGone = false;

    // Only top-level windows take part in the window manager's close protocol and carry a class
    // hint; class name and resource name share the world's string.
    if (!view->parent) {
        XSetWMProtocols(display, window, &world->wmDeleteWindow, 1);
        XClassHint hint{};
        hint.res_name = world->className.data();
        hint.res_class = world->className.data();
        XSetClassHint(display, window, &hint);
    }

    view->window = window;
    view->windowGone = false;
    view->colormap = attributes.colormap;
    view->ic = createInputContext(world, window);
    if (view->ic) {
        long filterEvents = 0;
        // Events the input method filters, for example key releases, must be selected on the
        // window, or XFilterEvent never sees them.
        if (!XGetICValues(view->ic, XNFilterEvents, &filterEvents, static_cast<void*>(nullptr)))
            XSelectInput(display, window, kWindowEvents | filterEvents);
    }

    // On failure everything created above is undone in reverse, and the view is left with no
    // window and no colormap.
    const PuglStatus contextStatus = glxCreate(view);
    if (contextStatus != PUGL_SUCCESS) {
        if (view->ic) XDestroyIC(view->ic);
        view->ic = nullptr;
        if (view->parent && !parentShared(view)) XSelectInput(display, parent, NoEventMask);
        XDestroyWindow(display, window);
        XFreeColormap(display, view->colormap);
        XSync(display, False);
        glxDestroy(view);
        view->window = 0;
        view->colormap = 0;
        return contextStatus;
    }

    view->realized = true;
    view->mapped = false;
    view->pendingExpose = false;
    PuglEvent event{};
    event.any = {PUGL_REALIZE, 0};
    // The realize handler runs with the GL context current when entering succeeds. It may
    // unrealize the view, so leaving and configuring only happen if the view is still realized.
    const bool entered = glxEnter(view) == PUGL_SUCCESS;
    dispatch(view, event);
    if (entered && view->realized) glxLeave(view);
    if (view->realized) dispatchConfigure(view);
    return PUGL_SUCCESS;
}

void systemUnrealize(PuglView* view) {
    PuglWorld* world = view->world;
    Display* display = world->display;
    PuglEvent event{};
    event.any = {PUGL_UNREALIZE, 0};
    // The unrealize handler still sees a live context and window; GL objects are destroyed before
    // the window.
    const bool entered = glxEnter(view) == PUGL_SUCCESS;
    dispatch(view, event);
    if (entered) glxLeave(view);
    glxDestroy(view);
    if (view->ic) XDestroyIC(view->ic);
    view->ic = nullptr;
    // After a connection error every X call would be answered locally anyway, so only the view's
    // fields are reset.
    if (!world->ioError) {
        if (!view->windowGone) XDestroyWindow(display, view->window);
        XFreeColormap(display, view->colormap);
        if (view->parent && !view->parentGone && !parentShared(view))
            XSelectInput(display, static_cast<Window>(view->parent), NoEventMask);
        XSync(display, False);
    }
    view->window = 0;
    view->colormap = 0;
    view->windowGone = false;
    view->parentGone = false;
    view->parentSize = {0, 0};
    view->realized = false;
    view->mapped = false;
    view->pendingExpose = false;
}

PuglStatus systemShow(PuglView* view, PuglShowCommand command) {
    PuglWorld* world = view->world;
    if (world->ioError || view->windowGone) return PUGL_FAILURE;
    // A passive show maps without raising; both other commands raise, and a forced raise also asks
    // for keyboard focus.
    if (command == PUGL_SHOW_PASSIVE)
        XMapWindow(world->display, view->window);
    else
        XMapRaised(world->display, view->window);
    // mapped is set at once rather than on MapNotify, so the next update's draw is not held back
    // by the round trip.
    view->mapped = true;
    XFlush(world->display);
    if (command == PUGL_SHOW_FORCE_RAISE) return systemGrabFocus(view);
    return PUGL_SUCCESS;
}

PuglStatus systemHide(PuglView* view) {
    PuglWorld* world = view->world;
    if (world->ioError || view->windowGone) return PUGL_FAILURE;
    XUnmapWindow(world->display, view->window);
    view->mapped = false;
    XFlush(world->display);
    return PUGL_SUCCESS;
}

PuglStatus systemSetSize(PuglView* view, PuglSpan width, PuglSpan height) {
    PuglWorld* world = view->world;
    if (world->ioError || view->windowGone) return PUGL_FAILURE;
    XResizeWindow(world->display, view->window, width, height);
    XFlush(world->display);
    // currentSize is updated eagerly; the later ConfigureNotify then sees no change and marks no
    // extra redraw.
    if (view->currentSize.width != width || view->currentSize.height != height) view->pendingExpose = true;
    view->currentSize = {width, height};
    return PUGL_SUCCESS;
}

PuglStatus systemSetPosition(PuglView* view, int x, int y) {
    PuglWorld* world = view->world;
    if (world->ioError || view->windowGone) return PUGL_FAILURE;
    XMoveWindow(world->display, view->window, x, y);
    XFlush(world->display);
    view->currentX = x;
    view->currentY = y;
    return PUGL_SUCCESS;
}

PuglStatus systemGrabFocus(PuglView* view) {
    PuglWorld* world = view->world;
    if (world->ioError || view->windowGone) return PUGL_FAILURE;
    // A window that is not viewable cannot take the focus (the server answers BadMatch).
    const unsigned errorsBefore = world->xErrorCount.load();
    // XSync makes a BadMatch reply reach the error handler before the counts are compared.
    XSetInputFocus(world->display, view->window, RevertToParent, CurrentTime);
    XSync(world->display, False);
    return world->xErrorCount.load() == errorsBefore && !world->ioError ? PUGL_SUCCESS : PUGL_FAILURE;
}

void x11DispatchExpose(PuglView* view) {
    // Cleared before drawing, so a redraw requested from inside the expose handler stays pending
    // for the next update.
    view->pendingExpose = false;
    if (glxEnter(view) != PUGL_SUCCESS) return;
    PuglEvent event{};
    // The whole view is always exposed, at the last known size.
    event.expose = {PUGL_EXPOSE, 0, 0, 0, view->currentSize.width, view->currentSize.height};
    dispatch(view, event);
    if (!viewExists(view->world, view) || !view->realized) return;
    // Swapping and leaving the context are skipped when the handler destroyed or unrealized the
    // view.
    glxSwap(view);
    glxLeave(view);
}

PuglStatus systemUpdate(PuglWorld* world, double timeout) {
    Display* display = world->display;
    if (world->ioError) return PUGL_BACKEND_FAILED;
    // Flushing first sends queued requests, whose replies may be what the wait is for.
    XFlush(display);
    // A zero timeout never blocks. Pending X events or injected events also skip the wait, since
    // they can be handled at once.
    if (timeout != 0 && XPending(display) == 0 && !waitingInjected(world) && !world->ioError)
        waitForInput(world, timeout);
    // Clears the wake descriptor before injected events are dispatched, so a wake sent during
    // their dispatch still ends the next wait.
    drainWake(world);
    dispatchInjected(world);
    while (!world->ioError && XPending(display) > 0) {
        XEvent xevent;
        XNextEvent(display, &xevent);
        // The input method consumes the events it filters, for example keys composing a character,
        // and they are not delivered.
        if (XFilterEvent(&xevent, None)) continue;
        handleEvent(world, xevent);
    }
    if (world->ioError) return PUGL_BACKEND_FAILED;
    // A copy: handlers may free views.
    const std::vector<PuglView*> views = world->views;
    // Views flagged as needing a redraw are drawn only while mapped and while their window exists.
    for (PuglView* view : views)
        if (viewExists(world, view) && view->realized && view->pendingExpose && view->mapped &&
            !view->windowGone)
            x11DispatchExpose(view);
    XFlush(display);
    return world->ioError ? PUGL_BACKEND_FAILED : PUGL_SUCCESS;
}

void* systemNativeWorld(PuglWorld* world) {
    return world->display;
}

// A destroyed window is reported as 0 rather than as its stale id.
PuglNativeView systemNativeView(const PuglView* view) {
    return view->windowGone ? 0 : static_cast<PuglNativeView>(view->window);
}

PuglArea systemParentSize(const PuglView* view) {
    return view->parentGone ? PuglArea{0, 0} : view->parentSize;
}

PuglStatus systemEnterContext(PuglView* view) {
    return glxEnter(view);
}

PuglStatus systemLeaveContext(PuglView* view) {
    return glxLeave(view);
}

PuglStatus systemSwapBuffers(PuglView* view) {
    return glxSwap(view);
}

GladGLContext* systemGlTable(PuglView* view) {
    return glxTable(view);
}

bool systemBackBufferKept(const PuglView* view) {
    return glxBackBufferKept(view);
}

} // namespace pugl_detail

// Returns the number of protocol errors the error handler recorded for this world's display, or 0
// for a null world.
unsigned puglTestGetXErrorCount(const PuglWorld* world) {
    return world ? world->xErrorCount.load() : 0;
}
