// The registry within one process: layout, claim, staleness, liveness and ownership rules.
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
#include "support/test_registry.h"

namespace bip = boost::interprocess;
using tavix::FlockRegistry;
using tavix::PeerRecord;
using tavix::PeerSlot;
using tavix::TavixSHM;
using tavix::test::TestRegistry;

namespace {

constexpr std::int64_t kPeerTimeoutSecForTest = 10;

template <class T>
T readAt(const unsigned char* base, std::size_t offset) {
    T v;
    std::memcpy(&v, base + offset, sizeof v);
    return v;
}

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

TEST(Registry, CreatorLaysOutTheSegmentByteForByte) {
    TestRegistry r;
    TavixSHM shm;
    shm.open();
    ASSERT_TRUE(shm.isOpen());
    ASSERT_EQ(shm.slot(), 0);

    RawView view(r);
    ASSERT_EQ(view.region.get_size(), tavix::kFlockRegistrySize);
    const unsigned char* b = view.bytes();
    EXPECT_EQ(readAt<std::int32_t>(b, 0), 7);
    EXPECT_EQ(std::memcmp(b + 4, "LFXT", 4), 0);
    EXPECT_EQ(readAt<std::uint32_t>(b, 8), 0u) << "mutex free after open";
    for (int i = 12; i < 64; ++i)
        EXPECT_EQ(b[i], 0) << "header byte " << i;

    // Slot 1..15: creation values.
    for (int slot = 1; slot < tavix::kNumPeerSlots; ++slot) {
        const unsigned char* s = b + 64 + 192 * slot;
        for (int i = 0; i < 80; ++i)
            ASSERT_EQ(s[i], 0) << "slot " << slot << " byte " << i;
        EXPECT_EQ(readAt<float>(s, 80), 10.0f);
        EXPECT_EQ(readAt<float>(s, 84), 10.0f);
        for (int off : {88, 92, 96, 100, 104, 124, 128, 132, 136})
            EXPECT_EQ(readAt<float>(s, off), 0.0f);
        EXPECT_EQ(readAt<std::int32_t>(s, 108), 1);
        EXPECT_EQ(readAt<float>(s, 112), 1000.0f);
        EXPECT_EQ(readAt<float>(s, 116), -90.0f);
        EXPECT_EQ(readAt<float>(s, 120), 12.0f);
        for (int i = 140; i < 192; ++i)
            ASSERT_EQ(s[i], 0) << "slot " << slot << " reserved byte " << i;
    }
    for (int i = 3136; i < 3456; ++i)
        ASSERT_EQ(b[i], 0) << "link records zero at creation, byte " << i;

    // Slot 0: the claim.
    const unsigned char* s = b + 64;
    EXPECT_EQ(readAt<std::uint64_t>(s, 0), shm.token());
    EXPECT_EQ(readAt<std::uint32_t>(s, 8), static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(readAt<std::uint32_t>(s, 12), 1u);
    EXPECT_EQ(readAt<std::int64_t>(s, 16), TestRegistry::now());
    EXPECT_STREQ(reinterpret_cast<const char*>(s + 32), "Tavix #1");
    EXPECT_EQ(readAt<std::uint64_t>(s, 72), 2u) << "the claim restarts the counter at 2";
    EXPECT_EQ(readAt<std::int32_t>(s, 108), 0) << "a fresh claim takes no part in pan separation";
    EXPECT_EQ(readAt<float>(s, 100), 0.0f);
}

TEST(Registry, OwnerTokenMixesAddressAndProcessId) {
    TestRegistry r;
    auto a = std::make_unique<TavixSHM>();
    auto b = std::make_unique<TavixSHM>();
    a->open();
    b->open();
    ASSERT_TRUE(a->isOpen() && b->isOpen());
    EXPECT_EQ(a->slot(), 0);
    EXPECT_EQ(b->slot(), 1);
    EXPECT_NE(a->token(), b->token());
    const auto expected = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(a.get())) ^
                          (static_cast<std::uint64_t>(::getpid()) << 32);
    EXPECT_EQ(a->token(), expected);
}

TEST(Registry, TwoHandlesInOneProcessSeeEachOtherOnlyInTheSameGroup) {
    TestRegistry r;
    TavixSHM a, b;
    a.open();
    b.open();
    const auto now = TestRegistry::now();
    EXPECT_TRUE(a.isLivePeer(1, now));
    EXPECT_TRUE(b.isLivePeer(0, now));
    EXPECT_FALSE(a.isLivePeer(0, now)) << "never its own slot";
    EXPECT_FALSE(a.isLivePeer(2, now)) << "a free slot";

    // Link slot is published with the block; a peer in another group is not live for us.
    b.linkSlot = 3;
    ASSERT_TRUE(b.publish(PeerRecord{}));
    EXPECT_FALSE(a.isLivePeer(1, now));
    a.linkSlot = 3;
    EXPECT_TRUE(a.isLivePeer(1, now));
}

TEST(Registry, PeerLivenessFollowsTheHeartbeatAge) {
    TestRegistry r;
    TavixSHM a, b;
    a.open();
    b.open();
    const auto seen = TestRegistry::now();
    struct Row {
        std::int64_t age;
        bool live;
    };
    for (const Row row : {Row{0, true}, Row{5, true}, Row{10, true}, Row{11, false}, Row{-3, true}}) {
        EXPECT_EQ(a.isLivePeer(1, seen + row.age), row.live) << "age " << row.age;
    }
}

TEST(Registry, FreshClaimReadsAsACompleteNeutralRecord) {
    TestRegistry r;
    TavixSHM a, b;
    a.open();
    b.open();
    PeerRecord rec;
    ASSERT_TRUE(tavix::seqGuardedRead(a.registry()->slots[1], rec));
    EXPECT_EQ(rec.activityWeight, 0.0f);
    EXPECT_EQ(rec.cohesionWeight, 0.0f);
    EXPECT_EQ(rec.alignmentWeight, 0.0f);
    EXPECT_EQ(rec.panEnabled, 0);
    EXPECT_EQ(rec.centroidHz, 1000.0f);
}

TEST(Registry, SequenceReadRejectsNeverWrittenAndOddCounters) {
    PeerSlot slot{};
    PeerRecord out;
    EXPECT_FALSE(tavix::seqGuardedRead(slot, out)) << "counter 0: never written";
    slot.seq = 7;
    EXPECT_FALSE(tavix::seqGuardedRead(slot, out)) << "odd counter in every attempt";
    PeerRecord in;
    in.logCentroidFast = 11.5f;
    in.transientDb = -2.0f;
    slot.seq = 8;
    tavix::seqGuardedWrite(slot, in);
    EXPECT_EQ(slot.seq, 10u);
    ASSERT_TRUE(tavix::seqGuardedRead(slot, out));
    EXPECT_EQ(out.logCentroidFast, 11.5f);
    EXPECT_EQ(out.transientDb, -2.0f);

    tavix::LinkGroup group{};
    tavix::LinkParamsRecord params;
    EXPECT_FALSE(tavix::seqGuardedRead(group, params));
    for (int i = 0; i < tavix::kNumSoundParams; ++i)
        params.params[i] = 0.1f * static_cast<float>(i);
    tavix::seqGuardedWrite(group, params);
    group.paramsVersion = 42;
    tavix::LinkParamsRecord back;
    std::uint64_t version = 0;
    ASSERT_TRUE(tavix::seqGuardedRead(group, back, &version));
    EXPECT_EQ(version, 42u);
    EXPECT_EQ(std::memcmp(back.params, params.params, sizeof params.params), 0);
}

TEST(Registry, SlotNameIsCutAtThirtyNineCharactersAndPadded) {
    TestRegistry r;
    TavixSHM a;
    a.open();
    const std::string longName(60, 'n');
    a.writeSlotName(longName.c_str());
    const PeerSlot& s = a.registry()->slots[0];
    EXPECT_EQ(std::string(s.name), std::string(39, 'n'));
    EXPECT_EQ(s.name[39], '\0');
    a.writeSlotName("Bass");
    EXPECT_STREQ(s.name, "Bass");
    for (int i = 4; i < tavix::kSlotNameSize; ++i)
        EXPECT_EQ(s.name[i], '\0') << i;
}

TEST(Registry, LockIsTheHeaderWordAndNeverWaits) {
    TestRegistry r;
    TavixSHM a;
    a.open();
    FlockRegistry* reg = a.registry();
    tavix::RegistryMutex mutex(&reg->mutex);
    {
        tavix::RegistryLock lock(mutex, boost::interprocess::defer_lock);
        ASSERT_TRUE(TavixSHM::tryLockOnce(lock));
        EXPECT_EQ(reg->mutex, static_cast<std::uint32_t>(::getpid())) << "the holder names itself";
        // A hold by another thread of this module is a real critical section: never broken, however
        // long it lasts.
        tavix::RegistryMutex other(&reg->mutex);
        tavix::RegistryLock second(other, boost::interprocess::defer_lock);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FALSE(TavixSHM::tryLockOnce(second));
            TestRegistry::advance(2);
        }
    }
    EXPECT_EQ(reg->mutex, 0u) << "released when the scoped lock ends";

    reg->mutex = 0;
}

// Whatever the word names (a process that is gone, one that lives, one this process cannot see, no
// process at all), a holder is judged by how long it has been seen holding the mutex: never taken over
// at once, always once seen holding it for a second.
TEST(Registry, LockIsTakenOverFromAHolderSeenHoldingItForASecond) {
    TestRegistry r;
    TavixSHM a;
    a.open();
    FlockRegistry* reg = a.registry();
    tavix::RegistryMutex mutex(&reg->mutex);
    const std::uint32_t words[] = {4194000u, 0xfffffff0u, tavix::test::otherLivePid(),
                                   tavix::kAnonymousLockHolder, static_cast<std::uint32_t>(::getpid())};
    for (const std::uint32_t word : words) {
        SCOPED_TRACE(word);
        reg->mutex = word;
        tavix::RegistryLock lock(mutex, boost::interprocess::defer_lock);
        EXPECT_FALSE(TavixSHM::tryLockOnce(lock)) << "first seen now";
        EXPECT_FALSE(TavixSHM::tryLockWithRetry(lock)) << "held for a few milliseconds more";
        EXPECT_EQ(reg->mutex, word);
        TestRegistry::advance(1);
        ASSERT_TRUE(TavixSHM::tryLockOnce(lock)) << "held for a second: broken";
        EXPECT_EQ(reg->mutex, static_cast<std::uint32_t>(::getpid()));
        lock.unlock();
        EXPECT_EQ(reg->mutex, 0u);
    }

    // Sightings add up only while the same holder is seen, and not far apart.
    struct Row {
        const char* what;
        std::uint32_t second; // the word at the second sighting
        std::int64_t gap;     // seconds between the first and the second sighting
        std::int64_t more;    // seconds until the third
        bool taken;           // at the third
    };
    const Row rows[] = {
        {"the same holder throughout", 4242u, 1, 1, true},
        {"another holder in between", 4343u, 1, 0, false},
        {"sightings too far apart", 4242u, 6, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tavix::RegistryLock lock(mutex, boost::interprocess::defer_lock);
        reg->mutex = 4242u;
        EXPECT_FALSE(TavixSHM::tryLockOnce(lock));
        TestRegistry::advance(row.gap);
        reg->mutex = row.second;
        const bool atSecond = TavixSHM::tryLockOnce(lock);
        EXPECT_EQ(atSecond, row.second == 4242u && row.gap == 1);
        if (atSecond) lock.unlock();
        reg->mutex = 4242u;
        TestRegistry::advance(row.more);
        const bool atThird = TavixSHM::tryLockOnce(lock);
        EXPECT_EQ(atThird || atSecond, row.taken);
        if (atThird) lock.unlock();
        reg->mutex = 0;
        TestRegistry::advance(10); // the next row starts afresh
    }
}

// Writes a slot by hand as an instance of another process (or a handle that is gone) leaves it.
void writeForeignSlot(PeerSlot& s, std::uint32_t pid, std::uint64_t token, std::int64_t lastSeen) {
    tavix::shmStore(s.pid, pid);
    tavix::shmStore(s.ownerToken, token);
    tavix::shmStore(s.lastSeen, lastSeen);
    tavix::shmStore(s.active, 1u);
}

TEST(Registry, SlotsOfLiveHandlesOfThisProcessAreNeverReclaimed) {
    TestRegistry r;
    TavixSHM idle; // a live instance the host does not process for a long while
    idle.open();
    TavixSHM busy;
    busy.open();
    ASSERT_EQ(idle.slot(), 0);
    for (const std::int64_t silence : {6, 11, 600}) {
        SCOPED_TRACE(silence);
        TestRegistry::advance(silence);
        busy.writeHeartbeat();
        TavixSHM newcomer;
        newcomer.open();
        EXPECT_NE(newcomer.slot(), 0) << "the open of another instance of this process";
        busy.sweepStaleSlots();
        EXPECT_EQ(busy.registry()->slots[0].ownerToken, idle.token()) << "the sweep of this process";
    }
    // When its host processes it again, it beats in its own slot.
    idle.writeHeartbeat();
    EXPECT_TRUE(idle.isOpen());
    EXPECT_FALSE(idle.takeLostSlot());
    EXPECT_EQ(idle.registry()->slots[0].lastSeen, TestRegistry::now());
}

TEST(Registry, OrphanedSlotsOfThisProcessAreReclaimedAfterFiveSecondsAtOpen) {
    TestRegistry r;
    TavixSHM first;
    first.open();
    FlockRegistry* reg = first.registry();
    // A slot of another process that runs, silent as long: only the ten-second rule frees it.
    writeForeignSlot(reg->slots[1], tavix::test::otherLivePid(), 0x4321, TestRegistry::now());
    // A slot of this process whose handle is gone without releasing it (its release found the
    // registry mutex busy).
    const auto pid = static_cast<std::uint32_t>(::getpid());
    writeForeignSlot(reg->slots[3], pid, 0x1234, TestRegistry::now());
    TestRegistry::advance(5);
    first.writeHeartbeat();
    {
        TavixSHM second;
        second.open();
        EXPECT_EQ(second.slot(), 2) << "silent for 5 s: still held";
    }
    TestRegistry::advance(1);
    first.writeHeartbeat();
    TavixSHM third;
    third.open();
    EXPECT_EQ(third.slot(), 2) << "the first free slot";
    TavixSHM fourth;
    fourth.open();
    EXPECT_EQ(fourth.slot(), 3) << "silent for more than 5 s: freed and claimed";
    EXPECT_EQ(reg->slots[1].active, 1u) << "another process's slot is not an orphan of this one";
    EXPECT_EQ(reg->slots[1].ownerToken, 0x4321u);
}

TEST(Registry, HandleWhoseSlotWasTakenStopsWritingAndClaimsAFreshOne) {
    TestRegistry r;
    TavixSHM a, b;
    a.open();
    b.open();
    // a's host stops processing it; another process's editor sweeps its slot and a new instance
    // takes it.
    TestRegistry::advance(11);
    RawView view(r);
    PeerSlot& s0 = view.reg()->slots[0];
    tavix::shmStore(s0.active, 0u);
    tavix::shmStore(s0.ownerToken, std::uint64_t{0});
    TavixSHM c;
    c.open();
    ASSERT_EQ(c.slot(), 0);

    // The old owner notices at its next write and never writes into the new owner's slot.
    const std::int64_t beat = s0.lastSeen;
    TestRegistry::advance(1);
    a.writeHeartbeat();
    EXPECT_EQ(s0.lastSeen, beat);
    EXPECT_FALSE(a.isOpen()) << "a handle that lost its slot counts as not opened";
    EXPECT_TRUE(a.takeLostSlot()) << "and asks to register again, once";
    EXPECT_FALSE(a.takeLostSlot());
    a.writeSlotName("intruder");
    EXPECT_STRNE(s0.name, "intruder");
    EXPECT_FALSE(a.publish(PeerRecord{}));

    a.open();
    ASSERT_TRUE(a.isOpen());
    EXPECT_EQ(a.slot(), 2);
    EXPECT_EQ(a.registry()->slots[2].ownerToken, a.token());
    EXPECT_EQ(s0.ownerToken, c.token());
}

// The old owner's first touch of a slot that changed hands may be a publication or its release: each
// checks the token itself. Nothing of the new owner's slot changes, its mark included.
TEST(Registry, AHandleWhoseSlotWasTakenNeitherPublishesNorReleasesIntoIt) {
    enum class FirstTouch { kPublish, kRelease };
    for (const FirstTouch touch : {FirstTouch::kPublish, FirstTouch::kRelease}) {
        SCOPED_TRACE(touch == FirstTouch::kPublish ? "publish" : "release");
        TestRegistry r;
        TavixSHM observer;
        observer.open();
        auto a = std::make_unique<TavixSHM>();
        a->open();
        const int slot = a->slot();
        // a's host stops processing it; another process's editor sweeps its slot, and c takes it.
        RawView view(r);
        PeerSlot& s = view.reg()->slots[slot];
        tavix::shmStore(s.active, 0u);
        tavix::shmStore(s.ownerToken, std::uint64_t{0});
        TavixSHM c;
        c.open();
        ASSERT_EQ(c.slot(), slot);
        PeerRecord own;
        own.centroidHz = 321.0f;
        ASSERT_TRUE(c.publish(own));
        std::vector<unsigned char> before(sizeof(PeerSlot));
        std::memcpy(before.data(), &s, sizeof s);

        if (touch == FirstTouch::kPublish) {
            PeerRecord intruder;
            intruder.centroidHz = 5000.0f;
            intruder.activityWeight = 1.0f;
            EXPECT_FALSE(a->publish(intruder));
            EXPECT_FALSE(a->isOpen());
            EXPECT_TRUE(a->takeLostSlot());
        } else {
            a.reset();
        }
        EXPECT_EQ(std::memcmp(before.data(), &s, sizeof s), 0) << "the new owner's slot is untouched";
        EXPECT_EQ(s.active, 1u);
        EXPECT_EQ(s.ownerToken, c.token());
        platform::SharedSegment other; // another process's look at the slot's mark
        ASSERT_EQ(other.openExisting(r.name().c_str()), platform::SegmentStatus::kReady);
        EXPECT_EQ(other.ownerLiveness(64 + 192 * static_cast<std::size_t>(slot), s.pid),
                  platform::OwnerLiveness::kAlive);
    }
}

TEST(Registry, HeartbeatAgeIsSafeForAnyTwoValues) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Row {
        std::int64_t now, lastSeen, age;
    };
    const Row rows[] = {
        {100, 100, 0},      {100, 90, 10},       {100, 89, 11},
        {100, 110, 0},      {100, 111, kMax},    {100, kMin, kMax},
        {-100, kMax, kMax}, {kMax, kMin, kMax},  {kMin, kMax, kMax},
        {kMin, kMin, 0},    {kMax, kMax - 5, 5}, {0, -kPeerTimeoutSecForTest, kPeerTimeoutSecForTest},
    };
    for (const Row& row : rows)
        EXPECT_EQ(tavix::heartbeatAge(row.now, row.lastSeen), row.age) << row.now << " " << row.lastSeen;
}

TEST(Registry, SlotsDatedFarAwayOrInTheFutureAreStaleEverywhere) {
    TestRegistry r;
    TavixSHM sweeper;
    sweeper.open();
    const std::int64_t now = TestRegistry::now();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    struct Row {
        std::int64_t lastSeen;
        bool live;
    };
    const Row rows[] = {{now, true},       {now - 10, true}, {now - 11, false}, {now + 10, true},
                        {now + 11, false}, {kMin, false},    {kMax, false}};
    FlockRegistry* reg = sweeper.registry();
    for (int i = 0; i < 7; ++i)
        writeForeignSlot(reg->slots[i + 1], tavix::test::otherLivePid(), 0xabc0u + static_cast<unsigned>(i),
                         rows[i].lastSeen);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(sweeper.isLivePeer(i + 1, now), rows[i].live) << "row " << i;
    sweeper.sweepStaleSlots();
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(reg->slots[i + 1].active, rows[i].live ? 1u : 0u) << "row " << i;
        EXPECT_EQ(reg->slots[i + 1].ownerToken == 0, !rows[i].live) << "row " << i;
    }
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

TEST(Registry, FullSegmentFreesSlotsDeadForLongerThanTheTimeoutAtOpen) {
    TestRegistry r;
    TavixSHM alive;
    alive.open();
    FlockRegistry* reg = alive.registry();
    // Fifteen instances of another process that still runs, silent since.
    for (int i = 1; i < tavix::kNumPeerSlots; ++i)
        writeForeignSlot(reg->slots[i], tavix::test::otherLivePid(), 0x5000u + static_cast<unsigned>(i),
                         TestRegistry::now());
    {
        TavixSHM early;
        early.open();
        EXPECT_FALSE(early.isOpen()) << "all taken, none dead for longer than 10 s";
    }
    TestRegistry::advance(10);
    reg->slots[7].lastSeen = TestRegistry::now(); // one of them still beats
    TestRegistry::advance(2);
    alive.writeHeartbeat();
    TavixSHM late;
    late.open();
    ASSERT_TRUE(late.isOpen()) << "the dead slots are swept when none is free";
    EXPECT_EQ(late.slot(), 1);
    EXPECT_EQ(reg->slots[7].active, 1u) << "a slot that beats within the timeout stays";
    EXPECT_EQ(reg->slots[0].ownerToken, alive.token());
    int freed = 0;
    for (int i = 2; i < tavix::kNumPeerSlots; ++i)
        freed += reg->slots[i].active == 0u ? 1 : 0;
    EXPECT_EQ(freed, 13);
}

TEST(Registry, SweepFreesOnlySlotsSilentForMoreThanTenSeconds) {
    TestRegistry r;
    TavixSHM a, b;
    a.open();
    b.open();
    FlockRegistry* reg = a.registry();
    writeForeignSlot(reg->slots[2], tavix::test::otherLivePid(), 0xc2, TestRegistry::now());
    writeForeignSlot(reg->slots[3], tavix::test::otherLivePid(), 0xc3, TestRegistry::now() + 1);
    TestRegistry::advance(10);
    b.writeHeartbeat();
    a.sweepStaleSlots();
    EXPECT_EQ(reg->slots[2].active, 1u) << "exactly 10 s is still live";
    TestRegistry::advance(1);
    b.writeHeartbeat();
    a.sweepStaleSlots();
    EXPECT_EQ(reg->slots[0].active, 1u) << "the sweeper's own silent slot: a live handle of this process";
    EXPECT_EQ(reg->slots[1].active, 1u);
    EXPECT_EQ(reg->slots[2].active, 0u);
    EXPECT_EQ(reg->slots[2].ownerToken, 0u);
    EXPECT_EQ(reg->slots[3].active, 1u) << "beat one second later";
}

TEST(Registry, SweepSkipsWhenTheMutexIsHeld) {
    TestRegistry r;
    TavixSHM a, b;
    a.open();
    b.open();
    TestRegistry::advance(30);
    FlockRegistry* reg = a.registry();
    reg->mutex = 1;
    a.sweepStaleSlots();
    EXPECT_EQ(reg->slots[1].active, 1u);
    reg->mutex = 0;
}

TEST(Registry, SeventeenthInstanceRunsAloneUntilASlotIsFreed) {
    TestRegistry r;
    std::vector<std::unique_ptr<TavixSHM>> held;
    for (int i = 0; i < tavix::kNumPeerSlots; ++i) {
        held.push_back(std::make_unique<TavixSHM>());
        held.back()->open();
        ASSERT_EQ(held.back()->slot(), i);
    }
    TavixSHM extra;
    extra.open();
    EXPECT_FALSE(extra.isOpen());
    EXPECT_EQ(extra.slot(), -1);
    extra.writeHeartbeat(); // harmless while not opened
    EXPECT_FALSE(extra.publish(PeerRecord{}));

    held[6].reset();
    extra.open();
    ASSERT_TRUE(extra.isOpen());
    EXPECT_EQ(extra.slot(), 6);
    EXPECT_STREQ(extra.registry()->slots[6].name, "Tavix #7");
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

// Openers racing on a new name: the first creates the segment and has not claimed its slot yet when
// the next one runs the stale test. Judged stale, the segment would be replaced and the two would
// each sit alone in their own.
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

// Another opener in the middle of its stale test of the same object holds the object's file lock:
// the test waits a bounded time for it, then leaves the segment to that opener.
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

TEST(Registry, ReleaseUnderAHeldMutexLeavesTheSlotToAgeOut) {
    TestRegistry r;
    TavixSHM observer;
    observer.open();
    auto a = std::make_unique<TavixSHM>();
    a->open();
    FlockRegistry* reg = observer.registry();
    reg->mutex = 1; // a holder that never lets go
    a.reset();      // gives up after 1 + 50 attempts
    EXPECT_EQ(reg->slots[1].active, 1u);
    reg->mutex = 0;
    TestRegistry::advance(11);
    observer.writeHeartbeat();
    EXPECT_FALSE(observer.isLivePeer(1, TestRegistry::now()));
    observer.sweepStaleSlots();
    EXPECT_EQ(reg->slots[1].active, 0u);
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
