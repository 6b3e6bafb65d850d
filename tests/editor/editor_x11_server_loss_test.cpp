// The X server going away under open editors, in a child process that stands for a host: its main
// thread has a connection of its own with a window for each of two editors, and waits for events on it
// as a host's event loop does. The server is killed while both editors draw. The host's connection
// error then runs its course as it would without the plug-in: Xlib's defaults end the process with
// exit code 1, a host's own handler that exits ends it with that handler's code, and a host that goes
// on past the error goes on and closes its editors. Never does the process stay behind, hung.
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "editor_x11_support.h"
#include "support/child_process.h"

using editor_test::liveEditorThreads;
using editor_test::recordEditorThread;
using editor_test::waitUntil;
using tavix::test::runInChild;
using tavix::test::x11::windowPixel;

namespace {

// How the host meets the loss of its own connection.
enum class HostReaction {
    XlibDefaults,    // no handler of its own: Xlib prints a message and exits with code 1
    OwnHandlerExits, // its connection error handler calls exit(kOwnExitCode)
    OwnHandlersGoOn  // its handler returns and so does its exit handler (libX11 1.7 and later):
                     // the host lives on
};

constexpr int kOwnExitCode = 42;

int exitingHostHandler(Display*) {
    std::exit(kOwnExitCode);
}

bool sHostConnectionLost = false;
int returningHostHandler(Display*) {
    return 0;
}
void goOnExitHandler(Display*, void*) {
    sHostConnectionLost = true;
}

void PrintTo(HostReaction reaction, std::ostream* out) {
    *out << (reaction == HostReaction::XlibDefaults      ? "Xlib's defaults"
             : reaction == HostReaction::OwnHandlerExits ? "its own handler exits"
                                                         : "its own handlers go on");
}

class EditorServerLoss : public tavix::test::PluginTest,
                         public ::testing::WithParamInterface<HostReaction> {};

// The host's side, in the child: returns the process's exit code when it ends by itself.
int hostLosingItsServer(HostReaction reaction, pid_t serverPid,
                        const std::function<std::unique_ptr<Tavix>()>& make) {
    if (reaction == HostReaction::OwnHandlerExits) XSetIOErrorHandler(&exitingHostHandler);
    if (reaction == HostReaction::OwnHandlersGoOn) XSetIOErrorHandler(&returningHostHandler);
    Display* host = XOpenDisplay(nullptr);
    if (host == nullptr) return 2;
    if (reaction == HostReaction::OwnHandlersGoOn) XSetIOErrorExitHandler(host, &goOnExitHandler, nullptr);
    XSetErrorHandler(&editor_test::ignoreXError);
    TavixUITestSetLoopHook(&recordEditorThread);

    // Two editors, each in a window of the host's, the second over the first; each draws (the grip's
    // ink shows) before the next opens.
    Window windows[2];
    std::unique_ptr<Tavix> plugs[2];
    for (int i = 0; i < 2; ++i) {
        windows[i] = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 960, 600, 0, 0, 0);
        XMapWindow(host, windows[i]);
        XSync(host, False);
        plugs[i] = make();
        plugs[i]->OpenWindow(reinterpret_cast<void*>(windows[i]));
        const bool drawing = waitUntil(
            [&] {
                const Window view = tavix::test::x11::onlyMappedChild(host, windows[i], 960, 600);
                return view != 0 && windowPixel(host, view, 946, 578).r > 40;
            },
            20.0);
        if (!drawing) return 3;
    }
    if (liveEditorThreads() != 2) return 3;

    ::kill(serverPid, SIGKILL);
    // The host's event loop, until its connection's loss ends the process or lets it go on.
    while (!sHostConnectionLost) {
        while (!sHostConnectionLost && XPending(host) > 0) {
            XEvent event;
            XNextEvent(host, &event);
        }
        XNoOp(host);
        XFlush(host);
        usleep(2000);
    }
    // Gone on: the host closes its editors, whose threads end.
    for (auto& plug : plugs)
        plug->CloseWindow();
    for (auto& plug : plugs)
        plug.reset();
    return waitUntil([] { return liveEditorThreads() == 0; }, 20.0) ? 0 : 4;
}

TEST_P(EditorServerLoss, TheHostEndsOrGoesOnAsWithoutThePlugIn) {
    pugl_test::XvfbServer server;
    std::string message;
    const auto started = server.start(message);
    if (started == pugl_test::XvfbServer::Result::NotInstalled) GTEST_SKIP() << message;
    ASSERT_EQ(started, pugl_test::XvfbServer::Result::Started) << message;

    const HostReaction reaction = GetParam();
    const pid_t serverPid = server.pid();
    // A host that ends does so within a few seconds of the server's end; one that hangs is still there
    // when the watchdog comes, however long the editors took to open.
    const tavix::test::ChildOutcome outcome = runInChild(
        [&] { return hostLosingItsServer(reaction, serverPid, [this] { return makePlug(); }); }, 90000);
    ASSERT_TRUE(outcome.finished) << "the host hung after its X server went away";
    EXPECT_EQ(outcome.signal, 0);
    const int expected = reaction == HostReaction::XlibDefaults      ? 1
                         : reaction == HostReaction::OwnHandlerExits ? kOwnExitCode
                                                                     : 0;
    EXPECT_EQ(outcome.exitCode, expected);
}

INSTANTIATE_TEST_SUITE_P(Hosts, EditorServerLoss,
                         ::testing::Values(HostReaction::XlibDefaults, HostReaction::OwnHandlerExits,
                                           HostReaction::OwnHandlersGoOn),
                         [](const ::testing::TestParamInfo<HostReaction>& p) {
                             return p.param == HostReaction::XlibDefaults      ? "XlibDefaults"
                                    : p.param == HostReaction::OwnHandlerExits ? "OwnHandlerExits"
                                                                               : "OwnHandlersGoOn";
                         });

} // namespace
