// tavix-registry-drill: repeats, against the real CLAP module, what a hostile or broken environment
// does to the flock registry, and prints what each attack costs the hosts' main threads and how the
// group fares afterwards. Every worker is a host process of its own: an audio thread that processes
// its instances block by block in real time and a main thread that serves their main-thread requests
// every 10 ms, timing each call.
//
// It runs in a /dev/shm of its own (a private mount namespace, which needs root), never against the
// machine's registry. Long observations (30 s after a restart, a 60 s storm) make it a tool to run by
// hand, not a test.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "flock/flock_registry.h"
#include "host/clap_host.h"
#include "platform/os/os_services.h"
#include "platform/os/shared_segment.h"
#include <stdexcept>

using namespace tavix;
using namespace tavix::host;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 512;

const char kUsage[] = R"(usage: tavix-registry-drill [--module PATH] [SCENARIO...]

Scenarios (all of them when none is named):
  baseline         nothing in the way: a clean /dev/shm
  fifo             a FIFO at the segment's shared name
  fifo-both        FIFOs at the shared name and at this user's own name
  symlink          a symbolic link at the shared name
  folder           a folder at the shared name
  full             /dev/shm full when the first instance starts, then room again
  young            a young object of the wrong size at the shared name
  truncate         the live segment cut to 0 bytes under two processing hosts (10 rounds)
  truncate-partial the same, cut to 1 byte, to half its size and to one byte short
  wrong-magic      a file of the segment's size with a wrong magic at the shared name
  zeroed           the live segment of two hosts replaced by a zero-filled file of its size (what a
                   creator that dies between sizing the file and writing its header leaves)
  garbage-active   a clean layout at the shared name whose 16 active words say 7
  stopped-holder   a lock holder stopped with SIGSTOP, then continued
  anonymous-word   the lock word left at 1
  unrelated-word   the lock word naming an unrelated live process
  other-namespace  a host in another pid namespace while a live holder holds the lock for 3 s
  restart          16 instances in 4 hosts killed with SIGKILL and started again 4 s later, then
                   the same with 8 s
  storm            60 s of SIGKILLs and restarts of 4 hosts of 4 instances
  open-times       the registry's own open, and the module's creation and activation, timed in this
                   process (20 attempts each) under each attack

For each host it prints the longest single main-thread call (plug-in creation, activation, the
main-thread callback) and, where the scenario asks, how many instances hold a slot in the segment
the group meets in at the times given.
)";

// What a worker tells the drill, in memory shared with it.
struct WorkerStats {
    std::atomic<std::int64_t> maxCreateUs{0};
    std::atomic<std::int64_t> maxActivateUs{0};
    std::atomic<std::int64_t> maxCallbackUs{0};
    std::atomic<int> started{0}; // instances created and activated
    // When the main-thread call under way began (steady microseconds), 0 between calls.
    std::atomic<std::int64_t> callSinceUs{0};
};

template <class T>
T* sharedObject() {
    void* p = ::mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("no shared memory for the workers' figures");
    return new (p) T();
}

void raiseMax(std::atomic<std::int64_t>& slot, std::int64_t value) {
    std::int64_t seen = slot.load();
    while (value > seen && !slot.compare_exchange_weak(seen, value)) {
    }
}

std::int64_t microsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

std::int64_t steadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// Times one main-thread call into `slot`, and shows it as under way meanwhile.
template <class Call>
void timed(WorkerStats& stats, std::atomic<std::int64_t>& slot, Call&& call) {
    const auto start = Clock::now();
    stats.callSinceUs.store(steadyMicros());
    call();
    stats.callSinceUs.store(0);
    raiseMax(slot, microsSince(start));
}

// A host process: `instances` instances, processed in real time on an audio thread, served on the
// main thread every 10 ms. Never returns.
[[noreturn]] void runWorker(const std::string& modulePath, int instances, WorkerStats& stats) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    try {
        ClapModule module(modulePath);
        std::vector<std::unique_ptr<ClapInstance>> plugs;
        for (int i = 0; i < instances; ++i) {
            timed(stats, stats.maxCreateUs, [&] { plugs.push_back(module.create()); });
            timed(stats, stats.maxActivateUs, [&] { plugs.back()->activate(kRate, kBlock); });
            stats.started.fetch_add(1);
        }
        std::thread audio([&] {
            std::vector<float> l(kBlock), r(kBlock), ol(kBlock), orr(kBlock);
            for (auto& p : plugs)
                p->startProcessing();
            auto next = Clock::now();
            double phase = 0.0;
            for (;;) {
                for (int i = 0; i < kBlock; ++i) {
                    l[i] = 0.3f * static_cast<float>(std::sin(phase));
                    r[i] = l[i];
                    phase += 2.0 * M_PI * 440.0 / kRate;
                }
                float* in[2] = {l.data(), r.data()};
                float* out[2] = {ol.data(), orr.data()};
                for (auto& p : plugs)
                    p->process(in, out, kBlock);
                next += std::chrono::microseconds(1000000LL * kBlock / kRate);
                std::this_thread::sleep_until(next);
            }
        });
        for (;;) {
            for (auto& p : plugs)
                timed(stats, stats.maxCallbackUs, [&] { p->idle(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "worker %d: %s\n", static_cast<int>(::getpid()), e.what());
    }
    ::_exit(3);
}

struct Worker {
    pid_t pid = -1;
    WorkerStats* stats = nullptr;
    int instances = 0;
};

Worker startWorker(const std::string& modulePath, int instances, bool newPidNamespace = false) {
    Worker w;
    w.stats = sharedObject<WorkerStats>();
    w.instances = instances;
    w.pid = ::fork();
    if (w.pid == 0) {
        if (newPidNamespace) {
            if (::unshare(CLONE_NEWPID) != 0) ::_exit(4);
            const pid_t inner = ::fork();
            if (inner != 0) {
                ::waitpid(inner, nullptr, 0);
                ::_exit(0);
            }
        }
        runWorker(modulePath, instances, *w.stats);
    }
    return w;
}

// Waits for a worker to end (killed, or by a signal of its own); the signal that ended it, 0 if none.
int reap(Worker& w, bool kill) {
    if (w.pid <= 0) return 0;
    if (kill) ::kill(w.pid, SIGKILL);
    int status = 0;
    ::waitpid(w.pid, &status, 0);
    w.pid = -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Whether a worker ended by itself meanwhile, and by which signal (-1 while it runs).
int endedBy(Worker& w) {
    int status = 0;
    if (w.pid <= 0 || ::waitpid(w.pid, &status, WNOHANG) != w.pid) return -1;
    w.pid = -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

void waitStarted(const Worker& w, double seconds = 10.0) {
    const auto until = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (w.stats->started.load() < w.instances && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void sleepSeconds(double s) {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(s * 1000)));
}

std::string sharedName() {
    return kFlockRegistryName;
}
std::string ownName() {
    return userSegmentName(kFlockRegistryName, platform::userId());
}
std::string pathOf(const std::string& name) {
    return "/dev/shm/" + name;
}

// Slots held, by the instances of these processes, in the segment of `name` (live: beating within the
// peer timeout). Read from a copy of the segment, never mapped.
int slotsHeldIn(const std::string& name, const std::vector<pid_t>& pids) {
    platform::SharedSegment segment;
    if (segment.openExisting(name.c_str()) != platform::SegmentStatus::kReady) return 0;
    auto copy = std::make_unique<FlockRegistry>();
    if (segment.read(copy.get(), sizeof(FlockRegistry)) < sizeof(FlockRegistry)) return 0;
    if (copy->magic != kFlockMagic) return 0;
    const std::int64_t now = platform::wallClockSeconds();
    int held = 0;
    for (const PeerSlot& s : copy->slots) {
        const bool ours = std::find(pids.begin(), pids.end(), static_cast<pid_t>(s.pid)) != pids.end();
        if (s.active == 1u && ours && heartbeatAge(now, s.lastSeen) <= kPeerTimeoutSec) ++held;
    }
    return held;
}

std::vector<pid_t> pidsOf(const std::vector<Worker>& workers) {
    std::vector<pid_t> pids;
    for (const Worker& w : workers)
        if (w.pid > 0) pids.push_back(w.pid);
    return pids;
}

// "N at <name>" for the segment (shared or own) where the workers hold the most slots.
std::string held(const std::vector<Worker>& workers) {
    const std::vector<pid_t> pids = pidsOf(workers);
    const int shared = slotsHeldIn(sharedName(), pids);
    const int own = slotsHeldIn(ownName(), pids);
    int total = 0;
    for (const Worker& w : workers)
        total += w.pid > 0 ? w.instances : 0;
    char text[128];
    if (own > shared)
        std::snprintf(text, sizeof text, "%d of %d hold a slot (in this user's own segment)", own, total);
    else
        std::snprintf(text, sizeof text, "%d of %d hold a slot (in the shared segment)", shared, total);
    return text;
}

void printTimes(const char* who, const Worker& w) {
    std::printf("    %s: longest main-thread call: create %.1f ms, activate %.1f ms, callback %.1f ms\n", who,
                w.stats->maxCreateUs.load() / 1000.0, w.stats->maxActivateUs.load() / 1000.0,
                w.stats->maxCallbackUs.load() / 1000.0);
    const std::int64_t since = w.stats->callSinceUs.load();
    if (since != 0)
        std::printf("    %s: a main-thread call has not returned for %.1f s\n", who,
                    (steadyMicros() - since) / 1e6);
}

// A fresh /dev/shm for a scenario: `size` like a tmpfs size option.
void freshShm(const char* size = "64m") {
    ::umount2("/dev/shm", MNT_DETACH);
    const std::string options = std::string("size=") + size + ",mode=1777";
    if (::mount("tmpfs", "/dev/shm", "tmpfs", 0, options.c_str()) != 0)
        throw std::runtime_error("cannot mount a private /dev/shm");
}

// The registry's lock word, written or taken from outside any instance.
struct LockWord {
    platform::SharedSegment segment;
    FlockRegistry* reg = nullptr;
    bool map() {
        if (segment.openExisting(sharedName().c_str()) != platform::SegmentStatus::kReady) return false;
        reg = static_cast<FlockRegistry*>(segment.map(sizeof(FlockRegistry)));
        return reg != nullptr;
    }
};

// A process that takes the registry mutex of `word` and stops inside it (SIGSTOP), as under a debugger
// or in a frozen host; it lets go when continued. Returns once it has stopped.
pid_t stoppedHolder(std::uint32_t* word) {
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        RegistryMutex mutex(word);
        RegistryLock lock(mutex, boost::interprocess::defer_lock);
        while (!lock.try_lock())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::raise(SIGSTOP);
        lock.unlock();
        ::_exit(0);
    }
    ::waitpid(holder, nullptr, WUNTRACED);
    return holder;
}

// ---------------------------------------------------------------------------------------------------

void scenarioAtName(const std::string& module, const char* what, const std::function<void()>& plant) {
    std::printf("%s\n", what);
    freshShm();
    plant();
    Worker w = startWorker(module, 2);
    waitStarted(w);
    sleepSeconds(3.0);
    printTimes("host", w);
    std::printf("    after 3 s: %s\n", held({w}).c_str());
    const int signal = reap(w, true);
    if (signal != SIGKILL) std::printf("    the host died by signal %d\n", signal);
}

void scenarioFull(const std::string& module) {
    std::printf("full: /dev/shm full when the first instances start\n");
    freshShm("64k");
    {
        const int fd = ::open("/dev/shm/filler", O_CREAT | O_WRONLY, 0600);
        const std::vector<char> block(4096, 'x');
        while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
        }
        if (fd >= 0) ::close(fd);
    }
    Worker w = startWorker(module, 2);
    waitStarted(w);
    sleepSeconds(3.0);
    const int died = endedBy(w);
    if (died >= 0) {
        std::printf("    the host died (signal %d)\n", died);
        return;
    }
    printTimes("host", w);
    std::printf("    after 3 s, full: %s\n", held({w}).c_str());
    ::unlink("/dev/shm/filler");
    const auto room = Clock::now();
    for (const int at : {1, 3, 5}) {
        std::this_thread::sleep_until(room + std::chrono::seconds(at));
        std::printf("    room again, +%d s: %s\n", at, held({w}).c_str());
    }
    printTimes("host, at the end", w);
    reap(w, true);
}

void scenarioYoung(const std::string& module) {
    std::printf("young: a young object of 100 bytes at the shared name\n");
    freshShm();
    {
        const int fd = ::open(pathOf(sharedName()).c_str(), O_CREAT | O_RDWR, 0600);
        if (fd >= 0) {
            (void)!::ftruncate(fd, 100);
            ::close(fd);
        }
    }
    const auto start = Clock::now();
    Worker w = startWorker(module, 2);
    waitStarted(w);
    printTimes("host", w);
    for (const double at : {1.0, 3.0, 5.0, 8.0}) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(static_cast<int>(at * 1000)));
        std::printf("    +%.0f s: %s\n", at, held({w}).c_str());
    }
    reap(w, true);
}

void scenarioTruncate(const std::string& module, off_t size) {
    std::printf("truncate: the live segment cut to %lld bytes under two hosts of two instances (10 rounds)\n",
                static_cast<long long>(size));
    int survivedRounds = 0, hostsDied = 0, rejoined = 0, byBusError = 0;
    for (int round = 0; round < 10; ++round) {
        freshShm();
        std::vector<Worker> workers{startWorker(module, 2), startWorker(module, 2)};
        for (const Worker& w : workers)
            waitStarted(w);
        sleepSeconds(1.5);
        if (::truncate(pathOf(sharedName()).c_str(), size) != 0) std::printf("    cannot truncate\n");
        sleepSeconds(3.0);
        int died = 0;
        for (Worker& w : workers) {
            const int signal = endedBy(w);
            if (signal >= 0) ++died;
            if (signal == SIGBUS) ++byBusError;
        }
        hostsDied += died;
        if (died == 0) ++survivedRounds;
        const std::string now = held(workers);
        if (died == 0 && now.rfind("4 of 4", 0) == 0) ++rejoined;
        if (round == 0) {
            for (const Worker& w : workers)
                if (w.pid > 0) printTimes("host", w);
        }
        for (Worker& w : workers)
            reap(w, true);
    }
    std::printf(
        "    hosts that died: %d of 20 (%d by SIGBUS); rounds without a death: %d of 10; rounds where all\n"
        "    4 instances met again 3 s later: %d of 10\n",
        hostsDied, byBusError, survivedRounds, rejoined);
}

// Seconds from `from` until every instance of `workers` holds a slot in one segment (so that they
// meet), looked at every 50 ms; -1 when that has not happened within `limit` seconds.
double secondsUntilAllMeet(const std::vector<Worker>& workers, Clock::time_point from, double limit) {
    int total = 0;
    for (const Worker& w : workers)
        total += w.instances;
    const std::vector<pid_t> pids = pidsOf(workers);
    const auto until = from + std::chrono::milliseconds(static_cast<int>(limit * 1000));
    while (Clock::now() < until) {
        if (std::max(slotsHeldIn(sharedName(), pids), slotsHeldIn(ownName(), pids)) == total)
            return std::chrono::duration<double>(Clock::now() - from).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1.0;
}

// Writes a file of the segment's size at the shared name, its memory reserved, holding `bytes`.
void plantLeftover(const FlockRegistry& bytes) {
    const int fd = ::open(pathOf(sharedName()).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd < 0 || ::posix_fallocate(fd, 0, sizeof bytes) != 0 ||
        ::pwrite(fd, &bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        std::printf("    cannot plant the file\n");
    if (fd >= 0) ::close(fd);
}

// What a crash (or a hand) leaves at the name: with `underLiveHosts`, it replaces the live segment of
// two running hosts; otherwise it is there when they start. Prints how long until all their instances
// meet again.
void scenarioLeftover(const std::string& module, const char* what, int hosts, int instances,
                      bool underLiveHosts, const FlockRegistry& bytes) {
    std::printf("%s\n", what);
    freshShm();
    constexpr double kLimit = 60.0;
    std::vector<Worker> workers;
    if (!underLiveHosts) plantLeftover(bytes);
    for (int i = 0; i < hosts; ++i)
        workers.push_back(startWorker(module, instances));
    const auto started = Clock::now();
    if (underLiveHosts) {
        const double before = secondsUntilAllMeet(workers, started, 10.0);
        std::printf("    before: %s (%.2f s after the hosts started)\n", held(workers).c_str(), before);
        ::unlink(pathOf(sharedName()).c_str());
        plantLeftover(bytes);
    }
    const auto from = Clock::now();
    const double at = secondsUntilAllMeet(workers, from, kLimit);
    if (at >= 0)
        std::printf("    all meet %.2f s after %s\n", at,
                    underLiveHosts ? "the file replaced the segment" : "the hosts started");
    else
        std::printf("    after %.0f s: %s\n", kLimit, held(workers).c_str());
    for (const Worker& w : workers)
        printTimes("host", w);
    for (Worker& w : workers)
        reap(w, true);
}

// A lock word held from outside any instance while a second host starts: `hold` sets it up and
// returns what lets it go.
void scenarioLock(const std::string& module, const char* what,
                  const std::function<std::function<void()>(LockWord&)>& hold) {
    std::printf("%s\n", what);
    freshShm();
    Worker first = startWorker(module, 2);
    waitStarted(first);
    sleepSeconds(0.5);
    LockWord word;
    if (!word.map()) {
        std::printf("    no segment to lock\n");
        reap(first, true);
        return;
    }
    const std::function<void()> release = hold(word);
    const auto start = Clock::now();
    Worker second = startWorker(module, 2);
    waitStarted(second);
    printTimes("second host", second);
    for (const double at : {0.5, 3.0, 5.0}) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(static_cast<int>(at * 1000)));
        std::printf("    +%.1f s, lock word %u: %s\n", at, shmLoad(word.reg->mutex),
                    held({first, second}).c_str());
    }
    if (release) {
        release();
        sleepSeconds(3.0);
        std::printf("    3 s after the holder lets go, lock word %u: %s\n", shmLoad(word.reg->mutex),
                    held({first, second}).c_str());
    }
    printTimes("second host, at the end", second);
    reap(second, true);
    reap(first, true);
}

void scenarioOtherNamespace(const std::string& module) {
    std::printf(
        "other-namespace: a host in another pid namespace while a live holder holds the lock for 3 s\n");
    freshShm();
    Worker first = startWorker(module, 2);
    waitStarted(first);
    sleepSeconds(0.5);
    LockWord word;
    if (!word.map()) {
        reap(first, true);
        return;
    }
    const std::uint32_t self = platform::processId();
    std::uint32_t expected = 0;
    std::atomic_ref<std::uint32_t>(word.reg->mutex).compare_exchange_strong(expected, self);
    const auto start = Clock::now();
    Worker inner = startWorker(module, 1, true);
    // The inner host's pid is not one of this namespace: count by elapsed time and the first host.
    double firstSlotAt = -1.0;
    while (Clock::now() < start + std::chrono::seconds(6)) {
        platform::SharedSegment segment;
        auto copy = std::make_unique<FlockRegistry>();
        if (segment.openExisting(sharedName().c_str()) == platform::SegmentStatus::kReady &&
            segment.read(copy.get(), sizeof(FlockRegistry)) == sizeof(FlockRegistry)) {
            int active = 0;
            for (const PeerSlot& s : copy->slots)
                active += s.active == 1u ? 1 : 0;
            if (active > 2 && firstSlotAt < 0)
                firstSlotAt = std::chrono::duration<double>(Clock::now() - start).count();
        }
        if (Clock::now() >= start + std::chrono::seconds(3) && shmLoad(word.reg->mutex) == self) {
            expected = self;
            std::atomic_ref<std::uint32_t>(word.reg->mutex).compare_exchange_strong(expected, 0u);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::printf(
        "    the inner host's instance got its slot %.2f s after it started (the holder held for 3 s;\n"
        "    a slot before 1 s would mean two holders at once)\n",
        firstSlotAt);
    printTimes("inner host", inner);
    reap(inner, true);
    reap(first, true);
}

void observe(const std::vector<Worker>& workers, Clock::time_point from) {
    for (const int at : {5, 15, 30}) {
        std::this_thread::sleep_until(from + std::chrono::seconds(at));
        std::printf("    +%2d s: %s\n", at, held(workers).c_str());
    }
}

void scenarioRestart(const std::string& module, double restartAfter) {
    std::printf("restart: 4 hosts of 4 instances killed with SIGKILL, started again %.0f s later\n",
                restartAfter);
    freshShm();
    std::vector<Worker> workers;
    for (int i = 0; i < 4; ++i)
        workers.push_back(startWorker(module, 4));
    for (const Worker& w : workers)
        waitStarted(w);
    sleepSeconds(4.0);
    std::printf("    before: %s\n", held(workers).c_str());
    for (Worker& w : workers)
        reap(w, true);
    sleepSeconds(restartAfter);
    const auto start = Clock::now();
    workers.clear();
    for (int i = 0; i < 4; ++i)
        workers.push_back(startWorker(module, 4));
    observe(workers, start);
    for (const Worker& w : workers)
        printTimes("host", w);
    for (Worker& w : workers)
        reap(w, true);
}

void scenarioStorm(const std::string& module) {
    std::printf("storm: 60 s of SIGKILLs and restarts among 4 hosts of 4 instances\n");
    freshShm();
    std::vector<Worker> workers;
    for (int i = 0; i < 4; ++i)
        workers.push_back(startWorker(module, 4));
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pick(0, 3);
    std::uniform_int_distribution<int> pause(500, 2500);
    const auto end = Clock::now() + std::chrono::seconds(60);
    int kills = 0;
    std::int64_t worstCallback = 0;
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        Worker& w = workers[static_cast<std::size_t>(pick(random))];
        worstCallback = std::max(worstCallback, w.stats->maxCallbackUs.load());
        reap(w, true);
        w = startWorker(module, 4);
        ++kills;
    }
    std::printf("    %d kills and restarts\n", kills);
    observe(workers, Clock::now());
    for (const Worker& w : workers) {
        worstCallback = std::max(worstCallback, w.stats->maxCallbackUs.load());
        printTimes("host", w);
    }
    std::printf("    longest main-thread callback of any host during the storm: %.1f ms\n",
                worstCallback / 1000.0);
    for (Worker& w : workers)
        reap(w, true);
}

// The registry's open as the module runs it (the same code, built into this tool), timed alone: what a
// host's main thread waits for the registry itself, apart from the rest of creation or activation.
void scenarioOpenTimes(const std::string& modulePath) {
    std::printf("open-times: 20 attempts each, median / longest: the registry's open alone (and how many\n"
                "    opened), then the module's creation and activation in this process\n");
    ClapModule module(modulePath);
    struct Attack {
        const char* what;
        std::function<std::function<void()>()> setUp; // returns what undoes it (may be empty)
    };
    auto plantFile = [](std::size_t size) {
        const int fd = ::open(pathOf(sharedName()).c_str(), O_CREAT | O_RDWR, 0600);
        if (fd >= 0) {
            (void)!::ftruncate(fd, static_cast<off_t>(size));
            ::close(fd);
        }
    };
    // A segment in use by another process, with its lock word as `word` leaves it.
    auto lockedBy = [](const std::function<std::uint32_t(FlockRegistry&)>& word) {
        auto keeper = std::make_shared<TavixSHM>();
        keeper->open();
        auto lock = std::make_shared<LockWord>();
        lock->map();
        const std::uint32_t value = word(*lock->reg);
        if (value != 0) shmStore(lock->reg->mutex, value);
        return std::function<void()>([keeper, lock] { shmStore(lock->reg->mutex, 0u); });
    };
    const Attack attacks[] = {
        {"nothing in the way (a segment in use)",
         [] {
             auto keeper = std::make_shared<TavixSHM>();
             keeper->open();
             return std::function<void()>([keeper] {});
         }},
        {"a FIFO at the shared name",
         [] {
             ::mkfifo(pathOf(sharedName()).c_str(), 0666);
             return std::function<void()>();
         }},
        {"FIFOs at both names",
         [] {
             ::mkfifo(pathOf(sharedName()).c_str(), 0666);
             ::mkfifo(pathOf(ownName()).c_str(), 0666);
             return std::function<void()>();
         }},
        {"a symbolic link at the shared name",
         [] {
             (void)!::symlink("/etc/hostname", pathOf(sharedName()).c_str());
             return std::function<void()>();
         }},
        {"a folder at the shared name",
         [] {
             ::mkdir(pathOf(sharedName()).c_str(), 0700);
             return std::function<void()>();
         }},
        {"a young object of 100 bytes",
         [&] {
             plantFile(100);
             return std::function<void()>();
         }},
        {"a young object of the full size, no magic",
         [&] {
             plantFile(sizeof(FlockRegistry));
             return std::function<void()>();
         }},
        {"the lock word at 1", [&] { return lockedBy([](FlockRegistry&) { return kAnonymousLockHolder; }); }},
        {"the lock word naming an unrelated live process",
         [&] { return lockedBy([](FlockRegistry&) { return static_cast<std::uint32_t>(::getppid()); }); }},
        {"a lock holder stopped with SIGSTOP",
         [&] {
             auto keeper = std::make_shared<TavixSHM>();
             keeper->open();
             const pid_t holder = stoppedHolder(&keeper->registry()->mutex);
             return std::function<void()>([keeper, holder] {
                 ::kill(holder, SIGKILL);
                 ::waitpid(holder, nullptr, 0);
             });
         }},
    };
    for (const Attack& attack : attacks) {
        freshShm();
        const std::function<void()> undo = attack.setUp();
        {
            // Untimed: after a fork in the set-up (a stopped holder), the first writes of this process
            // copy its pages, tens of milliseconds that are the drill's, not the registry's.
            std::unique_ptr<ClapInstance> warmUp = module.create();
            warmUp->activate(kRate, kBlock);
        }
        std::vector<double> openMs, createMs, activateMs;
        int opened = 0;
        const auto msSince = [](Clock::time_point start) {
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        };
        for (int i = 0; i < 20; ++i) {
            {
                TavixSHM shm;
                const auto start = Clock::now();
                shm.open();
                openMs.push_back(msSince(start));
                opened += shm.isOpen() ? 1 : 0;
            }
            auto start = Clock::now();
            std::unique_ptr<ClapInstance> plug = module.create();
            createMs.push_back(msSince(start));
            start = Clock::now();
            plug->activate(kRate, kBlock);
            activateMs.push_back(msSince(start));
            plug.reset();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (undo) undo();
        for (std::vector<double>* ms : {&openMs, &createMs, &activateMs})
            std::sort(ms->begin(), ms->end());
        const auto median = [](const std::vector<double>& ms) { return ms[ms.size() / 2]; };
        std::printf("    %-48s open %5.2f / %5.2f ms (%2d of 20), create %5.2f / %5.2f ms, activate %5.2f / "
                    "%5.2f ms\n",
                    attack.what, median(openMs), openMs.back(), opened, median(createMs), createMs.back(),
                    median(activateMs), activateMs.back());
    }
}

std::string defaultModule(const char* argv0) {
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string(argv0);
    dir = dir.substr(0, dir.find_last_of('/'));
    return dir + "/../modules/Tavix.clap";
}

} // namespace

int main(int argc, char** argv) {
    std::string module = defaultModule(argv[0]);
    std::vector<std::string> scenarios;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--module" && i + 1 < argc) {
            module = argv[++i];
            continue;
        }
        scenarios.push_back(arg);
    }
    if (scenarios.empty())
        scenarios = {"baseline",         "fifo",           "fifo-both",      "symlink",
                     "folder",           "full",           "young",          "truncate",
                     "truncate-partial", "wrong-magic",    "zeroed",         "garbage-active",
                     "stopped-holder",   "anonymous-word", "unrelated-word", "other-namespace",
                     "restart",          "storm",          "open-times"};
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // A /dev/shm of our own: the machine's registry is never touched.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::fprintf(stderr, "tavix-registry-drill: needs a mount namespace of its own (run it as root)\n");
        return 1;
    }
    try {
        for (const std::string& s : scenarios) {
            if (s == "baseline") {
                scenarioAtName(module, "baseline: a clean /dev/shm", [] {});
            } else if (s == "fifo") {
                scenarioAtName(module, "fifo: a FIFO at the shared name",
                               [] { ::mkfifo(pathOf(sharedName()).c_str(), 0666); });
            } else if (s == "fifo-both") {
                scenarioAtName(module, "fifo-both: FIFOs at the shared name and at this user's own name", [] {
                    ::mkfifo(pathOf(sharedName()).c_str(), 0666);
                    ::mkfifo(pathOf(ownName()).c_str(), 0666);
                });
            } else if (s == "symlink") {
                scenarioAtName(module, "symlink: a symbolic link at the shared name",
                               [] { (void)!::symlink("/etc/hostname", pathOf(sharedName()).c_str()); });
            } else if (s == "folder") {
                scenarioAtName(module, "folder: a folder at the shared name",
                               [] { ::mkdir(pathOf(sharedName()).c_str(), 0700); });
            } else if (s == "full") {
                scenarioFull(module);
            } else if (s == "young") {
                scenarioYoung(module);
            } else if (s == "truncate") {
                scenarioTruncate(module, 0);
            } else if (s == "truncate-partial") {
                for (const off_t size :
                     {off_t{1}, off_t{kFlockRegistrySize / 2}, off_t{kFlockRegistrySize - 1}})
                    scenarioTruncate(module, size);
            } else if (s == "wrong-magic") {
                auto bytes = std::make_unique<FlockRegistry>(); // all zero
                bytes->magic = 0xbadbad;
                scenarioLeftover(module,
                                 "wrong-magic: a file of the segment's size with a wrong magic at the shared "
                                 "name, 2 hosts of 2 instances",
                                 2, 2, false, *bytes);
            } else if (s == "zeroed") {
                auto bytes = std::make_unique<FlockRegistry>(); // all zero
                scenarioLeftover(
                    module,
                    "zeroed: the live segment of 2 hosts of 2 instances replaced by a zero-filled "
                    "file of its size",
                    2, 2, true, *bytes);
            } else if (s == "garbage-active") {
                auto bytes = std::make_unique<FlockRegistry>(); // all zero
                bytes->version = kFlockRegistryVersion;
                bytes->magic = kFlockMagic;
                for (PeerSlot& slot : bytes->slots)
                    slot.active = 7;
                scenarioLeftover(module,
                                 "garbage-active: a clean layout whose 16 active words say 7 at the shared "
                                 "name, 2 hosts of 1 instance",
                                 2, 1, false, *bytes);
            } else if (s == "stopped-holder") {
                scenarioLock(module, "stopped-holder: a lock holder stopped with SIGSTOP",
                             [](LockWord& word) {
                                 const pid_t holder = stoppedHolder(&word.reg->mutex);
                                 return std::function<void()>([holder] {
                                     ::kill(holder, SIGCONT);
                                     ::waitpid(holder, nullptr, 0);
                                 });
                             });
            } else if (s == "anonymous-word") {
                scenarioLock(module, "anonymous-word: the lock word left at 1", [](LockWord& word) {
                    shmStore(word.reg->mutex, kAnonymousLockHolder);
                    return std::function<void()>();
                });
            } else if (s == "unrelated-word") {
                scenarioLock(module, "unrelated-word: the lock word naming an unrelated live process",
                             [](LockWord& word) {
                                 shmStore(word.reg->mutex, static_cast<std::uint32_t>(::getppid()));
                                 return std::function<void()>();
                             });
            } else if (s == "other-namespace") {
                scenarioOtherNamespace(module);
            } else if (s == "restart") {
                for (const double after : {4.0, 8.0})
                    scenarioRestart(module, after);
            } else if (s == "storm") {
                scenarioStorm(module);
            } else if (s == "open-times") {
                scenarioOpenTimes(module);
            } else {
                std::fprintf(stderr, "tavix-registry-drill: unknown scenario %s\n%s", s.c_str(), kUsage);
                return 2;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavix-registry-drill: %s\n", e.what());
        return 1;
    }
    return 0;
}
