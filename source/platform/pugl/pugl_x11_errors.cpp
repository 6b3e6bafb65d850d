// X error handling. Xlib keeps one protocol error handler and one connection (I/O) error handler for
// the whole process, and its defaults end the process. While a world of ours exists, our handlers sit
// in front of whatever was installed before: an error on one of our connections is recorded in its
// world, anything else goes on to the previous handler unchanged.
//
// The handlers are installed when the first world of this module opens and removed when the last one
// closes, provided they are still the ones Xlib calls. When someone installed a handler over ours in
// the meantime, theirs may forward to ours, so ours stays in place, forwarding everything, and this
// module is kept loaded for the rest of the process so that the forwarded-to code never disappears.
#include <dlfcn.h>

#include "platform/pugl/pugl_internal.h"

namespace pugl_detail {

namespace {

struct Registered {
    Display* display;
    PuglWorld* world;
};

// The displays of our worlds. Never held while calling Xlib: the handlers take it with the failing
// display's lock held. A fixed table of plain records, which nothing destroys: an editor thread's
// handler may still run while another thread's exit() destroys the process's static objects. A world
// beyond the table's size is not ours to its handlers, which pass its errors on as Xlib would.
constexpr int kMaxDisplays = 256;
std::mutex sDisplaysMutex;
Registered sDisplays[kMaxDisplays];
int sDisplayCount = 0;

// Serialises installation and removal; the handlers never take it.
std::mutex sInstallMutex;
unsigned sWorldCount = 0;
bool sInChain = false; // our handlers are reachable from Xlib's (directly or through another's)

std::atomic<XErrorHandler> sPreviousError{nullptr};
std::atomic<XIOErrorHandler> sPreviousIOError{nullptr};

// A handler that forwards to one that forwards back to us would loop for ever; the second entry on
// the same thread ends the loop instead.
thread_local int tHandlerDepth = 0;

PuglWorld* findWorld(Display* display) {
    std::lock_guard<std::mutex> lock(sDisplaysMutex);
    for (int i = 0; i < sDisplayCount; ++i)
        if (sDisplays[i].display == display) return sDisplays[i].world;
    return nullptr;
}

struct DepthGuard {
    DepthGuard() { ++tHandlerDepth; }
    ~DepthGuard() { --tHandlerDepth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

int onProtocolError(Display* display, XErrorEvent* error) {
    if (PuglWorld* world = findWorld(display)) {
        world->lastXError.store(error->error_code);
        world->xErrorCount.fetch_add(1);
        return 0;
    }
    if (tHandlerDepth > 0) return 0;
    DepthGuard guard;
    const XErrorHandler previous = sPreviousError.load();
    return previous ? previous(display, error) : 0;
}

int onConnectionError(Display* display) {
    if (PuglWorld* world = findWorld(display)) {
        world->ioError.store(true);
        return 0;
    }
    if (tHandlerDepth > 0) return 0;
    DepthGuard guard;
    const XIOErrorHandler previous = sPreviousIOError.load();
    return previous ? previous(display) : 0;
}

// Called by Xlib instead of exit() once the connection error handlers have run for our display, on
// the thread that met the error. Afterwards Xlib answers every call on the display at once without
// touching the connection.
//
// Xlib meets a connection error holding the display's user lock (XLockDisplay) for the thread, so
// that the exit() it expects to follow runs without other threads on the display, and never releases
// it. Our thread goes on instead, and any other thread that locks the display would wait for ever:
// the thread that ends the process above all, whose exit() has the GL library unhook itself from every
// display it has seen (the host's own connection error, when the server goes, ends the process so).
// The lock is given back here.
void onConnectionLost(Display* display, void* data) {
    static_cast<PuglWorld*>(data)->ioError.store(true);
    XUnlockDisplay(display);
}

void keepModuleLoaded() {
    static bool pinned = false;
    if (pinned) return;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&onProtocolError), &info) && info.dli_fname)
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    pinned = true;
}

} // namespace

void installErrorHandlers(PuglWorld* world) {
    {
        std::lock_guard<std::mutex> lock(sDisplaysMutex);
        if (sDisplayCount < kMaxDisplays) sDisplays[sDisplayCount++] = {world->display, world};
    }
    XSetIOErrorExitHandler(world->display, onConnectionLost, world);

    std::lock_guard<std::mutex> lock(sInstallMutex);
    if (sWorldCount++ > 0 || sInChain) return;
    const XErrorHandler previousError = XSetErrorHandler(onProtocolError);
    if (previousError != onProtocolError) sPreviousError.store(previousError);
    const XIOErrorHandler previousIOError = XSetIOErrorHandler(onConnectionError);
    if (previousIOError != onConnectionError) sPreviousIOError.store(previousIOError);
    sInChain = true;
}

void removeErrorHandlers(PuglWorld* world) {
    {
        std::lock_guard<std::mutex> lock(sDisplaysMutex);
        int kept = 0;
        for (int i = 0; i < sDisplayCount; ++i)
            if (sDisplays[i].world != world) sDisplays[kept++] = sDisplays[i];
        sDisplayCount = kept;
    }

    std::lock_guard<std::mutex> lock(sInstallMutex);
    if (sWorldCount == 0 || --sWorldCount > 0) return;
    const XErrorHandler currentError = XSetErrorHandler(sPreviousError.load());
    const XIOErrorHandler currentIOError = XSetIOErrorHandler(sPreviousIOError.load());
    if (currentError == onProtocolError && currentIOError == onConnectionError) {
        sInChain = false;
        return;
    }
    // Someone came after us: give them their handlers back and stay reachable behind them.
    XSetErrorHandler(currentError);
    XSetIOErrorHandler(currentIOError);
    keepModuleLoaded();
}

} // namespace pugl_detail
