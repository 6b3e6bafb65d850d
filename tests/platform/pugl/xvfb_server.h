// A private X server for the tests: Xvfb on the first free display number, which it picks itself and
// reports through a pipe (-displayfd). DISPLAY is set to it for the rest of the process.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pugl_test {

class XvfbServer {
public:
    enum class Result { Started, NotInstalled, Failed };

    XvfbServer() = default;
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer() { stop(); }

    // `screen` is the server's screen as WIDTHxHEIGHTxDEPTH.
    Result start(std::string& message, const char* screen = "1280x1024x24") {
        const std::string program = findInPath("Xvfb");
        if (program.empty()) {
            message = "Xvfb is not installed (package xvfb); the X11 tests are skipped";
            return Result::NotInstalled;
        }
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            message = std::string("pipe: ") + std::strerror(errno);
            return Result::Failed;
        }
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // The server goes with this process, also when it dies without cleaning up.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(1);
            if (fds[1] == 3)
                fcntl(3, F_SETFD, 0);
            else
                dup2(fds[1], 3); // a duplicate does not inherit close-on-exec
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            // -noreset: the server would otherwise reset, refusing connections for a moment,
            // whenever its last client leaves, as it does between two tests.
            const char* argv[] = {"Xvfb",     "-displayfd", "3", "-nolisten", "tcp",
                                  "-noreset", "-screen",    "0", screen,      nullptr};
            execv(program.c_str(), const_cast<char**>(argv));
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            message = std::string("fork: ") + std::strerror(errno);
            return Result::Failed;
        }
        // The server writes its display number and a newline once it accepts connections.
        std::string number;
        pollfd fd{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && poll(&fd, 1, 20000) > 0) {
            char buffer[16];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            number.append(buffer, static_cast<size_t>(n));
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            message = "Xvfb did not report a display";
            stop();
            return Result::Failed;
        }
        number.erase(number.find('\n'));
        display_ = ":" + number;
        setenv("DISPLAY", display_.c_str(), 1);
        return Result::Started;
    }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    const std::string& display() const { return display_; }
    // The server's process, -1 when it does not run.
    pid_t pid() const { return pid_; }

    static std::string findInPath(const char* name) {
        const char* path = std::getenv("PATH");
        std::string folders = path ? path : "/usr/bin:/bin";
        for (size_t begin = 0; begin <= folders.size();) {
            size_t end = folders.find(':', begin);
            if (end == std::string::npos) end = folders.size();
            const std::string candidate = folders.substr(begin, end - begin) + "/" + name;
            if (end > begin && access(candidate.c_str(), X_OK) == 0) return candidate;
            begin = end + 1;
        }
        return {};
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace pugl_test
