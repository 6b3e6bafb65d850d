// The registry within one process: layout, claim, staleness, liveness and ownership rules.
#include "flock/flock_registry.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
#include <gtest/gtest.h>

#include "support/test_registry.h"

namespace bip = boost::interprocess;
using tavix::FlockRegistry;
using tavix::PeerRecord;
using tavix::PeerSlot;
using tavix::TavixSHM;
using tavix::test::TestRegistry;

namespace {

template <class T>
T readAt(const unsigned char* base, std::size_t offset) {
    T v;
    std::memcpy(&v, base + offset, sizeof v);
    return v;
}

// A raw view of the test segment, independent of the handles.
struct RawView {
    explicit RawView(const TestRegistry& r)
        : object(bip::open_only, r.name().c_str(), bip::read_write), region(object, bip::read_write) {}
    FlockRegistry* reg() { return static_cast<FlockRegistry*>(region.get_address()); }
    const unsigned char* bytes() { return static_cast<const unsigned char*>(region.get_address()); }
    bip::shared_memory_object object;
    bip::mapped_region region;
};

// Creates a segment by hand with the given magic, as a creator that died (or is still working) would leave
// it.
void createRawSegment(const TestRegistry& r, std::uint32_t magic) {
    bip::shared_memory_object object(bip::create_only, r.name().c_str(), bip::read_write);
    object.truncate(tavix::kFlockRegistrySize);
    bip::mapped_region region(object, bip::read_write);
    std::memset(region.get_address(), 0, tavix::kFlockRegistrySize);
    static_cast<FlockRegistry*>(region.get_address())->magic = magic;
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
        EXPECT_EQ(reg->mutex, 1u);
        tavix::RegistryMutex other(&reg->mutex);
        tavix::RegistryLock second(other, boost::interprocess::defer_lock);
        EXPECT_FALSE(TavixSHM::tryLockOnce(second));
    }
    EXPECT_EQ(reg->mutex, 0u) << "released when the scoped lock ends";
}

TEST(Registry, OwnProcessSlotsSilentForMoreThanFiveSecondsAreReclaimedAtOpen) {
    TestRegistry r;
    auto first = std::make_unique<TavixSHM>();
    first->open();
    TavixSHM second;
    second.open();
    ASSERT_EQ(second.slot(), 1);

    // first's heartbeat stops; at 5 s it still holds its slot, after that an open in this process frees it.
    TestRegistry::advance(5);
    second.writeHeartbeat();
    {
        TavixSHM third;
        third.open();
        EXPECT_EQ(third.slot(), 2);
    }
    TestRegistry::advance(1);
    second.writeHeartbeat();
    TavixSHM fourth;
    fourth.open();
    EXPECT_EQ(fourth.slot(), 0) << "the silent slot of this process was freed and reclaimed";

    // The old owner notices and never writes into the new owner's slot again.
    const PeerSlot& s0 = fourth.registry()->slots[0];
    const std::int64_t beat = s0.lastSeen;
    TestRegistry::advance(1);
    first->writeHeartbeat();
    EXPECT_EQ(s0.lastSeen, beat);
    EXPECT_FALSE(first->isOpen()) << "a handle that lost its slot counts as not opened";
    first->writeSlotName("intruder");
    EXPECT_STRNE(s0.name, "intruder");
    EXPECT_FALSE(first->publish(PeerRecord{}));
    first.reset(); // its release must not free the new owner's slot
    EXPECT_EQ(s0.active, 1u);
    EXPECT_EQ(s0.ownerToken, fourth.token());
}

TEST(Registry, HandleThatLostItsSlotClaimsAFreshOneAtTheNextOpen) {
    TestRegistry r;
    TavixSHM a, b;
    a.open();
    b.open();
    // b sweeps a's slot away after 11 s of silence.
    TestRegistry::advance(11);
    b.writeHeartbeat();
    b.sweepStaleSlots();
    EXPECT_EQ(b.registry()->slots[0].active, 0u);
    a.writeHeartbeat();
    EXPECT_FALSE(a.isOpen());
    a.open();
    ASSERT_TRUE(a.isOpen());
    EXPECT_EQ(a.slot(), 0);
    EXPECT_EQ(a.registry()->slots[0].ownerToken, a.token());
}

TEST(Registry, SweepFreesOnlySlotsSilentForMoreThanTenSeconds) {
    TestRegistry r;
    TavixSHM a, b, c;
    a.open();
    b.open();
    c.open();
    TestRegistry::advance(10);
    b.writeHeartbeat();
    a.sweepStaleSlots();
    EXPECT_EQ(a.registry()->slots[2].active, 1u) << "exactly 10 s is still live";
    TestRegistry::advance(1);
    b.writeHeartbeat();
    a.sweepStaleSlots();
    const FlockRegistry* reg = a.registry();
    EXPECT_EQ(reg->slots[0].active, 0u) << "the sweeper's own silent slot is swept too";
    EXPECT_EQ(reg->slots[1].active, 1u);
    EXPECT_EQ(reg->slots[2].active, 0u);
    EXPECT_EQ(reg->slots[2].ownerToken, 0u);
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

    // A slot that showed life 10 s ago keeps the segment; older than that it is removed.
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
    a.open(); // waits about 1 s for a magic that never comes
    EXPECT_FALSE(a.isOpen());
    EXPECT_NE(a.registry(), nullptr) << "the mapping stays until the next open";
    RawView view(r);
    EXPECT_EQ(view.reg()->magic, 0u) << "not removed: its creator may still be initialising it";

    // The creator finishes while the next opener waits: that opener joins the same segment.
    std::thread creator([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The creator's own instance is live, so the segment stays whoever looks first.
        tavix::shmStore(view.reg()->slots[5].lastSeen, TestRegistry::now());
        tavix::shmStore(view.reg()->slots[5].active, 1u);
        tavix::shmStore(view.reg()->magic, tavix::kFlockMagic, std::memory_order_release);
    });
    a.open();
    creator.join();
    EXPECT_TRUE(a.isOpen());
    EXPECT_EQ(view.reg()->slots[0].active, 1u);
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

} // namespace
