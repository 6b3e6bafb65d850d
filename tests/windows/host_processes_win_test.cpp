// Instances in two Wine processes: tavix-host.exe with a CLAP instance and tavix-host.exe with a VST3
// instance, playing at the pace of the audio in one link group, meet in the registry and regulate each
// other.
#include <chrono>
#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include "flock/flock_registry.h"
#include "host/registry_probe.h"
#include "support/test_env.h"
#include "tools/tool_runner.h"

namespace tavix::test {
namespace {

namespace fs = std::filesystem;

// A tavix-host.exe run in the background, its output in files.
class HostProcess {
public:
    HostProcess(const std::vector<std::string>& args, const fs::path& folder, const std::string& name)
        : mOut(folder / (name + ".out")), mErr(folder / (name + ".err")) {
        std::wstring commandLine = quoteArgument(u8path(TAVIX_HOST_TOOL).wstring());
        for (const std::string& a : args)
            commandLine += L" " + quoteArgument(u8path(a).wstring());
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE out =
            ::CreateFileW(mOut.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        HANDLE err =
            ::CreateFileW(mErr.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out;
        startup.hStdError = err;
        mStarted = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                    &startup, &mChild) != 0;
        ::CloseHandle(out);
        ::CloseHandle(err);
    }
    ~HostProcess() {
        if (!mStarted) return;
        if (::WaitForSingleObject(mChild.hProcess, 0) == WAIT_TIMEOUT) ::TerminateProcess(mChild.hProcess, 1);
        ::WaitForSingleObject(mChild.hProcess, INFINITE);
        ::CloseHandle(mChild.hThread);
        ::CloseHandle(mChild.hProcess);
    }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    bool started() const { return mStarted; }
    std::uint32_t pid() const { return mChild.dwProcessId; }
    // Waits for the end; its exit code.
    int wait() {
        ::WaitForSingleObject(mChild.hProcess, INFINITE);
        DWORD code = 0;
        ::GetExitCodeProcess(mChild.hProcess, &code);
        return static_cast<int>(code);
    }
    // Ends it at once, as a crash or the task manager does.
    void kill() {
        ::TerminateProcess(mChild.hProcess, 9);
        ::WaitForSingleObject(mChild.hProcess, INFINITE);
    }
    std::string out() const { return readAll(mOut); }
    std::string err() const { return readAll(mErr); }

private:
    fs::path mOut, mErr;
    PROCESS_INFORMATION mChild{};
    bool mStarted = false;
};

struct TrackCorrections {
    bool found = false;
    double tiltDb = 0, gainDb = 0, pan = 0, transientDb = 0;
};

// The corrections of the table row of `label` in a tavix-host report.
TrackCorrections correctionsOf(const std::string& report, const std::string& label) {
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(label + " ", 0) != 0) continue;
        const std::size_t bar = line.rfind('|');
        if (bar == std::string::npos) continue;
        TrackCorrections c;
        std::istringstream fields(line.substr(bar + 1));
        c.found = static_cast<bool>(fields >> c.tiltDb >> c.gainDb >> c.pan >> c.transientDb);
        return c;
    }
    return {};
}

// The processes whose slots in the registry are live in `linkSlot`.
std::set<std::uint32_t> livePidsIn(std::uint32_t linkSlot) {
    std::set<std::uint32_t> pids;
    host::RegistryProbe probe;
    if (!probe.map()) return pids;
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    for (const PeerSlot& s : probe.registry()->slots) {
        if (shmLoad(s.active) != 0 && shmLoad(s.linkSlot) == linkSlot &&
            heartbeatAge(now, shmLoad(s.lastSeen)) <= kPeerTimeoutSec)
            pids.insert(shmLoad(s.pid));
    }
    return pids;
}

// The processes that hold an active slot, whatever its heartbeat says.
std::set<std::uint32_t> slotHolders() {
    std::set<std::uint32_t> pids;
    host::RegistryProbe probe;
    if (!probe.map()) return pids;
    for (const PeerSlot& s : probe.registry()->slots)
        if (shmLoad(s.active) != 0) pids.insert(shmLoad(s.pid));
    return pids;
}

class HostProcesses : public ::testing::Test {
protected:
    void SetUp() override { root = u8path(makeTempFolder("tavix-processes-")); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::vector<std::string> hostArgs(const std::string& stem, const char* format, const std::string& slot,
                                      const std::string& seconds) const {
        return {"--clap",     TAVIX_CLAP_MODULE,
                "--vst3",     TAVIX_VST3_BUNDLE,
                "--out-dir",  u8string(root),
                "--quiet",    "--no-mix",
                "--realtime", "--seconds",
                seconds,      stem,
                "--format",   format,
                "--slot",     slot};
    }
    fs::path root;
};

// Keys and a guitar in the same band, each in a process of its own: while both play, the registry
// holds both processes' slots in the group, and each one's corrections push it away from the other,
// in brightness and in the stereo field.
TEST_F(HostProcesses, ClapAndVst3InstancesOfTwoProcessesPullApart) {
    HostProcess keys(hostArgs("gen:keys", "clap", "2", "12"), root, "keys");
    HostProcess guitar(hostArgs("gen:guitar", "vst3", "2", "12"), root, "guitar");
    ASSERT_TRUE(keys.started() && guitar.started());

    std::set<std::uint32_t> seen;
    for (int i = 0; i < 600 && seen.size() < 2; ++i) { // a minute at most
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        seen = livePidsIn(2);
    }
    EXPECT_EQ(seen, (std::set<std::uint32_t>{keys.pid(), guitar.pid()})) << "both processes in the group";

    ASSERT_EQ(keys.wait(), 0) << keys.err();
    ASSERT_EQ(guitar.wait(), 0) << guitar.err();
    const TrackCorrections k = correctionsOf(keys.out(), "keys");
    const TrackCorrections g = correctionsOf(guitar.out(), "guitar");
    ASSERT_TRUE(k.found) << keys.out();
    ASSERT_TRUE(g.found) << guitar.out();
    EXPECT_LT(k.tiltDb * g.tiltDb, 0.0)
        << "one brighter, the other darker: " << k.tiltDb << " / " << g.tiltDb;
    EXPECT_LT(k.pan * g.pan, 0.0) << "one left, the other right: " << k.pan << " / " << g.pan;
    EXPECT_GT(std::fabs(k.pan) + std::fabs(g.pan), 0.05);
}

// A host process killed while it plays leaves its slot behind with a fresh heartbeat: the instance of
// the other process, in either format, frees it at its next upkeep on the host's main thread (its
// owner is gone), long before the heartbeat would age out.
TEST_F(HostProcesses, AKilledProcessSlotIsFreedByTheOthers) {
    struct Row {
        const char* doomedFormat;
        const char* survivorFormat;
    };
    for (const Row row : {Row{"vst3", "clap"}, Row{"clap", "vst3"}}) {
        SCOPED_TRACE(std::string("survivor ") + row.survivorFormat);
        HostProcess doomed(hostArgs("gen:keys", row.doomedFormat, "3", "30"), root, "doomed");
        HostProcess survivor(hostArgs("gen:guitar", row.survivorFormat, "3", "30"), root, "survivor");
        ASSERT_TRUE(doomed.started() && survivor.started());
        std::set<std::uint32_t> seen;
        for (int i = 0; i < 600 && seen.size() < 2; ++i) { // a minute at most
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            seen = livePidsIn(3);
        }
        ASSERT_EQ(seen, (std::set<std::uint32_t>{doomed.pid(), survivor.pid()}))
            << "both processes in the group";

        doomed.kill();
        const auto killedAt = std::chrono::steady_clock::now();
        std::set<std::uint32_t> holders = slotHolders();
        while (holders.count(doomed.pid()) != 0 &&
               std::chrono::steady_clock::now() - killedAt < std::chrono::seconds(8)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            holders = slotHolders();
        }
        const auto freedAfter = std::chrono::steady_clock::now() - killedAt;
        EXPECT_EQ(holders.count(doomed.pid()), 0u) << "the killed process's slot is freed";
        EXPECT_LT(freedAfter, std::chrono::seconds(kPeerTimeoutSec)) << "before its heartbeat could age out";
        EXPECT_EQ(holders.count(survivor.pid()), 1u) << "the survivor keeps its slot";
    }
}

} // namespace
} // namespace tavix::test
