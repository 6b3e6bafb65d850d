// The wake signal on Linux: an event fd that the X11 event wait polls together with the connection.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/pugl/pugl_internal.h"

namespace pugl_detail {

// The eventfd's counter starts at 0. It is non-blocking, so drainWake's reads end once the counter
// is empty instead of waiting.
bool openWake(PuglWorld* world) {
    world->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return world->wakeFd >= 0;
}

void closeWake(PuglWorld* world) {
    if (world->wakeFd >= 0) close(world->wakeFd);
    world->wakeFd = -1;
}

// Each write adds one to the counter, so several signals before a drain leave a single readable
// state. An interrupted write is retried.
void signalWake(PuglWorld* world) {
    const uint64_t one = 1;
    ssize_t written;
    do {
        written = write(world->wakeFd, &one, sizeof one);
    } while (written < 0 && errno == EINTR);
}

// One read returns the whole counter and sets it to zero. The loop stops at the first read that
// does not return 8 bytes.
void drainWake(PuglWorld* world) {
    uint64_t count = 0;
    while (read(world->wakeFd, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) {
    }
}

void waitForWake(PuglWorld* world, double timeout) {
    pollfd fd{world->wakeFd, POLLIN, 0};
    timespec ts{};
    if (timeout >= 0) {
        ts.tv_sec = static_cast<time_t>(timeout);
        // A timeout of 1.25 gives tv_sec 1 and tv_nsec 250000000.
        ts.tv_nsec = static_cast<long>((timeout - static_cast<double>(ts.tv_sec)) * 1e9);
    }
    // A negative timeout passes no timespec, so ppoll waits until the eventfd is readable.
    ppoll(&fd, 1, timeout >= 0 ? &ts : nullptr, nullptr);
}

} // namespace pugl_detail
