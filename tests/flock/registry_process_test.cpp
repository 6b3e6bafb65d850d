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

#include "support/test_registry.h"

using tavix::PeerRecord;
using tavix::TavixSHM;
using tavix::test::TestRegistry;

namespace {

// A forked child that runs `body` and reports through a pipe; the parent can send it one byte
// to let it finish (so it can hold a slot as long as the parent needs).
class Child {
public:
    explicit Child(std::function<void(Child&)> body) {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) std::abort();
        mPid = ::fork();
        if (mPid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            mWrite = up[1];
            mRead = down[0];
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

    // In the child: report an integer; in the parent: receive it (-1000 when the child is gone).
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
    pid_t mPid = -1;
    int mRead = -1;
    int mWrite = -1;
    bool mReaped = false;
};

// A child that opens a handle, reports its slot, then holds it until told to go (or killed).
std::unique_ptr<Child> holder() {
    return std::make_unique<Child>([](Child& self) {
        TavixSHM shm;
        shm.open();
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
    parent.open();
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
    child->kill(); // no release: the slot stays marked active
    TavixSHM a;
    a.open();
    ASSERT_TRUE(a.isOpen());
    EXPECT_EQ(a.slot(), 1);
    EXPECT_TRUE(a.isLivePeer(0, TestRegistry::now()));
    TestRegistry::advance(11);
    EXPECT_FALSE(a.isLivePeer(0, TestRegistry::now()));

    // Everyone gone for more than 10 s: the next opener starts a fresh segment.
    a.writeHeartbeat();
    TestRegistry::advance(11);
    TavixSHM b;
    b.open();
    ASSERT_TRUE(b.isOpen());
    EXPECT_EQ(b.slot(), 0);
    EXPECT_NE(b.registry(), a.registry());
    EXPECT_EQ(b.registry()->slots[1].active, 0u);
}

TEST(RegistryProcesses, DeadLockHolderMakesLockersGiveUpUntilTheSegmentIsStale) {
    TestRegistry r;
    Child child([](Child& self) {
        TavixSHM shm;
        shm.open();
        tavix::RegistryMutex mutex(&shm.registry()->mutex);
        tavix::RegistryLock lock(mutex, boost::interprocess::defer_lock);
        self.send(TavixSHM::tryLockOnce(lock) ? 1 : 0);
        self.receive(); // killed while holding
    });
    ASSERT_EQ(child.receive(), 1);
    child.kill();

    TavixSHM a;
    a.open(); // 1 + 50 attempts, then gives up
    EXPECT_FALSE(a.isOpen());
    ASSERT_NE(a.registry(), nullptr);
    EXPECT_EQ(a.registry()->mutex, 1u);
    EXPECT_EQ(a.registry()->slots[0].active, 1u);

    TestRegistry::advance(11);
    a.open();
    ASSERT_TRUE(a.isOpen()) << "the stale test removed the locked segment";
    EXPECT_EQ(a.registry()->mutex, 0u);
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
