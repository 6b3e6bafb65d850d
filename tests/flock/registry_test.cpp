// The registry within one process: layout, claim, liveness and lock rules.
#include "flock/flock_registry.h"

#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/os_services.h"
#include "platform/os/shared_segment.h"
#include "registry_slots.h"
#include "support/test_registry.h"

using tavix::FlockRegistry;
using tavix::PeerRecord;
using tavix::PeerSlot;
using tavix::TavixSHM;
using tavix::test::readAt;
using tavix::test::TestRegistry;
using tavix::test::writeForeignSlot;

namespace {

constexpr std::int64_t kPeerTimeoutSecForTest = 10;

// A raw view of the test segment, independent of the handles.
struct RawView {
    explicit RawView(const TestRegistry& r) {
        if (segment.openExisting(r.name().c_str()) != platform::SegmentStatus::kReady)
            throw std::runtime_error("no segment " + r.name());
        base = segment.map(tavix::kFlockRegistrySize);
        if (base == nullptr) throw std::runtime_error("cannot map " + r.name());
    }
    FlockRegistry* reg() { return static_cast<FlockRegistry*>(base); }
    const unsigned char* bytes() { return static_cast<const unsigned char*>(base); }
    platform::SharedSegment segment;
    void* base = nullptr;
};

TEST(Registry, CreatorLaysOutTheSegmentByteForByte) {
    TestRegistry r;
    TavixSHM shm;
    shm.open();
    ASSERT_TRUE(shm.isOpen());
    ASSERT_EQ(shm.slot(), 0);

    RawView view(r);
    // Where sections come in whole pages the system reports the size so rounded.
    ASSERT_GE(view.segment.size(), tavix::kFlockRegistrySize);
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
    EXPECT_EQ(readAt<std::uint32_t>(s, 8), platform::processId());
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
                          (static_cast<std::uint64_t>(platform::processId()) << 32);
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
        EXPECT_EQ(reg->mutex, platform::processId()) << "the holder names itself";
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
                                   tavix::kAnonymousLockHolder, platform::processId()};
    for (const std::uint32_t word : words) {
        SCOPED_TRACE(word);
        reg->mutex = word;
        tavix::RegistryLock lock(mutex, boost::interprocess::defer_lock);
        EXPECT_FALSE(TavixSHM::tryLockOnce(lock)) << "first seen now";
        EXPECT_FALSE(TavixSHM::tryLockWithRetry(lock)) << "held for a few milliseconds more";
        EXPECT_EQ(reg->mutex, word);
        TestRegistry::advance(1);
        ASSERT_TRUE(TavixSHM::tryLockOnce(lock)) << "held for a second: broken";
        EXPECT_EQ(reg->mutex, platform::processId());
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
    const auto pid = platform::processId();
    writeForeignSlot(reg->slots[3], pid, 0x1234, TestRegistry::now());
    TestRegistry::advance(5);
    first.writeHeartbeat();
    {
        TavixSHM second;
        second.open();
        EXPECT_EQ(second.slot(), 2) << "the first free slot";
        // The orphan itself, not the newcomer's slot number (slot 2 comes first either way).
        EXPECT_EQ(reg->slots[3].active, 1u) << "silent for 5 s: still held";
        EXPECT_EQ(reg->slots[3].ownerToken, 0x1234u) << "silent for 5 s: still held";
    }
    TestRegistry::advance(1);
    first.writeHeartbeat();
    TavixSHM third;
    third.open();
    EXPECT_EQ(third.slot(), 2) << "the first free slot";
    EXPECT_EQ(reg->slots[3].active, 0u) << "silent for more than 5 s: freed at the open";
    EXPECT_EQ(reg->slots[3].ownerToken, 0u);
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

// An active word is 1 (held) or 0 (free); any other value is garbage, whatever the rest of the slot
// says (a fresh heartbeat, a process that runs): such a slot is dead, freed at the next open and by
// the sweep, and never counted as a peer.
TEST(Registry, SlotsWhoseActiveWordIsNeitherZeroNorOneAreFreedAsDead) {
    const std::uint32_t garbage[] = {2u, 7u, 0x80000000u, 0xffffffffu};
    TestRegistry r;
    TavixSHM keeper;
    keeper.open();
    ASSERT_EQ(keeper.slot(), 0);
    FlockRegistry* reg = keeper.registry();
    auto spoil = [&](int i) {
        writeForeignSlot(reg->slots[i], tavix::test::otherLivePid(), 0x7000u + static_cast<unsigned>(i),
                         TestRegistry::now());
        tavix::shmStore(reg->slots[i].active, garbage[i % 4]);
    };
    for (int i = 1; i < tavix::kNumPeerSlots; ++i)
        spoil(i);
    for (int i = 1; i < tavix::kNumPeerSlots; ++i)
        EXPECT_FALSE(keeper.isLivePeer(i, TestRegistry::now())) << "slot " << i;

    TavixSHM a, b;
    a.open();
    b.open();
    ASSERT_TRUE(a.isOpen() && b.isOpen()) << "no slot is held: every one but the keeper's is free";
    EXPECT_EQ(a.slot(), 1);
    EXPECT_EQ(b.slot(), 2);
    EXPECT_TRUE(a.isLivePeer(b.slot(), TestRegistry::now()));
    EXPECT_TRUE(b.isLivePeer(a.slot(), TestRegistry::now()));
    for (int i = 3; i < tavix::kNumPeerSlots; ++i) {
        EXPECT_EQ(reg->slots[i].active, 0u) << "slot " << i;
        EXPECT_EQ(reg->slots[i].ownerToken, 0u) << "slot " << i;
    }

    // The editor's sweep frees them too, the rest left as they are.
    for (int i = 3; i < tavix::kNumPeerSlots; ++i)
        spoil(i);
    keeper.sweepStaleSlots();
    for (int i = 3; i < tavix::kNumPeerSlots; ++i)
        EXPECT_EQ(reg->slots[i].active, 0u) << "slot " << i;
    EXPECT_EQ(reg->slots[0].ownerToken, keeper.token());
    EXPECT_EQ(reg->slots[1].ownerToken, a.token());
    EXPECT_EQ(reg->slots[2].ownerToken, b.token());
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

// Openers racing on a new name: the first creates the segment and has not claimed its slot yet when
// the next one runs the stale test. Judged stale, the segment would be replaced and the two would
// each sit alone in their own.
// Another opener in the middle of its stale test of the same object holds the object's file lock:
// the test waits a bounded time for it, then leaves the segment to that opener.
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

} // namespace
