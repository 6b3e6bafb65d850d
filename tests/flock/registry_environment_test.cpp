// What other processes leave behind never hangs or crashes an opener, and never keeps a group broken:
// things at the segment's name, a full /dev/shm, a segment cut short under its users, processes killed,
// stopped, or out of sight in another pid namespace, and lock words that name no holder.
#include "flock/flock_registry.h"

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
#include <gtest/gtest.h>

#include "support/blocked_time.h"
#include "support/child_process.h"
#include "support/test_registry.h"

namespace bip = boost::interprocess;
using tavix::FlockRegistry;
using tavix::TavixSHM;
using tavix::test::blockedTimeOf;
using tavix::test::Child;
using tavix::test::ChildOutcome;
using tavix::test::kChildSkipped;
using tavix::test::openWithRetries;
using tavix::test::runInChild;
using tavix::test::TestRegistry;

namespace {

// Longer than any wait the registry may make on the host's main thread, shorter than any wait it made
// before (half a second and more). Measured as the time the call waited (blockedTimeOf), which a busy
// machine does not lengthen.
constexpr auto kMainThreadBound = std::chrono::milliseconds(300);

std::string pathOf(const std::string& name) {
    return "/dev/shm/" + name;
}

// Removes whatever stands at a name (a file, a link, a folder).
void clearName(const std::string& name) {
    const std::string path = pathOf(name);
    if (::unlink(path.c_str()) != 0) ::rmdir(path.c_str());
}

// What can stand at a name besides this user's segment.
enum class Thing { kFifo, kLinkToOwnSegment, kDanglingLink, kFolder, kSocket };

const char* describe(Thing thing) {
    switch (thing) {
    case Thing::kFifo:
        return "a FIFO";
    case Thing::kLinkToOwnSegment:
        return "a link to a segment of this user";
    case Thing::kDanglingLink:
        return "a dangling link";
    case Thing::kFolder:
        return "a folder";
    case Thing::kSocket:
        return "a socket";
    }
    return "";
}

// Plants `thing` at `name`; `target` is a segment name of this user for the link.
void plant(Thing thing, const std::string& name, const std::string& target) {
    const std::string path = pathOf(name);
    switch (thing) {
    case Thing::kFifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
        break;
    case Thing::kLinkToOwnSegment: {
        bip::shared_memory_object object(bip::create_only, target.c_str(), bip::read_write);
        object.truncate(tavix::kFlockRegistrySize);
        ASSERT_EQ(::symlink(pathOf(target).c_str(), path.c_str()), 0);
        break;
    }
    case Thing::kDanglingLink:
        ASSERT_EQ(::symlink("/nonexistent/segment", path.c_str()), 0);
        break;
    case Thing::kFolder:
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        break;
    case Thing::kSocket: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        break;
    }
    }
}

mode_t typeAt(const std::string& name) {
    struct stat st {};
    return ::lstat(pathOf(name).c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// The slot `shm` holds, seen in the segment of `name` through a mapping of its own; false when that
// segment does not carry the handle's token there.
bool holdsSlotIn(const TavixSHM& shm, const std::string& name) {
    try {
        bip::shared_memory_object object(bip::open_only, name.c_str(), bip::read_only);
        bip::mapped_region region(object, bip::read_only);
        const auto* reg = static_cast<const FlockRegistry*>(region.get_address());
        return shm.isOpen() && shm.slot() >= 0 && reg->slots[shm.slot()].ownerToken == shm.token();
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------
// Things at the names

// Whatever stands at the shared name that is not this user's segment sends this user's instances to
// their own name, without ever blocking on it (a FIFO opened for reading waits for a writer for good).
TEST(RegistryEnvironment, AnythingButOurSegmentAtTheSharedNameSendsUsToOurOwn) {
    for (const Thing thing :
         {Thing::kFifo, Thing::kLinkToOwnSegment, Thing::kDanglingLink, Thing::kFolder, Thing::kSocket}) {
        SCOPED_TRACE(describe(thing));
        TestRegistry r;
        const std::string target = r.name() + "_target";
        plant(thing, r.name(), target);
        const mode_t planted = typeAt(r.name());
        const ChildOutcome outcome = runInChild([&] {
            TavixSHM a, b;
            a.open();
            b.open();
            return holdsSlotIn(a, r.userName()) && holdsSlotIn(b, r.userName()) ? 0 : 1;
        });
        EXPECT_TRUE(outcome.finished) << "the opener hung";
        EXPECT_EQ(outcome.signal, 0);
        EXPECT_EQ(outcome.exitCode, 0) << "this user's instances meet in their own segment";
        EXPECT_EQ(typeAt(r.name()), planted) << "left as it was";
        clearName(r.name());
        bip::shared_memory_object::remove(target.c_str());
    }
}

TEST(RegistryEnvironment, AFifoAtBothNamesLeavesTheInstanceAloneAtOnce) {
    TestRegistry r;
    ASSERT_EQ(::mkfifo(pathOf(r.name()).c_str(), 0666), 0);
    ASSERT_EQ(::mkfifo(pathOf(r.userName()).c_str(), 0666), 0);
    const ChildOutcome outcome = runInChild([&] {
        TavixSHM a;
        const auto took = blockedTimeOf([&] { a.open(); });
        if (a.isOpen()) return 1;
        return took < kMainThreadBound ? 0 : 2;
    });
    EXPECT_TRUE(outcome.finished) << "the opener hung";
    EXPECT_EQ(outcome.exitCode, 0) << "alone, and at once";
    clearName(r.name());
    clearName(r.userName());
}

// ---------------------------------------------------------------------------------------------------
// Memory: a full /dev/shm, and a segment cut short under its users

// In a mount namespace of its own, with a small /dev/shm that `fill` fills up. Returns the body's result,
// kChildSkipped when the machine does not let this process make one (it needs root).
int withSmallShm(const std::function<int()>& body) {
    if (::unshare(CLONE_NEWNS) != 0) return kChildSkipped;
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kChildSkipped;
    if (::mount("tmpfs", "/dev/shm", "tmpfs", 0, "size=64k,mode=1777") != 0) return kChildSkipped;
    return body();
}

// Fills /dev/shm with one file; false when it could not.
bool fillShm() {
    const int fd = ::open("/dev/shm/filler", O_CREAT | O_WRONLY, 0600);
    if (fd < 0) return false;
    const std::vector<char> block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    return true;
}

TEST(RegistryEnvironment, AFullShmLeavesTheInstanceAloneAndNeverFaults) {
    TestRegistry r;
    const ChildOutcome outcome = runInChild([&] {
        return withSmallShm([&] {
            // An object of the full size that its maker never wrote (an older build sized it without
            // reserving its memory): its page does not exist yet, and touching it faults.
            {
                bip::shared_memory_object object(bip::create_only, r.name().c_str(), bip::read_write);
                object.truncate(tavix::kFlockRegistrySize);
            }
            if (!fillShm()) return 3;
            TavixSHM a;
            a.open(); // a young object: left to its maker, not mapped
            if (a.isOpen()) return 4;
            TestRegistry::advance(30);
            const std::string path = pathOf(r.name());
            timespec old[2] = {{1, 0}, {1, 0}};
            ::utimensat(AT_FDCWD, path.c_str(), old, 0);
            TavixSHM::forceCleanIfStale(); // judged without mapping it, and removed
            TavixSHM b;
            b.open(); // no memory for a new one: alone, no half-made segment at the name
            if (b.isOpen()) return 5;
            if (::access(path.c_str(), F_OK) == 0) return 6;
            a.writeHeartbeat();
            b.writeHeartbeat();
            // Memory again: the next attempt joins.
            ::unlink("/dev/shm/filler");
            b.open();
            return b.isOpen() && holdsSlotIn(b, r.name()) ? 0 : 7;
        });
    });
    if (outcome.exitCode == kChildSkipped) GTEST_SKIP() << "needs a mount namespace of its own (root)";
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.signal, 0) << "killed by a signal (SIGBUS is " << SIGBUS << ")";
    EXPECT_EQ(outcome.exitCode, 0);
}

// A segment cut short under its users, to nothing or to any size short of the whole: the main thread's
// look finds it, grows it back for everyone who maps it (an older build's mapping included), and its
// instances meet again in a fresh one at once. No thread of the process touches a page past the end
// afterwards. Cut to part of its page, the segment can still be touched, and the audio threads may beat
// before the main thread comes by: a cut that zeroed the slots shows them gone first.
TEST(RegistryEnvironment, ASegmentCutShortIsLeftWithoutAFault) {
    struct Cut {
        off_t size;
        bool heartbeatsFirst;
    };
    constexpr off_t kWhole = tavix::kFlockRegistrySize;
    const Cut cuts[] = {{0, false},         {1, false},          {1, true},         {kWhole / 2, false},
                        {kWhole / 2, true}, {kWhole - 1, false}, {kWhole - 1, true}};
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(testing::Message() << cut.size << " bytes, heartbeats first: " << cut.heartbeatsFirst);
        TestRegistry r;
        const ChildOutcome outcome = runInChild([&] {
            TavixSHM a, b;
            a.open();
            b.open();
            if (!a.isOpen() || !b.isOpen()) return 2;
            bip::shared_memory_object raw(bip::open_only, r.name().c_str(), bip::read_write);
            bip::mapped_region oldPeer(raw, bip::read_write); // as another process keeps it
            FlockRegistry* oldReg = a.registry();
            if (::truncate(pathOf(r.name()).c_str(), cut.size) != 0) return 3;
            if (cut.heartbeatsFirst) {
                a.writeHeartbeat();
                b.writeHeartbeat();
            }

            a.upkeep(); // the main thread comes by
            if (a.isOpen()) return 4;
            // Every thread that still holds the old address keeps working, and reaches nobody.
            a.writeHeartbeat();
            b.writeHeartbeat();
            if (b.isOpen() || !b.takeLostSlot()) return 5;
            oldReg->slots[0].lastSeen = 1;
            static_cast<FlockRegistry*>(oldPeer.get_address())->slots[1].lastSeen = 2;
            // Both register again and meet in a fresh segment.
            a.open();
            b.open();
            if (!a.isOpen() || !b.isOpen() || a.registry() == oldReg || a.registry() != b.registry())
                return 6;
            if (!holdsSlotIn(a, r.name()) || !holdsSlotIn(b, r.name())) return 7;
            return a.isLivePeer(b.slot(), TestRegistry::now()) ? 0 : 8;
        });
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.signal, 0) << "killed by a signal (SIGBUS is " << SIGBUS << ")";
        EXPECT_EQ(outcome.exitCode, 0);
    }
}

// ---------------------------------------------------------------------------------------------------
// A young object of the wrong size or magic: neither a long wait nor a lasting exclusion

TEST(RegistryEnvironment, AYoungDamagedObjectNeitherBlocksNorKeepsTheFirstInstanceOut) {
    struct Row {
        const char* what;
        std::size_t size;
        std::uint32_t magic;
    };
    const Row rows[] = {{"empty", 0, 0},
                        {"one byte", 1, 0},
                        {"too small", 100, 0},
                        {"half a segment with its magic", tavix::kFlockRegistrySize / 2, tavix::kFlockMagic},
                        {"one byte short, with its magic", tavix::kFlockRegistrySize - 1, tavix::kFlockMagic},
                        {"full size, wrong magic", tavix::kFlockRegistrySize, 0xbad}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TestRegistry r;
        {
            bip::shared_memory_object object(bip::create_only, r.name().c_str(), bip::read_write);
            object.truncate(static_cast<bip::offset_t>(row.size));
            if (row.size >= 8) {
                bip::mapped_region region(object, bip::read_write);
                static_cast<FlockRegistry*>(region.get_address())->magic = row.magic;
            }
        }
        TavixSHM a;
        EXPECT_LT(blockedTimeOf([&] { a.open(); }), kMainThreadBound) << "a moment's wait at most";
        EXPECT_FALSE(a.isOpen()) << "young: it may be in its maker's hands";
        EXPECT_LT(blockedTimeOf([&] { a.open(); }), kMainThreadBound) << "and so for every later attempt";

        // Once it is old, the next attempt removes it and the instance joins a fresh segment.
        const std::string path = pathOf(r.name());
        timespec old[2] = {{1, 0}, {1, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
        a.open();
        ASSERT_TRUE(a.isOpen());
        EXPECT_TRUE(holdsSlotIn(a, r.name()));
        EXPECT_EQ(a.registry()->magic, tavix::kFlockMagic);
    }
}

// What a crash (or a hand) can leave at the name while instances keep asking for a slot, as the host's
// main thread does: their own attempts must not keep such a file young. Once it is older than its
// creator's grace it is laid out again (a clean layout of garbage slots is used at once), and the group
// forms within moments of that.
TEST(RegistryEnvironment, WhatACrashLeavesAtTheNameNeverKeepsTheGroupApart) {
    enum class Leftover { kWrongMagic, kZeroFilled, kZeroFilledUnreserved, kGarbageActiveWords };
    struct Row {
        const char* what;
        Leftover leftover;
        bool replacesTheLiveSegment;
    };
    const Row rows[] = {
        {"a file of the segment's size with a wrong magic", Leftover::kWrongMagic, false},
        {"the live segment replaced by a zero-filled file of its size (its creator died before the header)",
         Leftover::kZeroFilled, true},
        {"a zero-filled file of the segment's size whose memory was never reserved",
         Leftover::kZeroFilledUnreserved, false},
        {"a clean layout whose sixteen active words say 7", Leftover::kGarbageActiveWords, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TestRegistry r;
        TavixSHM a, b;
        if (row.replacesTheLiveSegment) {
            a.open();
            b.open();
            ASSERT_TRUE(a.isOpen() && b.isOpen());
            ASSERT_EQ(::unlink(pathOf(r.name()).c_str()), 0);
        }
        if (row.leftover == Leftover::kGarbageActiveWords) {
            {
                TavixSHM maker;
                maker.open();
            }
            bip::shared_memory_object object(bip::open_only, r.name().c_str(), bip::read_write);
            bip::mapped_region region(object, bip::read_write);
            for (tavix::PeerSlot& s : static_cast<FlockRegistry*>(region.get_address())->slots)
                tavix::shmStore(s.active, 7u);
        } else {
            const int fd = ::open(pathOf(r.name()).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
            ASSERT_GE(fd, 0);
            if (row.leftover == Leftover::kZeroFilledUnreserved)
                EXPECT_EQ(::ftruncate(fd, tavix::kFlockRegistrySize), 0);
            else
                EXPECT_EQ(::posix_fallocate(fd, 0, tavix::kFlockRegistrySize), 0);
            if (row.leftover == Leftover::kWrongMagic) {
                const std::uint32_t magic = 0xbadbad;
                EXPECT_EQ(::pwrite(fd, &magic, sizeof magic, offsetof(FlockRegistry, magic)),
                          static_cast<ssize_t>(sizeof magic));
            }
            ::close(fd);
        }

        // Both ask again and again (more often than any host does), each time after the main thread's
        // look at the segment of the slot it held.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool linked = false;
        while (!linked && std::chrono::steady_clock::now() < deadline) {
            for (TavixSHM* shm : {&a, &b}) {
                shm->upkeep();
                shm->open();
            }
            const std::int64_t now = TestRegistry::now();
            linked = a.isOpen() && b.isOpen() && a.isLivePeer(b.slot(), now) && b.isLivePeer(a.slot(), now);
            if (!linked) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(linked) << "the group never formed";
        EXPECT_TRUE(holdsSlotIn(a, r.name()));
        EXPECT_TRUE(holdsSlotIn(b, r.name()));
    }
}

// ---------------------------------------------------------------------------------------------------
// Processes killed, and processes out of sight

// Four processes of four instances each, all killed and started again before their heartbeats age:
// the slots of the killed processes are free at once.
TEST(RegistryEnvironment, KilledAndRestartedInstancesAllGetTheirSlotsAtOnce) {
    TestRegistry r;
    constexpr int kProcesses = 4;
    constexpr int kPerProcess = 4;
    auto start = [&] {
        std::vector<pid_t> pids;
        std::vector<int> reports;
        for (int p = 0; p < kProcesses; ++p) {
            int up[2];
            if (::pipe(up) != 0) std::abort();
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(up[0]);
                std::vector<std::unique_ptr<TavixSHM>> handles;
                int held = 0;
                for (int i = 0; i < kPerProcess; ++i) {
                    handles.push_back(std::make_unique<TavixSHM>());
                    held += openWithRetries(*handles.back(), 10000) ? 1 : 0;
                }
                (void)!::write(up[1], &held, sizeof held);
                ::pause();
                ::_exit(0);
            }
            ::close(up[1]);
            pids.push_back(pid);
            reports.push_back(up[0]);
        }
        int held = 0;
        for (const int fd : reports) {
            int n = 0;
            if (::read(fd, &n, sizeof n) == sizeof n) held += n;
            ::close(fd);
        }
        return std::make_pair(pids, held);
    };
    auto [first, heldFirst] = start();
    EXPECT_EQ(heldFirst, 16);
    for (const pid_t pid : first) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // Started again at once: the dead slots still beat as fresh, the clock has not moved.
    auto [second, heldSecond] = start();
    EXPECT_EQ(heldSecond, 16) << "every restarted instance holds a slot";
    for (const pid_t pid : second) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

// A process in another pid namespace writes a pid that names no process here, or another one. While it
// lives, the slot's mark tells: its slot is never taken for a dead one's. Once it is gone, it is.
TEST(RegistryEnvironment, AnInstanceInAnotherPidNamespaceKeepsItsSlot) {
    TestRegistry r;
    Child inner(
        [](Child& self) {
            // The first process of the namespace; the instance's own gets an id far from the ones here.
            const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY);
            if (fd >= 0) {
                (void)!::write(fd, "30000", 5);
                ::close(fd);
            }
            const pid_t instance = ::fork();
            if (instance == 0) {
                TavixSHM shm;
                openWithRetries(shm, 10000);
                self.send(shm.isOpen() ? shm.slot() : -1);
                self.send(static_cast<int>(::getpid()));
                self.receive();
                ::_exit(0);
            }
            ::waitpid(instance, nullptr, 0);
        },
        true);
    const int slot = inner.receive();
    if (slot == -kChildSkipped) GTEST_SKIP() << "needs a pid namespace of its own (root)";
    const auto innerPid = static_cast<pid_t>(inner.receive());
    ASSERT_GE(slot, 0);
    if (::kill(innerPid, 0) == 0) GTEST_SKIP() << "the inner pid names a process here too";

    // Every other slot taken; the newcomer, the upkeep and the sweep leave the inner instance's alone.
    std::vector<std::unique_ptr<TavixSHM>> others;
    while (others.size() + 1 < static_cast<std::size_t>(tavix::kNumPeerSlots)) {
        others.push_back(std::make_unique<TavixSHM>());
        others.back()->open();
        ASSERT_TRUE(others.back()->isOpen());
    }
    FlockRegistry* reg = others.front()->registry();
    const std::uint64_t token = reg->slots[slot].ownerToken;
    TavixSHM newcomer;
    newcomer.open();
    EXPECT_FALSE(newcomer.isOpen()) << "full: no slot is free";
    TestRegistry::advance(2);
    others.front()->writeHeartbeat();
    others.front()->upkeep();
    others.front()->sweepStaleSlots();
    EXPECT_EQ(reg->slots[slot].ownerToken, token) << "a process this one cannot see is not a dead one";

    // Gone: its slot is free at once, its heartbeat fresh or not.
    inner.send(1);
    inner.wait();
    newcomer.open();
    ASSERT_TRUE(newcomer.isOpen());
    EXPECT_EQ(newcomer.slot(), slot);
}

// ---------------------------------------------------------------------------------------------------
// The lock: never a long wait on the main thread, never held for good, never two holders at once

// A holder that stops inside the mutex (SIGSTOP, a debugger, a frozen host), a word that names no
// process, a word that names a process that has nothing to do with us: each open gives up within
// moments, and once the holder has been seen holding it for a second the mutex is taken over.
TEST(RegistryEnvironment, AStuckLockCostsMomentsAndIsTakenOverAfterASecond) {
    enum class Holder { kStopped, kAnonymous, kUnrelatedLive };
    for (const Holder kind : {Holder::kStopped, Holder::kAnonymous, Holder::kUnrelatedLive}) {
        SCOPED_TRACE(static_cast<int>(kind));
        TestRegistry r;
        TavixSHM keeper; // a live instance keeps the segment
        keeper.open();
        ASSERT_TRUE(keeper.isOpen());
        FlockRegistry* reg = keeper.registry();
        pid_t stopped = -1;
        if (kind == Holder::kStopped) {
            stopped = ::fork();
            if (stopped == 0) {
                tavix::RegistryMutex mutex(&reg->mutex);
                tavix::RegistryLock lock(mutex, boost::interprocess::defer_lock);
                if (!TavixSHM::tryLockOnce(lock)) ::_exit(1);
                ::raise(SIGSTOP);
                lock.unlock(); // lets go when it runs again
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(stopped, &status, WUNTRACED), stopped);
            ASSERT_TRUE(WIFSTOPPED(status));
        } else {
            reg->mutex =
                kind == Holder::kAnonymous ? tavix::kAnonymousLockHolder : tavix::test::otherLivePid();
        }
        const std::uint32_t word = reg->mutex;
        ASSERT_NE(word, 0u);

        TavixSHM a;
        EXPECT_LT(blockedTimeOf([&] { a.open(); }), kMainThreadBound);
        EXPECT_FALSE(a.isOpen());
        EXPECT_EQ(reg->mutex, word);
        TestRegistry::advance(1);
        EXPECT_LT(blockedTimeOf([&] { a.open(); }), kMainThreadBound);
        ASSERT_TRUE(a.isOpen()) << "seen holding it for a second: broken";
        EXPECT_EQ(reg->mutex, 0u);

        if (stopped > 0) {
            // The holder wakes up and lets go of a word that is no longer its own: nothing changes.
            tavix::RegistryMutex mutex(&reg->mutex);
            tavix::RegistryLock held(mutex, boost::interprocess::defer_lock);
            ASSERT_TRUE(TavixSHM::tryLockOnce(held));
            ::kill(stopped, SIGCONT);
            int status = 0;
            ASSERT_EQ(::waitpid(stopped, &status, 0), stopped);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_EQ(reg->mutex, static_cast<std::uint32_t>(::getpid())) << "still ours";
        }
    }
}

// An opener in another pid namespace cannot see the holder's process: it must not take the mutex from
// it at once (two holders), only once it has seen it held for a second.
TEST(RegistryEnvironment, AnOpenerInAnotherPidNamespaceNeverTakesALiveHoldersLock) {
    TestRegistry r;
    TavixSHM keeper;
    keeper.open();
    ASSERT_TRUE(keeper.isOpen());
    FlockRegistry* reg = keeper.registry();
    tavix::RegistryMutex mutex(&reg->mutex);
    auto held = std::make_unique<tavix::RegistryLock>(mutex, boost::interprocess::defer_lock);
    ASSERT_TRUE(TavixSHM::tryLockOnce(*held));

    Child inner(
        [](Child& self) {
            TavixSHM shm;
            shm.open(); // the holder's pid names no process in here
            self.send(shm.isOpen() ? 1 : 0);
            self.receive(); // the holder has let go
            self.send(openWithRetries(shm, 10000) ? 1 : 0);
        },
        true);
    const int first = inner.receive();
    if (first == -kChildSkipped) GTEST_SKIP() << "needs a pid namespace of its own (root)";
    EXPECT_EQ(first, 0) << "took the lock from a live holder";
    EXPECT_EQ(reg->mutex, static_cast<std::uint32_t>(::getpid())) << "the holder still holds it alone";
    held.reset();
    inner.send(1);
    EXPECT_EQ(inner.receive(), 1) << "joins once the holder lets go";
}

} // namespace
