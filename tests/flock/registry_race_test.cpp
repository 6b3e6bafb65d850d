// Two threads sharing the registry: the owner publishes its block and heartbeat while another handle
// reads it, sweeps and publishes the group's settings. Run under ThreadSanitizer, no race may show.
#include "flock/flock_registry.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_registry.h"

using tavix::PeerRecord;
using tavix::TavixSHM;
using tavix::test::TestRegistry;

TEST(RegistryThreads, PublishingAndReadingConcurrentlyNeverTearsARecord) {
    TestRegistry r;
    TavixSHM writerShm, readerShm;
    writerShm.open();
    readerShm.open();
    ASSERT_TRUE(writerShm.isOpen() && readerShm.isOpen());

    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int k = 1; k <= 50000; ++k) {
            const float v = static_cast<float>(k);
            writerShm.publish(PeerRecord{v, v, v, v, v, v, v, k, v, v, v, v, v, v, v});
            writerShm.writeHeartbeat();
            if (k % 1000 == 0) writerShm.writeSlotName(k % 2000 ? "odd" : "even");
            if (k % 16 == 0) std::this_thread::yield();
        }
        done = true;
    });

    long accepted = 0, mixed = 0;
    const tavix::PeerSlot& slot = readerShm.registry()->slots[writerShm.slot()];
    while (!done) {
        readerShm.isLivePeer(writerShm.slot(), TestRegistry::now());
        PeerRecord rec;
        if (tavix::seqGuardedRead(slot, rec)) {
            ++accepted;
            if (rec.logCentroidFast != 10.0f && (rec.transientDb != rec.logCentroidFast ||
                                                 static_cast<float>(rec.panEnabled) != rec.logCentroidFast))
                ++mixed;
        }
        tavix::LinkParamsRecord params;
        params.params[0] = static_cast<float>(accepted);
        tavix::RegistryMutex mutex(&readerShm.registry()->mutex);
        tavix::RegistryLock lock(mutex, boost::interprocess::defer_lock);
        if (TavixSHM::tryLockOnce(lock)) tavix::seqGuardedWrite(readerShm.registry()->groups[0], params);
    }
    writer.join();
    EXPECT_EQ(mixed, 0);
    EXPECT_GT(accepted, 0);
    tavix::LinkParamsRecord back;
    EXPECT_TRUE(tavix::seqGuardedRead(writerShm.registry()->groups[0], back));
}

TEST(RegistryThreads, AnAddressReadByAnotherThreadStaysMappedWhileTheHandleOpensAgain) {
    TestRegistry r;
    TavixSHM shm;
    shm.open();
    ASSERT_TRUE(shm.isOpen());
    std::atomic<bool> stop{false};
    std::atomic<long> published{0};
    // What an editor thread does without the registry mutex: it toggles the group's Link Params
    // state and bumps its revision, through the address it read.
    std::thread publisher([&] {
        while (!stop.load()) {
            tavix::FlockRegistry* reg = shm.registry();
            if (!reg) continue;
            tavix::LinkGroup& group = reg->groups[0];
            for (int k = 0; k < 256; ++k) {
                tavix::shmStore(group.linkToggleState, std::int32_t{k & 1});
                std::atomic_ref<std::uint64_t>(group.linkToggleRevision).fetch_add(1);
            }
            published.fetch_add(1);
        }
    });
    int reopened = 0;
    for (int i = 0; i < 1000; ++i) {
        // Another opener found the segment stale and the handle's slot is taken: where the segment is
        // replaced, the next open maps another object while the publisher may still be writing into
        // the old one.
        tavix::FlockRegistry* reg = shm.registry();
        const bool replaced = r.takeSlotAway(shm);
        shm.writeHeartbeat();
        if (shm.isOpen()) break;
        shm.open();
        if (!shm.isOpen() || (replaced && shm.registry() == reg)) break;
        ++reopened;
    }
    while (published.load() == 0)
        std::this_thread::yield();
    stop = true;
    publisher.join();
    EXPECT_EQ(reopened, 1000);
}
