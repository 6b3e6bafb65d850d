// The plug-in's side of the registry's periodic work: an instance without a slot asks again on the host's
// main thread every couple of seconds, creation and activation never wait long for a segment that is
// not ready, and a segment cut short under a processing instance is left by the periodic work that
// finds it, the instance claiming a slot again at once.
#include <chrono>
#include <cmath>
#include <csignal>
#include <memory>
#include <vector>

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plugin/plugin_fixture.h"
#include "support/blocked_time.h"
#include "support/child_process.h"

namespace bip = boost::interprocess;
using tavix::test::blockedTimeOf;
using tavix::test::PluginTest;
using tavix::test::TestRegistry;

namespace {

constexpr int kBlock = 512;
// Longer than any wait the registry may make on the main thread, shorter than any it made before; the
// time a call waited (blockedTimeOf), which a busy machine does not lengthen.
constexpr auto kMainThreadBound = std::chrono::milliseconds(300);

using RegistryUpkeep = PluginTest;

// Processes blocks until the audio thread asks for main-thread work, then does that work as the host's
// main thread would. At most `blocks` blocks.
void serveHost(Tavix& plug, int blocks = 200) {
    std::vector<double> l(kBlock, 0.1), r(kBlock, -0.1), ol(kBlock), orr(kBlock);
    for (int i = 0; i < blocks && !plug.MainThreadWorkPending(); ++i) {
        double* in[2] = {l.data(), r.data()};
        double* out[2] = {ol.data(), orr.data()};
        plug.ProcessBuffers(in, 2, out, 2, kBlock);
    }
    plug.DrainHostNotifications();
}

// True when the instance holds a slot that carries its name.
bool holdsNamedSlot(const Tavix& plug) {
    const tavix::TavixSHM& shm = plug.mEngine.shm;
    const tavix::FlockRegistry* reg = shm.registry();
    char name[kInstanceNameSize];
    plug.GetInstanceName(name);
    return shm.isOpen() && reg != nullptr && shm.slot() >= 0 &&
           reg->slots[shm.slot()].ownerToken == shm.token() &&
           std::string(reg->slots[shm.slot()].name) == name;
}

TEST_F(RegistryUpkeep, AnInstanceWithoutASlotAsksAgainEveryCoupleOfSeconds) {
    std::vector<std::unique_ptr<tavix::TavixSHM>> others;
    for (int i = 0; i < tavix::kNumPeerSlots; ++i) {
        others.push_back(std::make_unique<tavix::TavixSHM>());
        others.back()->open();
        ASSERT_TRUE(others.back()->isOpen());
    }
    auto plug = makePlug();
    reset(*plug, 48000, kBlock);
    plug->SetInstanceName("Late Bus");
    EXPECT_FALSE(plug->mEngine.shm.isOpen()) << "sixteen slots held";

    // A slot comes free. The instance does not ask before its next attempt is due...
    others.pop_back();
    serveHost(*plug);
    TestRegistry::advance(1);
    serveHost(*plug);
    EXPECT_FALSE(plug->mEngine.shm.isOpen());
    // ...and then it does, on the host's main thread, with no reset.
    TestRegistry::advance(1);
    serveHost(*plug);
    ASSERT_TRUE(plug->mEngine.shm.isOpen());
    EXPECT_TRUE(holdsNamedSlot(*plug));
}

// A young object of the wrong size at the name (its maker may still be at work): creation and
// activation take moments, and the instance joins once the object is old enough to be replaced.
TEST_F(RegistryUpkeep, AYoungDamagedObjectNeitherBlocksCreationNorKeepsTheInstanceOut) {
    {
        bip::shared_memory_object object(bip::create_only, mRegistry.name().c_str(), bip::read_write);
        object.truncate(100);
    }
    std::unique_ptr<Tavix> plug;
    EXPECT_LT(blockedTimeOf([&] { plug = makePlug(); }), kMainThreadBound) << "creation";
    EXPECT_LT(blockedTimeOf([&] { reset(*plug, 48000, kBlock); }), kMainThreadBound) << "activation";
    EXPECT_FALSE(plug->mEngine.shm.isOpen());

    const std::string path = "/dev/shm/" + mRegistry.name();
    timespec old[2] = {{1, 0}, {1, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    TestRegistry::advance(2);
    serveHost(*plug);
    ASSERT_TRUE(plug->mEngine.shm.isOpen());
    EXPECT_TRUE(holdsNamedSlot(*plug));
}

// The segment is cut to nothing while the instance processes, after its audio thread asked for the
// periodic work and before the host's main thread comes by: that work finds the segment cut short
// before the next block touches it, registers the instance again in a fresh segment, and the audio
// goes on, finite, in the slot claimed there. (A child process: a regression dies there by SIGBUS
// instead of taking the suite with it.)
TEST_F(RegistryUpkeep, ASegmentCutShortUnderAProcessingInstanceIsLeftBeforeItFaults) {
    const tavix::test::ChildOutcome outcome = tavix::test::runInChild([&] {
        auto plug = makePlug();
        reset(*plug, 48000, kBlock);
        plug->SetInstanceName("Cut Bus");
        serveHost(*plug);
        if (!plug->mEngine.shm.isOpen()) return 2;
        const tavix::FlockRegistry* before = plug->mEngine.shm.registry();

        std::vector<double> l(kBlock, 0.1), r(kBlock, -0.1), ol(kBlock), orr(kBlock);
        double* in[2] = {l.data(), r.data()};
        double* out[2] = {ol.data(), orr.data()};
        for (int i = 0; i < 200 && !plug->MainThreadWorkPending(); ++i)
            plug->ProcessBuffers(in, 2, out, 2, kBlock);
        if (!plug->MainThreadWorkPending()) return 3; // the periodic request never came
        if (::truncate(("/dev/shm/" + mRegistry.name()).c_str(), 0) != 0) return 4;
        plug->DrainHostNotifications();
        if (!holdsNamedSlot(*plug) || plug->mEngine.shm.registry() == before) return 5;
        for (int i = 0; i < 100; ++i) {
            plug->ProcessBuffers(in, 2, out, 2, kBlock);
            for (int k = 0; k < kBlock; ++k)
                if (!std::isfinite(ol[k]) || !std::isfinite(orr[k])) return 6;
        }
        return holdsNamedSlot(*plug) ? 0 : 7;
    });
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.signal, 0) << "killed by a signal (SIGBUS is " << SIGBUS << ")";
    EXPECT_EQ(outcome.exitCode, 0);
}

} // namespace
