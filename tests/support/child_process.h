// Runs a piece of a test in a forked child under a watchdog, so that a hang or a fatal signal is a
// result the test can check, never a hung or killed test binary.
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavix::test {

// A child's exit code that asks the test to skip (a capability the machine does not give).
inline constexpr int kChildSkipped = 77;

struct ChildOutcome {
    bool finished = false; // ended by itself before the watchdog's deadline
    int exitCode = -1;     // its exit code, when it exited
    int signal = 0;        // the signal that ended it, when one did
    bool ok() const { return finished && signal == 0 && exitCode == 0; }
};

// Forks, runs `body` in the child and exits with its result; the parent waits at most `timeoutMs`
// (polling, so a loaded machine only makes it slower) and kills a child that is still running then.
inline ChildOutcome runInChild(const std::function<int()>& body, int timeoutMs = 30000) {
    ChildOutcome outcome;
    const pid_t pid = ::fork();
    if (pid < 0) return outcome;
    if (pid == 0) {
        int code = 1;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    outcome.finished = true;
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    return outcome;
}

// A forked child that runs `body` and reports through a pipe; the parent can send it integers too
// (to let it go on, or finish, so that it holds a slot as long as the parent needs). With
// `newPidNamespace` the body runs as the first process of a pid namespace of its own, where this
// process's ids name nothing or something else; when the machine does not allow one, the first value
// the parent receives is -kChildSkipped.
class Child {
public:
    explicit Child(std::function<void(Child&)> body, bool newPidNamespace = false) {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) std::abort();
        mPid = ::fork();
        if (mPid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            mWrite = up[1];
            mRead = down[0];
            if (newPidNamespace) enterNewPidNamespace();
            body(*this);
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        mRead = up[0];
        mWrite = down[1];
    }
    ~Child() {
        if (mPid > 0 && !mReaped) {
            ::kill(mPid, SIGKILL);
            wait();
        }
        ::close(mRead);
        ::close(mWrite);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Either side: send an integer to the other; receive one (-1000 when the other side is gone).
    void send(int value) { (void)!::write(mWrite, &value, sizeof value); }
    int receive() {
        int value = -1000;
        return ::read(mRead, &value, sizeof value) == sizeof value ? value : -1000;
    }
    void kill() {
        ::kill(mPid, SIGKILL);
        wait();
    }
    int wait() {
        int status = 0;
        ::waitpid(mPid, &status, 0);
        mReaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // In the child: unshares the pid namespace and goes on in its first process, which ends with the
    // child (killing the child kills it).
    void enterNewPidNamespace() {
        if (::unshare(CLONE_NEWPID) != 0) {
            send(-kChildSkipped);
            ::_exit(0);
        }
        const pid_t inner = ::fork();
        if (inner == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            return;
        }
        int status = 0;
        ::waitpid(inner, &status, 0);
        ::_exit(0);
    }

    pid_t mPid = -1;
    int mRead = -1;
    int mWrite = -1;
    bool mReaped = false;
};

} // namespace tavix::test
