// The registry's segment on a system where it is a file that outlives its users (POSIX shared memory):
// stale segments removed and made afresh, and who owns and may open them.
#include "flock/flock_registry.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
#include <gtest/gtest.h>

#include "platform/os/shared_segment.h"
#include "registry_slots.h"
#include "support/test_registry.h"

namespace bip = boost::interprocess;
using tavix::FlockRegistry;
using tavix::PeerRecord;
using tavix::PeerSlot;
using tavix::TavixSHM;
using tavix::test::TestRegistry;
using tavix::test::writeForeignSlot;

namespace {

// A raw view of the test segment, independent of the handles.
struct RawView {
    explicit RawView(const TestRegistry& r) : RawView(r.name()) {}
    explicit RawView(const std::string& name)
        : object(bip::open_only, name.c_str(), bip::read_write), region(object, bip::read_write) {}
    FlockRegistry* reg() { return static_cast<FlockRegistry*>(region.get_address()); }
    const unsigned char* bytes() { return static_cast<const unsigned char*>(region.get_address()); }
    bip::shared_memory_object object;
    bip::mapped_region region;
};

// Creates a segment by hand with the given magic, as a creator that died (or is still working) would leave
// it.
// With the file mode `mode`, owned by `owner`.
void createRawSegment(const TestRegistry& r, std::uint32_t magic, mode_t mode = 0644,
                      uid_t owner = ::geteuid()) {
    bip::shared_memory_object object(bip::create_only, r.name().c_str(), bip::read_write);
    object.truncate(tavix::kFlockRegistrySize);
    bip::mapped_region region(object, bip::read_write);
    std::memset(region.get_address(), 0, tavix::kFlockRegistrySize);
    static_cast<FlockRegistry*>(region.get_address())->magic = magic;
    const int fd = object.get_mapping_handle().handle;
    ASSERT_EQ(::fchmod(fd, mode), 0);
    if (owner != ::geteuid()) {
        ASSERT_EQ(::fchown(fd, owner, static_cast<gid_t>(owner)), 0);
    }
}

struct stat statOf(const std::string& name) {
    struct stat st {};
    EXPECT_EQ(::stat(("/dev/shm/" + name).c_str(), &st), 0) << name;
    return st;
}

// Moves the segment's modification time into the past, beyond the creator's grace period.
void ageSegmentFile(const TestRegistry& r) {
    const std::string path = "/dev/shm/" + r.name();
    timespec times[2] = {{1, 0}, {1, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(Registry, StaleTestTakesNoSlotDatedFarAwayForLife) {
    TestRegistry r;
    {
        TavixSHM a;
        a.open();
        a.writeHeartbeat();
    }
    RawView view(r);
    const std::int64_t now = TestRegistry::now();
    writeForeignSlot(view.reg()->slots[3], tavix::test::otherLivePid(), 0xabc,
                     std::numeric_limits<std::int64_t>::min());
    writeForeignSlot(view.reg()->slots[4], tavix::test::otherLivePid(), 0xabd, now + 11);
    TavixSHM::forceCleanIfStale();
    EXPECT_THROW(RawView{r}, bip::interprocess_exception) << "removed: no slot showed life";
}

TEST(Registry, StaleSegmentIsReplacedByAFreshOne) {
    TestRegistry r;
    {
        TavixSHM a;
        a.open();
        a.linkSlot = 2;
        a.publish(PeerRecord{});
        tavix::LinkParamsRecord p;
        p.params[0] = 2.5f;
        tavix::seqGuardedWrite(a.registry()->groups[2], p);
    }
    // The released segment survives its last user.
    RawView before(r);
    EXPECT_EQ(before.reg()->groups[2].paramsSeq, 2u);

    // A slot (of a process that still runs) that showed life 10 s ago keeps the segment; older than
    // that it is removed.
    before.reg()->slots[4].pid = tavix::test::otherLivePid();
    before.reg()->slots[4].active = 1;
    before.reg()->slots[4].lastSeen = TestRegistry::now();
    TestRegistry::advance(10);
    TavixSHM::forceCleanIfStale();
    EXPECT_NO_THROW(RawView still(r));
    TestRegistry::advance(1);
    TavixSHM fresh;
    fresh.open();
    ASSERT_TRUE(fresh.isOpen());
    EXPECT_EQ(fresh.slot(), 0);
    const FlockRegistry* reg = fresh.registry();
    EXPECT_EQ(reg->groups[2].paramsSeq, 0u) << "a fresh segment has zero link records";
    EXPECT_EQ(reg->slots[4].active, 0u);
    // The old mapping still reads the old object.
    EXPECT_EQ(before.reg()->groups[2].paramsSeq, 2u);
}

TEST(Registry, WrongMagicIsRemovedAndRecreated) {
    TestRegistry r;
    createRawSegment(r, 0xdeadbeef);
    ageSegmentFile(r);
    TavixSHM a;
    a.open();
    ASSERT_TRUE(a.isOpen());
    EXPECT_EQ(a.registry()->magic, tavix::kFlockMagic);
}

TEST(Registry, YoungSegmentWithoutMagicIsLeftToItsCreator) {
    TestRegistry r;
    createRawSegment(r, 0);
    TavixSHM a;
    a.open(); // a moment's wait for a magic that does not come
    EXPECT_FALSE(a.isOpen());
    EXPECT_NE(a.registry(), nullptr) << "the mapping stays until the next open";
    RawView view(r);
    EXPECT_EQ(view.reg()->magic, 0u) << "not removed: its creator may still be initialising it";

    // The creator finishes; a later attempt joins the same segment.
    tavix::shmStore(view.reg()->slots[5].pid, tavix::test::otherLivePid());
    tavix::shmStore(view.reg()->slots[5].lastSeen, TestRegistry::now());
    tavix::shmStore(view.reg()->slots[5].active, 1u);
    tavix::shmStore(view.reg()->magic, tavix::kFlockMagic, std::memory_order_release);
    a.open();
    EXPECT_TRUE(a.isOpen());
    EXPECT_EQ(view.reg()->slots[0].active, 1u);
}

TEST(Registry, CompleteSegmentWithoutClaimsIsLeftToItsCreatorWhileYoung) {
    TestRegistry r;
    createRawSegment(r, tavix::kFlockMagic, 0600);
    TestRegistry::advance(100);
    TavixSHM::forceCleanIfStale();
    EXPECT_NO_THROW(RawView still(r)) << "made a moment ago: its creator is about to claim a slot";
    {
        TavixSHM a;
        a.open();
        ASSERT_TRUE(a.isOpen());
        RawView view(r);
        EXPECT_EQ(view.reg()->slots[0].active, 1u) << "the opener joined the creator's segment";
    }

    ageSegmentFile(r);
    TavixSHM::forceCleanIfStale();
    EXPECT_THROW(RawView gone(r), bip::interprocess_exception) << "an old segment nobody uses is replaced";
}

TEST(Registry, StaleTestOfAnObjectWaitsForAnotherOpenersTestOfIt) {
    TestRegistry r;
    createRawSegment(r, 0xdeadbeef, 0600);
    ageSegmentFile(r);
    RawView other(r);
    const int fd = other.object.get_mapping_handle().handle;
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    TavixSHM::forceCleanIfStale();
    EXPECT_NO_THROW(RawView still(r));
    ASSERT_EQ(::flock(fd, LOCK_UN), 0);
    TavixSHM::forceCleanIfStale();
    EXPECT_THROW(RawView gone(r), bip::interprocess_exception);
}

TEST(Registry, TooSmallLeftoverObjectIsRemovedOnceOld) {
    TestRegistry r;
    { bip::shared_memory_object object(bip::create_only, r.name().c_str(), bip::read_write); }
    ageSegmentFile(r);
    TavixSHM a;
    a.open();
    EXPECT_TRUE(a.isOpen());
}

TEST(Registry, ReleaseFreesTheSlotButKeepsTheSegment) {
    TestRegistry r;
    {
        TavixSHM a;
        a.open();
        ASSERT_TRUE(a.isOpen());
    }
    RawView view(r);
    EXPECT_EQ(view.reg()->slots[0].active, 0u);
    EXPECT_EQ(view.reg()->slots[0].ownerToken, 0u);
    EXPECT_EQ(view.reg()->mutex, 0u);
}

TEST(RegistryOwnership, TheSegmentIsReadableAndWritableByItsOwnerOnly) {
    TestRegistry r;
    {
        TavixSHM a;
        a.open();
        ASSERT_TRUE(a.isOpen());
    }
    struct stat st = statOf(r.name());
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_size, static_cast<off_t>(tavix::kFlockRegistrySize));

    // An own segment left open to others (by hand, or by an older build) is closed to them.
    r.removeSegment();
    createRawSegment(r, tavix::kFlockMagic, 0666);
    TavixSHM b;
    b.open();
    ASSERT_TRUE(b.isOpen());
    EXPECT_EQ(statOf(r.name()).st_mode & 0777, 0600u);
}

TEST(RegistryOwnership, AnotherUsersSegmentIsNeverMapped) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a segment owned by another user";
    constexpr uid_t kOther = 4242;
    TestRegistry r;
    // Another user's segment, open to everyone and holding a live-looking slot with absurd values.
    createRawSegment(r, tavix::kFlockMagic, 0666, kOther);
    std::vector<unsigned char> before;
    {
        RawView foreign(r);
        PeerSlot& s = foreign.reg()->slots[3];
        s.active = 1;
        s.ownerToken = 77;
        s.lastSeen = TestRegistry::now();
        s.seq = 2;
        s.activityWeight = 3e38f;
        before.assign(foreign.bytes(), foreign.bytes() + tavix::kFlockRegistrySize);
    }

    TavixSHM a, b;
    a.open();
    b.open();
    ASSERT_TRUE(a.isOpen() && b.isOpen()) << "this user's instances meet in a segment of their own";
    EXPECT_EQ(a.registry(), b.registry()) << "one mapping per segment in a process";
    EXPECT_EQ(a.slot(), 0);
    EXPECT_EQ(b.slot(), 1);
    EXPECT_FALSE(a.isLivePeer(3, TestRegistry::now()));
    RawView own(r.userName());
    EXPECT_EQ(own.reg()->slots[0].ownerToken, a.token());
    EXPECT_EQ(statOf(r.userName()).st_mode & 0777, 0600u);
    EXPECT_EQ(statOf(r.userName()).st_uid, ::geteuid());
    {
        RawView foreign(r);
        EXPECT_EQ(std::memcmp(foreign.bytes(), before.data(), before.size()), 0) << "not touched";
    }

    // However stale it looks, another user's segment is not ours to remove.
    ageSegmentFile(r);
    TestRegistry::advance(60);
    a.writeHeartbeat();
    b.writeHeartbeat();
    TavixSHM::forceCleanIfStale();
    EXPECT_EQ(statOf(r.name()).st_uid, kOther);

    // Once this user's instances meet in their own segment, later ones join them there, also when the
    // shared name has become free meanwhile.
    bip::shared_memory_object::remove(r.name().c_str());
    TavixSHM c;
    c.open();
    ASSERT_TRUE(c.isOpen());
    EXPECT_EQ(c.registry(), a.registry());
    EXPECT_EQ(c.slot(), 2);
}

TEST(RegistryOwnership, AUserWhoCannotOpenTheSegmentMeetsOthersOfThatUserInTheirOwn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    constexpr uid_t kOther = 4243;
    TestRegistry r;
    TavixSHM mine;
    mine.open();
    ASSERT_TRUE(mine.isOpen());
    const std::string otherName = tavix::userSegmentName(r.name(), kOther);
    bip::shared_memory_object::remove(otherName.c_str());
    // A process of another user finds this user's segment closed to it (0600) and opens its own.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(kOther) != 0 || ::setuid(kOther) != 0) ::_exit(2);
        TavixSHM a, b;
        a.open();
        b.open();
        const bool ok = a.isOpen() && b.isOpen() && a.registry() == b.registry() && a.slot() == 0 &&
                        b.isLivePeer(0, TestRegistry::now());
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(statOf(otherName).st_uid, kOther);
    EXPECT_EQ(statOf(otherName).st_mode & 0777, 0600u);
    EXPECT_EQ(mine.registry()->slots[1].active, 0u) << "nothing of the other user in this user's segment";
    bip::shared_memory_object::remove(otherName.c_str());
}

} // namespace
