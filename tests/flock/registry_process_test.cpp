// The registry across real processes: racing creators, a full segment, dead lock holders, staleness
// and torn reads.
#include "flock/flock_registry.h"

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/test_registry.h"

using tavix::PeerRecord;
using tavix::TavixSHM;
using tavix::test::Child;
using tavix::test::TestRegistry;

namespace {

// A child that opens a handle (trying again, as the host's main thread does, while the segment or
// its lock is not ready), reports its slot, then holds it until told to go (or killed).
std::unique_ptr<Child> holder() {
    return std::make_unique<Child>([](Child& self) {
        TavixSHM shm;
        tavix::test::openWithRetries(shm);
        self.send(shm.isOpen() ? shm.slot() : -1);
        self.receive();
    });
}

TEST(RegistryProcesses, RacingOpenersEachClaimTheirOwnSlot) {
    TestRegistry r;
    constexpr int kCount = 8;
    std::vector<std::unique_ptr<Child>> children;
    for (int i = 0; i < kCount; ++i)
        children.push_back(holder());
    std::vector<bool> seen(tavix::kNumPeerSlots, false);
    for (auto& c : children) {
        const int slot = c->receive();
        ASSERT_GE(slot, 0) << "every opener holds a slot";
        ASSERT_LT(slot, kCount);
        EXPECT_FALSE(seen[slot]) << "slot " << slot << " claimed twice";
        seen[slot] = true;
    }
    TavixSHM parent;
    tavix::test::openWithRetries(parent);
    EXPECT_EQ(parent.slot(), kCount);
    int live = 0;
    for (int i = 0; i < tavix::kNumPeerSlots; ++i)
        live += parent.isLivePeer(i, TestRegistry::now()) ? 1 : 0;
    EXPECT_EQ(live, kCount);
    for (auto& c : children) {
        c->send(1);
        EXPECT_EQ(c->wait(), 0);
    }
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(parent.registry()->slots[i].active, 0u) << "released at exit";
}

TEST(RegistryProcesses, SeventeenthProcessRunsAloneUntilAHolderLeaves) {
    TestRegistry r;
    std::vector<std::unique_ptr<Child>> children;
    for (int i = 0; i < tavix::kNumPeerSlots; ++i) {
        children.push_back(holder());
        ASSERT_EQ(children.back()->receive(), i);
    }
    TavixSHM extra;
    extra.open();
    EXPECT_FALSE(extra.isOpen());

    children[9]->send(1);
    EXPECT_EQ(children[9]->wait(), 0);
    extra.open();
    ASSERT_TRUE(extra.isOpen());
    EXPECT_EQ(extra.slot(), 9);
}

TEST(RegistryProcesses, KilledHolderAgesOutAndTheSegmentIsRenewed) {
    TestRegistry r;
    auto child = holder();
    ASSERT_EQ(child->receive(), 0);
    auto other = holder(); // a second process that lives on, silent
    ASSERT_EQ(other->receive(), 1);
    child->kill(); // no release: the slot stays marked active
    {
        TavixSHM a;
        a.open();
        ASSERT_TRUE(a.isOpen());
        EXPECT_EQ(a.slot(), 0) << "the killed process's slot is free at once, its heartbeat fresh or not";
        EXPECT_TRUE(a.isLivePeer(1, TestRegistry::now()));
        TestRegistry::advance(11);
        EXPECT_FALSE(a.isLivePeer(1, TestRegistry::now())) << "a live process silent for 11 s";
        a.writeHeartbeat();
        a.registry()->groups[1].paramsSeq = 2; // a mark of the old segment
    }
    other->kill();

    // Everyone gone: the next opener starts a fresh segment.
    TavixSHM b;
    b.open();
    ASSERT_TRUE(b.isOpen());
    EXPECT_EQ(b.slot(), 0);
    EXPECT_EQ(b.registry()->groups[1].paramsSeq, 0u);
    EXPECT_EQ(b.registry()->slots[1].active, 0u);
}

TEST(RegistryProcesses, AnIdleInstanceOfThisProcessKeepsTheSegment) {
    TestRegistry r;
    TavixSHM idle;
    idle.open();
    ASSERT_TRUE(idle.isOpen());
    TestRegistry::advance(30); // no heartbeat for 30 s, but the instance lives
    TavixSHM b;
    b.open();
    ASSERT_TRUE(b.isOpen());
    EXPECT_EQ(b.registry(), idle.registry()) << "the same segment, the same mapping";
    EXPECT_EQ(b.slot(), 1);
}

TEST(RegistryProcesses, LockOfAHolderKilledInsideItIsTakenOver) {
    TestRegistry r;
    // An instance of another process keeps the segment alive throughout.
    auto keeper = holder();
    ASSERT_EQ(keeper->receive(), 0);
    // The child holds a slot, takes the registry mutex and dies halfway through a group record.
    Child child([](Child& self) {
        TavixSHM shm;
        shm.open();
        tavix::RegistryMutex mutex(&shm.registry()->mutex);
        tavix::RegistryLock lock(mutex, boost::interprocess::defer_lock);
        const bool locked = TavixSHM::tryLockOnce(lock);
        tavix::LinkGroup& group = shm.registry()->groups[2];
        tavix::shmStore(group.paramsSeq, std::uint64_t{5}); // odd: being written
        tavix::shmStore(group.params[0], 123.0f);
        self.send(locked ? static_cast<int>(::getpid()) : 0);
        self.receive(); // killed while holding
    });
    const int holderPid = child.receive();
    ASSERT_GT(holderPid, 0);

    // While the holder is seen holding it for less than a second, nobody takes its lock.
    TavixSHM early;
    early.open(); // a few milliseconds of attempts, then gives up
    EXPECT_FALSE(early.isOpen());
    ASSERT_NE(early.registry(), nullptr);
    EXPECT_EQ(early.registry()->mutex, static_cast<std::uint32_t>(holderPid));

    child.kill();
    TavixSHM a;
    a.open();
    EXPECT_FALSE(a.isOpen()) << "a holder is judged by how long it holds, not by its process id";
    TestRegistry::advance(1);
    a.open();
    ASSERT_TRUE(a.isOpen()) << "held for a second: taken over";
    tavix::FlockRegistry* reg = a.registry();
    EXPECT_EQ(reg->mutex, 0u);
    EXPECT_EQ(a.slot(), 1) << "the dead child's slot is free at once";

    // Link-parameter writes go through again, and the record the holder left half-written becomes
    // readable with the new values.
    tavix::LinkParamsRecord rec;
    EXPECT_FALSE(tavix::seqGuardedRead(reg->groups[2], rec));
    {
        tavix::RegistryMutex mutex(&reg->mutex);
        tavix::RegistryLock lock(mutex, boost::interprocess::defer_lock);
        ASSERT_TRUE(TavixSHM::tryLockOnce(lock));
        tavix::LinkParamsRecord fresh;
        fresh.params[0] = 0.5f;
        tavix::seqGuardedWrite(reg->groups[2], fresh);
    }
    ASSERT_TRUE(tavix::seqGuardedRead(reg->groups[2], rec));
    EXPECT_EQ(rec.params[0], 0.5f);
    EXPECT_EQ(reg->groups[2].paramsSeq % 2, 0u);
}

TEST(RegistryProcesses, KilledInstancesDoNotKeepANewOneAlone) {
    TestRegistry r;
    TavixSHM alive;
    alive.open();
    ASSERT_EQ(alive.slot(), 0);
    // Fifteen instances in other processes, killed without releasing their slots.
    std::vector<std::unique_ptr<Child>> killed;
    for (int i = 1; i < tavix::kNumPeerSlots; ++i) {
        killed.push_back(holder());
        ASSERT_EQ(killed.back()->receive(), i);
    }
    for (auto& child : killed)
        child->kill();

    TestRegistry::advance(12);
    alive.writeHeartbeat();
    TavixSHM late;
    late.open();
    ASSERT_TRUE(late.isOpen()) << "does not run alone while the dead hold every slot";
    EXPECT_EQ(late.slot(), 1);
    EXPECT_TRUE(late.isLivePeer(0, TestRegistry::now()));
    EXPECT_TRUE(alive.isLivePeer(1, TestRegistry::now()));
}

TEST(RegistryProcesses, ReaderNeverAcceptsAMixedRecord) {
    TestRegistry r;
    TavixSHM reader;
    reader.open();
    Child writer([](Child& self) {
        TavixSHM shm;
        shm.open();
        self.send(shm.slot());
        for (int k = 1; k <= 399999; ++k) {
            const float v = static_cast<float>(k);
            PeerRecord rec{v, v, v, v, v, v, v, k, v, v, v, v, v, v, v};
            shm.publish(rec);
            // Mostly back to back, the hardest case for a reader; now and then a breath, so that a
            // reader on a busy machine also meets stable records.
            if (k % 16 == 0) std::this_thread::yield();
        }
        self.send(0);
        self.receive();
    });
    const int slot = writer.receive();
    ASSERT_GE(slot, 0);
    const tavix::PeerSlot& s = reader.registry()->slots[slot];
    long accepted = 0;
    long mixed = 0;
    // Read for as long as the writer publishes: the claim left the counter at 2, each publication adds 2.
    const std::uint64_t lastSeq = 2 + 2 * std::uint64_t{399999};
    while (tavix::shmLoad(s.seq) < lastSeq) {
        PeerRecord rec;
        if (!tavix::seqGuardedRead(s, rec)) continue;
        ++accepted;
        const float k = rec.logCentroidFast;
        const float fields[] = {rec.logCentroidSlow, rec.cohesionWeight, rec.levelDeviation,
                                rec.alignmentWeight, rec.activityWeight, rec.balance,
                                rec.centroidHz,      rec.rmsDb,          rec.crestDb,
                                rec.tiltDb,          rec.gainDb,         rec.pan,
                                rec.transientDb};
        bool same = static_cast<float>(rec.panEnabled) == k || (k == 10.0f && rec.panEnabled == 0);
        for (float f : fields)
            same = same && (f == k || k == 10.0f);
        if (!same) ++mixed;
    }
    writer.send(1);
    EXPECT_EQ(writer.receive(), 0);
    EXPECT_EQ(writer.wait(), 0);
    EXPECT_GT(accepted, 0);
    EXPECT_EQ(mixed, 0);
}

} // namespace
