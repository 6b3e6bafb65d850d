// Worlds and views: the calls shared by both backends, the headless backend and the test hooks.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <new>

#include "platform/pugl/pugl.h"
#include "platform/pugl/pugl_internal.h"
#include "platform/pugl/pugl_testing.h"

using namespace pugl_detail;

namespace {

// Only the address of this backend matters: puglSetBackend stores the pointer and puglRealize only
// checks that it is non-null.
constexpr PuglBackend kGlBackend{1};

// Read only by puglNewWorld, so a change affects worlds created afterwards, never existing ones.
std::atomic<bool> sForceHeadless{false};

std::mutex sParentSizesMutex;
// A linear list keyed by parent id. puglTestSetParentSize updates or appends entries, and nothing
// here removes them.
std::vector<std::pair<PuglNativeView, PuglArea>> sParentSizes;

// Made-up window ids of headless views: non-zero, unique, and named so that they are easy to tell
// from X ids (which never have bits above 29 set).
std::atomic<PuglNativeView> sNextHeadlessId{0x7E000001u};

// Every hint starts as PUGL_DONT_CARE. The defaults then ask for an OpenGL 2.0 compatibility
// context with 8 bits per colour channel and double buffering.
void initHints(int* hints) {
    for (int i = 0; i < PUGL_NUM_VIEW_HINTS; ++i)
        hints[i] = PUGL_DONT_CARE;
    hints[PUGL_CONTEXT_VERSION_MAJOR] = 2;
    hints[PUGL_CONTEXT_VERSION_MINOR] = 0;
    hints[PUGL_CONTEXT_PROFILE] = PUGL_OPENGL_COMPATIBILITY_PROFILE;
    hints[PUGL_RED_BITS] = 8;
    hints[PUGL_GREEN_BITS] = 8;
    hints[PUGL_BLUE_BITS] = 8;
    hints[PUGL_DOUBLE_BUFFER] = PUGL_TRUE;
}

// Waits until the world's event fd is signalled or `timeout` seconds pass (negative: no limit).
void waitForWake(PuglWorld* world, double timeout) {
    // Example: a timeout of 0.25 gives tv_sec 0 and tv_nsec 250000000. A negative timeout passes
    // no timespec, so ppoll blocks until a wake. An interrupted or failed ppoll just ends the wait
    // early.
    pollfd fd{world->wakeFd, POLLIN, 0};
    timespec ts{};
    if (timeout >= 0) {
        ts.tv_sec = static_cast<time_t>(timeout);
        ts.tv_nsec = static_cast<long>((timeout - static_cast<double>(ts.tv_sec)) * 1e9);
    }
    ppoll(&fd, 1, timeout >= 0 ? &ts : nullptr, nullptr);
}

// Checking the queue under the lock means events pushed before the call are dispatched without
// waiting, and a timeout of 0 never waits. Injected events are dispatched before the per-view
// configure and expose.
PuglStatus headlessUpdate(PuglWorld* world, double timeout) {
    bool ready;
    {
        std::lock_guard<std::mutex> lock(world->injectMutex);
        ready = !world->injected.empty();
    }
    if (!ready && timeout != 0) waitForWake(world, timeout);
    drainWake(world);
    dispatchInjected(world);
    // A copy: handlers may free views.
    const std::vector<PuglView*> views = world->views;
    // A view that is realized but hidden still receives its configure. Its pending expose stays
    // set until the view is shown.
    for (PuglView* view : views) {
        if (!viewExists(world, view) || !view->realized) continue;
        dispatchConfigure(view);
        if (view->pendingExpose && view->mapped) {
            view->pendingExpose = false;
            PuglEvent event{};
            // The expose always covers the whole view at its current size.
            event.expose = {PUGL_EXPOSE, 0, 0, 0, view->currentSize.width, view->currentSize.height};
            dispatch(view, event);
        }
    }
    return PUGL_SUCCESS;
}

} // namespace

namespace pugl_detail {

// A linear search of the world's list, used to skip views that a handler freed during dispatch.
bool viewExists(const PuglWorld* world, const PuglView* view) {
    return std::find(world->views.begin(), world->views.end(), view) != world->views.end();
}

void dispatchConfigure(PuglView* view) {
    PuglEvent event{};
    event.configure = {PUGL_CONFIGURE,
                       0,
                       static_cast<PuglCoord>(view->currentX),
                       static_cast<PuglCoord>(view->currentY),
                       view->currentSize.width,
                       view->currentSize.height};
    // A configure is sent only when position or size differ from the last one sent. puglRealize
    // resets lastConfigure, so the first configure after realizing is compared against a cleared
    // record.
    if (event.configure.x == view->lastConfigure.x && event.configure.y == view->lastConfigure.y &&
        event.configure.width == view->lastConfigure.width &&
        event.configure.height == view->lastConfigure.height && view->lastConfigure.type == PUGL_CONFIGURE)
        return;
    // Recorded before dispatching, so a handler that leads to another dispatchConfigure sees this
    // configure as already sent.
    view->lastConfigure = event.configure;
    dispatch(view, event);
}

double worldTime(const PuglWorld* world) {
    // Seconds since the world was created, on the monotonic steady clock, so the value never jumps
    // with wall-clock changes.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - world->start).count();
}

PuglArea headlessParentSize(PuglNativeView parent) {
    std::lock_guard<std::mutex> lock(sParentSizesMutex);
    for (const auto& entry : sParentSizes)
        if (entry.first == parent) return entry.second;
    // {0, 0} for a parent never registered through puglTestSetParentSize.
    return {0, 0};
}

void drainWake(PuglWorld* world) {
    uint64_t count = 0;
    // The fd is non-blocking, so the loop ends at the first read that fails. Reading resets the
    // eventfd counter, so the next wait blocks again.
    while (read(world->wakeFd, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) {
    }
}

void dispatchInjected(PuglWorld* world) {
    std::deque<InjectedEvent> batch;
    {
        std::lock_guard<std::mutex> lock(world->injectMutex);
        // Swapping under the lock and dispatching outside it lets handlers push new events, which
        // wait for the next update, without deadlocking on injectMutex.
        batch.swap(world->injected);
    }
    // puglFreeView purges only the queue, not this batch, so viewExists is what skips events for
    // views freed by an earlier handler in the same batch.
    for (const InjectedEvent& injected : batch)
        if (viewExists(world, injected.view)) dispatch(injected.view, injected.event);
}

} // namespace pugl_detail

// ---------------------------------------------------------------------------------------------------
// World

PuglWorld* puglNewWorld(PuglWorldType type, PuglWorldFlags flags) {
    PuglWorld* world = new (std::nothrow) PuglWorldImpl;
    if (!world) return nullptr;
    world->type = type;
    world->flags = flags;
    // The world is headless if the caller asked for it or a test forced it. Only a non-headless
    // world opens an X connection.
    world->headless = (flags & PUGL_WORLD_HEADLESS) != 0 || sForceHeadless.load();
    world->start = std::chrono::steady_clock::now();
    // Non-blocking so that drainWake can read until the fd is empty, and close-on-exec so that
    // child processes do not inherit it.
    world->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (world->wakeFd < 0 || (!world->headless && x11OpenWorld(world) != PUGL_SUCCESS)) {
        if (world->wakeFd >= 0) close(world->wakeFd);
        delete world;
        return nullptr;
    }
    return world;
}

void puglFreeWorld(PuglWorld* world) {
    if (!world) return;
    // puglFreeView erases its view from the list, so the loop takes the last view each time until
    // none is left. Views are freed before the display and the wake fd are closed.
    while (!world->views.empty())
        puglFreeView(world->views.back());
    if (!world->headless) x11CloseWorld(world);
    close(world->wakeFd);
    delete world;
}

PuglStatus puglSetWorldString(PuglWorld* world, PuglStringHint key, const char* value) {
    // PUGL_CLASS_NAME is the only string hint accepted. Any other key returns PUGL_BAD_PARAMETER.
    if (!world || !value || key != PUGL_CLASS_NAME) return PUGL_BAD_PARAMETER;
    try {
        world->className = value;
    } catch (...) {
        return PUGL_NO_MEMORY;
    }
    return PUGL_SUCCESS;
}

double puglGetTime(const PuglWorld* world) {
    return worldTime(world);
}

PuglStatus puglUpdate(PuglWorld* world, double timeout) {
    if (!world) return PUGL_BAD_PARAMETER;
    return world->headless ? headlessUpdate(world, timeout) : x11Update(world, timeout);
}

void* puglGetNativeWorld(PuglWorld* world) {
    // Null for a headless world, whose display stays null.
    return world ? world->display : nullptr;
}

// ---------------------------------------------------------------------------------------------------
// View

PuglView* puglNewView(PuglWorld* world) {
    if (!world) return nullptr;
    PuglView* view = new (std::nothrow) PuglViewImpl;
    if (!view) return nullptr;
    view->world = world;
    // The hints are filled before the view can be configured, so later puglSetViewHint calls
    // override these defaults.
    initHints(view->hints);
    try {
        world->views.push_back(view);
    } catch (...) {
        delete view;
        return nullptr;
    }
    return view;
}

void puglFreeView(PuglView* view) {
    if (!view) return;
    // Unrealizing first dispatches PUGL_UNREALIZE while the view is still in the world's list.
    if (view->realized) puglUnrealize(view);
    PuglWorld* world = view->world;
    world->views.erase(std::remove(world->views.begin(), world->views.end(), view), world->views.end());
    {
        std::lock_guard<std::mutex> lock(world->injectMutex);
        // Removes queued events for this view so that a later update never dispatches to freed
        // memory.
        std::erase_if(world->injected, [view](const InjectedEvent& e) { return e.view == view; });
    }
    delete view;
}

PuglWorld* puglGetWorld(PuglView* view) {
    return view ? view->world : nullptr;
}

void puglSetHandle(PuglView* view, PuglHandle handle) {
    if (view) view->handle = handle;
}

PuglHandle puglGetHandle(PuglView* view) {
    return view ? view->handle : nullptr;
}

PuglStatus puglSetBackend(PuglView* view, const PuglBackend* backend) {
    if (!view) return PUGL_BAD_PARAMETER;
    // The backend, hints and parent can only be changed before realizing; afterwards they return
    // PUGL_FAILURE.
    if (view->realized) return PUGL_FAILURE;
    view->backend = backend;
    return PUGL_SUCCESS;
}

PuglStatus puglSetEventFunc(PuglView* view, PuglEventFunc eventFunc) {
    if (!view) return PUGL_BAD_PARAMETER;
    view->eventFunc = eventFunc;
    return PUGL_SUCCESS;
}

PuglStatus puglSetViewHint(PuglView* view, PuglViewHint hint, int value) {
    if (!view || hint < 0 || hint >= PUGL_NUM_VIEW_HINTS) return PUGL_BAD_PARAMETER;
    if (view->realized) return PUGL_FAILURE;
    view->hints[hint] = value;
    return PUGL_SUCCESS;
}

const PuglBackend* puglGlBackend(void) {
    return &kGlBackend;
}

PuglStatus puglSetSizeHint(PuglView* view, PuglSizeHint hint, PuglSpan width, PuglSpan height) {
    if (!view || width == 0 || height == 0) return PUGL_BAD_PARAMETER;
    // Before realizing, the current size is the default size. Once realized, a change of the
    // current size in a headless view only marks an expose; the configure follows at the next
    // puglUpdate. Example: going from 800x600 to 1024x768 sets pendingExpose, while setting
    // 800x600 again changes nothing.
    if (hint == PUGL_DEFAULT_SIZE || (hint == PUGL_CURRENT_SIZE && !view->realized)) {
        view->defaultSize = {width, height};
        return PUGL_SUCCESS;
    }
    if (hint != PUGL_CURRENT_SIZE) return PUGL_BAD_PARAMETER;
    if (!view->world->headless) return x11SetSize(view, width, height);
    if (view->currentSize.width != width || view->currentSize.height != height) {
        view->currentSize = {width, height};
        view->pendingExpose = true;
    }
    return PUGL_SUCCESS;
}

PuglArea puglGetSizeHint(const PuglView* view, PuglSizeHint hint) {
    if (!view) return {0, 0};
    if (hint == PUGL_CURRENT_SIZE && view->realized) return view->currentSize;
    // Before realizing, the current size reads back as the default size. Every other hint reads as
    // {0, 0}.
    if (hint == PUGL_CURRENT_SIZE || hint == PUGL_DEFAULT_SIZE) return view->defaultSize;
    return {0, 0};
}

PuglStatus puglSetPositionHint(PuglView* view, PuglPositionHint hint, int x, int y) {
    if (!view) return PUGL_BAD_PARAMETER;
    if (hint == PUGL_DEFAULT_POSITION || (hint == PUGL_CURRENT_POSITION && !view->realized)) {
        view->defaultX = x;
        view->defaultY = y;
        return PUGL_SUCCESS;
    }
    if (hint != PUGL_CURRENT_POSITION) return PUGL_BAD_PARAMETER;
    // A headless move sends no expose. The next puglUpdate sends a configure with the new
    // position.
    if (!view->world->headless) return x11SetPosition(view, x, y);
    view->currentX = x;
    view->currentY = y;
    return PUGL_SUCCESS;
}

PuglStatus puglSetParent(PuglView* view, PuglNativeView parent) {
    if (!view) return PUGL_BAD_PARAMETER;
    if (view->realized) return PUGL_FAILURE;
    view->parent = parent;
    return PUGL_SUCCESS;
}

PuglStatus puglRealize(PuglView* view) {
    if (!view) return PUGL_BAD_PARAMETER;
    if (view->realized) return PUGL_FAILURE;
    if (!view->backend) return PUGL_BAD_BACKEND;
    // The checks run in order, so an already realized view fails before the backend or the size is
    // looked at. A zero default size means no size was set.
    if (view->defaultSize.width == 0 || view->defaultSize.height == 0) return PUGL_BAD_CONFIGURATION;
    view->currentSize = view->defaultSize;
    view->currentX = view->defaultX;
    view->currentY = view->defaultY;
    view->lastConfigure = {};
    if (!view->world->headless) return x11Realize(view);

    // realized is set before PUGL_REALIZE so the handler can already use the view. If the handler
    // unrealizes it, the configure is skipped.
    view->window = static_cast<Window>(sNextHeadlessId.fetch_add(1));
    view->realized = true;
    PuglEvent event{};
    event.any = {PUGL_REALIZE, 0};
    dispatch(view, event);
    if (view->realized) dispatchConfigure(view);
    return PUGL_SUCCESS;
}

PuglStatus puglUnrealize(PuglView* view) {
    if (!view) return PUGL_BAD_PARAMETER;
    if (!view->realized) return PUGL_FAILURE;
    if (!view->world->headless) {
        x11Unrealize(view);
        return PUGL_SUCCESS;
    }
    PuglEvent event{};
    event.any = {PUGL_UNREALIZE, 0};
    // PUGL_UNREALIZE is dispatched while the view still counts as realized, so the handler can
    // still enter its context.
    dispatch(view, event);
    view->realized = false;
    view->mapped = false;
    view->pendingExpose = false;
    view->window = 0;
    return PUGL_SUCCESS;
}

PuglStatus puglShow(PuglView* view, PuglShowCommand command) {
    if (!view) return PUGL_BAD_PARAMETER;
    if (!view->realized) {
        // Showing an unrealized view realizes it first, and any realize failure is returned
        // unchanged.
        const PuglStatus st = puglRealize(view);
        if (st != PUGL_SUCCESS) return st;
    }
    if (!view->world->headless) return x11Show(view, command);
    // Only the first show after being hidden marks an expose. The command has no effect in a
    // headless world.
    if (!view->mapped) view->pendingExpose = true;
    view->mapped = true;
    return PUGL_SUCCESS;
}

PuglStatus puglHide(PuglView* view) {
    if (!view) return PUGL_BAD_PARAMETER;
    // Hiding a view that was never realized succeeds and does nothing.
    if (!view->realized) return PUGL_SUCCESS;
    if (!view->world->headless) return x11Hide(view);
    view->mapped = false;
    return PUGL_SUCCESS;
}

bool puglGetVisible(const PuglView* view) {
    return view && view->realized && view->mapped;
}

PuglNativeView puglGetNativeView(PuglView* view) {
    if (!view || !view->realized || view->windowGone) return 0;
    return static_cast<PuglNativeView>(view->window);
}

double puglGetScaleFactor(const PuglView* view) {
    return view ? view->world->scaleFactor : 1.0;
}

PuglStatus puglGrabFocus(PuglView* view) {
    if (!view || !view->realized) return PUGL_FAILURE;
    return view->world->headless ? PUGL_SUCCESS : x11GrabFocus(view);
}

PuglStatus puglObscureView(PuglView* view) {
    if (!view || !view->realized) return PUGL_FAILURE;
    // The expose is sent at the next puglUpdate. In a headless world it waits there until the view
    // is mapped.
    view->pendingExpose = true;
    return PUGL_SUCCESS;
}

PuglStatus puglEnterContext(PuglView* view) {
    if (!view || !view->realized) return PUGL_FAILURE;
    // In a headless world the context calls succeed and do nothing, and puglGetGladContext returns
    // null.
    return view->world->headless ? PUGL_SUCCESS : glxEnter(view);
}

PuglStatus puglLeaveContext(PuglView* view) {
    if (!view || !view->realized) return PUGL_FAILURE;
    return view->world->headless ? PUGL_SUCCESS : glxLeave(view);
}

GladGLContext* puglGetGladContext(PuglView* view) {
    if (!view || !view->realized || view->world->headless) return nullptr;
    return glxTable(view);
}

PuglStatus puglSwapBuffers(PuglView* view) {
    if (!view || !view->realized) return PUGL_FAILURE;
    return view->world->headless ? PUGL_SUCCESS : glxSwap(view);
}

bool puglGetBackBufferKept(const PuglView* view) {
    if (!view || !view->realized || view->world->headless) return false;
    return glxBackBufferKept(view);
}

PuglArea puglGetParentSize(const PuglView* view) {
    if (!view || !view->realized || view->parent == 0) return {0, 0};
    if (view->world->headless) return headlessParentSize(view->parent);
    // A parent the server reported as gone reads as {0, 0}.
    return view->parentGone ? PuglArea{0, 0} : view->parentSize;
}

// ---------------------------------------------------------------------------------------------------
// Test hooks

void puglTestSetHeadless(bool headless) {
    sForceHeadless.store(headless);
}

PuglStatus puglTestPushEvent(PuglView* view, const PuglEvent* event) {
    if (!view || !event) return PUGL_BAD_PARAMETER;
    PuglWorld* world = view->world;
    try {
        std::lock_guard<std::mutex> lock(world->injectMutex);
        // The event is copied, so the caller's event may go away after this returns. The copy is
        // queued before the wake so that the woken update finds it.
        InjectedEvent injected{view, *event};
        injected.event.any.flags |= PUGL_IS_SEND_EVENT;
        world->injected.push_back(injected);
    } catch (...) {
        return PUGL_NO_MEMORY;
    }
    const uint64_t one = 1;
    ssize_t written;
    // The write is retried when a signal interrupts it; any other failure is ignored.
    do {
        written = write(world->wakeFd, &one, sizeof one);
    } while (written < 0 && errno == EINTR);
    return PUGL_SUCCESS;
}

void puglTestSetParentSize(PuglNativeView parent, PuglSpan width, PuglSpan height) {
    std::lock_guard<std::mutex> lock(sParentSizesMutex);
    for (auto& entry : sParentSizes)
        if (entry.first == parent) {
            entry.second = {width, height};
            return;
        }
    // Registers the parent on first use. Later calls for the same parent replace its size.
    sParentSizes.emplace_back(parent, PuglArea{width, height});
}

unsigned puglTestGetXErrorCount(const PuglWorld* world) {
    // The count is atomic, so it can be read from any thread.
    return world ? world->xErrorCount.load() : 0;
}
